// Decimal-to-binary engines for binary32, binary64 and binary128.
//
// The scanner keeps every significant digit that can still matter for the
// rounding (the longest exact decimal expansion of a midpoint of the width);
// later digits only set a sticky flag. The value is then rounded once, in the
// requested mode: up to 38 digits times a 128-bit power of ten when the error
// bracket of that product settles the rounding, else by an exact big-integer
// quotient.
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/cvt_engine.h"
#include "convert/cvt_engine_pow10.h"
#include "convert/cvt_short_decimal.h"
#include "convert/cvt_engine_bigint.h"

namespace zrt::cvt {
namespace {

// Width description.
struct Width {
  int p;         // significand bits
  int emin;      // unbiased exponent of the smallest normal
  int emax;      // unbiased exponent of the largest finite
  int range_lo;  // accepted digits + exponent range before conversion
  int range_hi;
  int kept_digits;  // digits that can decide a rounding
  int kept_hex;     // hexadecimal digits kept (more than p + 2 bits)
};

constexpr Width kS{24, -126, 127, -45, 39, 120, 16};
constexpr Width kT{53, -1022, 1023, -323, 309, 780, 32};
constexpr Width kX{113, -16382, 16383, -4965, 4933, 11600, 48};

constexpr int kMaxDigits = 11600;

// Scanned number.
struct Scan {
  bool negative = false;
  bool hex = false;
  bool any_digit = false;   // any digit character, leading zeros included
  bool zero_digit = false;  // a '0' digit was read
  int nd = 0;               // kept significant digits
  unsigned char* dig = nullptr;
  long long nsig = 0;     // all significant digits
  long long dropped = 0;  // significant digits not kept
  bool sticky = false;    // a dropped digit was nonzero
  long long frac = 0;     // digits after the separator
  bool seen_sep = false;
  bool has_exp = false;
  long long exp = 0;  // saturated
  int exp_sig_digits = 0;
  int status = 0;
  int word = 0;               // 1 Infinity, 2 NaN
  bool not_a_number = false;  // a partial word: nothing consumed
};

constexpr long long kExpSat = 1000000000000LL;

inline bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Scanner {
  const char* text;
  std::int32_t len;
  cvt_engine_flags flags;
  char sep;
  const Width& w;
  Scan& s;
  std::int32_t i = 0;     // current position
  std::int32_t last = 0;  // after the last character that belongs to the number
  int leading_zero_count = 0;

  Scanner(const char* t, std::int32_t l, cvt_engine_flags f, char sp, const Width& wd, Scan& sc)
      : text(t), len(l), flags(f), sep(sp), w(wd), s(sc) {}

  bool more() const { return i < len; }
  char cur() const { return text[i]; }

  // Skipping rules shared by the significand and the exponent.
  // Returns 1 skipped, 2 blank-as-zero, 0 not a skip character.
  int skip_kind(char c) const {
    if (c == '\t' && (flags & CVT_D2B_SKIP_TAB)) return 1;
    if (c == ',' && (flags & CVT_D2B_SKIP_COMMA)) return 1;
    if (c == '.' && (flags & CVT_D2B_SKIP_POINT)) return 1;
    if (c == '_' && (flags & CVT_D2B_SKIP_UNDERSCORE)) return 1;
    if (c == ' ') {
      if (flags & CVT_D2B_BLANK_NULL) return 1;
      if (flags & CVT_D2B_BLANK_ZERO) return 2;
    }
    return 0;
  }

  void add_digit(int v) {
    s.any_digit = true;
    if (v == 0) s.zero_digit = true;
    if (v == 0 && s.nsig == 0) {
      ++leading_zero_count;
      if (s.seen_sep) ++s.frac;
      return;
    }
    ++s.nsig;
    if (s.seen_sep) ++s.frac;
    int cap = s.hex ? w.kept_hex : w.kept_digits;
    if (s.nd < cap) {
      s.dig[s.nd++] = (unsigned char)v;
    } else {
      ++s.dropped;
      if (v) s.sticky = true;
    }
  }

  void scan_exponent() {
    bool eneg = false, any = false, signed_ok = true;
    long long v = 0;
    while (more()) {
      char c = cur();
      if ((c == '+' || c == '-') && signed_ok && !any) {
        eneg = c == '-';
        signed_ok = false;
        ++i;
        continue;
      }
      int dv = -1;
      if (c >= '0' && c <= '9')
        dv = c - '0';
      else {
        int k = skip_kind(c);
        if (k == 1) {
          ++i;
          continue;
        }
        if (k == 2) dv = 0;
      }
      if (dv < 0) break;
      signed_ok = false;
      any = true;
      if (dv || s.exp_sig_digits) {
        ++s.exp_sig_digits;
        if (v < kExpSat) v = v * 10 + dv;
      }
      ++i;
      last = i;
    }
    s.has_exp = true;
    s.exp = eneg ? -v : v;
  }

  // Case-insensitive match of `word` at position i, within len.
  int match(const char* word) const {
    int n = 0;
    while (word[n] && i + n < len && lower(text[i + n]) == word[n]) ++n;
    return n;
  }

  void skip_blanks_after_word() {
    if (flags & CVT_D2B_BLANK_NULL)
      while (more() && cur() == ' ') ++i;
  }

  void scan_words() {
    char c = lower(cur());
    if (c == 'i') {
      int n = match("infinity");
      if (n == 8 || (n == 3 && !(i + 3 < len && lower(text[i + 3]) == 'i'))) {
        i += n;
        last = i;
        s.word = 1;
        skip_blanks_after_word();
        return;
      }
      s.not_a_number = true;
      return;
    }
    int n = match("nan");
    if (n != 3) {
      s.not_a_number = true;
      return;
    }
    i += 3;
    last = i;
    s.word = 2;
    if ((flags & CVT_D2B_WORDS) && (flags & CVT_OPTIONS_VALID)) {
      cvt_nan_scan_result_t r;
      cvt__scan_nan_payload_t(&r, text + i, len - i);
      i += std::int32_t(r.count);
      last = i;
    }
    skip_blanks_after_word();
  }

  // A run of decimal digits, with the hot state in locals (digit stores
  // through a char pointer would otherwise force reloads of every field).
  void digit_run() {
    std::int32_t j = i;
    int nd = s.nd, cap = w.kept_digits, lz = leading_zero_count;
    long long nsig = s.nsig, frac = s.frac, dropped = s.dropped;
    bool sticky = s.sticky, zero = s.zero_digit;
    const long long sep_step = s.seen_sep ? 1 : 0;
    unsigned char* dig = s.dig;
    const char* const t = text;
    const std::int32_t n = len;
    while (j < n) {
      if (nsig > 0 && j + 8 <= n && nd + 8 <= cap) {
        // Eight significant digits at once when all eight are digits.
        u64 v;
        std::memcpy(&v, t + j, 8);
        u64 lo = v - 0x3030303030303030ull;
        u64 hi = v + 0x4646464646464646ull;  // carries into bit 7 for bytes above '9'
        if (((v | lo | hi) & 0x8080808080808080ull) == 0) {
          std::memcpy(dig + nd, &lo, 8);
          nd += 8;
          nsig += 8;
          frac += 8 * sep_step;
          j += 8;
          continue;
        }
      }
      unsigned dv = unsigned((unsigned char)t[j]) - '0';
      if (dv > 9) break;
      ++j;
      frac += sep_step;
      if (dv == 0) {
        zero = true;
        if (nsig == 0) {
          ++lz;
          continue;
        }
      }
      ++nsig;
      if (nd < cap)
        dig[nd++] = (unsigned char)dv;
      else {
        ++dropped;
        sticky |= dv != 0;
      }
    }
    s.nd = nd;
    s.nsig = nsig;
    s.frac = frac;
    s.dropped = dropped;
    s.sticky = sticky;
    s.zero_digit = zero;
    s.any_digit = true;
    leading_zero_count = lz;
    i = last = j;
  }

  void run() {
    if (flags & CVT_D2B_SKIP_LEADING)
      while (more() && is_space(cur())) ++i;
    if (more() && (cur() == '+' || cur() == '-')) {
      s.negative = cur() == '-';
      ++i;
    }
    while (more()) {
      char c = cur();
      if (!s.hex && c >= '0' && c <= '9') {
        digit_run();
        continue;
      }
      int dv = s.hex ? hex_value(c) : -1;
      if (dv >= 0) {
        add_digit(dv);
        ++i;
        last = i;
        continue;
      }
      int k = skip_kind(c);
      if (k == 1) {
        ++i;
        continue;
      }
      if (k == 2) {
        add_digit(0);
        ++i;
        last = i;
        continue;
      }
      if (c == sep) {
        if (s.seen_sep) break;
        s.seen_sep = true;
        ++i;
        if (s.any_digit) last = i;
        continue;
      }
      if (c == ' ') break;
      char lc = lower(c);
      if (!s.hex && (lc == 'e' || (!(flags & CVT_D2B_NO_DQ) && (lc == 'd' || lc == 'q')))) {
        ++i;
        scan_exponent();
        break;
      }
      if (s.hex && lc == 'p') {
        ++i;
        scan_exponent();
        break;
      }
      if (c == '+' || c == '-') {
        if (flags & CVT_D2B_SIGN_ENDS) break;
        scan_exponent();
        break;
      }
      if ((flags & CVT_D2B_WORDS) && !s.hex && !s.any_digit && !s.seen_sep &&
          (lc == 'i' || lc == 'n')) {
        scan_words();
        break;
      }
      if (lc == 'x' && (flags & CVT_D2B_HEX) && !s.hex && !s.seen_sep && s.nsig == 0 &&
          leading_zero_count == 1) {
        s.hex = true;
        leading_zero_count = 0;
        s.any_digit = false;
        s.zero_digit = false;
        ++i;
        continue;
      }
      break;
    }
  }
};

// ---------------------------------------------------------------------------
// Exact rounding.
// ---------------------------------------------------------------------------
enum class Kind { Zero, Finite, Infinity };

struct Rounded {
  Kind kind = Kind::Zero;
  u128 sig = 0;            // significand, < 2^p (subnormal: < 2^(p-1))
  int lsb = 0;             // value = sig * 2^lsb
  bool subnormal = false;  // exact value below the smallest normal
};

// Rounds q * 2^-sh (+ sticky below) to the width. q is any positive big integer.
template <int CAP>
Rounded round_binary(Big<CAP>& q, int sh, bool sticky, const Width& w, std::uint16_t mask,
                     bool neg) {
  Rounded r;
  int L = q.bit_length();
  long long ue = (long long)L - 1 - sh;  // floor(log2 value)
  int emin_sub = w.emin - (w.p - 1);
  r.subnormal = ue < w.emin;
  if (ue < emin_sub - 1) {
    r.kind = Kind::Zero;
    return r;
  }
  if (ue == emin_sub - 1) {
    // At least half the smallest subnormal, below it: the smallest subnormal.
    r.kind = Kind::Finite;
    r.sig = 1;
    r.lsb = emin_sub;
    return r;
  }
  long long lsb = ue - (w.p - 1);
  if (lsb < emin_sub) lsb = emin_sub;
  int drop = int(lsb + sh);
  bool round = false, st = sticky;
  if (drop > 0) {
    round = q.bit(drop - 1);
    st = st || q.any_below(drop - 1);
    q.shr(drop);
  } else if (drop < 0) {
    q.shl(-drop);
  }
  u128 kept = (u128(q.limb(1)) << 64) | q.limb(0);
  bool odd = kept & 1;
  if (cvt_round_up(mask, neg, st, odd, round)) {
    ++kept;
    if (kept >> w.p) {
      kept >>= 1;
      ++lsb;
    }
  }
  if (lsb + w.p - 1 > w.emax) {
    r.kind = Kind::Infinity;
    return r;
  }
  r.kind = Kind::Finite;
  r.sig = kept;
  r.lsb = int(lsb);
  return r;
}

// Eight digit values (0..9, most significant first, little-endian bytes) as one integer.
inline u64 eight_value(u64 v) {
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return v;
}

// Eight digit values (0..9, most significant first) as one integer.
inline u64 eight_digits(const unsigned char* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return v;
}

// value = digits * 10^e exactly, digits nonzero (dig[0] != 0).
template <int CAP>
Rounded exact_decimal(const unsigned char* dig, int nd, long long e, const Width& w,
                      std::uint16_t mask, bool neg) {
  Big<CAP> a;
  a.set_zero();
  int pos = 0;
  while (pos < nd) {
    int take = nd - pos < 19 ? nd - pos : 19;
    u64 chunk = 0;
    int j = 0;
    for (; j + 8 <= take; j += 8) chunk = chunk * 100000000u + eight_digits(dig + pos + j);
    for (; j < take; ++j) chunk = chunk * 10 + dig[pos + j];
    if (a.n == 0)
      a.set_u64(chunk);
    else
      a.mul_add(pow10_u64[take], chunk);
    pos += take;
  }
  long long lg10 = nd + e - 1;
  int est_lo = int(std::floor(double(lg10) * 3.321928094887362)) - 1;
  int sh = w.p + 2 - est_lo;
  bool sticky = false;
  if (e >= 0) {
    a.mul_pow5(int(e));
    long long b = e + sh;
    if (b >= 0)
      a.shl(int(b));
    else
      sticky = a.shr(int(-b));
    return round_binary(a, sh, sticky, w, mask, neg);
  }
  int t = int(-e);
  long long b = (long long)sh - t;
  if (b >= 0)
    a.shl(int(b));
  else
    sticky = a.shr(int(-b));
  Big<CAP> den;
  den.set_u64(1);
  den.mul_pow5(t);
  Big<4> q{};
  q.n = divmod(a, den, q.d, 4);
  if (!a.is_zero()) sticky = true;
  return round_binary(q, sh, sticky, w, mask, neg);
}

// Hexadecimal significand: nibbles * 2^e2 exactly (plus sticky).
Rounded exact_hex(const unsigned char* dig, int nd, long long e2, bool sticky, const Width& w,
                  std::uint16_t mask, bool neg) {
  Big<4> a{};
  for (int j = 0; j < nd; ++j) {
    if (a.n == 0)
      a.set_u64(dig[j]);
    else
      a.mul_add(16, dig[j]);
  }
  // value = a * 2^e2; express as q * 2^-sh with sh = -e2.
  if (e2 > 100000) e2 = 100000;
  if (e2 < -100000) e2 = -100000;
  return round_binary(a, int(-e2), sticky, w, mask, neg);
}

// ---------------------------------------------------------------------------
// Fast path: up to 38 digits times a 128-bit truncated power of ten. The
// product brackets the exact value within one unit of the digits' width; when
// that bracket leaves the rounding decision open, the exact path decides.
// ---------------------------------------------------------------------------

struct U256 {
  u64 w[4];  // little-endian
};

inline U256 mul_128(u128 a, u128 b) {
  u64 a0 = u64(a), a1 = u64(a >> 64), b0 = u64(b), b1 = u64(b >> 64);
  u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
  U256 z;
  z.w[0] = u64(p00);
  u128 mid = (p00 >> 64) + u64(p01) + u64(p10);
  z.w[1] = u64(mid);
  u128 hi = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + u64(p11);
  z.w[2] = u64(hi);
  z.w[3] = u64((hi >> 64) + (p11 >> 64));
  return z;
}

// D * 10^e rounded, D nonzero and below 10^38; false when the decision
// needs the exact path.
bool fast_decimal_u128(u128 D, long long e, const Width& w, std::uint16_t mask, bool neg,
                       Rounded& r) {
  if (e < -kPow10Max || e > kPow10Max) return false;
  u64 dh = u64(D >> 64);
  int lz = dh ? clz64(dh) : 64 + clz64(u64(D));
  u128 Dn = D << lz;
  const Pow10Entry& P = kPow10M128[e + kPow10Max];
  U256 z = mul_128(Dn, (u128(P.hi) << 64) | P.lo);
  int top = (z.w[3] >> 63) ? 255 : 254;
  long long ue =
      (long long)top + P.e - lz;  // floor(log2 value) when the bracket stays in this binade
  if (ue < w.emin + 1 || ue > w.emax - 1) return false;
  int drop = top - (w.p - 1);  // 141..232: the dropped part spans both halves of z
  u128 zh = (u128(z.w[3]) << 64) | z.w[2], zl = (u128(z.w[1]) << 64) | z.w[0];
  int hb = drop - 128;            // dropped bits within zh
  u128 H = u128(1) << (hb - 1);   // one half unit, in zh
  u128 lh = zh & ((H << 1) - 1);  // dropped part: lh * 2^128 + zl
  u128 kept = zh >> hb;
  bool round, sticky;
  if (P.exact) {
    round = lh >= H;
    sticky = (lh & (H - 1)) != 0 || zl != 0;
  } else {
    // The exact value lies in [z, z + Dn): the bracket must avoid 0, one half and one unit.
    if (lh == 0 && zl == 0) return false;
    u128 sl = zl + Dn;
    u128 sh = lh + (sl < zl ? 1 : 0);  // dropped part + Dn, high half
    if (sh < H || (sh == H && sl == 0)) {
      round = false;
      sticky = true;
    } else if ((lh > H || (lh == H && zl != 0)) && (sh < 2 * H || (sh == 2 * H && sl == 0))) {
      round = true;
      sticky = true;
    } else {
      return false;
    }
  }
  long long lsb = (long long)drop + P.e - lz;
  bool odd = kept & 1;
  if (cvt_round_up(mask, neg, sticky, odd, round)) {
    ++kept;
    if (kept >> w.p) {
      kept >>= 1;
      ++lsb;
    }
  }
  if (lsb + w.p - 1 > w.emax) return false;
  r.kind = Kind::Finite;
  r.sig = kept;
  r.lsb = int(lsb);
  r.subnormal = false;
  return true;
}

// The rounding and sticky bits of a dropped part lh * 2^128 + zl (lh below 2H, H one half
// unit).  Unless the product was exact, the exact value lies in [that, that + err): the
// bracket must avoid 0, one half and one unit, else false.  err is below 2^128, so the bracket
// reaches at most into the next value of lh; it is open only at a few values of lh, and the
// common outcome takes no branch on the data.
__attribute__((always_inline)) inline bool dropped_part(u64 lh, u128 zl, u64 H, u128 err,
                                                        bool exact, bool& round, bool& sticky) {
  round = lh >= H;
  const u128 sl = zl + err;
  const bool carry = sl < zl;
  const bool open = (zl == 0 && (lh == 0 || lh == H)) ||
                    (carry && sl != 0 && (lh == H - 1 || lh == 2 * H - 1));
  sticky = !exact || (lh & (H - 1)) != 0 || zl != 0;
  return exact || !open;
}

// One unit more when the mode's mask asks for it; a carry out of the top bit moves the binade.
template <class U>
__attribute__((always_inline)) inline void round_kept(U& kept, long long& lsb, int p,
                                                      std::uint16_t mask, bool neg, bool sticky,
                                                      bool round) {
  const unsigned idx =
      (unsigned(neg) << 3) | (unsigned(sticky) << 2) | (unsigned(kept & 1) << 1) | unsigned(round);
  kept += U((mask >> idx) & 1);
  const unsigned c = unsigned(kept >> p);
  kept >>= c;
  lsb += c;
}

// The same for D below 2^64 and a width of at most 64 significand bits: one 64 x 128-bit
// product, whose dropped part takes its two low words and the low bits of the top one.
// P is the power's entry (or any 128-bit significand and exponent with its exactness).
template <const Width& w>
__attribute__((always_inline)) inline bool fast_product_u64(u64 D, const Pow10Entry& P,
                                                            std::uint16_t mask, bool neg, u64& sig,
                                                            long long& ls) {
  const int lz = clz64(D);
  const u64 Dn = D << lz;
  const u128 lo = u128(Dn) * P.lo, hi = u128(Dn) * P.hi;
  const u64 z0 = u64(lo);
  const u128 mid = (lo >> 64) + u64(hi);
  const u64 z1 = u64(mid);
  const u64 z2 = u64(hi >> 64) + u64(mid >> 64);
  const int top = (z2 >> 63) ? 191 : 190;
  const long long ue = (long long)top + P.e - lz;
  if (ue < w.emin + 1 || ue > w.emax - 1) return false;
  const int drop = top - (w.p - 1);  // 137..167
  const int hb = drop - 128;         // dropped bits within z2
  const u64 H = u64(1) << (hb - 1);
  const u64 lh = z2 & ((H << 1) - 1);
  const u128 zl = (u128(z1) << 64) | z0;
  u64 kept = z2 >> hb;
  bool round, sticky;
  if (!dropped_part(lh, zl, H, Dn, P.exact, round, sticky)) return false;
  long long lsb = (long long)drop + P.e - lz;
  round_kept(kept, lsb, w.p, mask, neg, sticky, round);
  if (lsb + w.p - 1 > w.emax) return false;
  sig = kept;
  ls = lsb;
  return true;
}

template <const Width& w>
__attribute__((always_inline)) inline bool fast_decimal_u64(u64 D, long long e, std::uint16_t mask,
                                                            bool neg, u64& sig, long long& ls) {
  if (e < -kPow10Max || e > kPow10Max) return false;
  return fast_product_u64<w>(D, kPow10M128[e + kPow10Max], mask, neg, sig, ls);
}

// binary128: D below 10^38, one 128 x 128-bit product, and the dropped part (141 or 142 bits)
// within its low three words.  The binade (the product's top bit) is data, not a branch: it is
// as often one as the other.
inline bool fast_product_x(u128 D, const Pow10Entry& P, std::uint16_t mask, bool neg,
                           Rounded& r) {
  const u64 dh = u64(D >> 64);
  const int lz = dh ? clz64(dh) : 64 + clz64(u64(D));
  const u128 Dn = D << lz;
  const U256 z = mul_128(Dn, (u128(P.hi) << 64) | P.lo);
  const int top = 254 + int(z.w[3] >> 63);
  const long long ue = (long long)top + P.e - lz;
  if (ue < kX.emin + 1 || ue > kX.emax - 1) return false;
  const int drop = top - (kX.p - 1);
  const int hb = drop - 128;  // dropped bits within the top half: 14 or 15
  const u64 H = u64(1) << (hb - 1);
  const u64 lh = z.w[2] & ((H << 1) - 1);
  const u128 zl = (u128(z.w[1]) << 64) | z.w[0];
  u128 kept = ((u128(z.w[3]) << 64) | z.w[2]) >> hb;
  bool round, sticky;
  if (!dropped_part(lh, zl, H, Dn, P.exact, round, sticky)) return false;
  long long lsb = (long long)drop + P.e - lz;
  round_kept(kept, lsb, kX.p, mask, neg, sticky, round);
  if (lsb + kX.p - 1 > kX.emax) return false;
  r.kind = Kind::Finite;
  r.sig = kept;
  r.lsb = int(lsb);
  r.subnormal = false;
  return true;
}

inline bool fast_decimal_x(u128 D, long long e, std::uint16_t mask, bool neg, Rounded& r) {
  if (e < -kPow10Max || e > kPow10Max) return false;
  return fast_product_x(D, kPow10M128[e + kPow10Max], mask, neg, r);
}

// D x 10^e for -27 <= e < 0 when 5^-e divides D: the value is (D / 5^-e) x 2^e, a product with
// an exact power of two.  A short text of a value the width holds exactly (or of a tie) is
// such a case, and there the bracket of the inexact power of ten is open.
inline bool dyadic_entry(u128 D, long long e, u128& M, Pow10Entry& P) {
  if (e >= 0 || e < -27 || D % kPow5[-e] != 0) return false;
  M = D / kPow5[-e];
  P = Pow10Entry{u64(1) << 63, 0, int(e) - 127, true};
  return true;
}

bool fast_decimal(const unsigned char* dig, int nd, long long e, const Width& w, std::uint16_t mask,
                  bool neg, Rounded& r) {
  if (nd > 38 || e < -kPow10Max || e > kPow10Max) return false;
  u128 D = 0;
  int j = 0;
  for (; j + 8 <= nd; j += 8) D = D * 100000000u + eight_digits(dig + j);
  for (; j < nd; ++j) D = D * 10 + dig[j];
  return fast_decimal_u128(D, e, w, mask, neg, r);
}

// The eight characters at p as bytes, the first in the low byte; those at or past end read
// as 0, which is no digit.  Every byte from lo to end is readable.
inline u64 load8(const char* p, const char* end, const char* lo) {
  u64 v;
  const long r = end - p;
  if (r >= 8) {
    std::memcpy(&v, p, 8);
    return v;
  }
  if (r <= 0) return 0;
  if (end - lo >= 8) {
    std::memcpy(&v, end - 8, 8);
    return v >> (8 * (8 - r));
  }
  v = 0;
  for (long j = 0; j < r; ++j) v |= u64((unsigned char)p[j]) << (8 * j);
  return v;
}

// The run of digits at p gathered into D, up to eight a step: the characters before the first
// other one found at once, then their value with one multiply-add.  D wraps past its width;
// count (all digits of the run added) tells the caller.  The work is on locals: a store
// through D or count could alias the text, and would be redone before every load.
template <class Acc>
__attribute__((always_inline)) inline const char* digit_run_in(const char* p, const char* end,
                                                               const char* lo, Acc& D,
                                                               int& count) {
  Acc v = D;
  int n = 0;
#if defined(__SSE2__)
  // Sixteen at a time while sixteen are there: the digit test and the value in vector steps
  // (pairs, fours, eights by multiply-adds), the two eights joined in one multiply.
  while (end - p >= 16) {
    const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                   _mm_set1_epi8('0'));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x)) != 0xFFFF) break;
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), _mm_set1_epi32(0x0001000A)),
                        _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), _mm_set1_epi32(0x0001000A)));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const u64 two = u64(_mm_cvtsi128_si64(eights));
    v = v * 10000000000000000ull + (u64(std::uint32_t(two)) * 100000000u + (two >> 32));
    n += 16;
    p += 16;
  }
