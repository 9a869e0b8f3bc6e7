// Record output.  Until the record layer is built: records are written as they stand
// with a line feed, and output goes straight to the handle.
#include <cstring>

#include "core/runtime.h"
#include "platform/files.h"
#include "records/records.h"

using namespace zrt::lub;

extern "C" {

int for__write_output(for_lub* lub, const void* data, std::uint64_t count) {
  if (lub && !data && count == 0) return 0;  // nothing is held back yet
  void* h = lub ? lub->handle : zrt::plat::std_handle(1);
  return zrt::plat::write_handle(h, data, static_cast<std::size_t>(count)) ? 0 : -1;
}

int for__put_fmt_seq_record(for_lub* lub) {
  const char* start = lub->record_start ? lub->record_start : lub->buffer;
  const char* end = lub->output_high > lub->cursor ? lub->output_high : lub->cursor;
  if (start && end > start &&
      for__write_output(lub, start, static_cast<std::uint64_t>(end - start)) != 0)
    return 38;
  if (!(lub->io_flags & io_pending_prompt) && for__write_output(lub, "\n", 1) != 0) return 38;
  lub->cursor = lub->output_high = lub->record_start = lub->buffer;
  return 0;
}

// Until the record layer is built: grows a growable buffer and blanks the new room.
int for__extend_record_buffer(for_lub* lub, std::uint64_t count) {
  if (!(lub->access_flags & acc_buf_growable) || lub->record_type == 1 || lub->record_type == 3)
    return 41;
  if (!lub->buffer) return 41;
  const std::uint64_t used = static_cast<std::uint64_t>(lub->data_end - lub->buffer);
  if (used + count > lub->buffer_size) {
    const std::uint64_t size = lub->buffer_size + count;
    void* p = lub->buffer;
    if (for__vm_realloc(size + 16, &p, static_cast<std::int64_t>(lub->buffer_size + 16)) != 0) return 41;
    char* nb = static_cast<char*>(p);
    auto move = [&](char*& q) {
      if (q) q = nb + (q - lub->buffer);
    };
    move(lub->cursor);
    move(lub->data_end);
    move(lub->read_ahead_end);
    move(lub->output_high);
    move(lub->record_start);
    move(lub->buffered_end);
    move(lub->next_record);
    lub->buffer = nb;
    lub->buffer_size = size;
    std::memcpy(nb + size, "###############", 16);
  }
  char* from = lub->output_high && lub->output_high > lub->cursor ? lub->output_high : lub->cursor;
  lub->data_end += count;
  lub->record_size += count;
  lub->recl += count;
  if (from && from < lub->data_end) std::memset(from, ' ', static_cast<std::size_t>(lub->data_end - from));
  return 0;
}

}  // extern "C"
