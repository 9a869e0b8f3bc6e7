// L editing and the two other logical forms: values to field text and back.
#include <cstdint>
#include <cstring>

#include "convert/cvt_digits.h"
#include "zorbelrt/cvt.h"

using namespace zrt::cvt;

namespace {

// Turns integer logical values into right-justified field text and back, in a digit, a letter or a
// word form picked by flags. The exported entries reduce their value to separate truths, one per
// form, and hand them to one shared writer. Input entries share one reader that yields a bool,
// which each entry widens to its own integer type. No state is kept between calls.
constexpr std::uint32_t logical_output_flags = CVT_LOGICAL_WORD | CVT_LOGICAL_LETTER;

// low_bit: the value's low bit (the digit form); letter_true: the T/F form's truth; nonzero: the
// word form's truth.
cvt_status boolean_to_text(bool low_bit, bool letter_true, bool nonzero, std::int32_t w,
                           std::int32_t flags, char* out) {
  // A zero width succeeds before the flags are checked, and out is not touched.
  if (w == 0) return CVT_SUCCESS;
  if (w < 0) return CVT_INVALID_LENGTH;
  if (static_cast<std::uint32_t>(flags) & ~logical_output_flags) return CVT_INVALID_FLAGS;
  if (flags == 0) {
    std::memset(out, ' ', static_cast<std::size_t>(w - 1));
    out[w - 1] = low_bit ? '0' : '1';  // the digit form writes '0' for true
    return CVT_SUCCESS;
  }
  // Tested before the word form, so the letter wins when both bits are set.
  if (flags & CVT_LOGICAL_LETTER) {
    std::memset(out, ' ', static_cast<std::size_t>(w - 1));
    out[w - 1] = letter_true ? 'T' : 'F';
    return CVT_SUCCESS;
  }
  const char* word = nonzero ? "TRUE" : "FALSE";
  const std::int32_t n = nonzero ? 4 : 5;
  // With w = 4, TRUE just fits but FALSE needs 5 and becomes four stars.
  if (w < n) {
    fill_stars(out, w);
    return CVT_FIELD_OVERFLOW;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + (w - n), word, static_cast<std::size_t>(n));
  return CVT_SUCCESS;
}

// 1 true, 0 false; status as the input routines give it.
cvt_status text_to_boolean(const char* text, std::int32_t len, std::int32_t flags, bool* truth) {
  *truth = false;
  if (len == 0) return CVT_SUCCESS;
  if (len < 0) return CVT_INVALID_LENGTH;
  if (flags < 0) return CVT_INVALID_FLAGS;
  std::int32_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  if (flags == 0) {
    // A blank field is an error here, while the letter and word forms read it as false.
    if (i == len) return CVT_INVALID_INPUT;
    if (text[i] == '0') {
      *truth = true;
      return CVT_SUCCESS;
    }
    return text[i] == '1' ? CVT_SUCCESS : CVT_INVALID_INPUT;
  }
  if (!(flags & (CVT_LOGICAL_LETTER | CVT_LOGICAL_WORD))) return CVT_SUCCESS;
  if (i == len) return CVT_SUCCESS;
  char c = text[i];
  // One leading period is skipped and only the next character decides, so .TRUE., T and Txyz all
  // read as true.
  if (c == '.') {
    if (i + 1 == len) return CVT_INVALID_INPUT;
    c = text[i + 1];
  }
  if (c == 'T' || c == 't') {
    *truth = true;
    return CVT_SUCCESS;
  }
  return (c == 'F' || c == 'f') ? CVT_SUCCESS : CVT_INVALID_INPUT;
}

}  // namespace

extern "C" {

cvt_status cvt_boolean_to_text(int32_t value, int32_t w, int32_t flags, char* out) {
  // An even nonzero value differs by form: 2 gives F as a letter but TRUE as a word.
  return boolean_to_text(value & 1, value & 1, value != 0, w, flags, out);
}

cvt_status cvt_boolean_to_text_ex(int32_t value, int32_t w, int32_t flags, char* out,
                                  uint64_t options) {
  // Bit 32 of options makes any nonzero value T in the letter form, so 2 gives T; the digit form
  // still uses the low bit.
  const bool nonzero_true = (options >> 32) & 1;
  return boolean_to_text(value & 1, (value & 1) || (nonzero_true && value != 0), value != 0, w,
                         flags, out);
}

cvt_status cvt_boolean64_to_text(uint64_t value, int32_t w, int32_t flags, char* out) {
  return boolean_to_text(value & 1, value & 1, value != 0, w, flags, out);
}

cvt_status cvt_text_to_boolean(const char* text, int32_t len, int32_t flags, int32_t* out) {
  bool truth;
  // On failure truth is ignored and 0 is stored; a true value is 1 in the digit form and -1
  // otherwise, both with the low bit set, so they write back as true.
  const cvt_status st = text_to_boolean(text, len, flags, &truth);
  *out = st == CVT_SUCCESS && truth ? (flags == 0 ? 1 : -1) : 0;
  return st;
}

cvt_status cvt_text_to_boolean64(const char* text, int32_t len, int32_t flags, int64_t* out) {
  bool truth;
  const cvt_status st = text_to_boolean(text, len, flags, &truth);
  *out = st == CVT_SUCCESS && truth ? (flags == 0 ? 1 : -1) : 0;
  return st;
}

}  // extern "C"