#endif
  for (;;) {
    const u64 t = load8(p, end, lo);
    const u64 dv = t - 0x3030303030303030ull;
    // A byte below '0' borrows from the next one and one above '9' carries into bit 7; only
    // the bytes after the first other character can be disturbed, and those are not used.
    const u64 other = (t | dv | (t + 0x4646464646464646ull)) & 0x8080808080808080ull;
    if (other == 0) {
      // A step whose length does not wait for the data: the next load can start at once.
      v = v * 100000000u + eight_value(dv);
      n += 8;
      p += 8;
      continue;
    }
    // The c < 8 digits before the other character, at the top of the eight (none: 0).
    const int c = ctz64(other) >> 3;
    D = v * pow10_u64[c] + eight_value((dv << (63 - 8 * c)) << 1);
    count += n + c;
    return p + c;
  }
}

template <class Acc>
__attribute__((always_inline)) inline const char* digit_run(const char* p, const char* end,
                                                            const char* lo, Acc& D, int& count) {
  return digit_run_in(p, end, lo, D, count);
}

// The plain spelling [sign] digits [sep digits] [letter [sign] digits] filling the whole
// text, with at most six exponent digits, read in one pass straight into an integer: D, the
// significant digits (nsig of them; D has wrapped when they pass its width) and the value's
// decimal exponent e.  false for anything else (or no significant digit): the full scanner
// takes the text, with the same result.
template <class Acc>
__attribute__((always_inline)) inline bool plain_decimal(const char* text, std::int32_t len, const char* lo,
                          cvt_engine_flags flags, std::int32_t d, std::int32_t k, char sep,
                          bool fraction_only, Acc& D, int& nsig, long long& e, bool& negative) {
  const char* p = text;
  const char* const end = text + len;
  negative = *p == '-';
  p += negative || *p == '+';
  long long frac = 0;
  bool seen_sep = false;
  // Leading zeros, and the separator among them.
  while (p < end) {
    if (*p == '0') {
      ++p;
      frac += seen_sep;
    } else if (*p == sep && !seen_sep) {
      seen_sep = true;
      ++p;
    } else {
      break;
    }
  }
  // Every digit from here on is significant.
  D = 0;
  int n = 0;
  if (end - p >= 2 && unsigned((unsigned char)p[0]) - '0' <= 9 &&
      unsigned((unsigned char)p[1]) - '0' > 9) {
    // One digit before the point, as every exponent form has it: no run to measure.
    D = Acc(unsigned((unsigned char)*p++) - '0');
    n = 1;
  } else {
    p = digit_run(p, end, lo, D, n);
  }
  if (seen_sep) {
    frac += n;
  } else if (p < end && *p == sep) {
    seen_sep = true;
    const int before = n;
    p = digit_run(p + 1, end, lo, D, n);
    frac += n - before;
  }
  if (n == 0) return false;
  nsig = n;
  long long exp = 0;
  bool has_exp = false;
  if (p < end) {
    const char lc = lower(*p);
    if (!(lc == 'e' || (!(flags & CVT_D2B_NO_DQ) && (lc == 'd' || lc == 'q')))) return false;
    ++p;
    bool eneg = false;
    if (p < end) {
      eneg = *p == '-';
      p += eneg || *p == '+';
    }
    const long m = end - p;
    if (m < 1 || m > 6) return false;
    for (; p < end; ++p) {
      const unsigned ev = unsigned((unsigned char)*p) - '0';
      if (ev > 9) return false;
      exp = exp * 10 + ev;
    }
    if (eneg) exp = -exp;
    has_exp = true;
  }
  if (fraction_only && (has_exp || !seen_sep)) return false;
  e = has_exp ? exp - ((flags & CVT_D2B_SCALE_ALWAYS) ? k : 0) : -(long long)k;
  e -= seen_sep ? frac : (long long)d;
  return true;
}

