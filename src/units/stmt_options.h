// The statement options of the calling program unit that a new connection takes from the
// flags word: one table, shared by OPEN and the data-transfer statements.
#pragma once

#include <cstdint>

#include "units/for_lub.h"

// Rows of the option table beyond the ones every statement copies.
enum for_option_scope : std::uint8_t {
  option_scope_conversion = 1 << 0,  // byte order and conversion kind (OPEN, unformatted)
  option_scope_no_separator = 1 << 1,  // FOR_SF_NO_SEPARATOR (OPEN, list-directed WRITE)
  option_scope_all = option_scope_conversion | option_scope_no_separator,
};

namespace zrt::units {
// Copies the rows every statement copies and those of `scopes` into a unit that is about to
// be connected; the upper half of the flags counts only with bit 31.
void copy_statement_options(for_lub* u, std::uint64_t flags, std::uint8_t scopes);
// The last conversion kind of the flags word (1 VAXG .. 6 FGX); OPEN refuses those above.
constexpr unsigned max_conversion_kind = 6;
// The conversion kind of the flags word when it names one (bits 8-15, neither 0 nor 255).
inline bool conversion_kind(std::uint64_t flags, unsigned* kind) {
  *kind = static_cast<unsigned>((flags >> 8) & 0xFF);
  return *kind != 0 && *kind != 255;
}
}  // namespace zrt::units
