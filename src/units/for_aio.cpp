// Unit locks and asynchronous transfer.
#include "core/runtime.h"
#include "units/units.h"

namespace {
for_once_guard g_aio_guard;
void aio_init() {}
}  // namespace

extern "C" void for__aio_init_once() { for__run_once(&g_aio_guard, aio_init); }
