// B, O and Z editing: bit patterns of any byte length to field text and back.
#include <cstdint>
#include <cstring>

#include "convert/cvt_digits.h"
#include "zorbelrt/cvt.h"

using namespace zrt::cvt;

namespace {

inline int bits_per_digit(std::int32_t radix) {
  // 0 marks a radix whose digits are not a whole number of bits; both conversions turn it into an
  // error status.
  return radix == 2 ? 1 : radix == 8 ? 3 : radix == 16 ? 4 : 0;
}

// k bits of the item starting at bit off (least significant bit 0); bits past the item are zero.
inline unsigned bits_at(const std::uint8_t* data, std::int64_t size, std::int64_t off, int k) {
  // Two bytes always suffice, since a shift of at most 7 plus 4 bits is 11. The octal digit at bit
  // 6 takes the top two bits of byte 0 and the lowest bit of byte 1. `off` must lie inside the
  // item, because data[idx] is read unchecked.
  const std::int64_t idx = off >> 3;
  const unsigned sh = static_cast<unsigned>(off & 7);
  unsigned v = data[idx];
  if (idx + 1 < size) v |= static_cast<unsigned>(data[idx + 1]) << 8;
  return (v >> sh) & ((1u << k) - 1);
}

}  // namespace

extern "C" {

// The item's least significant byte comes first. The digits are counted before anything is
// written, then blanks and zeros fill the left and the digits go in from the right end. Exactly
// `w` characters are written, with no terminator; zero with `m` 0 gives an all-blank field.
cvt_status cvt_data_to_text(const uint8_t* data, int32_t w, int32_t nbytes, int32_t radix,
                            int32_t m, char* out) {
  // A zero width succeeds before any other argument is checked.
  if (w == 0) return CVT_SUCCESS;
  if (w < 0 || m < 0 || nbytes < 1) return CVT_INVALID_LENGTH;
  if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
  const int k = bits_per_digit(radix);
  if (k == 0) {
    // No whole number of bits per digit: the field cannot be written, so it overflows.
    fill_stars(out, w);
    return CVT_FIELD_OVERFLOW;
  }
  std::int64_t sig = nbytes;
  while (sig > 0 && data[sig - 1] == 0) --sig;
  // The scan above leaves a nonzero top byte, which __builtin_clz needs, so zero is handled apart.
  // Bytes {0x34, 0x01} have 8 + 1 = 9 bits, hence 3 hexadecimal digits, 134.
  const std::int64_t bits = sig == 0 ? 0 : 8 * (sig - 1) + (32 - __builtin_clz(data[sig - 1]));
  const std::int64_t nd = (bits + k - 1) / k;
  // Compared in 64 bits before narrowing, as a long item can have more binary digits than an
  // int32_t holds.
  if (nd > w) {
    fill_stars(out, w);
    return CVT_FIELD_OVERFLOW;
  }
  const std::int32_t ndigits = static_cast<std::int32_t>(nd);
  // At least `m` digits, but never more than the field: the value 7 with w = 5 and m = 3 gives two
  // blanks and 007.
  const std::int32_t z = ndigits > m ? ndigits : (m < w ? m : w);
  std::memset(out, ' ', static_cast<std::size_t>(w - z));
  std::memset(out + (w - z), '0', static_cast<std::size_t>(z - ndigits));
  char* p = out + w;
  if (k == 4) {
    if (sig > 0) {
      std::int64_t i = 0;
      for (; i + 1 < sig; ++i) {
        *--p = digit_chars[data[i] & 15];
        *--p = digit_chars[data[i] >> 4];
      }
      *--p = digit_chars[data[i] & 15];  // the top byte: its high digit only when nonzero
      if (data[i] >> 4) *--p = digit_chars[data[i] >> 4];
    }
  } else {
    // Passing `sig` as the size loses nothing, since the bytes above it are zero.
    for (std::int32_t i = 0; i < ndigits; ++i)
      *--p = digit_chars[bits_at(data, sig, static_cast<std::int64_t>(i) * k, k)];
  }
  return CVT_SUCCESS;
}

cvt_status cvt_data64_to_text(const uint8_t* data, int32_t w, int32_t nbytes, int32_t radix,
                              int32_t m, char* out) {
  return cvt_data_to_text(data, w, nbytes, radix, m, out);
}

cvt_status cvt_text_to_data(const char* text, int32_t len, int32_t nbytes, int32_t radix,
                            uint32_t flags, uint8_t* out) {
  // A destination length below 1 is not a destination: touch nothing.
  if (nbytes < 1) return CVT_INVALID_LENGTH;
  // Clearing first means short input needs no padding later. After an error status `out` may still
  // hold the bytes stored before the fault was met.
  std::memset(out, 0, static_cast<std::size_t>(nbytes));
  if (len == 0) return CVT_SUCCESS;
  if (len < 0) return CVT_INVALID_LENGTH;
  if (flags > (CVT_TAB_IS_BLANK | CVT_BLANKS_IGNORED | CVT_UNDERSCORE_IGNORED | CVT_BLANKS_ZERO))
    return CVT_INVALID_FLAGS;
  const int k = bits_per_digit(radix);
  if (k == 0) return CVT_INVALID_RADIX;
  const bool tab_blank = flags & CVT_TAB_IS_BLANK;
  std::int32_t first = 0;
  for (; first < len; ++first) {
    const char c = text[first];
    if (c == ' ') continue;
    if (c == '\t') {
      if (tab_blank) continue;
      return CVT_INVALID_CHARACTER;
    }
    break;
  }
  // A field of blanks alone reads as zero whatever the blank flags say.
  if (first == len) return CVT_SUCCESS;

  unsigned acc = 0;  // bits not yet stored, at most 7 + 4
  int nacc = 0;
  std::int64_t byte = 0;
  // Going from the last character, the least significant digit comes first, so bytes are finished
  // in storage order without counting the digits beforehand.
  for (std::int32_t i = len - 1; i >= 0; --i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned d;
    if (c == ' ') {
      // This flag wins when both blank flags are set; the blank then holds a digit place, so
      // hexadecimal 1 followed by a blank is 16.
      if (flags & CVT_BLANKS_ZERO) {
        d = 0;
      } else if (flags & CVT_BLANKS_IGNORED) {
        continue;
      } else {
        return CVT_INVALID_CHARACTER;
      }
    } else if (c == '\t' && tab_blank) {
      continue;
    } else if (c == '_' && (flags & CVT_UNDERSCORE_IGNORED)) {
      continue;
    } else {
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10u;
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10u;
      } else {
        return CVT_INVALID_CHARACTER;
      }
      if (d >= static_cast<unsigned>(radix)) return CVT_INVALID_CHARACTER;
    }
    acc |= d << nacc;
    nacc += k;
    // Octal 777 gathers 9 bits: 0xFF is stored, and the remaining 1 waits in `acc` for the step
    // after the loop.
    if (nacc >= 8) {
      const unsigned b = acc & 0xFF;
      if (byte < nbytes) {
        out[byte] = static_cast<uint8_t>(b);
      } else if (b != 0) {
        return CVT_OUT_OF_RANGE;
      }
      ++byte;
      acc >>= 8;
      nacc -= 8;
    }
  }
  // A zero remainder needs no store, as the destination was cleared, and may lie past its end.
  if (nacc > 0 && acc != 0) {
    if (byte >= nbytes) return CVT_OUT_OF_RANGE;
    out[byte] = static_cast<uint8_t>(acc);
  }
  return CVT_SUCCESS;
}

cvt_status cvt_text_to_data64(const char* text, int32_t len, int32_t nbytes, int32_t radix,
                              uint32_t flags, uint8_t* out) {
  return cvt_text_to_data(text, len, nbytes, radix, flags, out);
}

}  // extern "C"
