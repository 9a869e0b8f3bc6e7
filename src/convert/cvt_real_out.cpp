// Real-to-text field drivers: F, E, D, EN, ES, G and the list-directed form.
//
// The engines give the rounded digits; everything that belongs to the field (form choice,
// scale factor, point, exponent field, sign, Infinity and NaN, overflow) is decided here.
// No heap: the engines compute at most 39 significant digits and every later position is
// '0', so a fixed digit area suffices for any w and d and the zeros are written straight
// into the field.
#include <algorithm>
#include <cstring>

#include "convert/cvt_engine.h"
#include "convert/cvt_real.h"

namespace zrt::cvt {
namespace {

using i64 = std::int64_t;

// Digits asked of an engine at most. Past 39 an engine writes only '0', so asking for
// fewer than the field shows changes nothing once the count is at least 39.
constexpr int kDigitCap = 48;
// Fraction digits passed to an engine are kept within +-kFracClamp: no value of any width
// has a significant digit beyond 10^-5005 or above 10^4933.
constexpr i64 kFracClamp = 6000;

constexpr std::uint32_t kRoundBits = 0x1C00000u | 0x80000000u;  // rounding field and its valid bit
constexpr std::uint32_t kEngineFixed = 0x44000002u;
constexpr std::uint32_t kEngineExponent = 0x44000009u;

constexpr std::uint32_t fExponent = 0x1, fFixed = 0x2, fLetterD = 0x4, fPlus = 0x10,
                        fExpExact = 0x40, fShortest = 0x100, fEN = 0x200, fES = 0x400,
                        fGZeroFixed = 0x4000, fGZeroFixedNL = 0x100000;

constexpr std::uint64_t oList = 1ull << 32, oMinusZero = 1ull << 33, oComma = 1ull << 34,
                        oNoZero = 1ull << 35, oNoZeroExp = 1ull << 36, oMinusRounded = 1ull << 38;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

enum Cls { kNaN = 0, kZero = 1, kSub = 2, kNormal = 3, kInf = 4 };

// The digits of one engine call: the value is 0.s1 s2 ... x 10^x, with '0' beyond s[n-1].
struct Digits {
  const char* s = nullptr;
  int n = 0;
  i64 x = 0;
  bool zero = true;  // every digit is '0'
};

struct Value32 {
  float v;
  bool neg;
  int cls;
  explicit Value32(const float* p) : v(*p) {
    std::uint32_t b;
    std::memcpy(&b, p, 4);
    neg = b >> 31;
    const std::uint32_t be = (b >> 23) & 0xFF, f = b & 0x7FFFFF;
    cls = be == 0xFF ? (f ? kNaN : kInf) : be == 0 ? (f ? kSub : kZero) : kNormal;
  }
  char* engine(int lim, int frac, std::uint32_t fl, char* buf, std::int32_t* first,
               std::int32_t* end, std::int32_t* dx, std::int32_t* st) const {
    std::int32_t c;
    return cvt__binary_to_decimal_s(v, lim, frac, fl, buf, first, end, dx, &c, st);
  }
  bool list_band() const {
    const float a = v < 0 ? -v : v;
    return a >= 1.0f && a < 1e7f;
  }
  static constexpr bool has_magnitude = true;
  double magnitude() const { return v < 0 ? -double(v) : double(v); }
};

struct Value64 {
  double v;
  bool neg;
  int cls;
  explicit Value64(const double* p) : v(*p) {
    std::uint64_t b;
    std::memcpy(&b, p, 8);
    neg = b >> 63;
    const std::uint64_t be = (b >> 52) & 0x7FF, f = b & ((1ull << 52) - 1);
    cls = be == 0x7FF ? (f ? kNaN : kInf) : be == 0 ? (f ? kSub : kZero) : kNormal;
  }
  char* engine(int lim, int frac, std::uint32_t fl, char* buf, std::int32_t* first,
               std::int32_t* end, std::int32_t* dx, std::int32_t* st) const {
    std::int32_t c;
    return cvt__binary_to_decimal_t(v, lim, frac, fl, buf, first, end, dx, &c, st);
  }
  bool list_band() const {
    const double a = v < 0 ? -v : v;
    return a >= 1.0 && a < 1e7;
  }
  static constexpr bool has_magnitude = true;
  double magnitude() const { return v < 0 ? -v : v; }
  // The engine's digits without its request, where one product settles them.
  bool short_digits(int lim, int frac, bool fixed, std::uint32_t fl, char* out, std::int32_t* n,
                    std::int32_t* dx) const {
    return cls == kNormal && b2d_t_short_digits(v, lim, frac, fixed, fl, out, n, dx);
  }
  bool short_exponent(int lim, std::uint32_t fl, char* out, std::int32_t* dx) const {
    return cls == kNormal && b2d_t_short_exponent(v, lim, fl, out, dx);
  }
};

struct Value128 {
  const cvt_binary128* v;
  bool neg;
  int cls;
  explicit Value128(const cvt_binary128* p) : v(p) {
    neg = p->hi >> 63;
    const std::uint64_t be = (p->hi >> 48) & 0x7FFF;
    const bool f = (p->hi & ((1ull << 48) - 1)) | p->lo;
    cls = be == 0x7FFF ? (f ? kNaN : kInf) : be == 0 ? (f ? kSub : kZero) : kNormal;
  }
  char* engine(int lim, int frac, std::uint32_t fl, char* buf, std::int32_t* first,
               std::int32_t* end, std::int32_t* dx, std::int32_t* st) const {
    std::int32_t c;
    return cvt__binary_to_decimal_x(v, lim, frac, fl, buf, first, end, dx, &c, st);
  }
  bool list_band() const {
    // One digit toward zero: no carry, so the decimal exponent is exact.
    char buf[16];
    std::int32_t dx = 0, st = 0;
    std::int32_t c;
    cvt__binary_to_decimal_x(v, 1, 0, 0x80000000u | (1u << 22) | kEngineExponent, buf, nullptr,
                             nullptr, &dx, &c, &st);
    return dx >= 1 && dx <= 7;
  }
  static constexpr bool has_magnitude = false;
  double magnitude() const { return 0; }
};

inline bool engine_ok(std::int32_t st) { return st == 0 || st == 10 || st == 11 || st == 12; }

// Runs of a field's bytes, most of them short: up to 16 bytes in two overlapping word
// stores that stay inside [p, p + n), longer ones through the library.
template <class W>
inline void put_pair_words(char* p, const char* src, i64 n) {
  W a, b;
  std::memcpy(&a, src, sizeof a);
  std::memcpy(&b, src + n - i64(sizeof b), sizeof b);
  std::memcpy(p, &a, sizeof a);
  std::memcpy(p + n - i64(sizeof b), &b, sizeof b);
}
inline void put_run(char* p, const char* src, i64 n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(p, src, static_cast<std::size_t>(n));
    } else {
      put_pair_words<std::uint64_t>(p, src, n);
    }
  } else if (n >= 4) {
    put_pair_words<std::uint32_t>(p, src, n);
  } else if (n >= 2) {
    put_pair_words<std::uint16_t>(p, src, n);
  } else if (n == 1) {
    *p = *src;
  }
}
inline void fill_run(char* p, char c, i64 n) {
  if (n > 16) {
    std::memset(p, c, static_cast<std::size_t>(n));
    return;
  }
  char pattern[16];
  std::memset(pattern, c, sizeof pattern);
  put_run(p, pattern, n);
}

