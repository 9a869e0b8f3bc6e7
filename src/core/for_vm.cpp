// The run-time heap trio every subsystem allocates through.
#include <cstdlib>
#include <cstring>

#include "core/runtime.h"
#include "platform/platform.h"

namespace {
// Test hook: requests to let through, then requests to fail.
int g_skip_next = 0;
int g_fail_next = 0;

bool g_trap_use = false;

void trap_check() {
  if (!g_trap_use) return;
  static const char text[] = "heap taken\n";
  zrt::plat::write_std(2, text, sizeof text - 1);
  zrt::plat::quick_exit_process(97);
}

bool injected_failure() {
  trap_check();
  if (g_skip_next > 0) {
    --g_skip_next;
    return false;
  }
  if (g_fail_next > 0) {
    --g_fail_next;
    return true;
  }
  return false;
}
void* heap_malloc(std::size_t n) { return injected_failure() ? nullptr : std::malloc(n); }
void* heap_realloc(void* p, std::size_t n) {
  return injected_failure() ? nullptr : std::realloc(p, n);
}
}  // namespace

namespace zrt {
void inject_heap_failures(int n, int skip) {
  g_fail_next = n;
  g_skip_next = skip;
}
void trap_heap_use() { g_trap_use = true; }
}  // namespace zrt

extern "C" {

int for__vm_get(std::uint64_t size, std::uint32_t, void** out) {
  if (size == 0) {
    *out = nullptr;
    return 0;
  }
  void* p = size > SIZE_MAX ? nullptr : heap_malloc(static_cast<std::size_t>(size));
  *out = p;
  return p ? 0 : zrt::err::insufficient_memory;
}

int for__vm_realloc(std::uint64_t new_size, void** block, std::int64_t old_size) {
  // A new size of 0 frees the block once and leaves a null pointer (realloc(p, 0) may
  // free and return null, and a second free of that block must never follow).
  if (new_size == 0) {
    trap_check();
    std::free(*block);
    *block = nullptr;
    return 0;
  }
  if (new_size > SIZE_MAX) return zrt::err::insufficient_memory;
  void* p = heap_realloc(*block, static_cast<std::size_t>(new_size));
  if (p) {
    *block = p;
    return 0;
  }
  void* fresh = heap_malloc(static_cast<std::size_t>(new_size));
  if (!fresh) return zrt::err::insufficient_memory;
  if (*block) {
    std::uint64_t keep = old_size < 0 ? 0 : static_cast<std::uint64_t>(old_size);
    if (keep > new_size) keep = new_size;
    std::memcpy(fresh, *block, static_cast<std::size_t>(keep));
    std::free(*block);
  }
  *block = fresh;
  return 0;
}

int for__vm_free(void* block) {
  if (block) trap_check();
  std::free(block);
  return 0;
}

}  // extern "C"
