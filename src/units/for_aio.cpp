// Unit locks and asynchronous transfer.  Until the locked paths are built, the lock
// records are never created: the locked taking finds only blocks filed in the thread
// index, releasing a locked unit does nothing, and errors of locked units take the
// ordinary error exit.
#include "units/for_aio.h"

#include "core/io_error.h"
#include "core/runtime.h"
#include "units/units.h"

namespace {
for_once_guard g_aio_guard;
void aio_init() {}

for_lub* thread_index_find(std::int32_t unit) {
  for (for_lub* b = for__thread_index[for__unit_key(unit) & 0x7F]; b; b = b->thread_next)
    if (b->thread_key == unit) return b;
  return nullptr;
}
}  // namespace

extern "C" {

void for__aio_init_once() { for__run_once(&g_aio_guard, aio_init); }

int for__lock_lub(std::int32_t unit, for_lub** out, std::int32_t kind, std::int32_t* found,
                  std::int32_t* waited, void* slot) {
  *out = nullptr;
  if (found) *found = 0;
  if (waited) *waited = 0;
  for_lub* b = thread_index_find(unit);
  if (!b) return 0;
  if (b->lock || (kind == 6 && slot != nullptr)) {
    *out = b;
    if (found) *found = 1;
  }
  return 0;
}

int for__unlock_lub(std::int32_t, std::int32_t) { return 0; }

int for__io_error_locked(for_lub* block, std::int64_t, std::uint32_t, std::int32_t code,
                         std::int32_t code2) {
  return for__io_error(0, code, code2, block);
}

std::int32_t for__unit_number_free(std::int32_t unit) { return thread_index_find(unit) ? 0 : 1; }

}  // extern "C"

extern "C" {

// Lock records are never created yet, so there is no locked unit to close.  The locks
// themselves are deleted by the process-exit cleanup only.
void for__aio_shutdown() {}

}  // extern "C"
