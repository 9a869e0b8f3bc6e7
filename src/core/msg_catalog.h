// The message catalog: every run-time error number with its severity and printf text.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum for_msg_severity : std::uint32_t {
  for_msg_success = 0,
  for_msg_info = 1,
  for_msg_warning = 2,
  for_msg_error = 3,
  for_msg_severe = 4,
};

struct for_msg_entry {
  std::uint32_t number;
  std::uint32_t severity;  // a for_msg_severity
  const char* text;        // printf format; the issuer supplies its arguments
};

constexpr std::size_t for_msg_catalog_size = 488;
// Ascending by number, 0 to 781 with gaps.
extern const for_msg_entry for_msg_catalog[for_msg_catalog_size];
}
