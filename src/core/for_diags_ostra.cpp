// Diagnostic routine.  Until the message catalog is in place every number is reported
// as a severe message without its text.
#include <cstdarg>
#include <cstdio>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "platform/platform.h"

extern "C" void for__issue_diagnostic(std::uint32_t code, std::int32_t, ...) {
  const unsigned number = code & 0xFFFFu;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "forrtl: severe (%u): \n", number);
  zrt::plat::write_std(2, line, static_cast<std::size_t>(n));
  for__exit_handler(0, 0);
  zrt::plat::exit_process(static_cast<int>(number));
}
