// The transfer-state block every formatted connection and internal file gets.
#include <cstring>

#include "core/runtime.h"
#include "format/fmt_state.h"
#include "format/format.h"

extern "C" int for__create_fmt_state(for_lub* u) {
  void* state = nullptr;
  if (for__vm_get(for_fmt_state_size, 0, &state) != 0 || !state)
    return zrt::err::insufficient_memory;
  std::memset(state, 0, for_fmt_state_size);
  static_cast<for_fmt_state*>(state)->lub = u;
  u->fmt_state = u->lis_state = state;
  return 0;
}
