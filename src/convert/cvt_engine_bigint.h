// Fixed-capacity unsigned big integers for the exact decimal engines.
// Little-endian 64-bit limbs; only the first n limbs are meaningful. No heap.
#pragma once

#include <cstdint>
#include <cstring>

namespace zrt::cvt {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

inline int clz64(u64 x) { return x ? __builtin_clzll(x) : 64; }
inline int ctz64(u64 x) { return x ? __builtin_ctzll(x) : 64; }

// 5^0 .. 5^27 (5^27 is the largest power of five in 64 bits).
// clang-format off
inline constexpr u64 kPow5[28] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull,
    48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull,
    762939453125ull, 3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull,
    2384185791015625ull, 11920928955078125ull, 59604644775390625ull, 298023223876953125ull,
    1490116119384765625ull, 7450580596923828125ull};

// (hi:lo) / d with hi < d: one hardware division.
inline u64 div_128_64(u64 hi, u64 lo, u64 d, u64* rem) {
#if defined(__x86_64__)
    u64 q, r;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    *rem = r;
    return q;
#else
    u128 n = (u128(hi) << 64) | lo;
    *rem = u64(n % d);
    return u64(n / d);
#endif
}

// Limbs past n are never read; GCC cannot always see that through the shifts.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <int CAP>
struct Big {
    int n = 0;        // limbs in use; d[n-1] != 0 unless n == 0
    u64 d[CAP + 1];   // one spare limb for normalisation during division

    void set_zero() { n = 0; }
    void set_u64(u64 v) { n = v ? 1 : 0; d[0] = v; }
    void set_u128(u128 v) {
        d[0] = u64(v);
        d[1] = u64(v >> 64);
        n = d[1] ? 2 : (d[0] ? 1 : 0);
    }
    void trim() { while (n > 0 && d[n - 1] == 0) --n; }
    bool is_zero() const { return n == 0; }
    int bit_length() const { return n ? n * 64 - clz64(d[n - 1]) : 0; }
    bool bit(int i) const {
        int l = i >> 6;
        return l < n && ((d[l] >> (i & 63)) & 1);
    }
    // Any bit below position i set?
    bool any_below(int i) const {
        int l = i >> 6;
        if (l > n) l = n;
        for (int j = 0; j < l; ++j)
            if (d[j]) return true;
        if (l < n && (i & 63) && (d[l] & ((u64(1) << (i & 63)) - 1))) return true;
        return false;
    }

    void mul_add(u64 f, u64 a) {
        u64 carry = a;
        for (int i = 0; i < n; ++i) {
            u128 p = u128(d[i]) * f + carry;
            d[i] = u64(p);
            carry = u64(p >> 64);
        }
        if (carry) d[n++] = carry;
    }
    void mul_pow5(int t) {
        if (n == 0) return;
        while (t >= 27) { mul_add(kPow5[27], 0); t -= 27; }
        if (t) mul_add(kPow5[t], 0);
    }
    void shl(int bits) {
        if (n == 0 || bits == 0) return;
        int limbs = bits >> 6, b = bits & 63;
        if (b) {
            u64 top = d[n - 1] >> (64 - b);
            for (int i = n - 1; i > 0; --i) d[i + limbs] = (d[i] << b) | (d[i - 1] >> (64 - b));
            d[limbs] = d[0] << b;
            if (top) d[n + limbs] = top;
            n += limbs + (top ? 1 : 0);
        } else {
            for (int i = n - 1; i >= 0; --i) d[i + limbs] = d[i];
            n += limbs;
        }
        for (int i = 0; i < limbs; ++i) d[i] = 0;
    }
    // Shift right; returns true when a nonzero bit was lost.
    bool shr(int bits) {
        if (bits == 0 || n == 0) return false;
        bool lost = any_below(bits);
        int limbs = bits >> 6, b = bits & 63;
        if (limbs >= n) { n = 0; return lost; }
        int m = n - limbs;
        if (b) {
            for (int i = 0; i < m - 1; ++i) d[i] = (d[i + limbs] >> b) | (d[i + limbs + 1] << (64 - b));
            d[m - 1] = d[n - 1] >> b;
        } else {
            for (int i = 0; i < m; ++i) d[i] = d[i + limbs];
        }
        n = m;
        trim();
        return lost;
    }
    // Low `bits` bits as a class against half of 2^bits: 0 zero, 1 below, 2 half, 3 above.
    int low_class(int bits) const {
        if (bits == 0) return 0;
        bool half = bit(bits - 1);
        bool rest = any_below(bits - 1);
        if (half) return rest ? 3 : 2;
        return rest ? 1 : 0;
    }
    u64 limb(int i) const { return i < n ? d[i] : 0; }
};
// clang-format on
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <int A, int B>
inline int compare(const Big<A>& x, const Big<B>& y) {
  if (x.n != y.n) return x.n < y.n ? -1 : 1;
  for (int i = x.n - 1; i >= 0; --i)
    if (x.d[i] != y.d[i]) return x.d[i] < y.d[i] ? -1 : 1;
  return 0;
}

