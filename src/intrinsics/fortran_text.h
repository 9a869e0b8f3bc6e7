// Character results by the Fortran convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zrt {

// Stores `n` characters of `text` into a variable of `cap` characters: cut at its end, the
// rest blank.  A null variable or a length of 0 or less stores nothing.
inline void store_blank_padded(char* out, std::int64_t cap, const char* text, std::size_t n) {
  if (!out || cap <= 0) return;
  const std::size_t c = static_cast<std::size_t>(cap);
  const std::size_t k = n < c ? n : c;
  if (k) std::memcpy(out, text, k);
  if (k < c) std::memset(out + k, ' ', c - k);
}

}  // namespace zrt
