// The run-time format compiler on arbitrary text, and the interpreter on what it accepts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 70000) return 0;
  // The text in a heap block of its exact length, so that any read past it is caught.
  std::vector<char> text(data, data + size);
  for_fmt_text t{static_cast<std::int32_t>(size), size ? text.data() : nullptr};
  std::uint8_t* stream = nullptr;
  const int r = for__compile_format(&t, &stream, 0);
  if (r != 0) {
    if (r != 62 && r != 181 && r != 41) std::abort();
    return 0;
  }
  if (stream[0] != FOR_FMT_START) std::abort();
  // Large finite repeat counts of control items are carried out one by one: walk only
  // formats whose numbers stay small.
  for (std::size_t i = 0, run = 0; i < size; ++i) {
    run = (data[i] >= '0' && data[i] <= '9') ? run + 1 : 0;
    if (run > 4) {
      for__free_format(stream);
      return 0;
    }
  }

  // Walk the format as an item loop would, in a record of 64 columns on an internal unit.
  std::vector<char> record(64, ' ');
  zrt::lub::local_lub lub_block;
  for_lub& lub = lub_block.lub;
  for_fmt_state st{};
  lub.unit = -5;
  lub.stmt_kind = 4;
  lub.fmt_state = &st;
  lub.buffer = lub.cursor = lub.record_start = record.data();
  lub.data_end = record.data() + record.size();
  st.lub = &lub;
  st.fmt_cur = stream;
  st.stmt_flags = zrt::fmt::sf_runtime_compiled;
  int ends = 0;
  for (int step = 0; step < 2000 && ends < 3; ++step) {
    // Positions stay in the record's columns, never before its start.
    lub.cursor =
        record.data() + (static_cast<std::size_t>(lub.cursor - record.data()) % record.size());
    const int e = for__interpret_format(&lub);
    if (e != 0) {
      if (e != 62) std::abort();
      break;
    }
    if (lub.cursor < lub.record_start) std::abort();
    if (st.depth < 0 || st.depth > 8) std::abort();
    if (st.base_opcode == FOR_FMT_END) {
      ++ends;
      if (!(st.seen_flags & zrt::fmt::seen_data_desc)) break;
    }
  }
  for__free_format(stream);
  return 0;
}
