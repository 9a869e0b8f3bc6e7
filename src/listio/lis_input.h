// List-directed input: the value scanner and the store routine that list-directed READ
// and namelist READ share (the namelist lexer reads the common plain number with
// scan_plain_number, its other values with the scanners of lis_values.h), and the item
// transfer of the list-directed READ statements.
//
// A statement zeroes the unit's for_lis_state (listio.h) and points its lub at the unit; the
// scanner makes the token buffer (for_lis_token_size bytes) when it meets the first
// character value, and the statement frees it with free_tokens.  Then, for each value:
//   - clear the four flag bytes (keeping lis_rec_new_record), token and token_len;
//   - for__rseq_lis_next_value (external unit) or for__rint_lis_next_value (internal
//     file) with the type code of the item about to receive the value;
//   - read the outcome from the state: deferred_error (the first error), value_flags
//     (lis_vk_*), token/token_len (the value's text: in the record for numbers and
//     logical values, in token_buffer for character values), repeat_count (uses of a
//     repeated value still to come), end_flags & lis_in_slash_seen (a slash ended input).
// Nothing is reported here; the statement takes deferred_error through its error exit.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/format.h"
#include "listio/listio.h"

// The token buffer: a character value holds at most 2049 characters.
constexpr std::uint32_t for_lis_token_size = 2050;

extern "C" {

// Moves the unit's cursor to the next non-blank character, reading records as needed.
// 0 or the record layer's error (24 at the end of the file), also left in deferred_error.
int for__lis_skip_blanks(for_lub* lub, for_lis_state* ls);

// Finds, classifies and scans the next value; the outcome is in the unit's list state.
void for__rseq_lis_next_value(for_lub* lub, std::int32_t type_code);
void for__rint_lis_next_value(for_lub* lub, std::int32_t type_code);

// Scans the value just classified at the cursor (the classifier calls it).
void for__rseq_lis_scan_value(for_lub* lub);
void for__rint_lis_scan_value(for_lub* lub);

// Passes over the rest of a complex constant after its real part: 0, 59 or a record-layer
// error (also left in deferred_error).
int for__lis_scan_complex_tail(for_lub* lub);

// Stores the state's current value into an integer, logical or real item whose own
// conversion does not take it: a number truncated toward zero, a logical value in its
// integer form (or -1.0/0.0 in a real), a character value's integer text into a logical.
// `point` nonzero: the temporary real takes its edit-table digits.  `st` is a format
// state whose lub is set; its edit fields are filled here.  0 or a message number.
// The rseq form refuses, when the unit's ovr_list_input_alt is set, numbers for LOGICAL
// items and logical values for others (64); the rint form (internal files, namelist)
// does not.
int for__rseq_lis_store_int(for_lis_state* ls, const for_io_item* item, std::int32_t point,
                            for_fmt_state* st);
int for__rint_lis_store_int(for_lis_state* ls, const for_io_item* item, std::int32_t point,
                            for_fmt_state* st);
}

namespace zrt::listio {

// True when the eight characters at p are all decimal digits.
inline bool eight_are_digits(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return ((w & 0xF0F0F0F0F0F0F0F0u) | (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
         0x3333333333333333u;
}

// Eight decimal digits at p as one number; false when they are not all digits.
inline bool eight_digits(const char* p, std::uint64_t* value) {
  if (!eight_are_digits(p)) return false;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  w -= 0x3030303030303030u;
  w = w * 10 + (w >> 8);  // pairs of digits in every other byte
  w = (((w & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  *value = w;
  return true;
}

// The common number as list-directed and namelist input read it in one pass: [sign] digits
// [mark digits] [letter [sign] digits] (letter E, D or Q in either case), at most 19
// significant digits and six exponent digits, as digits x 10^exp.
struct plain_number {
  const char* end;  // the character after the number
  std::uint64_t digits;
  std::int32_t exp;
  bool negative, point, exponent;
};

// Reads a plain number at p (before e) that the end of the text or a character for which
// ends(c) holds ends: each reader has its own rule.  False for anything else, which each
// reader's full scanner takes.
template <class Ends>
__attribute__((always_inline)) inline bool scan_plain_number(const char* p, const char* e,
                                                             char mark, Ends ends,
                                                             plain_number* out) {
  bool neg = false;
  if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
  const char* const first = p;
  std::uint64_t m = 0;
  unsigned d;
  while (p < e && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
    m = m * 10 + d;
    ++p;
  }
  std::ptrdiff_t n = p - first;
  if (n > 19) return false;
  bool point = false;
  int exp10 = 0;
  if (p < e && *p == mark) {
    point = true;
    const char* const f = ++p;
    std::uint64_t eight;
    while (e - p >= 8 && n + (p - f) + 8 <= 19 && eight_digits(p, &eight)) {
      m = m * 100000000u + eight;
      p += 8;
    }
    while (p < e && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
      m = m * 10 + d;
      ++p;
    }
    exp10 = -static_cast<int>(p - f);
    n += p - f;
    if (n > 19) return false;
  }
  if (n == 0) return false;
  bool exponent = false;
  if (p < e) {
    const char c = static_cast<char>(*p | 0x20);
    if (c == 'e' || c == 'd' || c == 'q') {
      exponent = true;
      ++p;
      bool en = false;
      if (p < e && (*p == '+' || *p == '-')) en = *p++ == '-';
      const char* const x = p;
      int v = 0;
      while (p < e && p - x < 6 &&
             (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
        v = v * 10 + static_cast<int>(d);
        ++p;
      }
      if (p == x || (p < e && static_cast<unsigned char>(*p) - static_cast<unsigned>('0') <= 9))
        return false;
      exp10 += en ? -v : v;
    }
  }
  if (p < e && !ends(static_cast<unsigned char>(*p))) return false;
  *out = {p, m, exp10, neg, point, exponent};
  return true;
}

// The edit-table variant of the unit.
const for_list_edit_entry* edit_table(const for_lub* lub);

// The format state's round bits for the unit's ROUND= mode (none for the processor's own).
inline std::uint8_t round_bits(const for_lub* lub) {
  switch (lub->round) {
    case 1:
      return zrt::fmt::rb_ru;
    case 2:
      return zrt::fmt::rb_rd;
    case 3:
      return zrt::fmt::rb_rz;
    case 4:
      return zrt::fmt::rb_rn;
    case 5:
      return zrt::fmt::rb_rc;
    default:
      return 0;
  }
}

// The item transfer of one call of a list-directed READ statement: 0 at the end of the
// call's items; at the end of the list the statement ends (internal: the working copy is
// given up) and the unit is released.  Every failure leaves through the error exit.
std::int32_t read_items(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* args,
                        bool internal);

// The rest of a complex constant after its real part, as for__lis_scan_complex_tail; *imag
// and *imag_len locate the imaginary part's text in the record.
int scan_complex_tail(for_lub* lub, bool internal, const char** imag, std::int32_t* imag_len);

// Frees the statement's token buffer and repeat store; 0 or the free's failure.
int free_tokens(for_lis_state* ls);

}  // namespace zrt::listio
