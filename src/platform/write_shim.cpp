// The write and cut hooks of platform/record_io.h, shared by both backends.
#include <atomic>

#include "platform/record_io.h"

namespace zrt::plat {

namespace {
std::atomic<write_shim_fn> g_shim{nullptr};
std::atomic<cut_shim_fn> g_cut_shim{nullptr};
}

void set_write_shim(write_shim_fn fn) { g_shim.store(fn, std::memory_order_release); }
write_shim_fn write_shim() { return g_shim.load(std::memory_order_acquire); }

void set_cut_shim(cut_shim_fn fn) { g_cut_shim.store(fn, std::memory_order_release); }
cut_shim_fn cut_shim() { return g_cut_shim.load(std::memory_order_acquire); }

}  // namespace zrt::plat