inline cvt_status stars(char* out, i64 w) {
  if (w > 0) std::memset(out, '*', static_cast<std::size_t>(w));
  return CVT_FIELD_OVERFLOW;
}

inline void blanks(char* p, i64 n) { fill_run(p, ' ', n); }

// Writes positions from .. from+count-1 of the digit string (1-based; outside it '0').
inline char* emit(char* p, const Digits& g, i64 from, i64 count) {
  if (count <= 0) return p;
  if (from >= 1 && from + count <= i64(g.n) + 1) {
    // Digits only: the common case.
    put_run(p, g.s + (from - 1), count);
    return p + count;
  }
  const i64 end = from + count;
  if (from < 1) {
    const i64 z = std::min<i64>(end, 1) - from;
    fill_run(p, '0', z);
    p += z;
    from += z;
  }
  if (from <= g.n && from < end) {
    const i64 m = std::min<i64>(end, i64(g.n) + 1) - from;
    put_run(p, g.s + (from - 1), m);
    p += m;
    from += m;
  }
  if (from < end) {
    fill_run(p, '0', end - from);
    p += end - from;
  }
  return p;
}

// A digit area with room for the carry position, kDigitCap digits, the NUL and a spelling.
struct Area {
  char buf[kDigitCap + 8];
};

template <class V>
bool run_fixed(const V& v, i64 w, i64 places, i64 k, std::uint32_t round, Area& a, Digits& g) {
  const i64 frac_true = places + k;
  const i64 frac = std::clamp(frac_true, -kFracClamp, kFracClamp);
  const int lim = static_cast<int>(std::min<i64>(w - 1, kDigitCap));
  std::int32_t first = 0, end = 0, dx = 0, st = 0;
  bool short_cut = false;
  if constexpr (requires { v.short_digits(lim, 0, true, round, a.buf, &end, &dx); }) {
    short_cut = frac >= 0 &&
                v.short_digits(lim, static_cast<int>(frac), true, round | kEngineFixed, a.buf + 1,
                               &end, &dx);
  }
  if (short_cut) {
    g.s = a.buf + 1;
    g.n = end;
    g.zero = false;
  } else {
    v.engine(lim, static_cast<int>(frac), round | kEngineFixed, a.buf, &first, &end, &dx, &st);
    if (!engine_ok(st)) return false;
    g.s = a.buf + first;
    g.n = end - first;
    g.zero = st == 11;
  }
  g.x = i64(dx) + k;
  // Below the last place: the engine's one unit sits at its clamped place; move it to ours.
  if (!g.zero && frac != frac_true && frac_true < 0) g.x = 1 - places;
  if (g.zero) g.x = 0;
  return true;
}

