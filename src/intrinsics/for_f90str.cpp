// Character intrinsics (INDEX, SCAN, VERIFY, LEN, LEN_TRIM, TRIM, ADJUSTL, ADJUSTR and the
// ASCII comparisons), character assignment, the relational operators on character values
// and concatenation assignment.
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/runtime.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/intrinsics.h"

namespace {

using u8 = unsigned char;

constexpr std::uint32_t k_msg_internal = 8;
constexpr std::uint32_t k_msg_no_memory = 41;

// Lengths come from compiled code and are never negative; a negative one is taken as 0.
inline std::size_t len_of(std::int64_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
inline const u8* bytes(const void* p) { return static_cast<const u8*>(p); }

// ---- blanks, sixteen bytes at a time -----------------------------------------------------

// Characters left after dropping trailing blanks.
std::size_t trimmed_length(const u8* s, std::size_t n) {
  const __m128i blanks = _mm_set1_epi8(' ');
  while (n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) & 0xFFFF;
    if (other) return n - 16 + static_cast<std::size_t>(31 - std::countl_zero(other)) + 1;
    n -= 16;
  }
  while (n && s[n - 1] == ' ') --n;
  return n;
}

// Leading blanks: byte by byte up to a 16-byte boundary, then sixteen at a time.
std::size_t leading_blanks(const u8* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (reinterpret_cast<std::uintptr_t>(s + i) & 15)) {
    if (s[i] != ' ') return i;
    ++i;
  }
  const __m128i blanks = _mm_set1_epi8(' ');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) & 0xFFFF;
    if (other) return i + static_cast<std::size_t>(std::countr_zero(other));
  }
  while (i < n && s[i] == ' ') ++i;
  return i;
}

// First byte of s[0..n) that is not a blank, or n.
std::size_t first_nonblank(const u8* s, std::size_t n) {
  const __m128i blanks = _mm_set1_epi8(' ');
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) & 0xFFFF;
    if (other) return i + static_cast<std::size_t>(std::countr_zero(other));
  }
  while (i < n && s[i] == ' ') ++i;
  return i;
}

// ---- search ----------------------------------------------------------------------------------

// Offset of the last byte equal to c, or -1.
std::int64_t last_byte(const u8* s, std::size_t n, u8 c) {
  const __m128i want = _mm_set1_epi8(static_cast<char>(c));
  while (n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
    if (hit) return static_cast<std::int64_t>(n - 16) + (31 - std::countl_zero(hit));
    n -= 16;
  }
  while (n) {
    if (s[n - 1] == c) return static_cast<std::int64_t>(n - 1);
    --n;
  }
  return -1;
}

// Whether the inner characters of p (all but the first and last) stand at s + 1; short
// substrings byte by byte, as a call costs more than the loop.
inline bool inner_match_short(const u8* s, const u8* p, std::size_t m) {
  for (std::size_t j = 1; j + 1 < m; ++j)
    if (s[j] != p[j]) return false;
  return true;
}
inline bool inner_match(const u8* s, const u8* p, std::size_t m) {
  return m > 18 ? std::memcmp(s + 1, p + 1, m - 2) == 0 : inner_match_short(s, p, m);
}

// Candidate starts i..i+15 whose first and last characters match, as bits.
inline unsigned screen(const u8* s, std::size_t i, std::size_t m, __m128i first, __m128i last) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
}

// Sixteen or more candidate starts: sixteen at a time, the last ones as one block
// overlapping the previous one (whose starts did not match).
[[gnu::noinline]] std::int64_t find_blocks(const u8* s, std::size_t n, const u8* p, std::size_t m) {
  const std::size_t starts = n - m + 1;
  const __m128i vf = _mm_set1_epi8(static_cast<char>(p[0]));
  const __m128i vl = _mm_set1_epi8(static_cast<char>(p[m - 1]));
  std::size_t i = 0;
  for (;;) {
    for (unsigned bits = screen(s, i, m, vf, vl); bits; bits &= bits - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
      if (inner_match(s + at, p, m)) return static_cast<std::int64_t>(at);
    }
    if (i + 16 == starts) return -1;
    i = i + 32 <= starts ? i + 16 : starts - 16;
  }
}

