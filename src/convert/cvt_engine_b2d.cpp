// Binary-to-decimal engines for binary32, binary64 and binary128.
//
// Every result is the exact value rounded once, in the requested mode: the
// digits are the integer quotient floor(|x| * 10^s), computed exactly (in
// 128-bit arithmetic when it fits, else in fixed-size big integers), and the
// class of its remainder decides the rounding.
#include <cstdint>
#include <cstring>

#include "convert/cvt_engine.h"
#include "convert/cvt_engine_pow10.h"
#include "convert/cvt_engine_bigint.h"

namespace zrt::cvt {
namespace {

// Enough for floor(x * 10^s) of any binary128 value with up to 40 digits:
// 113 + log2(5^5010) bits, or 2^16384 against 5^4935.
constexpr int kB2DLimbs = 200;
using BigB = Big<kB2DLimbs>;

// A value in a width-neutral form: |x| = m * 2^e2.
struct Unpacked {
  bool sign;
  int cls;     // cvt_value_class without sign (NaN kinds resolved later)
  bool quiet;  // NaN kind
  u128 m;      // significand (normal: with the hidden bit)
  int e2;
  int precision;  // significand bits of the width (24, 53, 113)
};

Unpacked unpack_s(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  Unpacked u{};
  u.sign = b >> 31;
  u.precision = 24;
  int be = (b >> 23) & 0xFF;
  std::uint32_t f = b & 0x7FFFFF;
  if (be == 0xFF) {
    u.cls = f ? CVT_CLASS_NAN : CVT_CLASS_INFINITY;
    u.quiet = (f >> 22) & 1;
  } else if (be == 0) {
    u.cls = f ? CVT_CLASS_SUBNORMAL : CVT_CLASS_ZERO;
    u.m = f;
    u.e2 = -149;
  } else {
    u.cls = CVT_CLASS_NORMAL;
    u.m = f | (1u << 23);
    u.e2 = be - 150;
  }
  return u;
}

Unpacked unpack_t(double v) {
  u64 b;
  std::memcpy(&b, &v, 8);
  Unpacked u{};
  u.sign = b >> 63;
  u.precision = 53;
  int be = int((b >> 52) & 0x7FF);
  u64 f = b & ((u64(1) << 52) - 1);
  if (be == 0x7FF) {
    u.cls = f ? CVT_CLASS_NAN : CVT_CLASS_INFINITY;
    u.quiet = (f >> 51) & 1;
  } else if (be == 0) {
    u.cls = f ? CVT_CLASS_SUBNORMAL : CVT_CLASS_ZERO;
    u.m = f;
    u.e2 = -1074;
  } else {
    u.cls = CVT_CLASS_NORMAL;
    u.m = f | (u64(1) << 52);
    u.e2 = be - 1075;
  }
  return u;
}

Unpacked unpack_x(const cvt_binary128* v) {
  Unpacked u{};
  u64 hi = v->hi, lo = v->lo;
  u.sign = hi >> 63;
  u.precision = 113;
  int be = int((hi >> 48) & 0x7FFF);
  u128 f = (u128(hi & ((u64(1) << 48) - 1)) << 64) | lo;
  if (be == 0x7FFF) {
    u.cls = f ? CVT_CLASS_NAN : CVT_CLASS_INFINITY;
    u.quiet = (hi >> 47) & 1;
  } else if (be == 0) {
    u.cls = f ? CVT_CLASS_SUBNORMAL : CVT_CLASS_ZERO;
    u.m = f;
    u.e2 = -16494;
  } else {
    u.cls = CVT_CLASS_NORMAL;
    u.m = f | (u128(1) << 112);
    u.e2 = be - 16495;
  }
  return u;
}

int bitlen128(u128 v) {
  u64 hi = u64(v >> 64);
  if (hi) return 128 - clz64(hi);
  return 64 - clz64(u64(v));
}

// q = floor(m * 2^e2 * 10^s), with the class of the discarded fraction:
// 0 exact, 1 below one half, 2 exactly one half, 3 above one half.
struct Scaled {
  u64 q[4];
  int qn;
  int rem;
};

inline void store_q(u128 q, Scaled& out) {
  out.q[0] = u64(q);
  out.q[1] = u64(q >> 64);
  out.q[2] = out.q[3] = 0;
  out.qn = out.q[1] ? 2 : (out.q[0] ? 1 : 0);
}

// Class of the low k bits of v against half of 2^k (0 < k < 128).
inline int low_class128(u128 v, int k) {
  bool half = (v >> (k - 1)) & 1;
  bool rest = k > 1 && (v & ((u128(1) << (k - 1)) - 1)) != 0;
  return half ? (rest ? 3 : 2) : (rest ? 1 : 0);
}

// The same in 128-bit arithmetic for 64-bit significands and |s| <= 27;
// false when the numbers do not fit.
bool scale_floor_small(u128 m, int e2, int s, Scaled& out) {
  if (m >> 64) return false;
  u64 m64 = u64(m);
  if (s >= 0) {
    if (s > 27) return false;
    u128 a = u128(m64) * kPow5[s];
    int b = e2 + s;
    if (b >= 0) {
      u64 hi = u64(a >> 64);
      int room = hi ? clz64(hi) : 64 + clz64(u64(a));
      if (b >= room) return false;
      store_q(a << b, out);
      out.rem = 0;
      return true;
    }
    int k = -b;
    if (k >= 128) return false;
    out.rem = low_class128(a, k);
    store_q(a >> k, out);
    return true;
  }
  int t = -s;
  if (t > 27) return false;
  int b = e2 + s;
  u128 num;
  int lost = 0, u = 0;
  if (b >= 0) {
    if (b > 63) return false;
    num = u128(m64) << b;
  } else {
    u = -b;
    if (u > 63) return false;
    num = m64 >> u;
    lost = low_class128(m64, u);
  }
  u64 den = kPow5[t];
  u64 hi = u64(num >> 64), lo = u64(num);
  u64 qh = hi / den, r = hi % den;
  u64 ql = div_128_64(r, lo, den, &r);
  store_q((u128(qh) << 64) | ql, out);
  u64 twice = r << 1;  // r < 5^27 < 2^63
  if (twice > den)
    out.rem = 3;
  else if (r == 0)
    out.rem = lost == 0 ? 0 : 1;
  else if (twice + 1 == den && u > 0)
    out.rem = lost == 3 ? 3 : lost == 2 ? 2 : 1;
  else
    out.rem = 1;
  return true;
}

// 192-bit unsigned, w[0] lowest.
struct W192 {
  u64 w[3];
};

inline W192 shl192(const W192& a, int k) {  // 0 < k < 192
  W192 r{};
  int q = k >> 6, b = k & 63;
  for (int i = 2; i >= q; --i) {
    u64 v = a.w[i - q] << b;
    if (b && i - q - 1 >= 0) v |= a.w[i - q - 1] >> (64 - b);
    r.w[i] = v;
  }
  return r;
}

inline W192 shr192(const W192& a, int k) {  // 0 < k < 192
  W192 r{};
  int q = k >> 6, b = k & 63;
  for (int i = 0; i + q <= 2; ++i) {
    u64 v = a.w[i + q] >> b;
    if (b && i + q + 1 <= 2) v |= a.w[i + q + 1] << (64 - b);
    r.w[i] = v;
  }
  return r;
}

// The same as scale_floor through one 64 x 128-bit product with a truncated
// power of ten. The product P satisfies P <= x 10^s 2^f < P + m (equal to P
// when the power is exact), so the floor and the remainder class are known
// whenever [P, P + m) stays inside one of (0, 1/2) or (1/2, 1) of a unit;
// false leaves the answer to the exact path.
bool scale_floor_fast(u128 m, int e2, int s, Scaled& out) {
  if ((m >> 64) || s < -kPow10Max || s > kPow10Max) return false;
  u64 m64 = u64(m);
  const Pow10Entry& p = kPow10M128[s + kPow10Max];
  u128 lo = u128(m64) * p.lo, hi = u128(m64) * p.hi;
  W192 P;
  P.w[0] = u64(lo);
  u128 mid = (lo >> 64) + u64(hi);
  P.w[1] = u64(mid);
  P.w[2] = u64(hi >> 64) + u64(mid >> 64);
  int f = -(e2 + p.e);  // fraction bits of P
  int mbits = 64 - clz64(m64);
  if (f < mbits || f >= 192) return false;
  W192 q = shr192(P, f);
  if (q.w[2]) return false;
  W192 g = shl192(P, 192 - f);  // fraction, top-aligned
  bool above = g.w[2] >> 63;
  if (p.exact) {
    bool rest = (g.w[2] << 1) | g.w[1] | g.w[0];
    out.rem = above ? (rest ? 3 : 2) : (rest ? 1 : 0);
  } else {
    W192 e = shl192(W192{{m64, 0, 0}}, 192 - f);
    u128 t0 = u128(g.w[0]) + e.w[0];
    u128 t1 = u128(g.w[1]) + e.w[1] + u64(t0 >> 64);
    u128 t2 = u128(g.w[2]) + e.w[2] + u64(t1 >> 64);
    if (t2 >> 64) return false;                   // may reach the next unit
    if (!above && (u64(t2) >> 63)) return false;  // may reach one half
    out.rem = above ? 3 : 1;
  }
  out.q[0] = q.w[0];
  out.q[1] = q.w[1];
  out.q[2] = out.q[3] = 0;
  out.qn = q.w[1] ? 2 : (q.w[0] ? 1 : 0);
  return true;
}

// The common case of the above: q below 2^64. With the significand normalised
// the product lies in [2^190, 2^192), so q sits in its top word and the
// product's error (below 2^64) stays under one unit of the fraction's top
// 64 bits.
inline bool scale_floor_fast64(u64 m64, int e2, int s, u64* q, int* rem) {
  if (s < -kPow10Max || s > kPow10Max) return false;
  const Pow10Entry& p = kPow10M128[s + kPow10Max];
  int l = clz64(m64);
  u64 mn = m64 << l;
  int f = l - (e2 + p.e);  // fraction bits of the product
  if (f < 128 || f > 191) return false;
  u128 lo = u128(mn) * p.lo, hi = u128(mn) * p.hi;
  u64 w0 = u64(lo);
  u128 mid = (lo >> 64) + u64(hi);
  u64 w1 = u64(mid);
  u64 w2 = u64(hi >> 64) + u64(mid >> 64);
  int sh = 192 - f;  // 1..64
  u128 top = (u128(w2) << 64) | w1;
  *q = w2 >> (f - 128);
  u128 frac = top << sh;  // fraction's top 128 bits
  u64 g = u64(frac >> 64);
  if (p.exact) {
    bool rest = (g << 1) | u64(frac) | w0;
    *rem = (g >> 63) ? (rest ? 3 : 2) : (rest ? 1 : 0);
    return true;
  }
  // Exact fraction in (g, g + 2) units of 2^-64.
  if (g >> 63) {
    if (g > ~u64(1)) return false;
    *rem = 3;
  } else {
    if (g > (u64(1) << 63) - 2) return false;
    *rem = 1;
  }
  return true;
}

void scale_floor(u128 m, int e2, int s, Scaled& out) {
  if (!(m >> 64) && m) {
    u64 q;
    if (scale_floor_fast64(u64(m), e2, s, &q, &out.rem)) {
      out.q[0] = q;
      out.q[1] = out.q[2] = out.q[3] = 0;
      out.qn = q ? 1 : 0;
      return;
    }
  }
  if (scale_floor_fast(m, e2, s, out)) return;
  if (scale_floor_small(m, e2, s, out)) return;
  BigB a;
  a.set_u128(m);
  int b = e2 + s;  // binary exponent left after 10^s = 5^s * 2^s
  out.q[0] = out.q[1] = out.q[2] = out.q[3] = 0;
  if (s >= 0) {
    a.mul_pow5(s);
    if (b >= 0) {
      a.shl(b);
      out.rem = 0;
    } else {
      out.rem = a.low_class(-b);
      a.shr(-b);
    }
    out.qn = a.n;
    for (int i = 0; i < a.n && i < 4; ++i) out.q[i] = a.d[i];
    return;
  }
  int t = -s;
  int lost = 0;
  int u = 0;
  if (b >= 0) {
    a.shl(b);
  } else {
    u = -b;
    lost = a.low_class(u);
    a.shr(u);
  }
  BigB den;
  den.set_u64(1);
  den.mul_pow5(t);
  out.qn = divmod(a, den, out.q, 4);
  // a now holds r2 = (floor(num / 2^u)) mod 5^t.
  int c = compare_twice(a, den);  // 2 r2 vs 5^t (never equal: 5^t is odd)
  if (c > 0) {
    out.rem = 3;
  } else if (a.is_zero()) {
    out.rem = lost == 0 ? 0 : 1;
  } else {
    // 2 r2 < 5^t: the remainder reaches one half only when 2 r2 + 1 == 5^t.
    BigB r2;
    r2.n = a.n;
    for (int i = 0; i < a.n; ++i) r2.d[i] = a.d[i];
    r2.shl(1);
    r2.mul_add(1, 1);
    if (compare(r2, den) == 0 && u > 0) {
      out.rem = lost == 3 ? 3 : lost == 2 ? 2 : 1;
    } else {
      out.rem = 1;
    }
  }
}

constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight digits of v < 10^8, two at a time.
inline void put8(std::uint32_t v, char* out) {
  std::uint32_t a = v / 10000, b = v % 10000;
  std::uint32_t a1 = a / 100, a2 = a % 100, b1 = b / 100, b2 = b % 100;
  std::memcpy(out, kDigitPairs + 2 * a1, 2);
  std::memcpy(out + 2, kDigitPairs + 2 * a2, 2);
  std::memcpy(out + 4, kDigitPairs + 2 * b1, 2);
  std::memcpy(out + 6, kDigitPairs + 2 * b2, 2);
}

// Exactly `n` digits of v (v < 10^n, n <= 19), right-aligned at out[0..n).
inline void put_digits(u64 v, int n, char* out) {
  // From a dozen digits on the words beat the pairs; below, the pairs win.
  if (n >= 12) {
    write_digits_9_19(v, n, out);
    return;
  }
  int i = n;
  while (i >= 8) {
    i -= 8;
    put8(std::uint32_t(v % 100000000u), out + i);
    v /= 100000000u;
  }
  std::uint32_t w = std::uint32_t(v);
  while (i >= 2) {
    std::uint32_t r = w % 100;
    w /= 100;
    i -= 2;
    std::memcpy(out + i, kDigitPairs + 2 * r, 2);
  }
  if (i) out[0] = char('0' + w);
}

inline int digits_of(u64 v) {
  // log10 from the bit length, then one comparison.
  int t = ((64 - clz64(v | 1)) * 1233) >> 12;  // floor(log10(2^bits)), at most one too large
  return t + 1 - (t > 0 && v < pow10_u64[t] ? 1 : 0);
}

// Writes the decimal digits of q as exactly `count` characters (leading
// zeros when q is shorter); returns false when q needs more than `count`.
bool q_to_digits(const Scaled& sc, int count, char* out) {
  constexpr u64 P19 = 10000000000000000000ull;
  if (sc.qn <= 1 && count <= 19) {
    u64 v = sc.qn ? sc.q[0] : 0;
    if (v >= pow10_u64[count]) return false;
    put_digits(v, count, out);
    return true;
  }
  if (sc.q[3]) return false;
  u64 c0, c1, c2;
  if (!sc.q[2] && !sc.q[1]) {
    c0 = sc.q[0] % P19;
    c1 = sc.q[0] / P19;
    c2 = 0;
  } else if (!sc.q[2] && sc.q[1] < P19) {
    u64 n0 = div_128_64(sc.q[1], sc.q[0], P19, &c0);
    c1 = n0 % P19;
    c2 = n0 / P19;
  } else {
    // q < 2^192 here only when q[2] < P19, which holds for every caller (q < 10^40).
    if (sc.q[2] >= P19) return false;
    u64 r;
    u64 n1 = div_128_64(sc.q[2], sc.q[1], P19, &r);
    u64 n0 = div_128_64(r, sc.q[0], P19, &c0);
    if (n1 >= P19) return false;
    c2 = div_128_64(n1, n0, P19, &c1);
    if (c2 >= P19) return false;
  }
  int sig;
  if (c2)
    sig = 38 + digits_of(c2);
  else if (c1)
    sig = 19 + digits_of(c1);
  else
    sig = c0 ? digits_of(c0) : 0;
  if (sig > count) return false;
  int pad = count - sig;
  for (int i = 0; i < pad; ++i) out[i] = '0';
  char* p = out + pad;
  if (c2) {
    int n = sig - 38;
    put_digits(c2, n, p);
    p += n;
    put_digits(c1, 19, p);
    p += 19;
    put_digits(c0, 19, p);
  } else if (c1) {
    int n = sig - 19;
    put_digits(c1, n, p);
    p += n;
    put_digits(c0, 19, p);
  } else if (sig) {
    put_digits(c0, sig, p);
  }
  return true;
}

struct Request {
  int digit_limit;
  int fraction_digits;
  cvt_engine_flags flags;
  bool fixed;
  bool nopad;
  bool upper;
  bool kinds;
  bool hex;
  int mode;
  std::uint16_t mask;
};

// One unit of a position far right of the point can leave the 32-bit range.
inline int sat32(long long v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v);
}

struct Output {
  int first;
  int end;
  int dexp;
  int status;
};

void write_zero_digits(const Request& rq, char* buf, Output& o) {
  int n;
  if (rq.nopad)
    n = 1;
  else if (rq.fixed) {
    if (rq.fraction_digits < 0)
      n = 1;
    else {
      long long want = (long long)rq.fraction_digits + 1;
      n = want < rq.digit_limit ? int(want) : rq.digit_limit;
    }
  } else
    n = rq.digit_limit;
  if (n < 1) n = 1;
  std::memset(buf, '0', size_t(n));
  buf[n] = 0;
  o.first = 0;
  o.end = n;
  o.dexp = 1;
  o.status = CVT_ENGINE_ALL_ZERO;
}

// Finishes a digit string: digits at [first, first + count) already written,
// padding to `total` digits, trailing-zero removal, NUL and status.
void finish_digits(const Request& rq, char* buf, int first, int count, int total, Output& o) {
  if (total < count) total = count;
  for (int i = count; i < total; ++i) buf[first + i] = '0';
  int n = total;
  if (rq.nopad) {
    while (n > 1 && buf[first + n - 1] == '0') --n;
  }
  buf[first + n] = 0;
  o.first = first;
  o.end = first + n;
  o.status = 0;  // numeric digits always start with a nonzero digit
}

// Digit count D and forced zeros Z for a value whose digits before the point
// number E. Returns false when the fixed form leaves no digit position (R < 1).
struct Counts {
  long long D;
  long long N;  // digits computed
  long long R;
};

Counts counts_for(const Request& rq, long long E) {
  Counts c{};
  if (!rq.fixed) {
    c.D = rq.digit_limit;
    c.R = c.D;
    c.N = c.D < CVT_MAX_SIGNIFICANT_DIGITS ? c.D : CVT_MAX_SIGNIFICANT_DIGITS;
    return c;
  }
  long long F = rq.fraction_digits;
  c.R = E + F;
  long long Z, D;
  if (F < 0) {
    Z = -F;
    D = E;
  } else {
    Z = 0;
    D = c.R;
  }
  if (D > rq.digit_limit) {
    long long excess = D - rq.digit_limit;
    Z = Z - excess > 0 ? Z - excess : 0;
    D = rq.digit_limit;
  }
  c.D = D;
  long long N = D - Z;
  if (N > CVT_MAX_SIGNIFICANT_DIGITS) N = CVT_MAX_SIGNIFICANT_DIGITS;
  if (N < 0) N = 0;
  c.N = N;
  return c;
}

// Fixed form below the last wanted position (R < 1), exact E given.
void below_last_position(const Request& rq, const Unpacked& u, long long E, long long R, char* buf,
                         Output& o) {
  int mode = rq.mode & 7;
  bool nearest = mode == 0 || mode == 6 || mode == 7;
  if (mode == 1 || (nearest && R < 0)) {
    write_zero_digits(rq, buf, o);
    return;
  }
  if (!nearest) {
    if (cvt_round_up(rq.mask, u.sign, true, false, false)) {
      buf[0] = '1';
      buf[1] = 0;
      o.first = 0;
      o.end = 1;
      o.dexp = sat32(1 - (long long)rq.fraction_digits);
      o.status = 0;
    } else {
      write_zero_digits(rq, buf, o);
    }
    return;
  }
  // Nearest with R == 0: the value against one half unit of the last position.
  Scaled sc;
  scale_floor(u.m, u.e2, int(-E), sc);  // q == 0, rem says where x stands against 0.5 * 10^E
  bool round = sc.rem >= 2, sticky = sc.rem == 1 || sc.rem == 3;
  if (cvt_round_up(rq.mask, u.sign, sticky, false, round)) {
    Counts c = counts_for(rq, E);
    long long D = c.D + 1;
    if (D > rq.digit_limit) D = rq.digit_limit;
    if (D < 1) D = 1;
    buf[0] = '1';
    finish_digits(rq, buf, 0, 1, int(D), o);
    o.dexp = int(E + 1);
  } else {
    write_zero_digits(rq, buf, o);
  }
}

// Rounds the N digits at buf[1..N] by the increment rule and lays out the result.
void round_and_finish(const Request& rq, const Unpacked& u, long long E, const Counts& c, int rem,
                      char* buf, Output& o) {
  int N = int(c.N);
  bool round = rem >= 2, sticky = rem == 1 || rem == 3;
  bool odd = N > 0 && ((buf[N] - '0') & 1);
  long long D = c.D;
  if (cvt_round_up(rq.mask, u.sign, sticky, odd, round)) {
    int i = N;
    while (i >= 1 && buf[i] == '9') --i;
    if (i >= 1) {
      buf[i] = char(buf[i] + 1);
      for (int j = i + 1; j <= N; ++j) buf[j] = '0';
      finish_digits(rq, buf, 1, N, int(D), o);
      o.dexp = int(E);
      return;
    }
    // Carry out of the first digit.
    buf[0] = '1';
    if (rq.fixed && D + 1 <= rq.digit_limit) D = D + 1;
    if (D < 1) D = 1;
    finish_digits(rq, buf, 0, 1, int(D), o);
    o.dexp = int(E + 1);
    return;
  }
  if (N == 0) {
    write_zero_digits(rq, buf, o);
    return;
  }
  finish_digits(rq, buf, 1, N, int(D), o);
  o.dexp = int(E);
}

// Exact decimal path for any width and mode.
// Digits before the point, from log2 |x| in 16-bit fixed point: never above
// the true count and below it only for values just above a power of ten.
long long estimate_E(const Unpacked& u) {
  int bl = bitlen128(u.m);
  int lg = bl - 1 + u.e2;
  int f16 = bl > 1 ? int((u.m << (129 - bl)) >> 112) : 0;
  long long L = (long long)lg * 65536 + f16;
  return ((L * (L >= 0 ? 0x4D104D42LL : 0x4D104D43LL)) >> 48) + 1;
}

// The usual request in one pass: a significand below 2^64, 1 to 38 digits,
// the product deciding, the estimated E right and no carry out of the first
// digit. Anything else returns false and the exact path below starts over.
bool decimal_fast64(const Request& rq, const Unpacked& u, char* buf, Output& o) {
  long long E = estimate_E(u);
  Counts c = counts_for(rq, E);
  if (rq.fixed && c.R < 1) return false;
  if (c.N < 1 || c.N > 38) return false;
  int N = int(c.N);
  if (N > 19) {
    // Up to 38 digits: a 128-bit quotient, split once at 10^19.
    Scaled sc;
    if (!scale_floor_fast(u.m, u.e2, int(N - E), sc)) return false;
    u128 q = (u128(sc.q[1]) << 64) | sc.q[0];
    u128 limit = u128(pow10_u64[19]) * pow10_u64[N - 19];
    if (q >= limit) return false;  // E one short
    if (cvt_round_up(rq.mask, u.sign, sc.rem & 1, q & 1, sc.rem >= 2)) {
      if (++q == limit) return false;
    }
    u64 lo;
    u64 hi = div_128_64(u64(q >> 64), u64(q), pow10_u64[19], &lo);  // q < 10^38: hi < 10^19
    put_digits(hi, N - 19, buf + 1);
    put_digits(lo, 19, buf + 1 + (N - 19));
    finish_digits(rq, buf, 1, N, int(c.D), o);
    o.dexp = int(E);
    return true;
  }
  u64 q;
  int rem;
  if (!scale_floor_fast64(u64(u.m), u.e2, int(N - E), &q, &rem)) return false;
  if (q >= pow10_u64[N]) return false;  // E one short
  if (cvt_round_up(rq.mask, u.sign, rem & 1, q & 1, rem >= 2)) {
    if (++q == pow10_u64[N]) return false;
  }
  put_digits(q, N, buf + 1);
  finish_digits(rq, buf, 1, N, int(c.D), o);
  o.dexp = int(E);
  return true;
}

void decimal_exact(const Request& rq, const Unpacked& u, char* buf, Output& o) {
  if (!(u.m >> 64) && decimal_fast64(rq, u, buf, o)) return;
  long long E = estimate_E(u);  // true E is E or E + 1
  Scaled sc;
  Counts c = counts_for(rq, E);
  if (rq.fixed && c.R < 1) {
    // Decide on the exact digit count before taking the short cuts.
    scale_floor(u.m, u.e2, int(-E), sc);
    if (sc.qn) {
      ++E;  // |x| >= 10^E
      c = counts_for(rq, E);
    }
    if (c.R < 1) {
      below_last_position(rq, u, E, c.R, buf, o);
      return;
    }
  }
  scale_floor(u.m, u.e2, int(c.N - E), sc);
  if (!q_to_digits(sc, int(c.N), buf + 1)) {
    ++E;
    c = counts_for(rq, E);
    scale_floor(u.m, u.e2, int(c.N - E), sc);
    q_to_digits(sc, int(c.N), buf + 1);
  }
  round_and_finish(rq, u, E, c, sc.rem, buf, o);
}

// Hexadecimal significand digits.
void hexadecimal(const Request& rq, const Unpacked& u, char* buf, Output& o) {
  const char* letters = rq.upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int bl = bitlen128(u.m);
  int ub = bl - 1 + u.e2;
  // Bits of the significand, leading one at bit 127.
  u128 sig = u.m << (128 - bl);
  long long E;    // hexadecimal digits before the point
  int lead_bits;  // bits of the significand in the first digit
  if (rq.fixed) {
    // 0.Hhhh x 16^E with H the nonzero leading digit.
    E = ub >= 0 ? ub / 4 + 1 : -((-ub - 1) / 4);
    lead_bits = int(ub - 4 * (E - 1)) + 1;  // 1..4
  } else {
    E = 0;
    lead_bits = 1;
  }
  Counts c = counts_for(rq, E);
  if (rq.fixed && c.R < 1) {
    int mode = rq.mode & 7;
    bool nearest = mode == 0 || mode == 6 || mode == 7;
    if (mode == 1 || (nearest && c.R < 0)) {
      write_zero_digits(rq, buf, o);
      return;
    }
    if (!nearest) {
      if (cvt_round_up(rq.mask, u.sign, true, false, false)) {
        buf[0] = '1';
        buf[1] = 0;
        o.first = 0;
        o.end = 1;
        o.dexp = sat32(4 * (1 - (long long)rq.fraction_digits));
        o.status = 0;
      } else {
        write_zero_digits(rq, buf, o);
      }
      return;
    }
    // R == 0: the value against half of 16^E.
    bool round = (sig >> 127) && lead_bits == 4;
    bool sticky = lead_bits == 4 ? (sig << 1) != 0 : true;
    if (lead_bits < 4) round = false;
    if (cvt_round_up(rq.mask, u.sign, sticky, false, round)) {
      long long D = c.D + 1 <= rq.digit_limit ? c.D + 1 : c.D;
      if (D < 1) D = 1;
      buf[0] = '1';
      finish_digits(rq, buf, 0, 1, int(D), o);
      o.dexp = int(4 * (E + 1));
    } else {
      write_zero_digits(rq, buf, o);
    }
    return;
  }
  int N = int(c.N);
  // Digit i (0-based) covers bits: the first takes lead_bits, later ones 4 each.
  int consumed = 0;
  for (int i = 0; i < N; ++i) {
    int w = i == 0 ? lead_bits : 4;
    unsigned dgt = 0;
    if (consumed < 128) {
      u128 rest = sig << consumed;
      dgt = unsigned(rest >> (128 - w));
    }
    consumed += w;
    buf[1 + i] = letters[dgt];
  }
  bool round = false, sticky = false;
  if (consumed < 128) {
    u128 rest = sig << consumed;
    round = rest >> 127;
    sticky = (rest << 1) != 0;
  }
  long long D = c.D;
  auto val = [&](char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
  bool odd = N > 0 && (val(buf[N]) & 1);
  int exp4 = rq.fixed ? int(4 * E) : ub + 4;
  if (cvt_round_up(rq.mask, u.sign, sticky, odd, round)) {
    int i = N;
    while (i >= 1 && val(buf[i]) == 15) {
      buf[i] = '0';
      --i;
    }
    if (i >= 1) {
      buf[i] = letters[val(buf[i]) + 1];
      finish_digits(rq, buf, 1, N, int(D), o);
      o.dexp = exp4;
      return;
    }
    buf[0] = '1';
    if (rq.fixed && D + 1 <= rq.digit_limit) D = D + 1;
    if (D < 1) D = 1;
    finish_digits(rq, buf, 0, 1, int(D), o);
    o.dexp = exp4 + 4;
    return;
  }
  if (N == 0) {
    write_zero_digits(rq, buf, o);
    return;
  }
  finish_digits(rq, buf, 1, N, int(D), o);
  o.dexp = exp4;
}

void spell(const Request& rq, const char* word, int cap, char* buf, Output& o) {
  int n = int(std::strlen(word));
  if (n > cap - 1) n = cap - 1;  // never past the stated buffer size
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) {
    char ch = word[i];
    if (rq.kinds) ch = rq.upper ? char(ch & ~0x20) : char(ch | 0x20);
    buf[i] = ch;
  }
  buf[n] = 0;
  o.first = 0;
  o.end = n;
  o.dexp = n;
  o.status = 0;
}

char* engine(const Unpacked& u, int digit_limit, int fraction_digits, cvt_engine_flags flags,
             char* buffer, std::int32_t* first, std::int32_t* end, std::int32_t* dexp,
             std::int32_t* cls, std::int32_t* status) {
  Output o{};
  if (digit_limit < 1) {
    buffer[0] = '0';
    buffer[1] = 0;
    if (first) *first = 0;
    if (end) *end = 1;
    *dexp = 1;
    if (status) *status = CVT_ENGINE_ALL_ZERO;
    return buffer;
  }
  Request rq{};
  rq.digit_limit = digit_limit;
  rq.fraction_digits = fraction_digits;
  rq.flags = flags;
  bool valid = flags & CVT_OPTIONS_VALID;
  rq.fixed = flags & CVT_B2D_FIXED;
  rq.nopad = flags & CVT_B2D_NO_PAD;
  rq.hex = valid && (flags & CVT_B2D_HEX);
  rq.upper = valid && (flags & CVT_B2D_UPPER);
  rq.kinds = valid && (flags & CVT_B2D_NAN_KINDS);
  rq.mode = (valid || (flags & (1u << CVT_ROUND_SHIFT))) ? int((flags >> CVT_ROUND_SHIFT) & 7) : 0;
  rq.mask = cvt_round_mask_of(rq.mode);
  int cap = digit_limit + 2 < 9 ? digit_limit + 2 : 9;

  int c = u.cls;
  if (c == CVT_CLASS_INFINITY) {
    spell(rq, "Infinity", cap, buffer, o);
    if (flags & CVT_B2D_SPECIAL_STATUS) o.status = CVT_ENGINE_INFINITY;
  } else if (c == CVT_CLASS_NAN) {
    if (rq.kinds) c = u.quiet ? CVT_CLASS_QUIET_NAN : CVT_CLASS_SIGNALING_NAN;
    spell(rq, "NaN", cap, buffer, o);
    if (flags & CVT_B2D_SPECIAL_STATUS) o.status = CVT_ENGINE_NAN;
  } else if (c == CVT_CLASS_ZERO ||
             (c == CVT_CLASS_SUBNORMAL && (flags & CVT_B2D_SUBNORMAL_ZERO))) {
    write_zero_digits(rq, buffer, o);
  } else if (rq.hex) {
    hexadecimal(rq, u, buffer, o);
  } else {
    decimal_exact(rq, u, buffer, o);
  }
  if (first) *first = o.first;
  if (end) *end = o.end;
  *dexp = o.dexp;
  if (cls) *cls = u.sign ? -c : c;
  if (status) *status = o.status;
  return buffer + o.first;
}

}  // namespace

