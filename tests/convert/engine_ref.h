// Exact references for the decimal engine tests: decimal expansions of binary
// values by plain big-integer arithmetic (heap allowed here), decimal
// comparison, and the digit layout rules written out from first principles.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/cvt_engine.h"

namespace ref {

using u128 = unsigned __int128;

// value = 0.dig x 10^E; dig has no leading or trailing zeros; empty means zero.
struct Dec {
  std::string dig;
  long E = 0;
};

// Base 1e9 little-endian.
struct Nat {
  std::vector<std::uint32_t> v;
  // A limb is below 1e9 and f below 2^32, so the product plus carry fits 64 bits. The final carry
  // can exceed one limb, hence the loop that pushes the rest. Zero has no limbs and stays empty.
  void mul(std::uint32_t f) {
    std::uint64_t c = 0;
    for (auto& x : v) {
      std::uint64_t p = std::uint64_t(x) * f + c;
      x = std::uint32_t(p % 1000000000u);
      c = p / 1000000000u;
    }
    while (c) {
      v.push_back(std::uint32_t(c % 1000000000u));
      c /= 1000000000u;
    }
  }
  std::string str() const {
    if (v.empty()) return "0";
    std::string s = std::to_string(v.back());
    for (int i = int(v.size()) - 2; i >= 0; --i) {
      std::string t = std::to_string(v[i]);
      // Each limb under the top one stands for exactly nine digits, so its lost zeros are put
      // back: v = {5, 1} gives "1" + "000000005".
      s += std::string(9 - t.size(), '0') + t;
    }
    return s;
  }
};

inline Nat nat_of(u128 m) {
  Nat n;
  while (m) {
    n.v.push_back(std::uint32_t(m % 1000000000u));
    m /= 1000000000u;
  }
  return n;
}

// Exact expansion of n * 2^e2.
inline Dec nat_times_pow2(Nat n, long e2) {
  Dec d;
  if (n.v.empty()) return d;
  long shift10 = 0;
  if (e2 >= 0) {
    long k = e2;
    while (k >= 29) {
      n.mul(1u << 29);
      k -= 29;
    }
    if (k) n.mul(1u << k);
  } else {
    // A negative power of two is turned into a power of five: n * 2^-k = n * 5^k * 10^-k. For n =
    // 3 and e2 = -2 the digits are 3 * 25 = 75 and E = 2 - 2 = 0, which is 0.75. 5^13 is the
    // largest power of five that fits the 32-bit factor.
    long k = -e2;
    while (k >= 13) {
      n.mul(1220703125u);
      k -= 13;
    }
    while (k > 0) {
      n.mul(5);
      --k;
    }
    shift10 = e2;
  }
  std::string s = n.str();
  d.E = long(s.size()) + shift10;
  while (!s.empty() && s.back() == '0') s.pop_back();
  d.dig = s;
  return d;
}

// Exact expansion of m * 2^e2.
inline Dec exact_dec(u128 m, long e2) {
  if (m == 0) return Dec{};
  // Moving factors of two into e2 leaves fewer multiplications by five when e2 is negative. The
  // loop ends only because m is not zero here.
  while (!(m & 1)) {
    m >>= 1;
    ++e2;
  }
  return nat_times_pow2(nat_of(m), e2);
}

// Leading zeros go before E is set, trailing zeros after, since only the former change the digit
// count that E rests on. "00120" with exp10 = -1 becomes "120", E = 2, then dig "12": 0.12 x 10^2
// = 12.
inline Dec make_dec(std::string digits, long exp10) {  // digits x 10^exp10
  Dec d;
  size_t a = digits.find_first_not_of('0');
  if (a == std::string::npos) return d;
  digits = digits.substr(a);
  d.E = long(digits.size()) + exp10;
  while (digits.back() == '0') digits.pop_back();
  d.dig = digits;
  return d;
}

inline int cmp(const Dec& a, const Dec& b) {
  // Zero has no meaningful E, so it is settled first. With equal E and no leading zeros, string
  // order is numeric order, and a prefix such as "12" sorts below "123".
  if (a.dig.empty() || b.dig.empty()) return a.dig.empty() ? (b.dig.empty() ? 0 : -1) : 1;
  if (a.E != b.E) return a.E < b.E ? -1 : 1;
  int c = a.dig.compare(b.dig);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- widths ----------------------------------------------------------------
struct Kind {
  // p counts the implicit leading bit, so the stored fraction has p - 1 bits and p + ebits is the
  // whole width: 24 + 8 = 32, 53 + 11 = 64, 113 + 15 = 128.
  int p, ebits, bias;
  int emin() const { return 1 - bias; }
  int emax() const { return bias; }
};
inline constexpr Kind kS{24, 8, 127}, kT{53, 11, 1023}, kX{113, 15, 16383};

struct Bits {  // a value of some kind as fields
  bool sign = false;
  int be = 0;     // biased exponent
  u128 frac = 0;  // fraction field
};

inline u128 pack(const Kind& k, const Bits& b) {
  return (u128(b.sign) << (k.p - 1 + k.ebits)) | (u128(b.be) << (k.p - 1)) | b.frac;
}
inline Bits unpack(const Kind& k, u128 v) {
  Bits b;
  b.frac = v & ((u128(1) << (k.p - 1)) - 1);
  b.be = int((v >> (k.p - 1)) & ((1u << k.ebits) - 1));
  b.sign = (v >> (k.p - 1 + k.ebits)) & 1;
  return b;
}
// |value| = m * 2^e2 for a finite value.
inline void sig_exp(const Kind& k, const Bits& b, u128& m, long& e2) {
  // Subnormals have no implicit bit and share the exponent of the smallest normal numbers. For kT
  // with fraction 1 this gives m = 1 and e2 = -1022 - 52 = -1074.
  if (b.be == 0) {
    m = b.frac;
    e2 = k.emin() - (k.p - 1);
  } else {
    m = b.frac | (u128(1) << (k.p - 1));
    e2 = long(b.be) - k.bias - (k.p - 1);
  }
}

// ---- binary to decimal layout ---------------------------------------------
struct Req {
  int digit_limit;
  int fraction_digits;
  bool fixed;
  bool nopad;
  int mode;
};

struct Out {
  std::string digits;  // from the first digit
  int first;
  int dexp;
  int status;
};

inline bool round_up(int mode, bool sign, bool sticky, bool odd, bool round) {
  return cvt_round_up(cvt_round_mask_of(mode), sign, sticky, odd, round);
}

inline Out zero_digits(const Req& r) {
  int n;
  if (r.nopad)
    n = 1;
  else if (r.fixed)
    n = r.fraction_digits < 0 ? 1 : std::min<long>(long(r.fraction_digits) + 1, r.digit_limit);
  else
    n = r.digit_limit;
  return Out{std::string(size_t(n), '0'), 0, 1, 11};
}

inline Out finish(const Req& r, std::string ds, int first, long total, int dexp) {
  while (long(ds.size()) < total) ds += '0';
  if (r.nopad)
    while (ds.size() > 1 && ds.back() == '0') ds.pop_back();
  bool allzero = ds.find_first_not_of('0') == std::string::npos;
  return Out{ds, first, dexp, allzero ? 11 : 0};
}

// Digit i (0-based) of the expansion, '0' past its end.
inline int digit_at(const Dec& x, long i) {
  return i < long(x.dig.size()) && i >= 0 ? x.dig[size_t(i)] - '0' : 0;
}

// D is the number of digits to deliver, Z how many of them are zeros forced by negative
// fraction_digits, and R the rounding position counted from the first digit. 1234 (E = 4) in fixed
// form with fraction_digits = -2 has R = 2, Z = 2, D = 4: "12" is kept, the 3 rounds down, and
// finish pads to "1200".
inline Out b2d(const Dec& x, bool sign, const Req& r) {
  if (x.dig.empty()) return zero_digits(r);
  long E = x.E;
  long D, Z = 0, R;
  if (!r.fixed) {
    D = r.digit_limit;
    R = D;
  } else {
    long F = r.fraction_digits;
    R = E + F;
    if (F < 0) {
      Z = -F;
      D = E;
    } else
      D = R;
    if (D > r.digit_limit) {
      long ex = D - r.digit_limit;
      Z = std::max(0L, Z - ex);
      D = r.digit_limit;
    }
  }
  bool nearest = r.mode == 0 || r.mode == 6 || r.mode == 7;
  // Here no digit of the value is kept. Nearest modes with R = 0 go on below, because the first
  // digit can still round up to one unit; with R < 0 the value is under a tenth of a unit and
  // becomes zero. Other modes either give zero or a single "1" at the last requested place.
  if (r.fixed && R < 1) {
    if ((r.mode & 7) == 1 || (nearest && R < 0)) return zero_digits(r);
    if (!nearest) {
      if (round_up(r.mode, sign, true, false, false))
        return Out{"1", 0, int(1 - r.fraction_digits), 0};
      return zero_digits(r);
    }
  }
  long N = std::min(D - Z, 39L);
  if (N < 0) N = 0;
  std::string ds;
  for (long i = 0; i < N; ++i) ds += char('0' + digit_at(x, i));
  int rd = digit_at(x, N);
  // A following digit of 5 with nothing after it is an exact tie: round set, sticky clear. Digits
  // other than 0 and 5 set sticky by themselves, so 7 reads as more than half and 3 as less.
  bool sticky_rest = long(x.dig.size()) > N + 1;
  bool round = rd >= 5;
  bool sticky = (rd != 0 && rd != 5) || sticky_rest;
  bool odd = N > 0 && ((ds.back() - '0') & 1);
  if (round_up(r.mode, sign, sticky, odd, round)) {
    long i = N - 1;
    while (i >= 0 && ds[size_t(i)] == '9') {
      ds[size_t(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ds[size_t(i)]++;
      return finish(r, ds, 1, D, int(E));
    }
    // Every kept digit was 9, or none was kept, so the carry makes a new leading 1 and raises the
    // exponent. Fixed form keeps its number of fraction digits and so needs one digit more: 9.99
    // with one fraction digit goes from "99" to "100" with exponent 2, if digit_limit allows it.
    long D2 = D;
    if (r.fixed && D + 1 <= r.digit_limit) D2 = D + 1;
    if (D2 < 1) D2 = 1;
    return finish(r, "1", 0, D2, int(E + 1));
  }
  if (N == 0) return zero_digits(r);
  return finish(r, ds, 1, D, int(E));
}

}  // namespace ref
