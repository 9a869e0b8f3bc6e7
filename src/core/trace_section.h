// Reader of the ".trace" section that compiled code carries in each module: correlation
// records mapping code addresses to routine, source file and line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::tbk {

constexpr std::size_t field_size = 260;  // each field: at most 259 characters and a NUL

// The three text fields of a lookup, in this order.
struct lookup_result {
  char routine[field_size];
  char source[field_size];
  char line[field_size];
};

// Looks `pc` up in the section bytes [section, section + size).  True with the three
// fields filled; false with all three "Unknown".  Never reads outside the section.
bool lookup_trace(const std::uint8_t* section, std::size_t size, std::uint64_t pc,
                  lookup_result* out);

}  // namespace zrt::tbk