template <class V>
[[gnu::always_inline]] inline bool run_exponent(const V& v, i64 sig, std::uint32_t round, Area& a,
                                                Digits& g) {
  const int lim = static_cast<int>(std::min<i64>(sig, kDigitCap));
  std::int32_t first = 0, end = 0, dx = 0, st = 0;
  if constexpr (requires { v.short_exponent(lim, round, a.buf, &dx); }) {
    if (v.short_exponent(lim, round | kEngineExponent, a.buf + 1, &dx)) {
      g.s = a.buf + 1;
      g.n = lim;
      g.zero = false;
      g.x = dx;
      return true;
    }
  }
  v.engine(lim, 0, round | kEngineExponent, a.buf, &first, &end, &dx, &st);
  if (!engine_ok(st)) return false;
  g.s = a.buf + first;
  g.n = end - first;
  g.zero = st == 11;
  g.x = dx;
  return true;
}

struct Field {
  char* out;
  i64 w;   // the bytes to fill
  i64 fw;  // the part the text is laid out in (w less G's trailing blanks)
  bool shortest;
  char point;
};

// Where a text of length len starts; blanks are written around it.
inline char* place(const Field& f, i64 len) {
  if (f.shortest) {
    blanks(f.out + len, f.w - len);
    return f.out;
  }
  blanks(f.out, f.fw - len);
  if (f.w > f.fw) blanks(f.out + f.fw, f.w - f.fw);
  return f.out + (f.fw - len);
}

// Fixed form of digits already rounded to `places` after the point.
cvt_status lay_fixed(const Field& f, const Digits& g, bool neg, bool value_zero, i64 places,
                     i64 ilimit, std::uint32_t flags, std::uint64_t opt) {
  const i64 ip = g.zero ? 0 : std::max<i64>(g.x, 0);
  bool minus;
  if (!g.zero)
    minus = neg;
  else
    minus = neg && ((value_zero && (opt & oMinusZero)) || (!value_zero && (opt & oMinusRounded)));
  const bool plus_flag = flags & fPlus;
  char sign = 0;
  if (minus)
    sign = '-';
  else if (plus_flag)
    sign = neg ? ' ' : '+';
  if (f.shortest && sign == ' ') sign = 0;
  const i64 sp = sign ? 1 : 0;
  const bool no_opt_zero = opt & (oNoZero | oNoZeroExp);
  i64 lz = 0;
  if (ip == 0) {
    if (places == 0)
      lz = 1;
    else if (no_opt_zero)
      lz = 0;
    else if (f.shortest)
      lz = (g.zero || g.x == 0) ? 1 : 0;
    else
      lz = (sp + 2 + places <= f.fw) ? 1 : 0;
  }
  const i64 len = sp + ip + lz + 1 + places;
  if (len > f.fw || (ilimit > 0 && ip > ilimit)) return stars(f.out, f.w);
  char* p = place(f, len);
  if (sign) *p++ = sign;
  if (ip)
    p = emit(p, g, 1, ip);
  else if (lz)
    *p++ = '0';
  *p++ = f.point;
  if (g.zero) {
    fill_run(p, '0', places);
  } else {
    emit(p, g, ip > 0 ? ip + 1 : g.x + 1, places);
  }
  return CVT_SUCCESS;
}