// binary128 out of line: inlined in the engine entry, the compiler keeps the two halves of
// the 128-bit value in memory.
__attribute__((noinline)) bool plain_decimal_x(const char* text, std::int32_t len, const char* lo,
                                               cvt_engine_flags flags, std::int32_t d,
                                               std::int32_t k, char sep, bool fraction_only,
                                               u128& D, int& nsig, long long& e, bool& negative) {
  return plain_decimal(text, len, lo, flags, d, k, sep, fraction_only, D, nsig, e, negative);
}

// ---------------------------------------------------------------------------
// Shared driver.
// ---------------------------------------------------------------------------
struct Outcome {
  Kind kind = Kind::Zero;
  bool negative = false;
  bool nan = false;
  u128 sig = 0;
  int lsb = 0;
};

// Past 19 digits (binary32 and binary64): the same text again, in 128 bits.
__attribute__((noinline)) bool plain_wide(const char* text, std::int32_t len, const char* lo,
                                          cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                                          char sep, bool fraction_only, const Width& w,
                                          std::uint16_t mask, bool& neg, Rounded& r) {
  u128 D;
  int nsig;
  long long e;
  return plain_decimal(text, len, lo, flags, d, k, sep, fraction_only, D, nsig, e, neg) &&
         nsig <= 38 && fast_decimal_u128(D, e, w, mask, neg, r);
}

