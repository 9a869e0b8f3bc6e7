// The by-reference integer family b_, h_, i_, k_: arithmetic against exact (wider) integer
// arithmetic wrapped to the kind, bit members against bit loops, and errno on bad positions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "zorbelrt/bits.h"

namespace {

// Holds one kind's entry points as plain pointers so that check_kind is written once. Widening
// each result to long long keeps the sign of a narrow value. The member order must match KIND,
// whose initializer is positional: many members share a signature, so a swapped pair would still
// compile.
template <class T>
struct ref_kind {
  long long (*abs)(const T*), (*dim)(const T*, const T*), (*iand)(const T*, const T*),
      (*ieor)(const T*, const T*), (*ior)(const T*, const T*), (*mod)(const T*, const T*),
      (*not_)(const T*), (*sign)(const T*, const T*), (*btest)(const T*, const T*),
      (*ibset)(const T*, const T*), (*ibclr)(const T*, const T*),
      (*ishftc)(const T*, const T*, const T*), (*ishft)(const T*, const T*);
};
#define A1(f) [](const T* a) -> long long { return f(a); }
#define A2(f) [](const T* a, const T* b) -> long long { return f(a, b); }
#define A3(f) [](const T* a, const T* b, const T* c) -> long long { return f(a, b, c); }
// The lambdas name T, so T must be defined where KIND is expanded; each entries() specialization
// does that first.
#define KIND(p)                                                                                  \
  {                                                                                              \
    A1(p##_abs), A2(p##_dim), A2(p##_iand), A2(p##_ieor), A2(p##_ior), A2(p##_mod), A1(p##_not), \
        A2(p##_sign), A2(p##_btest), A2(p##_ibset), A2(p##_ibclr), A3(p##_ishftc), A2(p##_ishft) \
  }
template <class T>
ref_kind<T> entries();
template <>
ref_kind<int8_t> entries() {
  using T = int8_t;
  return KIND(b);
}
template <>
ref_kind<int16_t> entries() {
  using T = int16_t;
  return KIND(h);
}
template <>
ref_kind<int32_t> entries() {
  using T = int32_t;
  return KIND(i);
}
template <>
ref_kind<int64_t> entries() {
  using T = int64_t;
  return KIND(k);
}

// Exact value wrapped to the kind.
template <class T>
long long wrap(__int128 v) {
  // The first cast keeps the low 64 bits, the second the kind's own bits, and the return
  // sign-extends them: for int8_t, 128 becomes -128 and 255 becomes -1.
  return static_cast<T>(static_cast<unsigned long long>(v));
}
template <class T>
int bit(T v, long long n) {
  // Positions outside the width read as 0, which also keeps the shift count within what the
  // language defines.
  return n >= 0 && n < (long long)(sizeof(T) * 8)
             ? int((static_cast<unsigned long long>(v) >> n) & 1)
             : 0;
}

template <class T>
void check_kind() {
  const long long bs = sizeof(T) * 8;
  // For 8 bits, lo is 0x80, that is -128, and hi is ~0 >> 57, that is 127.
  const T lo = static_cast<T>(0x80ull << (bs - 8)), hi = static_cast<T>(~0ull >> (65 - bs));
  const std::vector<T> vals = {
      T(0), T(1), T(-1), T(2), T(-2), T(7), T(-7), T(100), lo, hi, static_cast<T>(lo + 1)};
  const auto e = entries<T>();
  for (T a : vals) {
    // Negating or subtracting the lowest value cannot overflow in __int128; only wrap() brings the
    // result back to the kind.
    const __int128 A = a;
    EXPECT_EQ(e.abs(&a), wrap<T>(A < 0 ? -A : A)) << +a;
    EXPECT_EQ(e.not_(&a), wrap<T>(~A)) << +a;
    for (T b : vals) {
      const __int128 B = b;
      // A positive difference may wrap to a negative result: 127 - (-128) = 255 is expected as -1
      // in int8_t.
      EXPECT_EQ(e.dim(&a, &b), A > B ? wrap<T>(A - B) : 0) << +a << " " << +b;
      EXPECT_EQ(e.iand(&a, &b), wrap<T>(A & B));
      EXPECT_EQ(e.ieor(&a, &b), wrap<T>(A ^ B));
      EXPECT_EQ(e.ior(&a, &b), wrap<T>(A | B));
      EXPECT_EQ(e.sign(&a, &b), wrap<T>(B >= 0 ? (A < 0 ? -A : A) : -(A < 0 ? -A : A)))
          << +a << " " << +b;
      if (b != 0) {
        EXPECT_EQ(e.mod(&a, &b), wrap<T>(A % B)) << +a << " " << +b;
      }
    }
  }
  for (T i : vals)
    for (long long p = -bs - 2; p <= bs + 2; ++p) {
      const T pos = static_cast<T>(p);
      const bool in = p >= 0 && p < bs;
      errno = 0;
      // The errno limit is 64 for every kind, not the kind's width: position 9 of an int8_t is
      // outside the value but leaves errno at 0.
      const int err = p < 0 ? 33 : p > 64 ? 34 : 0;
      EXPECT_EQ(e.btest(&i, &pos), in ? bit(i, p) : 0) << +i << " " << p;
      EXPECT_EQ(errno, err);
      errno = 0;
      // A position that sets errno gives 0, while one from the width up to 64 gives the value
      // unchanged.
      const long long set = p == 0 ? wrap<T>(__int128(i) | 1)
                            : err  ? 0
                            : in   ? wrap<T>(__int128(i) | (__int128(1) << p))
                                   : i;
      EXPECT_EQ(e.ibset(&i, &pos), set) << +i << " " << p;
      EXPECT_EQ(errno, err);
      // b_ibclr alone reports a negative position through errno, so ListedEdgeCases covers that;
      // the wider kinds return the value and leave errno at 0.
      if (!std::is_same_v<T, int8_t> || p >= 0) {
        errno = 0;
        EXPECT_EQ(e.ibclr(&i, &pos), in ? wrap<T>(__int128(i) & ~(__int128(1) << p)) : i)
            << +i << " " << p;
        EXPECT_EQ(errno, 0);
      }
      // ISHFT: left for positive, logical right otherwise; 0 from the width up.
      long long sh = 0;
      if (p > -bs && p < bs) {
        // Masking to the width drops the sign extension, so zeros enter from the left: int8_t -1
        // shifted by -1 is 0xFF >> 1 = 127.
        const unsigned long long u = static_cast<unsigned long long>(i) & (~0ull >> (64 - bs));
        sh = wrap<T>(p > 0 ? __int128(u) << p : __int128(u >> -p));
      }
      EXPECT_EQ(e.ishft(&i, &pos), sh) << +i << " " << p;
      // ISHFTC over every size, shifts within -SIZE..SIZE.
      for (long long s = 1; s <= bs; ++s) {
        if (p < -s || p > s) continue;
        const T sz = static_cast<T>(s);
        // A right rotation by n equals a left one by s - n: p = -3 with s = 8 moves bits left by
        // 5.
        const long long left = p < 0 ? p + s : p;
        // Starting from i keeps the bits from s upwards, since the loop rewrites only the low s
        // bits. It reads them from i, not r, so no moved bit is read again.
        T r = i;
        for (long long k = 0; k < s; ++k) {
          const int b = bit(i, k);
          const long long to = (k + left) % s;
          r = static_cast<T>(b ? (static_cast<unsigned long long>(r) | (1ull << to))
                               : (static_cast<unsigned long long>(r) & ~(1ull << to)));
        }
        EXPECT_EQ(e.ishftc(&i, &pos, &sz), r) << +i << " " << p << " " << s;
      }
    }
  // Positions beyond 64 are reported as out of range.
  const T i = 8, p65 = static_cast<T>(65);
  if (p65 == 65) {
    errno = 0;
    EXPECT_EQ(e.btest(&i, &p65), 0);
    EXPECT_EQ(errno, 34);
    errno = 0;
    EXPECT_EQ(e.ibset(&i, &p65), 0);
    EXPECT_EQ(errno, 34);
  }
}

TEST(IntByReference, Integer1) { check_kind<int8_t>(); }
TEST(IntByReference, Integer2) { check_kind<int16_t>(); }
TEST(IntByReference, Integer4) { check_kind<int32_t>(); }
TEST(IntByReference, Integer8) { check_kind<int64_t>(); }

TEST(IntByReference, ListedEdgeCases) {
  int32_t eight = 8, p3 = 3, p4 = 4, m1 = -1, p65 = 65;
  EXPECT_EQ(i_btest(&eight, &p3), 1);
  EXPECT_EQ(i_btest(&eight, &p4), 0);
  errno = 0;
  EXPECT_EQ(i_btest(&eight, &m1), 0);
  EXPECT_EQ(errno, 33);
  errno = 0;
  EXPECT_EQ(i_btest(&eight, &p65), 0);
  EXPECT_EQ(errno, 34);
  int64_t z = 0, p40 = 40, p1 = 1, all = -1, p31 = 31;
  EXPECT_EQ(k_ibset(&z, &p40), int64_t(1) << 40);
  EXPECT_EQ(k_btest(&all, &p40), 1);
  EXPECT_EQ(k_ibset(&z, &p1), 2);
  EXPECT_EQ(k_ibclr(&all, &p31), ~(int64_t(1) << 31));
  int32_t clear = 0x10;
  EXPECT_EQ(i_ibclr(&clear, &p3), 0x10);
  int8_t b5 = 5;
  errno = 0;
  // A null position returns the value unchanged and sets errno to 22.
  EXPECT_EQ(b_ibclr(&b5, nullptr), 5);
  EXPECT_EQ(errno, 22);
  int8_t bm = -1, b_1 = -1;
  errno = 0;
  EXPECT_EQ(b_ibclr(&bm, &b_1), -1);
  EXPECT_EQ(errno, 33);
  int8_t i1 = -93, p0 = 0, l8 = 8, pm = -1, l3 = 3, p2 = 2;
  EXPECT_EQ(f_ibits1(&i1, &p0, &l8), -93);
  errno = 0;
  EXPECT_EQ(f_ibits1(&i1, &pm, &l3), 0);
  EXPECT_EQ(errno, 33);
  // 0xA3 >> 2 is binary 101000, whose low three bits are 0.
  EXPECT_EQ(b_ibits(&i1, &p2, &l3), (0xA3 >> 2) & 7);
  EXPECT_EQ(b_ibits(&i1, &p0, &l8), -93);
  int16_t hmin = -32768, p15 = 15, one = 1;
  // The extracted sign bit comes back as 1, not sign-extended to -1.
  EXPECT_EQ(f_ibits2(&hmin, &p15, &one), 1);
  int64_t kv = static_cast<int64_t>(0xF234567812345678ull), k32 = 32;
  EXPECT_EQ(k_ibits(&kv, &k32, &k32), 0xF2345678ll);
  int32_t imin = INT32_MIN;
  // The quotient 2^31 does not fit in 32 bits and an x86 divide instruction would trap, yet the
  // remainder must be 0.
  EXPECT_EQ(i_mod(&imin, &m1), 0);
  int8_t a7 = -7, two = 2, a5 = -5, zero = 0;
  EXPECT_EQ(b_mod(&a7, &two), -1);
  EXPECT_EQ(b_sign(&a5, &zero), 5);
  int16_t hv = 0x1234, s_3 = -3, s8 = 8;
  // Only the low byte rotates: 0x34 turned right by 3 is 0x86, and the high byte 0x12 stays.
  EXPECT_EQ(h_ishftc(&hv, &s_3, &s8), 0x1286);
  EXPECT_EQ(b_ishft(&bm, &b_1), 127);
  int8_t bmin = -128;
  EXPECT_EQ(b_abs(&bmin), -128);
  int64_t kmin = INT64_MIN, km1 = -1;
  EXPECT_EQ(k_mod(&kmin, &km1), 0);
  EXPECT_EQ(k_abs(&kmin), INT64_MIN);
}

}  // namespace