// Fewer than sixteen candidate starts in a string of sixteen bytes or more: first characters
// from the start, last characters from the string's last 16 bytes, lined up by shifting their
// bits. The short form calls nothing, so it needs no saved registers.
template <bool Short>
inline std::int64_t find_one_block(const u8* s, std::size_t n, const u8* p, std::size_t m) {
  const std::size_t starts = n - m + 1;
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
  const auto fb = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(p[0])))));
  const auto lb = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(p[m - 1])))));
  for (unsigned bits = fb & (lb >> (16 - starts)); bits; bits &= bits - 1) {
    const auto at = static_cast<std::size_t>(std::countr_zero(bits));
    if (Short ? inner_match_short(s + at, p, m) : inner_match(s + at, p, m))
      return static_cast<std::int64_t>(at);
  }
  return -1;
}

[[gnu::noinline]] std::int64_t find_one_block_long(const u8* s, std::size_t n, const u8* p,
                                                   std::size_t m) {
  return find_one_block<false>(s, n, p, m);
}

// Offset of the first byte equal to c, or -1.
[[gnu::noinline]] std::int64_t first_byte(const u8* s, std::size_t n, u8 c) {
  const void* q = std::memchr(s, c, n);
  return q ? static_cast<const u8*>(q) - s : -1;
}

// Offset of the first occurrence of p in s, or -1; 0 for an empty p. Candidate starts are
// screened sixteen at a time by the substring's first and last characters; only those that
// pass are compared in full.
std::int64_t find_forward(const u8* s, std::size_t n, const u8* p, std::size_t m) {
  if (m == 0) return 0;
  if (m > n) return -1;
  if (m == 1) return first_byte(s, n, p[0]);
  const std::size_t starts = n - m + 1;
  if (starts >= 16) return find_blocks(s, n, p, m);
  if (n < 16) {
    for (std::size_t i = 0; i < starts; ++i)
      if (s[i] == p[0] && s[i + m - 1] == p[m - 1] && inner_match_short(s + i, p, m))
        return static_cast<std::int64_t>(i);
    return -1;
  }
  return m <= 18 ? find_one_block<true>(s, n, p, m) : find_one_block_long(s, n, p, m);
}

// The last occurrence by the failure table of the reversed substring, read from the string's
// end: linear in n + m. `table` has m entries.
std::int64_t find_back_kmp(const u8* s, std::size_t n, const u8* sub, std::size_t m,
                           std::uint32_t* table) {
  auto p = [&](std::size_t j) { return sub[m - 1 - j]; };
  table[0] = 0;
  for (std::size_t j = 1, k = 0; j < m; ++j) {
    while (k > 0 && p(j) != p(k)) k = table[k - 1];
    if (p(j) == p(k)) ++k;
    table[j] = static_cast<std::uint32_t>(k);
  }
  std::size_t k = 0;
  for (std::size_t i = n; i-- > 0;) {
    const u8 c = s[i];
    while (k > 0 && p(k) != c) k = table[k - 1];
    if (p(k) == c) ++k;
    if (k == m) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Without a table: each candidate start from the right, checked in full.
std::int64_t find_back_plain(const u8* s, std::size_t n, const u8* sub, std::size_t m) {
  for (std::size_t i = n - m + 1; i-- > 0;)
    if (s[i] == sub[0] && std::memcmp(s + i, sub, m) == 0) return static_cast<std::int64_t>(i);
  return -1;
}

// 0-based start of the last occurrence, or -1; n for an empty substring.
std::int64_t find_back(const u8* s, std::size_t n, const u8* sub, std::size_t m) {
  if (m == 0) return static_cast<std::int64_t>(n);
  if (m > n) return -1;
  if (m == 1) return last_byte(s, n, sub[0]);
  constexpr std::size_t k_stack_entries = 256;
  if (m <= k_stack_entries) {
    std::uint32_t table[k_stack_entries];
    return find_back_kmp(s, n, sub, m, table);
  }
  void* block = nullptr;
  if (for__vm_get(m * sizeof(std::uint32_t), 0, &block) != 0 || !block) {
    for__issue_diagnostic(k_msg_no_memory, 0);
    // A handler took the message: still the right answer, only slower.
    return find_back_plain(s, n, sub, m);
  }
  const std::int64_t r = find_back_kmp(s, n, sub, m, static_cast<std::uint32_t*>(block));
  for__vm_free(block);
  return r;
}

// Membership map of a character set: bit c of word c / 64.
struct char_set {
  std::uint64_t w[4] = {0, 0, 0, 0};
  char_set(const u8* set, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) w[set[i] >> 6] |= std::uint64_t{1} << (set[i] & 63);
  }
  bool has(u8 c) const { return (w[c >> 6] >> (c & 63)) & 1; }
};

// Up to four set characters compared sixteen string bytes at a time.
std::int64_t scan_small(const u8* s, std::size_t n, const u8* set, std::size_t m) {
  __m128i c[4];
  for (std::size_t j = 0; j < 4; ++j) c[j] = _mm_set1_epi8(static_cast<char>(set[j < m ? j : 0]));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c[0]), _mm_cmpeq_epi8(v, c[1])),
                     _mm_or_si128(_mm_cmpeq_epi8(v, c[2]), _mm_cmpeq_epi8(v, c[3])));
    if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return static_cast<std::int64_t>(i) + std::countr_zero(bits);
  }
  for (; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j)
      if (s[i] == set[j]) return static_cast<std::int64_t>(i);
  return -1;
}