// A product that cannot decide, again with an exact power of two where the value allows it.
__attribute__((noinline)) bool retry_x(u128 D, long long e, std::uint16_t mask, bool neg,
                                       Rounded& r) {
  u128 M;
  Pow10Entry P;
  return dyadic_entry(D, e, M, P) && fast_product_x(M, P, mask, neg, r);
}
template <const Width& W>
__attribute__((noinline)) bool retry_u64(u64 D, long long e, std::uint16_t mask, bool neg,
                                         u64& kept, long long& lsb) {
  u128 M;
  Pow10Entry P;
  return dyadic_entry(D, e, M, P) && fast_product_u64<W>(u64(M), P, mask, neg, kept, lsb);
}

// The rounding masks of the modes (bits 22-24 of the flags), and the one a flags word asks for:
// without CVT_OPTIONS_VALID a zero field means nearest with ties away from zero.
constexpr std::uint16_t kRoundMasks[8] = {cvt_round_mask_of(0), cvt_round_mask_of(1),
                                          cvt_round_mask_of(2), cvt_round_mask_of(3),
                                          cvt_round_mask_of(4), cvt_round_mask_of(5),
                                          cvt_round_mask_of(6), cvt_round_mask_of(7)};
inline std::uint16_t round_mask(cvt_engine_flags flags) {
  const int mode = (flags & (CVT_OPTIONS_VALID | CVT_ROUND_FIELD))
                       ? int((flags >> CVT_ROUND_SHIFT) & 7)
                       : CVT_ROUND_NEAREST_AWAY;
  return kRoundMasks[mode];
}

