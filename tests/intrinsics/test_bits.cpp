// Bit intrinsics of the for_ family over every kind: each entry against a bit-by-bit reference
// for every position, length and shift from well below to well above the range, and the
// listed edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "intrinsics/bit_tables.h"
#include "zorbelrt/bits.h"

namespace {

// Bit n of v, 0 outside the value.
template <class T>
int bit(T v, long long n) {
  // The reference loops rely on a position outside the value reading as 0: check_kind asks for
  // bit(v, n - p), which is below 0 or past the top wherever ISHFT must bring in zeros. The test
  // also keeps the shift count within what C++ allows.
  if (n < 0 || n >= (long long)(sizeof(T) * 8)) return 0;
  return int((static_cast<unsigned long long>(v) >> n) & 1);
}
template <class T>
T with_bit(T v, long long n, int b) {
  // Precondition: n lies between 0 and 63, since the shift is undefined elsewhere; the callers
  // check the range first. For a narrow T, the cast back drops the sign-extended upper bits.
  unsigned long long u = static_cast<unsigned long long>(v);
  u = b ? (u | (1ull << n)) : (u & ~(1ull << n));
  return static_cast<T>(u);
}
template <class T>
std::vector<T> values() {
  // The last three patterns are cut to the width of T. The shifted one leaves just the sign bit:
  // for INTEGER(2) it is shifted right by 48, giving 0x8000, or -32768.
  return {T(0),
          T(1),
          T(-1),
          T(5),
          T(-128),
          T(0x5A),
          static_cast<T>(0x7F3C5A9612345678ll),
          static_cast<T>(0x8000000000000000ull >> (64 - sizeof(T) * 8)),
          static_cast<T>(0x0123456789ABCDEFll)};
}
template <class T>
std::vector<T> positions() {
  // Signed on purpose: -bs and the loop's start at -3 would otherwise wrap to huge unsigned
  // numbers.
  const long long bs = sizeof(T) * 8;
  std::vector<T> p;
  for (long long n = -3; n <= bs + 3; ++n) p.push_back(static_cast<T>(n));
  p.push_back(static_cast<T>(-bs));
  // For INTEGER(2) this is 0x80 shifted left by 8, 0x8000 or -32768, a value whose magnitude does
  // not fit its own type.
  p.push_back(static_cast<T>(0x80ull << (sizeof(T) * 8 - 8)));  // the most negative
  // For INTEGER(2) the shift is 49, which leaves 15 ones, 0x7FFF.
  p.push_back(static_cast<T>(~0ull >> (65 - sizeof(T) * 8)));   // the largest
  return p;
}

// One table of entry points per kind, so that check_kind runs the same checks on each. A null
// btest means that the whole group from btest to ishft is missing, because check_kind tests that
// pointer alone before it calls the group. Fill the group completely or not at all.
template <class T>
struct bit_kind {
  int32_t (*btest)(const T*, const T*);
  int32_t (*btest_msf)(const T*, const T*);
  long long (*ibits)(const T*, const T*, const T*);
  long long (*ibset)(const T*, const T*);
  long long (*ibclr)(const T*, const T*);
  long long (*ishft)(const T*, const T*);
  long long (*ishftc)(const T*, const T*, const T*);
  void (*mvbits)(const T*, const T*, const T*, T*, const T*);
  long long (*trailz)(T), (*leadz)(T), (*ilen)(T), (*popcnt)(T), (*poppar)(T);
};
// The lambdas widen each result to long long so that entries with different return types fit one
// table; a function pointer cannot be converted that way itself. They capture nothing, which lets
// them decay to plain pointers, and they take T from the alias at the place of use.
#define ADAPT2(f) [](const T* a, const T* b) -> long long { return f(a, b); }
#define ADAPT3(f) [](const T* a, const T* b, const T* c) -> long long { return f(a, b, c); }
#define ADAPT1(f) [](T a) -> long long { return f(a); }
template <class T>
bit_kind<T> entries();
template <>
bit_kind<int16_t> entries() {
  using T = int16_t;
  // The order must follow the members of bit_kind. Several neighbours share a signature, so two
  // swapped entries would still compile and only show as failed comparisons.
  return {for_bitest,           for_bitest_msf,      ADAPT3(for_iibits),  ADAPT2(for_iibset),
          ADAPT2(for_iibclr),   ADAPT2(for_iishft),  ADAPT3(for_iishftc), for_imvbits,
          ADAPT1(for_iitrailz), ADAPT1(for_iileadz), ADAPT1(for_iiilen),  ADAPT1(for_iipopcnt),
          ADAPT1(for_iipoppar)};
}
template <>
bit_kind<int32_t> entries() {
  using T = int32_t;
  return {for_bjtest,           for_bjtest_msf,      ADAPT3(for_jibits),  ADAPT2(for_jibset),
          ADAPT2(for_jibclr),   ADAPT2(for_jishft),  ADAPT3(for_jishftc), for_jmvbits,
          ADAPT1(for_jitrailz), ADAPT1(for_jileadz), ADAPT1(for_jiilen),  ADAPT1(for_jipopcnt),
          ADAPT1(for_jipoppar)};
}
template <>
bit_kind<int64_t> entries() {
  using T = int64_t;
  return {for_bktest,           for_bktest_msf,      ADAPT3(for_kibits),  ADAPT2(for_kibset),
          ADAPT2(for_kibclr),   ADAPT2(for_kishft),  ADAPT3(for_kishftc), for_kmvbits,
          ADAPT1(for_kitrailz), ADAPT1(for_kileadz), ADAPT1(for_kiilen),  ADAPT1(for_kipopcnt),
          ADAPT1(for_kipoppar)};
}
// INTEGER(1) has only some of the forms.
template <>
bit_kind<int8_t> entries() {
  using T = int8_t;
  // Six nulls cover btest to ishft; the first form present is the circular shift.
  return {nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          ADAPT3(for_i1shftc),
          for_bmvbits,
          ADAPT1(for_i1trailz),
          ADAPT1(for_i1leadz),
          ADAPT1(for_i1ilen),
          ADAPT1(for_i1popcnt),
          ADAPT1(for_i1poppar)};
}

template <class T>
void check_kind() {
  const long long bs = sizeof(T) * 8;
  const auto e = entries<T>();
  for (T v : values<T>()) {
    // Counting functions against bit loops.
    int tz = 0, lz = 0, pc = 0;
    while (tz < bs && !bit(v, tz)) ++tz;
    while (lz < bs && !bit(v, bs - 1 - lz)) ++lz;
    // The two loops above stop at bs, so a zero value gives tz = lz = bs.
    for (long long n = 0; n < bs; ++n) pc += bit(v, n);
    // The length of a negative value is that of its complement: for INTEGER(1), -128 becomes 127
    // and needs 7 bits, while -1 becomes 0 and needs none.
    const T j = v < 0 ? static_cast<T>(~v) : v;
    int len = 0;
    // The search starts below the sign bit, which is clear in j by now. When no bit is set, len
    // stays 0.
    for (long long n = bs - 2; n >= 0; --n)
      if (bit(j, n)) {
        len = n + 1;
        break;
      }
    // The unary plus promotes INTEGER(1) values to int, so a failure prints a number and not a
    // character.
    EXPECT_EQ(e.trailz(v), tz) << +v;
    EXPECT_EQ(e.leadz(v), lz) << +v;
    EXPECT_EQ(e.popcnt(v), pc) << +v;
    EXPECT_EQ(e.poppar(v), pc & 1) << +v;
    EXPECT_EQ(e.ilen(v), len) << +v;
    for (T pos : positions<T>()) {
      const long long p = pos;
      // A position outside the value is no error for these entries: the bit tests answer false,
      // and IBSET and IBCLR return 0, not the unchanged value.
      const bool in = p >= 0 && p < bs;
      if (e.btest) {
        // The two test forms differ only in how they write true: -1 here, 1 in the _msf form.
        EXPECT_EQ(e.btest(&v, &pos), in && bit(v, p) ? -1 : 0) << +v << " " << p;
        EXPECT_EQ(e.btest_msf(&v, &pos), in && bit(v, p) ? 1 : 0) << +v << " " << p;
        EXPECT_EQ(e.ibset(&v, &pos), in ? static_cast<long long>(with_bit(v, p, 1)) : 0)
            << +v << " " << p;
        EXPECT_EQ(e.ibclr(&v, &pos), in ? static_cast<long long>(with_bit(v, p, 0)) : 0)
            << +v << " " << p;
        // ISHFT with pos as the shift.
        long long want = 0;
        // A shift by the full width or more, in either direction, gives 0.
        if (p > -bs && p < bs) {
          T r = 0;
          // Bit n of the result comes from bit n - p, so a positive p shifts left: 5 shifted by 1
          // takes bits 0 and 2 to 1 and 3, giving 10. Right shifts bring in zeros even for
          // negative values, not copies of the sign.
          for (long long n = 0; n < bs; ++n) r = with_bit(r, n, bit(v, n - p));
          want = r;
        }
        EXPECT_EQ(e.ishft(&v, &pos), want) << +v << " shift " << p;
        for (T ln : positions<T>()) {
          const long long l = ln;
          long long ib = v;
          // A field that does not fit leaves the value as it is, whereas a length of 0 at a valid
          // position gives 0. Both operands are bounded before they are added, because the largest
          // INTEGER(8) position and length would overflow p + l.
          if (p >= 0 && p < bs && l >= 0 && l <= bs && p + l <= bs) {
            T r = 0;
            for (long long n = 0; n < l; ++n) r = with_bit(r, n, bit(v, p + n));
            ib = r;
          }
          EXPECT_EQ(e.ibits(&v, &pos, &ln), ib) << +v << " " << p << " " << l;
        }
      }
      // ISHFTC with pos as the shift, over all sizes.
      for (T sz : positions<T>()) {
        const long long s = sz;
        long long want = v;
        // A shift of 0, a shift equal to the size, or a size outside 1 to bs leaves the value
        // unchanged.
        if (p != 0 && p != s && s >= 1 && s <= bs) {
          // Negating in unsigned arithmetic gives the magnitude of the most negative INTEGER(8)
          // too, where -p would overflow.
          const unsigned long long mag = p < 0 ? 0 - static_cast<unsigned long long>(p) : p;
          const long long n = static_cast<long long>(mag % static_cast<unsigned long long>(s));
          const long long left = p > 0 ? n : s - n;  // a right rotation by n is a left one by s - n
          T r = v;
          // Bits are read from v and written to r, so none is overwritten before it is used, and
          // bits from s upward keep their values. With size 8, a shift of 9 moves each bit up by
          // 1; a shift of -3 gives left = 5.
          for (long long k = 0; k < s; ++k) r = with_bit(r, (k + left) % s, bit(v, k));
          want = r;
        }
        EXPECT_EQ(e.ishftc(&v, &pos, &sz), want) << +v << " shift " << p << " size " << s;
      }
    }
    // MVBITS over positions and lengths, into a patterned TO.
    for (long long fp = -1; fp <= bs; fp += 3)
      for (long long ln = -1; ln <= bs + 1; ln += 2)
        for (long long tp = -1; tp <= bs; tp += 5) {
          // These steps try odd lengths only, from -1 to bs + 1; length 0 is tried in
          // ListedEdgeCases.
          const T from = v, fpos = static_cast<T>(fp), tpos = static_cast<T>(tp),
                  lenv = static_cast<T>(ln);
          T to = static_cast<T>(0x3C3C3C3C3C3C3C3Cll), want = to;
          // When either field does not fit, or the length is below 1, TO must keep its pattern.
          if (ln >= 1 && fp >= 0 && tp >= 0 && fp + ln <= bs && tp + ln <= bs)
            for (long long k = 0; k < ln; ++k) want = with_bit(want, tp + k, bit(from, fp + k));
          e.mvbits(&from, &fpos, &lenv, &to, &tpos);
          EXPECT_EQ(to, want) << +v << " " << fp << " " << ln << " " << tp;
        }
  }
}

TEST(BitIntrinsics, Integer1) { check_kind<int8_t>(); }
TEST(BitIntrinsics, Integer2) { check_kind<int16_t>(); }
TEST(BitIntrinsics, Integer4) { check_kind<int32_t>(); }
TEST(BitIntrinsics, Integer8) { check_kind<int64_t>(); }

TEST(BitIntrinsics, ListedEdgeCases) {
  int16_t neg = -32768, p15 = 15, one = 1, zero = 0, p16 = 16;
  EXPECT_EQ(for_iibits(&neg, &p15, &one), 1);
  EXPECT_EQ(for_bitest(&neg, &p15), -1);
  EXPECT_EQ(for_bitest_msf(&neg, &p15), 1);
  EXPECT_EQ(for_iibset(&neg, &p16), 0);
  EXPECT_EQ(for_iibits(&neg, &zero, &p16), -32768);
  int32_t m1 = -1, s_1 = -1, s32 = 32, s_32 = -32, s33 = 33;
  // The right shift is logical: all ones moved by one place give 0x7FFFFFFF, not -1.
  EXPECT_EQ(for_jishft(&m1, &s_1), 2147483647);
  EXPECT_EQ(for_jishft(&m1, &s32), 0);
  EXPECT_EQ(for_jishft(&m1, &s_32), 0);
  EXPECT_EQ(for_jishft(&m1, &s33), 0);
  int64_t big = 0x123456789ABCDEF0ll, sh = -4, p40 = 40, p31 = 31, all = -1;
  EXPECT_EQ(for_kishft(&big, &sh), 0x0123456789ABCDEFll);
  int64_t z8 = 0;
  EXPECT_EQ(for_kibset(&z8, &p40), int64_t(1) << 40);
  EXPECT_EQ(for_kibclr(&all, &p31), ~(int64_t(1) << 31));
  int16_t v = 0x1234, s9 = 9, s8 = 8, s_3 = -3, s17 = 17;
  EXPECT_EQ(for_iishftc(&v, &s9, &s8), 0x1268);   // low 8 bits 0x34 rotated left by 1
  EXPECT_EQ(for_iishftc(&v, &s_3, &s8), 0x1286);  // 0x34 rotated right by 3
  // Sizes 0 and 17 lie outside 1 to 16, so both calls return the value unrotated.
  EXPECT_EQ(for_iishftc(&v, &s9, &zero), 0x1234);
  EXPECT_EQ(for_iishftc(&v, &s9, &s17), 0x1234);
  int32_t x = 0x00F0, fp = 4, ln = 4, tp = 0, l0 = 0;
  for_jmvbits(&x, &fp, &ln, &x, &tp);  // FROM and TO the same variable
  EXPECT_EQ(x, 0x00FF);
  for_jmvbits(&x, &fp, &l0, &x, &tp);
  EXPECT_EQ(x, 0x00FF);
  EXPECT_EQ(for_jitrailz(0), 32);
  EXPECT_EQ(for_kileadz(0), 64);
  EXPECT_EQ(for_i1leadz(-3), 0);
  EXPECT_EQ(for_iipopcnt(-1), 16);
  EXPECT_EQ(for_jipoppar(7), 1);
  EXPECT_EQ(for_i1ilen(127), 7);
  EXPECT_EQ(for_i1ilen(-128), 7);
  EXPECT_EQ(for_kiilen(0), 0);
  EXPECT_EQ(for_kiilen(-1), 0);
}

TEST(BitIntrinsics, Tables) {
  // Entry n has its n low bits set. Entry 64 is checked apart because shifting a 64-bit value by
  // 64 is undefined.
  for (int n = 0; n < 64; ++n) EXPECT_EQ(for__bit_masks[n], (1ull << n) - 1);
  EXPECT_EQ(for__bit_masks[64], ~0ull);
  EXPECT_EQ(for__bit_masks[65], 0ull);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(for__byte_popcounts[b], __builtin_popcount(b));
}

// A wide form given a short variable at an address not aligned to the wide size reads (and
// MVBITS writes) only the bytes that hold the bits concerned.
TEST(BitIntrinsics, NarrowAccessOfUnalignedArguments) {
  // With the area aligned to 8, area + 2 is certain to be misaligned for a 4-byte access and area
  // + 4 for an 8-byte one.
  alignas(8) unsigned char area[16];
  std::memset(area, 0xEE, sizeof area);
  const int16_t value = static_cast<int16_t>(0x8421);
  std::memcpy(area + 2, &value, 2);
  const int32_t* as4 = reinterpret_cast<const int32_t*>(area + 2);
  int32_t pos = 4, len = 8, p14 = 14;
  // Bits 4 to 11 of 0x8421 are 0x42; they lie wholly within the two bytes of the short variable.
  EXPECT_EQ(for_jibits(as4, &pos, &len), 0x42);
  EXPECT_EQ(for_bjtest(as4, &p14), 0);
  int32_t from = 0x5, fpos = 0, flen = 3, tpos = 4;
  for_jmvbits(&from, &fpos, &flen, reinterpret_cast<int32_t*>(area + 2), &tpos);
  int16_t got;
  std::memcpy(&got, area + 2, 2);
  // The three bits 101 replace bits 4 to 6, turning the digit 2 into 5.
  EXPECT_EQ(got, static_cast<int16_t>(0x8451));
  EXPECT_EQ(area[4], 0xEE);  // the bytes past the short variable are untouched
  EXPECT_EQ(area[5], 0xEE);
  // INTEGER(8) forms on a 4-byte variable, and a 2-byte one at an odd-pair address.
  const int32_t word = 0x7654321;
  std::memcpy(area + 4, &word, 4);
  const int64_t* as8 = reinterpret_cast<const int64_t*>(area + 4);
  int64_t kpos = 8, klen = 16, kp = 21;
  EXPECT_EQ(for_kibits(as8, &kpos, &klen), 0x6543);
  EXPECT_EQ(for_bktest(as8, &kp), -1);
  int64_t kfrom = 1, kfp = 0, kfl = 1, ktp = 3;
  std::memset(area + 8, 0xEE, 8);
  for_kmvbits(&kfrom, &kfp, &kfl, reinterpret_cast<int64_t*>(area + 2), &ktp);
  // Bit 3 is set in the low byte 0x51 left by the earlier MVBITS, giving 0x59; the high byte stays
  // 0x84.
  EXPECT_EQ(area[2], 0x59);
  EXPECT_EQ(area[3], 0x84);
}

TEST(CharIntrinsics, CharIcharSelectedCharKind) {
  char c = 'x';
  int32_t i = 0x141;
  // Only the low byte of the code is kept: 0x141 becomes 0x41, 'A'.
  for_char(&c, 1, &i);
  EXPECT_EQ(c, 'A');
  const char e9 = static_cast<char>(0xE9);
  // The character is taken as signed: 0xE9 is 233, and 233 - 256 = -23.
  EXPECT_EQ(for_ichar(&e9), -23);
  EXPECT_EQ(for_ichar("z"), 'z');
  struct row {
    const char* name;
    int32_t result;
  };
  // Letter case and trailing blanks do not matter, but a leading blank, a shortened name or an
  // extra letter makes the name unknown.
  const row rows[] = {{"ascii   ", 1},  {"Default", 1}, {"DEFAULT  ", 1},  {"ASCII", 1},
                      {" ASCII", -1},   {"DEFAU", -1},  {"ISO_10646", -1}, {"ASCIIX", -1},
                      {"DEFAULTS", -1}, {"ASC", -1}};
  for (const auto& r : rows) {
    std::string copy = r.name;
    const std::string before = copy;
    EXPECT_EQ(for__selected_char_kind(copy.data(), static_cast<int32_t>(copy.size())), r.result)
        << r.name;
    EXPECT_EQ(copy, before);  // the argument is only read
  }
  EXPECT_EQ(for__selected_char_kind(nullptr, 7), -1);
}

}  // namespace