enum class ExpForm { E, ES, EN };

// Exponent forms. k is read by E and D only.
template <class V>
cvt_status lay_exponent(const Field& f, const V& v, ExpForm form, i64 d, i64 k, i64 e,
                        std::uint32_t flags, std::uint64_t opt) {
  const std::uint32_t round = flags & kRoundBits;
  if (form == ExpForm::E && !(-d < k && k < d + 2)) return stars(f.out, f.w);
  Area a;
  Digits g;
  i64 before, from, after, expo;
  const bool value_zero = v.cls == kZero;
  if (value_zero) {
    before = form == ExpForm::EN ? 1 : 0;
    after = d;
    from = 1;
    expo = 0;
    g.zero = true;
    g.s = "";
    g.n = 0;
  } else if (form == ExpForm::E) {
    if (!run_exponent(v, k > 0 ? d + 1 : d + k, round, a, g)) return stars(f.out, f.w);
    before = k > 0 ? k : 0;
    after = k > 0 ? d - k + 1 : d;
    from = k > 0 ? k + 1 : 1 + k;
    expo = g.x - k;
  } else if (form == ExpForm::ES) {
    if (!run_exponent(v, d + 1, round, a, g)) return stars(f.out, f.w);
    before = 1;
    after = d;
    from = 2;
    expo = g.x - 1;
  } else {
    if (!run_exponent(v, d + 3, round, a, g)) return stars(f.out, f.w);
    before = ((g.x - 1) % 3 + 3) % 3 + 1;
    if (before < 3) {
      if (!run_exponent(v, d + before, round, a, g)) return stars(f.out, f.w);
      // A carry out of the first digit moves the point: group again (the digits are then
      // a '1' and zeros, so the appended digit is a '0').
      before = ((g.x - 1) % 3 + 3) % 3 + 1;
    }
    after = d;
    from = before + 1;
    expo = g.x - before;
  }

  // The exponent field.
  const char letter = (flags & fLetterD) ? 'D' : 'E';
  const i64 ax = expo < 0 ? -expo : expo;
  i64 nd = ax < 10 ? 1 : ax < 100 ? 2 : ax < 1000 ? 3 : 4;
  for (i64 t = ax / 10000; t > 0; t /= 10) ++nd;  // only with a scale factor far out of range
  i64 exp_digits;
  bool with_letter = true;
  if (flags & fExpExact) {
    if (nd > e) return stars(f.out, f.w);
    exp_digits = e;
  } else if (e > 0 || (opt & oNoZeroExp)) {
    exp_digits = std::max<i64>({nd, e, 2});
  } else if (ax <= 99) {
    exp_digits = 2;
  } else if (ax <= 999) {
    exp_digits = 3;
    with_letter = false;
  } else {
    return stars(f.out, f.w);
  }
  const i64 exp_len = (with_letter ? 1 : 0) + 1 + exp_digits;

  const bool minus = v.neg && (!value_zero || (opt & oMinusZero));
  const char sign = minus ? '-' : (flags & fPlus) ? '+' : 0;
  const i64 sp = sign ? 1 : 0;
  const i64 base = sp + before + 1 + after + exp_len;
  i64 lz = 0;
  if (before == 0 && !(opt & (oNoZero | oNoZeroExp)) && base + 1 <= f.fw) lz = 1;
  const i64 len = base + lz;
  if (len > f.fw) return stars(f.out, f.w);

  char* p = place(f, len);
  if (sign) *p++ = sign;
  if (lz) *p++ = '0';
  p = emit(p, g, 1, before);
  *p++ = f.point;
  p = emit(p, g, from, after);
  if (with_letter) *p++ = letter;
  *p++ = expo < 0 ? '-' : '+';
  // Leading zeros, then the digits of |expo|, two at a time.
  fill_run(p, '0', exp_digits - nd);
  char* r = p + exp_digits;
  auto t = static_cast<std::uint64_t>(ax);
  while (t >= 100) {
    const std::uint64_t q = t / 100;
    r -= 2;
    std::memcpy(r, kPairs + 2 * (t - q * 100), 2);
    t = q;
  }
  if (t >= 10)
    std::memcpy(r - 2, kPairs + 2 * t, 2);
  else
    r[-1] = static_cast<char>('0' + t);
  return CVT_SUCCESS;
}