// D x 10^e by short_decimal, as the width's bits; false when it is not a short case.
template <const Width& W, class Bits>
__attribute__((always_inline)) inline bool short_binary(u64 D, long long e, bool neg, Bits& bits) {
  if constexpr (W.p == 53) {
    double v;
    if (!short_decimal(D, e, neg, &v)) return false;
    std::memcpy(&bits, &v, 8);
    return true;
  } else if constexpr (W.p == 24) {
    float v;
    if (!short_decimal(D, e, neg, &v)) return false;
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    bits = Bits(b);
    return true;
  } else {
    return false;
  }
}

// The plain spelling through plain_decimal and the product path: the value's bits in the
// width's layout, with the end and status the full path would give the text; false leaves the
// text to the full path.
template <const Width& W, class Bits>
__attribute__((always_inline)) inline bool plain_binary(const char* text, std::int32_t len,
                                                        cvt_engine_flags flags, std::int32_t d,
                                                        std::int32_t k, const char** end,
                                                        std::int32_t* status, char separator,
                                                        Bits& bits) {
  if (len < 1) return false;
  char sep = '.';
  if (flags & CVT_D2B_SEPARATOR_ARG)
    sep = separator;
  else if (flags & CVT_D2B_COMMA_SEPARATOR)
    sep = ',';
  // Skip characters and separators other than '.' and ',' are the full
  // scanner's business.
  bool sep_plain = (sep == '.' && !(flags & CVT_D2B_SKIP_POINT)) ||
                   (sep == ',' && !(flags & CVT_D2B_SKIP_COMMA));
  if (!sep_plain) return false;
  const std::uint16_t mask = round_mask(flags);
  // Blanks around the number: leading ones where the flags skip them; trailing ones under
  // BN, or under BZ where as zeros they could only be fraction digits, not changing the value.
  const char* s = text;
  std::int32_t n = len;
  if (flags & CVT_D2B_SKIP_LEADING)
    while (n > 0 && *s == ' ') {
      ++s;
      --n;
    }
  const std::int32_t before_trail = n;
  while (n > 0 && s[n - 1] == ' ') --n;
  if (n < 1) return false;
  bool fraction_only = false;
  if (n != before_trail && !(flags & CVT_D2B_BLANK_NULL)) {
    if (!(flags & CVT_D2B_BLANK_ZERO)) return false;
    fraction_only = true;
  }
  Bits sig;
  long long lsb;
  bool neg;
  int nsig;
  long long e;
  if constexpr (W.p > 64) {
    u128 D;
    Rounded r;
    if (!plain_decimal_x(s, n, text, flags, d, k, sep, fraction_only, D, nsig, e, neg) ||
        nsig > 38 || (!fast_decimal_x(D, e, mask, neg, r) && !retry_x(D, e, mask, neg, r)))
      return false;
    sig = r.sig;
    lsb = r.lsb;
  } else {
    u64 D;
    if (!plain_decimal(s, n, text, flags, d, k, sep, fraction_only, D, nsig, e, neg))
      return false;
    if (nsig <= 19) {
      // A short text rounded to nearest, ties to even: one multiplication or division.
      if (mask == kRoundMasks[CVT_ROUND_NEAREST] && short_binary<W>(D, e, neg, bits) &&
          fenv_rounds_to_nearest()) {
        if (end) *end = !fraction_only && (flags & CVT_D2B_END_AFTER_NUMBER) ? s + n : text + len;
        if (status) *status = 0;
        return true;
      }
      u64 kept;
      if (!fast_decimal_u64<W>(D, e, mask, neg, kept, lsb) &&
          !retry_u64<W>(D, e, mask, neg, kept, lsb))
        return false;
      sig = Bits(kept);
    } else {
      // Copies, so that nothing of the common path has its address taken.
      bool neg2;
      Rounded r;
      if (nsig > 38 || !plain_wide(s, n, text, flags, d, k, sep, fraction_only, W, mask, neg2, r))
        return false;
      neg = neg2;
      sig = Bits(r.sig);
      lsb = r.lsb;
    }
  }
  // Skipped trailing blanks are left after an end that stops after the number.
  if (end) *end = !fraction_only && (flags & CVT_D2B_END_AFTER_NUMBER) ? s + n : text + len;
  if (status) *status = 0;
  // A normal number: the significand's top bit adds the one to the biased exponent.
  constexpr int exp_bits = W.emax == 127 ? 8 : W.emax == 1023 ? 11 : 15;
  bits = (Bits(std::uint32_t(lsb + W.p - 2 + W.emax)) << (W.p - 1)) + sig;
  bits |= Bits(neg) << (W.p - 1 + exp_bits);
  return true;
}

