// The ".trace" reader on arbitrary section bytes: the first 8 input bytes are the program
// counter, the rest the section, copied to a block of exactly its size so any read past it
// is caught.  A lookup either fails with "Unknown" three times or fills NUL-terminated
// fields of at most 259 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/trace_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t pc = 0;
  std::memcpy(&pc, data, 8);
  std::vector<std::uint8_t> section(data + 8, data + size);
  zrt::tbk::lookup_result out;
  const bool ok = zrt::tbk::lookup_trace(section.data(), section.size(), pc, &out);
  for (const char* f : {out.routine, out.source, out.line})
    if (strnlen(f, zrt::tbk::field_size) >= zrt::tbk::field_size) std::abort();
  if (!ok && (std::strcmp(out.routine, "Unknown") != 0 || std::strcmp(out.source, "Unknown") != 0 ||
              std::strcmp(out.line, "Unknown") != 0))
    std::abort();
  return 0;
}
