// The pieces of unformatted items: travel mode, reversing copies and section contiguity.
#include "records/unf_items.h"

#include <cstring>

#include "records/unf_cvt.h"

using namespace zrt::lub;

namespace zrt::records {
namespace {

// Type codes whose elements may be byte-reversed; a code outside these ranges can still be
// converted.
bool numeric(int t) {
  return (t >= FOR_TYPE_INT1 && t <= FOR_TYPE_LOG8) || (t >= 25 && t <= 31) ||
         (t >= 40 && t <= 48) || (t >= 50 && t <= 52);
}

// Loads each word before storing it, so d and s may be the same address, and memcpy lets either be
// unaligned. A tail shorter than a word is not copied: n = 10 with 4-byte words handles 8 bytes.
template <class W, W (*swap)(W)>
void swap_words(unsigned char* d, const unsigned char* s, std::uint64_t n) {
  for (std::uint64_t k = 0; k + sizeof(W) <= n; k += sizeof(W)) {
    W v;
    std::memcpy(&v, s + k, sizeof v);
    v = swap(v);
    std::memcpy(d + k, &v, sizeof v);
  }
}

std::uint16_t bswap16(std::uint16_t v) { return __builtin_bswap16(v); }
std::uint32_t bswap32(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t bswap64(std::uint64_t v) { return __builtin_bswap64(v); }

}  // namespace

// The order of the tests matters: character data is never altered, and reversal is chosen before
// the conversion query is made. An element that fails a reversal test, such as one with a nonzero
// convert_kind, can still be converted.
unf_mode unf_mode_of(const for_lub* u, const for_io_item& it) {
  const int t = it.type_code;
  if (t == FOR_TYPE_CHARACTER) return unf_mode::plain;
  // VAX memory formats are converted to IEEE, never just reversed.
  if ((u->io_flags & io_byte_swap) && u->convert_kind == 0 && it.element_length >= 2 &&
      numeric(t) && !for__unf_vax_or_rowless(t))
    return unf_mode::swap;
  if ((u->io_flags & io_convert_given) && for__unf_item_needs_conversion(&it, u) != 0)
    return unf_mode::convert;
  return unf_mode::plain;
}

void unf_copy(void* dest, const void* src, std::uint64_t n, std::uint32_t elem) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  switch (elem) {
    case 0:
    case 1:
      std::memmove(d, s, static_cast<std::size_t>(n));
      return;
    // Whole-word swaps for the usual element sizes.
    case 2:
      return swap_words<std::uint16_t, bswap16>(d, s, n);
    case 4:
      return swap_words<std::uint32_t, bswap32>(d, s, n);
    case 8:
      return swap_words<std::uint64_t, bswap64>(d, s, n);
    default:
      // Not usable in place: with elem 16, byte 0 would be overwritten by byte 15 before it is
      // copied to the end.
      for (std::uint64_t k = 0; k + elem <= n; k += elem)
        for (std::uint32_t i = 0; i < elem; ++i) d[k + i] = s[k + elem - 1 - i];
  }
}

void unf_reverse(void* p, std::uint64_t n, std::uint32_t elem) {
  auto* b = static_cast<unsigned char*>(p);
  switch (elem) {
    case 0:
    case 1:
      return;
    case 2:
    case 4:
    case 8:
      // These sizes are swapped a whole word at a time, which allows source and destination to be
      // the same.
      return unf_copy(b, b, n, elem);
    default:
      // Swaps from both ends toward the middle, holding one byte aside; the middle byte of an
      // odd-sized element stays put.
      for (std::uint64_t k = 0; k + elem <= n; k += elem)
        for (std::uint32_t i = 0, j = elem - 1; i < j; ++i, --j) {
          const unsigned char c = b[k + i];
          b[k + i] = b[k + j];
          b[k + j] = c;
        }
  }
}

// Each lower bound must be 1, so an upper bound is also the extent. For 4-byte elements in a 10 by
// 5 section, the strides must be 4 and then 10 * 4 = 40. An empty dimension gives false, and the
// item walk then goes element by element.
bool unf_section_contiguous(const for_io_shape& s, std::int64_t element_size) {
  if (s.rank < 1) return false;
  if (s.dim[0].stride != element_size || s.dim[0].lower != 1 || s.dim[0].lower > s.dim[0].upper)
    return false;
  for (int d = 1; d < s.rank; ++d) {
    if (s.dim[d].lower != 1 || s.dim[d].upper <= 0 ||
        s.dim[d].stride != s.dim[d - 1].upper * s.dim[d - 1].stride)
      return false;
  }
  return true;
}

}  // namespace zrt::records