// u / v: quotient limbs into q (q must hold u.n - v.n + 1 limbs), remainder left
// in u. v is normalised in place and restored. v must be nonzero.
template <int A, int B>
inline int divmod(Big<A>& u, Big<B>& v, u64* q, int qcap) {
  if (compare(u, v) < 0) return 0;
  int m = v.n, n = u.n;
  int qn = n - m + 1;
  if (qn > qcap) qn = qcap;  // caller guarantees the quotient fits
  for (int i = 0; i < n - m + 1 && i < qcap; ++i) q[i] = 0;
  if (m == 1) {
    u64 dv = v.d[0];
    u64 r = 0;
    for (int i = n - 1; i >= 0; --i) {
      u64 qq = div_128_64(r, u.d[i], dv, &r);
      if (i < qcap) q[i] = qq;
    }
    u.set_u64(r);
    int k = n;
    while (k > 0 && q[k - 1] == 0) --k;
    return k;
  }
  int s = clz64(v.d[m - 1]);
  // Normalise.
  if (s) {
    for (int i = m - 1; i > 0; --i) v.d[i] = (v.d[i] << s) | (v.d[i - 1] >> (64 - s));
    v.d[0] <<= s;
    u.d[n] = u.d[n - 1] >> (64 - s);
    for (int i = n - 1; i > 0; --i) u.d[i] = (u.d[i] << s) | (u.d[i - 1] >> (64 - s));
    u.d[0] <<= s;
  } else {
    u.d[n] = 0;
  }
  u64 vt = v.d[m - 1], vs = v.d[m - 2];
  for (int j = n - m; j >= 0; --j) {
    u64 top = u.d[j + m];
    u128 qhat, rhat;
    if (top >= vt) {
      qhat = ~u64(0);
      rhat = ((u128(top) << 64) | u.d[j + m - 1]) - qhat * vt;
    } else {
      u64 r;
      qhat = div_128_64(top, u.d[j + m - 1], vt, &r);
      rhat = r;
    }
    while (!(rhat >> 64) && qhat * vs > ((rhat << 64) | u.d[j + m - 2])) {
      --qhat;
      rhat += vt;
    }
    // u[j..j+m] -= qhat * v
    u64 qh = u64(qhat);
    u64 borrow = 0, carry = 0;
    for (int i = 0; i < m; ++i) {
      u128 p = u128(qh) * v.d[i] + carry;
      carry = u64(p >> 64);
      u64 pl = u64(p);
      u64 t = u.d[i + j] - pl;
      u64 b1 = u.d[i + j] < pl;
      u64 t2 = t - borrow;
      u64 b2 = t < borrow;
      u.d[i + j] = t2;
      borrow = b1 + b2;
    }
    u64 last = u.d[j + m];
    u64 t = last - carry;
    u64 b1 = last < carry;
    u64 t2 = t - borrow;
    u64 b2 = t < borrow;
    u.d[j + m] = t2;
    if (b1 + b2) {
      // Went negative: add v back once.
      --qh;
      u64 c = 0;
      for (int i = 0; i < m; ++i) {
        u128 ssum = u128(u.d[i + j]) + v.d[i] + c;
        u.d[i + j] = u64(ssum);
        c = u64(ssum >> 64);
      }
      u.d[j + m] += c;
    }
    if (j < qcap) q[j] = qh;
  }
  // Unnormalise the remainder and v.
  if (s) {
    for (int i = 0; i < m - 1; ++i) u.d[i] = (u.d[i] >> s) | (u.d[i + 1] << (64 - s));
    u.d[m - 1] = (u.d[m - 1] >> s) | (u.d[m] << (64 - s));
    for (int i = 0; i < m - 1; ++i) v.d[i] = (v.d[i] >> s) | (v.d[i + 1] << (64 - s));
    v.d[m - 1] >>= s;
  }
  u.n = m;
  u.trim();
  int k = n - m + 1;
  if (k > qcap) k = qcap;
  while (k > 0 && q[k - 1] == 0) --k;
  return k;
}

// Compare 2r with v (v odd or even); r and v are left unchanged.
template <int A, int B>
inline int compare_twice(const Big<A>& r, const Big<B>& v) {
  // 2r vs v  <=>  r vs v/2 with the low bit of v deciding equality.
  int rb = r.bit_length(), vb = v.bit_length();
  if (rb == 0) return vb ? -1 : 0;
  if (rb + 1 != vb) return rb + 1 < vb ? -1 : 1;
  // Same length: compare limb by limb on the fly.
  for (int i = v.n - 1; i >= 0; --i) {
    u64 ri = (r.limb(i) << 1) | (i > 0 ? (r.limb(i - 1) >> 63) : 0);
    if (ri != v.d[i]) return ri < v.d[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace zrt::cvt