// First offset whose character is (want = true) or is not (false) in the set, or -1.
std::int64_t scan_forward(const u8* s, std::size_t n, const u8* set, std::size_t m, bool want) {
  if (n == 0) return -1;
  if (m == 0) return want ? -1 : 0;
  if (want && m == 1) {
    const void* q = std::memchr(s, set[0], n);
    return q ? static_cast<const u8*>(q) - s : -1;
  }
  if (want && m <= 4) return scan_small(s, n, set, m);
  if (!want && m == 1) {
    const __m128i c = _mm_set1_epi8(static_cast<char>(set[0]));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const unsigned other =
          ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))) & 0xFFFF;
      if (other) return static_cast<std::int64_t>(i) + std::countr_zero(other);
    }
    for (; i < n; ++i)
      if (s[i] != set[0]) return static_cast<std::int64_t>(i);
    return -1;
  }
  const char_set map(set, m);
  for (std::size_t i = 0; i < n; ++i)
    if (map.has(s[i]) == want) return static_cast<std::int64_t>(i);
  return -1;
}

// Last offset whose character is (want) or is not (!want) in the set, or -1.
std::int64_t scan_back(const u8* s, std::size_t n, const u8* set, std::size_t m, bool want) {
  if (n == 0) return -1;
  if (m == 0) return want ? -1 : static_cast<std::int64_t>(n - 1);
  const char_set map(set, m);
  for (std::size_t i = n; i-- > 0;)
    if (map.has(s[i]) == want) return static_cast<std::int64_t>(i);
  return -1;
}

inline std::int32_t position(std::int64_t offset) { return static_cast<std::int32_t>(offset + 1); }

// ---- comparison ----------------------------------------------------------------------------

// Sign of string 1 against string 2, the shorter taken as padded with blanks; unsigned bytes.
int compare_padded(const void* a, std::size_t la, const void* b, std::size_t lb) {
  const std::size_t common = la < lb ? la : lb;
  if (common) {
    const int r = std::memcmp(a, b, common);
    if (r) return r < 0 ? -1 : 1;
  }
  if (la == lb) return 0;
  const u8* tail = la > lb ? bytes(a) + common : bytes(b) + common;
  const std::size_t rest = (la > lb ? la : lb) - common;
  const std::size_t i = first_nonblank(tail, rest);
  if (i == rest) return 0;
  const int d = tail[i] < ' ' ? -1 : 1;
  return la > lb ? d : -d;
}

}  // namespace

// ---- INDEX -------------------------------------------------------------------------------------

extern "C" std::int32_t for_index(const char* s, std::int32_t n, const char* sub, std::int32_t m) {
  return position(find_forward(bytes(s), len_of(n), bytes(sub), len_of(m)));
}
extern "C" std::int32_t for_index_ssll(const char* s, const char* sub, std::int32_t n,
                                       std::int32_t m) {
  return position(find_forward(bytes(s), len_of(n), bytes(sub), len_of(m)));
}
extern "C" std::int32_t for_string_index(const char* s, std::int32_t n, const char* sub,
                                         std::int32_t m) {
  return static_cast<std::int32_t>(find_forward(bytes(s), len_of(n), bytes(sub), len_of(m)));
}
extern "C" std::int32_t for_index_back(const char* s, std::int32_t n, const char* sub,
                                       std::int32_t m) {
  return position(find_back(bytes(s), len_of(n), bytes(sub), len_of(m)));
}
extern "C" std::int32_t for_f90_index(const char* s, std::int32_t n, const char* sub,
                                      std::int32_t m, std::int32_t back) {
  return back ? for_index_back(s, n, sub, m) : for_index(s, n, sub, m);
}

// ---- SCAN and VERIFY -------------------------------------------------------------------------

