// The character search, trim and comparison entries on arbitrary strings, against
// std::string_view and plain loops.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "zorbelrt/intrinsics.h"

namespace {

// Turns a zero-based offset into a Fortran position: offset 0 becomes 1, and not found becomes 0.
std::int32_t pos(std::size_t p) {
  return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
}

// The shorter operand counts as padded with blanks, so "ab" equals "ab  ". Bytes compare as
// unsigned, which puts 0x80 and above after ASCII; "a" sorts after "a\t", because a blank (32)
// exceeds a tab (9).
int padded_sign(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte sets where the rest is divided. With size 10 and first byte 14, split is 4: a
  // gets 3 bytes and b the other 6. Splits 0 and 1 both leave a empty.
  const std::size_t split = size > 1 ? data[0] % size : 0;
  // Each operand in a heap block of its exact length, so that any read past it is caught.
  std::vector<char> a(data + 1, data + 1 + (split > 0 ? split - 1 : 0));
  std::vector<char> b(data + 1 + a.size(), data + size);
  const std::string_view s(a.data(), a.size()), p(b.data(), b.size());
  const auto n = static_cast<std::int32_t>(s.size()), m = static_cast<std::int32_t>(p.size());

  // The last argument picks the direction, 0 for forward and 1 for backward. An empty pattern is
  // found at 1 going forward and at n + 1 going backward.
  if (for_f90_index(s.data(), n, p.data(), m, 0) != pos(s.find(p))) std::abort();
  if (for_f90_index(s.data(), n, p.data(), m, 1) != pos(s.rfind(p))) std::abort();
  if (for_f90_scan(s.data(), n, p.data(), m, 0) != pos(s.find_first_of(p))) std::abort();
  if (for_f90_scan(s.data(), n, p.data(), m, 1) != pos(s.find_last_of(p))) std::abort();
  const std::int32_t vf = for_f90_verify(s.data(), n, p.data(), m, 0);
  const std::int32_t vb = for_f90_verify(s.data(), n, p.data(), m, 1);
  // No character belongs to an empty set, so the first one already counts going forward and the
  // last one going backward; an empty string gives 0 both ways.
  if (p.empty()) {
    if (vf != (n ? 1 : 0) || vb != n) std::abort();
  } else if (vf != pos(s.find_first_not_of(p)) || vb != pos(s.find_last_not_of(p))) {
    std::abort();
  }
  if (for_len_trim(s.data(), n) != pos(s.find_last_not_of(' '))) std::abort();

  const int sign = padded_sign(s, p);
  // The result is compared with a bool, so the entries must return exactly 0 or 1.
  if (for_lgt_msf_slsl(s.data(), n, p.data(), m) != (sign > 0)) std::abort();
  if (for_llt_msf_slsl(s.data(), n, p.data(), m) != (sign < 0)) std::abort();
  if (for_cpstr_eq(s.data(), n, p.data(), m) != (sign == 0)) std::abort();
  // With 5 as its last argument for_cpstr is held to less-or-equal.
  if (for_cpstr(s.data(), n, p.data(), m, 5) != (sign <= 0)) std::abort();

  // The extra byte keeps the buffer non-empty for an empty string.
  std::vector<char> out(a.size() + 1);
  for_adjustl(out.data(), n, s.data(), n);
  const std::size_t lead = s.find_first_not_of(' ');
  // An all-blank string skips its whole length, so only blanks are expected; "  ab" skips 2 and
  // must give "ab  ".
  const std::size_t skip = lead == std::string_view::npos ? s.size() : lead;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (out[i] != (i + skip < s.size() ? s[i + skip] : ' ')) std::abort();
  return 0;
}
