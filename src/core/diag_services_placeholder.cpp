// Stand-ins for the message services of the diagnostic routine, until the message
// catalog is in place: a few texts of the I/O messages, the IOMSG hand-over words, the
// prefix word and the standard-error redirection.  Removed when the catalog lands.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/io_error.h"

extern "C" {

for_iomsg_handover for__iomsg_handover = {nullptr, 0};
char for__prefix_word[16] = "forrtl";

namespace {
struct text_entry {
  std::uint32_t number;
  const char* text;
};
const text_entry k_texts[] = {
    {8, "internal consistency check failure, file %s, line %d"},
    {24, "end-of-file during read, unit %d, file %s"},
    {27, "too many records in I/O statement, unit %d, file %s"},
    {32, "invalid logical unit number, unit %d, file %s"},
    {38, "error during write, unit %d, file %s"},
    {39, "error during read, unit %d, file %s"},
    {40, "recursive I/O operation, unit %d, file %s"},
    {41, "insufficient virtual memory"},
    {63, "output conversion error, unit %d, file %s"},
    {103, "incorrect %s specifier for connected file, unit %d, file %s"},
    {104, "incorrect %s specifier value for connected file, unit %d, file %s"},
    {127, "User Defined I/O procedure returned error %d, message: '%.*s'"},
    {129, "User Defined I/O procedure's IOMSG was truncated to fit IOMSG variable.\n"},
    {268, "end of record during read, unit %d, file %s"},
    {455, "forrtl"},
    {500, "Message not found"},
    {504, "FormatMessage failed for system message number %i."},
    {513, "Unknown"},
    {523, "File name missing or blank - please enter file name"},
    {524, "UNIT %d? "},
    {514, ", line %s, position %d"},
    {613, "end of file encountered"},
    {758, "End of record encountered"},
    {762, "Error freeing internal data structure."},
};
char g_area[256];
}  // namespace

const char* for__get_msg(std::uint32_t n, std::int32_t count, ...) {
  const char* text = "Message not found";
  for (const auto& e : k_texts)
    if (e.number == n) text = e.text;
  if (count <= 0) {
    std::snprintf(g_area, sizeof g_area, "%s", text);
    return g_area;
  }
  va_list ap;
  va_start(ap, count);
  std::vsnprintf(g_area, sizeof g_area, text, ap);
  va_end(ap);
  return g_area;
}

void for__redirect_stderr() {}

}  // extern "C"