namespace {
template <bool fixed>
inline bool short_digits(double value, int limit, int fraction_digits, cvt_engine_flags flags,
                         char* out, std::int32_t* count, std::int32_t* dexp) {
  if (limit < 1) return false;
  std::uint64_t b;
  std::memcpy(&b, &value, 8);
  const int be = int((b >> 52) & 0x7FF);
  if (be == 0 || be == 0x7FF) return false;
  // The rounding mode as engine() reads it.
  const bool valid = flags & CVT_OPTIONS_VALID;
  const int mode =
      (valid || (flags & (1u << CVT_ROUND_SHIFT))) ? int((flags >> CVT_ROUND_SHIFT) & 7) : 0;
  Unpacked u{};
  u.sign = b >> 63;
  u.m = (b & ((u64(1) << 52) - 1)) | (u64(1) << 52);
  u.e2 = be - 1075;
  // decimal_fast64 for up to 19 digits, with counts_for's count: the limit, or in the fixed
  // form (no digit dropped before the point) the digits to the last place, at most the limit.
  const long long E = estimate_E(u);
  long long N = limit;
  if (fixed) {
    if (fraction_digits < 0) return false;
    const long long R = E + fraction_digits;
    if (R < 1) return false;
    if (R < N) N = R;
  }
  if (N > 19) return false;
  const int n = int(N);
  u64 q;
  int rem;
  if (!scale_floor_fast64(u64(u.m), u.e2, int(n - E), &q, &rem)) return false;
  if (q >= pow10_u64[n]) return false;  // E one short
  if (cvt_round_up(cvt_round_mask_of(mode), u.sign, rem & 1, q & 1, rem >= 2)) {
    if (++q == pow10_u64[n]) return false;
  }
  put_digits(q, n, out);
  *count = n;
  *dexp = int(E);
  return true;
}
}  // namespace

