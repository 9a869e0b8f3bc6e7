// Record input.  Until the record layer is built: one line of the handle, without its
// terminator, is one record, and nothing is read ahead.
#include "records/for_get.h"

#include "platform/files.h"

using namespace zrt::lub;

extern "C" {

int for__get_seq_record(for_lub* u, const std::uint8_t*, const std::uint64_t*) {
  if (u->buffer == nullptr || u->buffer_size == 0) return 39;
  std::uint64_t n = 0;
  bool any = false;
  for (;;) {
    char c;
    std::size_t got = 0;
    if (!zrt::plat::read_handle(u->handle, &c, 1, &got)) return 39;
    if (got == 0) break;
    any = true;
    if (c == '\n') break;
    if (n < u->buffer_size) u->buffer[n++] = c;
  }
  if (!any) {
    u->return_flags |= ret_eof_hit;
    return 24;
  }
  if (n > 0 && u->buffer[n - 1] == '\r') --n;
  u->cursor = u->record_start = u->buffer;
  u->data_end = u->read_ahead_end = u->buffer + n;
  return 0;
}

int for__discard_read_ahead(for_lub*, std::int64_t) { return 0; }

}  // extern "C"