cvt_status spell(const Field& f, int cls, bool neg, std::uint32_t flags) {
  if (cls == kNaN) {
    if (f.w < 3) {
      stars(f.out, f.w);
    } else if (f.shortest) {
      std::memcpy(f.out, "NaN", 3);
      blanks(f.out + 3, f.w - 3);
    } else {
      blanks(f.out, f.w - 3);
      std::memcpy(f.out + f.w - 3, "NaN", 3);
    }
    return CVT_NAN_WRITTEN;
  }
  const char sign = neg ? '-' : (flags & fPlus) ? '+' : 0;
  const i64 s = sign ? 1 : 0;
  const char* word;
  i64 len;
  if (f.w >= 8 + s) {
    word = "Infinity";
    len = 8;
  } else if (f.w >= 3 + s && !f.shortest) {
    word = "Inf";
    len = 3;
  } else {
    stars(f.out, f.w);
    return CVT_INFINITY_WRITTEN;
  }
  char* p;
  if (f.shortest) {
    p = f.out;
    blanks(p + s + len, f.w - s - len);
  } else {
    blanks(f.out, f.w - s - len);
    p = f.out + (f.w - s - len);
  }
  if (sign) *p++ = sign;
  std::memcpy(p, word, static_cast<std::size_t>(len));
  return CVT_INFINITY_WRITTEN;
}

// 10^0 .. 10^22, each exact in binary64.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kPow10Last = 22;

// Below kBelowTenth[d] no rounding at 10^-d reaches 0.1 (margin for the double arithmetic).
struct BelowTenth {
  double t[kPow10Last + 1];
  constexpr BelowTenth() : t() {
    for (int d = 0; d <= kPow10Last; ++d) t[d] = 0.1 - 1.5 / kPow10[d] - 1e-16;
  }
};
constexpr BelowTenth kBelowTenth;

// Digits that are a 1 and zeros: a carry out of the first digit may have made them.
inline bool power_of_ten(const Digits& g) {
  if (g.n < 1 || g.s[0] != '1') return false;
  for (int i = 1; i < g.n; ++i)
    if (g.s[i] != '0') return false;
  return true;
}

// Full: without the shortcuts of the G form choice (what they must equal).
template <class V, bool Full = false>
[[gnu::always_inline]] inline cvt_status to_text(const V& v, std::int32_t w32, std::int32_t k32,
                                                 std::int32_t d32, std::int32_t ilimit32,
                                                 std::int32_t e32, std::uint32_t flags, char* out,
                                                 std::uint64_t opt) {
  const i64 w = w32, k = k32, d = d32, ilimit = ilimit32, e = e32;
  if (w < 0) return CVT_FIELD_OVERFLOW;
  if (d < 0 || e < 0) return stars(out, w);

  ExpForm xform = ExpForm::E;
  bool fixed = false, general = false;
  if (flags & fEN)
    xform = ExpForm::EN;
  else if (flags & fES)
    xform = ExpForm::ES;
  else if (flags & fExponent)
    xform = ExpForm::E;
  else if (flags & fFixed)
    fixed = true;
  else
    general = true;

  if (fixed && w == 1) return stars(out, w);

  Field f{out, w, w, (flags & fShortest) != 0, (opt & oComma) ? ',' : '.'};
  if (v.cls == kNaN || v.cls == kInf) return spell(f, v.cls, v.neg, flags);

  const std::uint32_t round = flags & kRoundBits;
  if (fixed) {
    Area a;
    Digits g;
    if (!run_fixed(v, w, d, k, round, a, g)) return stars(out, w);
    return lay_fixed(f, g, v.neg, v.cls == kZero, d, ilimit, flags, opt);
  }
  if (!general) return lay_exponent(f, v, xform, d, xform == ExpForm::E ? k : 0, e, flags, opt);

  // G: the fixed form, when chosen, is laid out in w - n bytes followed by n blanks.
  const i64 n = e > 0 ? e + 2 : 4;
  Field gf = f;
  gf.fw = w - n;
  if (v.cls == kZero) {
    if (!(flags & (fGZeroFixed | fGZeroFixedNL)))
      return lay_exponent(f, v, ExpForm::E, d, k, e, flags, opt);
    Digits g;
    if (opt & oList) return lay_fixed(f, g, v.neg, true, d, ilimit, flags, opt);
    if (d == 0 || gf.fw < 0) return stars(out, w);
    return lay_fixed(gf, g, v.neg, true, d - 1, ilimit, flags, opt);
  }
  if ((opt & oList) && !(flags & fGZeroFixedNL)) {
    if (!v.list_band()) return lay_exponent(f, v, ExpForm::E, d, k, e, flags, opt);
    Area a;
    Digits g;
    if (!run_fixed(v, w, d, 0, round, a, g)) return stars(out, w);
    return lay_fixed(f, g, v.neg, false, d, ilimit, flags, opt);
  }
  if constexpr (!Full && V::has_magnitude) {
    // One engine call: where the magnitude settles the form, or where the digits rounded to
    // d significant places give the exponent the fixed-place rounding would (they do unless
    // they are a power of ten, which a carry may have made).
    if (d >= 1 && d <= kPow10Last && d <= std::min<i64>(w - 1, kDigitCap)) {
      const double m = v.magnitude();
      if (m >= kPow10[d] || m < kBelowTenth.t[d])
        return lay_exponent(f, v, ExpForm::E, d, k, e, flags, opt);
      if (m >= 0.1) {
        Area a;
        Digits g;
        if (!run_exponent(v, d, round, a, g)) return stars(out, w);
        if (!power_of_ten(g)) {
          if (gf.fw < 0) return stars(out, w);
          return lay_fixed(gf, g, v.neg, false, d - g.x, ilimit, flags, opt);
        }
      }
    }
  }
  Area a;
  Digits g;
  if (!run_fixed(v, w, d, 0, round, a, g)) return stars(out, w);
  if (g.zero || g.x < 0) return lay_exponent(f, v, ExpForm::E, d, k, e, flags, opt);
  const i64 ip = std::max<i64>(g.x, 0);
  if (ip > d) return lay_exponent(f, v, ExpForm::E, d, k, e, flags, opt);
  if (gf.fw < 0) return stars(out, w);
  if (!run_fixed(v, w, d - ip, 0, round, a, g)) return stars(out, w);
  return lay_fixed(gf, g, v.neg, false, d - ip, ilimit, flags, opt);
}

}  // namespace
}  // namespace zrt::cvt