template <int CAP>
Outcome convert(const char* text, std::int32_t len, cvt_engine_flags flags, std::int32_t d,
                std::int32_t k, const char** end, std::int32_t* status, char separator,
                const Width& w, unsigned char* digits) {
  Outcome out;
  if (len < 1) {
    if (end) *end = text;
    if (status) *status = CVT_ENGINE_EMPTY;
    return out;
  }
  char sep = '.';
  if (flags & CVT_D2B_SEPARATOR_ARG)
    sep = separator;
  else if (flags & CVT_D2B_COMMA_SEPARATOR)
    sep = ',';
  int mode;
  if (!(flags & CVT_OPTIONS_VALID) && !(flags & CVT_ROUND_FIELD))
    mode = 6;
  else
    mode = int((flags >> CVT_ROUND_SHIFT) & 7);
  std::uint16_t mask = cvt_round_mask_of(mode);

  Scan s;
  s.dig = digits;
  Scanner sc(text, len, flags, sep, w, s);
  sc.run();
  int st = 0;
  out.negative = s.negative;

  bool leftover = false;
  if (s.not_a_number) {
    leftover = true;
  } else if (sc.more()) {
    leftover = !((flags & CVT_OPTIONS_VALID) && sc.cur() == 0);
  }
  if (end) *end = text + ((flags & CVT_D2B_END_AFTER_NUMBER) ? sc.last : sc.i);
  if (s.word == 1) {
    out.kind = Kind::Infinity;
    if (flags & CVT_D2B_SPECIAL_STATUS) st |= CVT_ENGINE_INFINITY;
  } else if (s.word == 2) {
    out.nan = true;
    if (flags & CVT_D2B_SPECIAL_STATUS) st |= CVT_ENGINE_NAN;
  }
  if (leftover && (flags & CVT_D2B_STRICT)) {
    st |= CVT_ENGINE_INVALID;
    out = Outcome{};
    if (status) *status = st;
    return out;
  }
  if (s.word) {
    if (status) *status = st;
    return out;
  }
  if (s.nsig == 0) {
    out.kind = Kind::Zero;
    out.negative = s.negative && s.zero_digit;
    if ((flags & CVT_D2B_STRICT) && (flags & CVT_D2B_NEED_DIGIT)) st |= CVT_ENGINE_INVALID;
    if (status) *status = st;
    return out;
  }

  Rounded r;
  bool overflow = false, underflow = false;
  if (s.hex) {
    long long places = s.seen_sep ? s.frac : (long long)d;
    long long e2 = (s.has_exp ? s.exp : 0) - 4 * places + 4 * s.dropped;
    if (s.exp_sig_digits >= 7) {
      if (s.exp > 0)
        overflow = true;
      else
        underflow = true;
    } else {
      long long mag = 4 * (long long)s.nd + e2;  // value < 2^mag
      if (mag > w.emax + 1 + 8)
        overflow = true;
      else if (mag < w.emin - w.p - 8)
        underflow = true;
    }
    if (!overflow && !underflow) r = exact_hex(s.dig, s.nd, e2, s.sticky, w, mask, s.negative);
  } else {
    long long e = s.has_exp ? s.exp - ((flags & CVT_D2B_SCALE_ALWAYS) ? k : 0) : -(long long)k;
    e -= s.seen_sep ? s.frac : (long long)d;
    e += s.dropped;
    // Trailing zeros of the kept digits only move the exponent.
    int nd = s.nd;
    while (nd > 1 && s.dig[nd - 1] == 0) {
      --nd;
      ++e;
    }
    long long mag = nd + e;  // value < 10^mag
    if (s.exp_sig_digits >= 7) {
      if (s.exp > 0)
        overflow = true;
      else
        underflow = true;
    } else if (mag > w.range_hi) {
      overflow = true;
    } else if (mag < w.range_lo) {
      underflow = true;
    }
    if (!overflow && !underflow) {
      int n = nd;
      if (s.sticky) {
        // Nonzero digits beyond the kept ones: one more digit 1 stands for them.
        s.dig[n++] = 1;
        --e;
      }
      if (!fast_decimal(s.dig, n, e, w, mask, s.negative, r)) {
        // Size the work area to the numbers at hand.
        long long bits = (long long)n * 10 / 3 + (e < 0 ? -e : e) * 7 / 3 + w.p + 80;
        if (bits <= 8 * 64)
          r = exact_decimal<8>(s.dig, n, e, w, mask, s.negative);
        else if (bits <= 48 * 64 || CAP <= 48)
          r = exact_decimal<48>(s.dig, n, e, w, mask, s.negative);
        else
          r = exact_decimal<CAP>(s.dig, n, e, w, mask, s.negative);
      }
    }
  }
  if (overflow) r.kind = Kind::Infinity;
  if (underflow) {
    r.kind = Kind::Zero;
    r.subnormal = true;
  }
  if (r.kind == Kind::Infinity) {
    if (flags & CVT_D2B_REPORT_OVERFLOW) st |= CVT_ENGINE_OVERFLOW;
  } else if (r.subnormal) {
    if (flags & CVT_D2B_REPORT_UNDERFLOW) st |= CVT_ENGINE_UNDERFLOW;
    if (flags & CVT_D2B_FLUSH_SUBNORMAL) r.kind = Kind::Zero;
  }
  out.kind = r.kind;
  out.sig = r.sig;
  out.lsb = r.lsb;
  if (status) *status = st;
  return out;
}

