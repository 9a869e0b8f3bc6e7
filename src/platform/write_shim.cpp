// The write hook of platform/record_io.h, shared by both backends.
#include <atomic>

#include "platform/record_io.h"

namespace zrt::plat {

namespace {
std::atomic<write_shim_fn> g_shim{nullptr};
}

void set_write_shim(write_shim_fn fn) { g_shim.store(fn, std::memory_order_release); }
write_shim_fn write_shim() { return g_shim.load(std::memory_order_acquire); }

}  // namespace zrt::plat