extern "C" std::int32_t for_f90_scan(const char* s, std::int32_t n, const char* set, std::int32_t m,
                                     std::int32_t back) {
  return position(back ? scan_back(bytes(s), len_of(n), bytes(set), len_of(m), true)
                       : scan_forward(bytes(s), len_of(n), bytes(set), len_of(m), true));
}
extern "C" std::int32_t for_scan_back(const char* s, std::int32_t n, const char* set,
                                      std::int32_t m) {
  return position(scan_back(bytes(s), len_of(n), bytes(set), len_of(m), true));
}
extern "C" std::int32_t for_f90_verify(const char* s, std::int32_t n, const char* set,
                                       std::int32_t m, std::int32_t back) {
  return position(back ? scan_back(bytes(s), len_of(n), bytes(set), len_of(m), false)
                       : scan_forward(bytes(s), len_of(n), bytes(set), len_of(m), false));
}
extern "C" std::int32_t for_verify_back(const char* s, std::int32_t n, const char* set,
                                        std::int32_t m) {
  return position(scan_back(bytes(s), len_of(n), bytes(set), len_of(m), false));
}
extern "C" std::int32_t for_string_search(const char* s, std::int32_t n, const char* set,
                                          std::int32_t m) {
  return static_cast<std::int32_t>(scan_forward(bytes(s), len_of(n), bytes(set), len_of(m), true));
}
extern "C" std::int32_t for_string_verify(const char* s, std::int32_t n, const char* set,
                                          std::int32_t m) {
  return static_cast<std::int32_t>(scan_forward(bytes(s), len_of(n), bytes(set), len_of(m), false));
}

// ---- LEN, LEN_TRIM, TRIM, ADJUSTL, ADJUSTR -----------------------------------------------------

extern "C" std::int32_t for_length(const char*, std::int32_t n) { return n; }

extern "C" std::int32_t for_len_trim(const char* s, std::int32_t n) {
  return static_cast<std::int32_t>(trimmed_length(bytes(s), len_of(n)));
}

extern "C" std::int32_t for_trim(char* result, std::int32_t, const char* s, std::int32_t n) {
  const std::size_t t = trimmed_length(bytes(s), len_of(n));
  if (t) std::memmove(result, s, t);  // the result may be the argument or overlap it
  return static_cast<std::int32_t>(t);
}

extern "C" void for_adjustl(char* result, std::int32_t, const char* s, std::int32_t n) {
  const std::size_t len = len_of(n);
  const std::size_t lead = leading_blanks(bytes(s), len);
  if (lead < len) std::memmove(result, s + lead, len - lead);
  if (lead) std::memset(result + (len - lead), ' ', lead);
}

extern "C" void for_adjustr(char* result, std::int32_t, const char* s, std::int32_t n) {
  const std::size_t len = len_of(n);
  const std::size_t keep = trimmed_length(bytes(s), len);
  const std::size_t t = len - keep;
  if (keep) std::memmove(result + t, s, keep);  // move first, so the result may be the argument
  if (t) std::memset(result, ' ', t);
}

// ---- LLT, LLE, LGT, LGE ----------------------------------------------------------------------

namespace {
enum class rel { lt, le, gt, ge };
template <rel R>
constexpr bool holds(int c) {
  if constexpr (R == rel::lt) return c < 0;
  if constexpr (R == rel::le) return c <= 0;
  if constexpr (R == rel::gt) return c > 0;
  return c >= 0;
}
template <rel R>
std::int32_t lexical(const char* a, std::int32_t la, const char* b, std::int32_t lb,
                     std::int32_t yes) {
  return holds<R>(compare_padded(a, len_of(la), b, len_of(lb))) ? yes : 0;
}
}  // namespace

#define ZRT_LEXICAL(name, R)                                                                   \
  extern "C" std::int32_t for_##name(const char* a, std::int32_t la, const char* b,            \
                                     std::int32_t lb) {                                        \
    return lexical<R>(a, la, b, lb, -1);                                                       \
  }                                                                                            \
  extern "C" std::int32_t for_##name##_ssll(const char* a, const char* b, std::int32_t la,     \
                                            std::int32_t lb) {                                 \
    return lexical<R>(a, la, b, lb, -1);                                                       \
  }                                                                                            \
  extern "C" std::int32_t for_##name##_msf_slsl(const char* a, std::int32_t la, const char* b, \
                                                std::int32_t lb) {                             \
    return lexical<R>(a, la, b, lb, 1);                                                        \
  }                                                                                            \
  extern "C" std::int32_t for_##name##_msf_ssll(const char* a, const char* b, std::int32_t la, \
                                                std::int32_t lb) {                             \
    return lexical<R>(a, la, b, lb, 1);                                                        \
  }
