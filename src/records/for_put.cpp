// Record output.  Until the record layer is built: records are written as they stand
// with a line feed, and output goes straight to the handle.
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

}  // extern "C"