bool b2d_t_short_digits(double value, int limit, int fraction_digits, bool fixed,
                        cvt_engine_flags flags, char* out, std::int32_t* count,
                        std::int32_t* dexp) {
  return fixed ? short_digits<true>(value, limit, fraction_digits, flags, out, count, dexp)
               : short_digits<false>(value, limit, 0, flags, out, count, dexp);
}
bool b2d_t_short_exponent(double value, int limit, cvt_engine_flags flags, char* out,
                          std::int32_t* dexp) {
  std::int32_t n;
  return short_digits<false>(value, limit, 0, flags, out, &n, dexp);
}

}  // namespace zrt::cvt

using namespace zrt::cvt;

extern "C" char* cvt__binary_to_decimal_s(float value, std::int32_t digit_limit,
                                          std::int32_t fraction_digits, cvt_engine_flags flags,
                                          char* buffer, std::int32_t* first, std::int32_t* end,
                                          std::int32_t* decimal_exponent, std::int32_t* value_class,
                                          std::int32_t* status) {
  Unpacked u = unpack_s(value);
  return engine(u, digit_limit, fraction_digits, flags, buffer, first, end, decimal_exponent,
                value_class, status);
}

extern "C" char* cvt__binary_to_decimal_t(double value, std::int32_t digit_limit,
                                          std::int32_t fraction_digits, cvt_engine_flags flags,
                                          char* buffer, std::int32_t* first, std::int32_t* end,
                                          std::int32_t* decimal_exponent, std::int32_t* value_class,
                                          std::int32_t* status) {
  Unpacked u = unpack_t(value);
  return engine(u, digit_limit, fraction_digits, flags, buffer, first, end, decimal_exponent,
                value_class, status);
}

extern "C" char* cvt__binary_to_decimal_x(const cvt_binary128* value, std::int32_t digit_limit,
                                          std::int32_t fraction_digits, cvt_engine_flags flags,
                                          char* buffer, std::int32_t* first, std::int32_t* end,
                                          std::int32_t* decimal_exponent, std::int32_t* value_class,
                                          std::int32_t* status) {
  Unpacked u = unpack_x(value);
  return engine(u, digit_limit, fraction_digits, flags, buffer, first, end, decimal_exponent,
                value_class, status);
}