using zrt::cvt::to_text;

extern "C" {

cvt_status cvt_ieee_t_to_text_ex(const double* value, std::int32_t w, std::int32_t k,
                                 std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                 std::uint32_t flags, char* out, cvt_text_options options) {
  return to_text(zrt::cvt::Value64(value), w, k, d, ilimit, e, flags, out, options);
}

cvt_status cvt_ieee_t_to_text(const double* value, std::int32_t w, std::int32_t k, std::int32_t d,
                              std::int32_t ilimit, std::int32_t e, std::uint32_t flags, char* out) {
  return to_text(zrt::cvt::Value64(value), w, k, d, ilimit, e, flags, out, 0);
}

cvt_status cvt_ieee_s_to_text_ex(const float* value, std::int32_t w, std::int32_t k, std::int32_t d,
                                 std::int32_t ilimit, std::int32_t e, std::uint32_t flags,
                                 char* out, cvt_text_options options) {
  return to_text(zrt::cvt::Value32(value), w, k, d, ilimit, e, flags, out, options);
}

cvt_status cvt_ieee_s_to_text(const float* value, std::int32_t w, std::int32_t k, std::int32_t d,
                              std::int32_t ilimit, std::int32_t e, std::uint32_t flags, char* out) {
  return to_text(zrt::cvt::Value32(value), w, k, d, ilimit, e, flags, out, 0);
}

cvt_status cvt__ieee_t_to_text_full(const double* value, std::int32_t w, std::int32_t k,
                                    std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                    std::uint32_t flags, char* out, cvt_text_options options) {
  return to_text<zrt::cvt::Value64, true>(zrt::cvt::Value64(value), w, k, d, ilimit, e, flags, out,
                                          options);
}

cvt_status cvt__ieee_s_to_text_full(const float* value, std::int32_t w, std::int32_t k,
                                    std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                    std::uint32_t flags, char* out, cvt_text_options options) {
  return to_text<zrt::cvt::Value32, true>(zrt::cvt::Value32(value), w, k, d, ilimit, e, flags, out,
                                          options);
}

cvt_status cvt_ieee_x_to_text_ex(const cvt_binary128* value, std::int32_t w, std::int32_t k,
                                 std::int32_t d, std::int32_t ilimit, std::int32_t e,
                                 std::uint32_t flags, char* out, cvt_text_options options) {
  return to_text(zrt::cvt::Value128(value), w, k, d, ilimit, e, flags, out, options);
}

}  // extern "C"