// Encodes sign, significand and exponent in the width's layout (hi:lo for 128).
// The full path for binary128 with its large digit area, out of line.
__attribute__((noinline)) Outcome convert_x(const char* text, std::int32_t len,
                                            cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                                            const char** end, std::int32_t* status,
                                            char separator) {
  unsigned char digits[kMaxDigits + 2];
  return convert<620>(text, len, flags, d, k, end, status, separator, kX, digits);
}

u128 encode(const Outcome& o, const Width& w, int exp_bits) {
  int bias = (1 << (exp_bits - 1)) - 1;
  u128 bits = 0;
  if (o.kind == Kind::Infinity) {
    bits = u128((1u << exp_bits) - 1) << (w.p - 1);
  } else if (o.kind == Kind::Finite) {
    u128 hidden = u128(1) << (w.p - 1);
    if (o.sig < hidden) {
      bits = o.sig;  // subnormal
    } else {
      int be = o.lsb + (w.p - 1) + bias;
      bits = (u128(be) << (w.p - 1)) | (o.sig & (hidden - 1));
    }
  }
  if (o.negative) bits |= u128(1) << (w.p - 1 + exp_bits);
  return bits;
}

}  // namespace
}  // namespace zrt::cvt

using namespace zrt::cvt;

namespace {

// The full paths, out of line so that the plain one keeps a small frame.
__attribute__((noinline)) double full_t(const char* text, std::int32_t len, cvt_engine_flags flags,
                                        std::int32_t d, std::int32_t k, const char** end,
                                        std::int32_t* status, char separator) {
  unsigned char digits[kT.kept_digits + 2];
  const Outcome o = convert<48>(text, len, flags, d, k, end, status, separator, kT, digits);
  u64 bits = o.nan ? CVT_DEFAULT_NAN_T : u64(encode(o, kT, 11));
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

__attribute__((noinline)) float full_s(const char* text, std::int32_t len, cvt_engine_flags flags,
                                       std::int32_t d, std::int32_t k, const char** end,
                                       std::int32_t* status, char separator) {
  unsigned char digits[kS.kept_digits + 2];
  const Outcome o = convert<48>(text, len, flags, d, k, end, status, separator, kS, digits);
  std::uint32_t bits = o.nan ? CVT_DEFAULT_NAN_S : std::uint32_t(encode(o, kS, 8));
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

__attribute__((noinline)) void full_x(cvt_binary128* result, const char* text, std::int32_t len,
                                      cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                                      const char** end, std::int32_t* status, char separator) {
  const Outcome o = convert_x(text, len, flags, d, k, end, status, separator);
  if (o.nan) {
    result->lo = 0;
    result->hi = CVT_DEFAULT_NAN_X_HI;
    return;
  }
  const u128 bits = encode(o, kX, 15);
  result->lo = u64(bits);
  result->hi = u64(bits >> 64);
}

template <bool Full>
double to_binary_t(const char* text, std::int32_t len, cvt_engine_flags flags, std::int32_t d,
                   std::int32_t k, const char** end, std::int32_t* status, char separator) {
  u64 bits;
  if (!Full && plain_binary<kT>(text, len, flags, d, k, end, status, separator, bits)) {
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  return full_t(text, len, flags, d, k, end, status, separator);
}

template <bool Full>
float to_binary_s(const char* text, std::int32_t len, cvt_engine_flags flags, std::int32_t d,
                  std::int32_t k, const char** end, std::int32_t* status, char separator) {
  std::uint32_t bits;
  if (!Full && plain_binary<kS>(text, len, flags, d, k, end, status, separator, bits)) {
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  return full_s(text, len, flags, d, k, end, status, separator);
}

template <bool Full>
void to_binary_x(cvt_binary128* result, const char* text, std::int32_t len, cvt_engine_flags flags,
                 std::int32_t d, std::int32_t k, const char** end, std::int32_t* status,
                 char separator) {
  u128 bits;
  if (!Full && plain_binary<kX>(text, len, flags, d, k, end, status, separator, bits)) {
    result->lo = u64(bits);
    result->hi = u64(bits >> 64);
    return;
  }
  full_x(result, text, len, flags, d, k, end, status, separator);
}

}  // namespace

extern "C" {

double cvt__decimal_to_binary_t(const char* text, std::int32_t len, cvt_engine_flags flags,
                                std::int32_t d, std::int32_t k, const char** end,
                                std::int32_t* status, char separator) {
  return to_binary_t<false>(text, len, flags, d, k, end, status, separator);
}
float cvt__decimal_to_binary_s(const char* text, std::int32_t len, cvt_engine_flags flags,
                               std::int32_t d, std::int32_t k, const char** end,
                               std::int32_t* status, char separator) {
  return to_binary_s<false>(text, len, flags, d, k, end, status, separator);
}
void cvt__decimal_to_binary_x(cvt_binary128* result, const char* text, std::int32_t len,
                              cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                              const char** end, std::int32_t* status, char separator) {
  to_binary_x<false>(result, text, len, flags, d, k, end, status, separator);
}

double cvt__decimal_to_binary_full_t(const char* text, std::int32_t len, cvt_engine_flags flags,
                                     std::int32_t d, std::int32_t k, const char** end,
                                     std::int32_t* status, char separator) {
  return to_binary_t<true>(text, len, flags, d, k, end, status, separator);
}
float cvt__decimal_to_binary_full_s(const char* text, std::int32_t len, cvt_engine_flags flags,
                                    std::int32_t d, std::int32_t k, const char** end,
                                    std::int32_t* status, char separator) {
  return to_binary_s<true>(text, len, flags, d, k, end, status, separator);
}
void cvt__decimal_to_binary_full_x(cvt_binary128* result, const char* text, std::int32_t len,
                                   cvt_engine_flags flags, std::int32_t d, std::int32_t k,
                                   const char** end, std::int32_t* status, char separator) {
  to_binary_x<true>(result, text, len, flags, d, k, end, status, separator);
}

}  // extern "C"