ZRT_LEXICAL(llt, rel::lt)
ZRT_LEXICAL(lle, rel::le)
ZRT_LEXICAL(lgt, rel::gt)
ZRT_LEXICAL(lge, rel::ge)
#undef ZRT_LEXICAL

// ---- character assignment --------------------------------------------------------------------

extern "C" void for_cpystr(char* target, std::int64_t target_length, const char* source,
                           std::int64_t source_length, std::int64_t pad) {
  const std::size_t tl = len_of(target_length), sl = len_of(source_length);
  if (tl > sl) {
    if (sl) std::memmove(target, source, sl);
    std::memset(target + sl, pad ? '\0' : ' ', tl - sl);
  } else if (tl == 1) {
    *target = *source;
  } else if (tl) {
    std::memmove(target, source, tl);
  }
}

// ---- relational operators ----------------------------------------------------------------------

namespace {
// Outcome of the six operation codes for string 1 less, equal and greater.
constexpr std::int32_t k_outcome[6][3] = {
    {0, 0, 1},  // greater than
    {1, 0, 0},  // less than
    {0, 1, 0},  // equal
    {1, 0, 1},  // not equal
    {0, 1, 1},  // greater or equal
    {1, 1, 0},  // less or equal
};
inline std::int32_t relation(std::uint64_t op, const char* a, std::int64_t la, const char* b,
                             std::int64_t lb) {
  return k_outcome[op][compare_padded(a, len_of(la), b, len_of(lb)) + 1];
}
}  // namespace

extern "C" std::int32_t for_cpstr_gt(const char* a, std::int64_t la, const char* b,
                                     std::int64_t lb) {
  return relation(0, a, la, b, lb);
}
extern "C" std::int32_t for_cpstr_lt(const char* a, std::int64_t la, const char* b,
                                     std::int64_t lb) {
  return relation(1, a, la, b, lb);
}
extern "C" std::int32_t for_cpstr_eq(const char* a, std::int64_t la, const char* b,
                                     std::int64_t lb) {
  return relation(2, a, la, b, lb);
}
extern "C" std::int32_t for_cpstr_ne(const char* a, std::int64_t la, const char* b,
                                     std::int64_t lb) {
  return relation(3, a, la, b, lb);
}
extern "C" std::int32_t for_cpstr_ge(const char* a, std::int64_t la, const char* b,
                                     std::int64_t lb) {
  return relation(4, a, la, b, lb);
}
extern "C" std::int32_t for_cpstr_le(const char* a, std::int64_t la, const char* b,
                                     std::int64_t lb) {
  return relation(5, a, la, b, lb);
}

extern "C" std::int32_t for_cpstr(const char* a, std::int64_t la, const char* b, std::int64_t lb,
                                  std::int64_t op) {
  // A negative code is as foreign as one above 5.
  if (static_cast<std::uint64_t>(op) > 5) {
    for__issue_diagnostic(k_msg_internal, 2, "for_f90str", 603);
    return 0;
  }
  return relation(static_cast<std::uint64_t>(op), a, la, b, lb);
}

// ---- concatenation assignment ------------------------------------------------------------------

extern "C" void for_concat(const for_concat_operand* operands, std::int64_t count, char* target,
                           std::int64_t target_length) {
  if (count <= 0) return;
  const std::size_t tl = len_of(target_length);
  const auto t = reinterpret_cast<std::uintptr_t>(target);
  bool overlap = false;
  for (std::int64_t i = 0; i < count && !overlap; ++i) {
    const auto p = reinterpret_cast<std::uintptr_t>(operands[i].address);
    const std::size_t pl = len_of(operands[i].length);
    overlap = (t <= p && p < t + tl) || (p <= t && t < p + pl);
  }
  char stack_buffer[256];
  char* out = target;
  void* heap = nullptr;
  if (overlap) {
    if (tl <= sizeof stack_buffer) {
      out = stack_buffer;
    } else if (for__vm_get(tl, 0, &heap) == 0 && heap) {
      out = static_cast<char*>(heap);
    } else {
      for__issue_diagnostic(k_msg_no_memory, 0);
      return;  // a handler took the message: the target keeps its contents
    }
  }
  std::size_t pos = 0;
  for (std::int64_t i = 0; i < count && pos < tl; ++i) {
    std::size_t n = len_of(operands[i].length);
    if (n > tl - pos) n = tl - pos;
    if (n) std::memcpy(out + pos, operands[i].address, n);
    pos += n;
  }
  if (pos < tl) std::memset(out + pos, ' ', tl - pos);
  if (out != target && tl) std::memcpy(target, out, tl);
  if (heap) for__vm_free(heap);
}
