// RANDOM_NUMBER and RANDOM_SEED: the start-up sequence, seeding, the vector and masked forms
// against the scalar sequence, and the range in every rounding mode.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "intrinsics/random.h"
#include "support/child.h"
#include "zorbelrt/intrinsics.h"

namespace {

// Both halves of the state stay in 1 to modulus - 1. Each start value is modulus - 1, which acts
// as -1, so the first step gives 2147483563 - 40014 = 2147443549 and 2147483399 - 40692 =
// 2147442707, whose difference is the first z, 842.
constexpr std::uint32_t k_m1 = 2147483563, k_m2 = 2147483399;
constexpr std::uint32_t k_s1_start = 2147483562, k_s2_start = 2147483398;

// The generator state outlives a test, so a test that needs a known sequence calls this first.
// Words outside the valid range are folded into it, which means get() may return something other
// than what was put.
void put(std::uint32_t s1, std::uint32_t s2) {
  const std::uint32_t w[2] = {s1, s2};
  for_random_seed_put(w);
}
std::pair<std::uint32_t, std::uint32_t> get() {
  std::uint32_t w[2] = {0, 0};
  for_random_seed_get(w);
  return {w[0], w[1]};
}

// The forms marked avx may run only when this is true; on a processor without the feature their
// instructions would fault.
bool have_avx() { return __builtin_cpu_supports("avx"); }

// The target attribute allows 256-bit instructions in this function alone, so the rest of the file
// still runs on processors without them. The vector is stored to memory here because callers lack
// the attribute and cannot handle a 256-bit value themselves.
__attribute__((target("avx"))) void ymv(double* out) {
  _mm256_storeu_pd(out, for_simd_random_number_ymv());
}
__attribute__((target("avx"))) void ymv_mask(const std::int64_t* mask, double* out) {
  _mm256_storeu_pd(out, for_simd_random_number_ymv_mask(mask));
}
__attribute__((target("avx"))) void ymv8(float* out) {
  _mm256_storeu_ps(out, for_simd_random_number_single_ymv());
}
__attribute__((target("avx"))) void ymv8_mask(const std::int32_t* mask, float* out) {
  _mm256_storeu_ps(out, for_simd_random_number_single_ymv_mask(mask));
}

// The generating forms under one signature: n values of one kind into out (as doubles),
// taking a mask of sign-bit lanes (all active when null).
struct form {
  const char* name;
  int lanes;
  // Selects the scalar entry that gives the expected values. Single results are widened to double
  // in out, which is exact, so equality on the doubles is equality on the floats.
  bool single;
  bool avx;
  // Bit i of mask stands for lane i and is ignored when masked is false. out needs room for
  // `lanes` doubles.
  void (*run)(unsigned mask, bool masked, double* out);
};

// An active lane becomes all ones, as a vector comparison would produce. Masks with other bits set
// are covered separately in MaskLanesAreReadBySignBitOnly.
std::int64_t lane64(unsigned mask, int i) { return (mask >> i) & 1 ? -1 : 0; }
std::int32_t lane32(unsigned mask, int i) { return (mask >> i) & 1 ? -1 : 0; }

const form k_forms[] = {
    {"simd2", 2, false, false,
     [](unsigned mask, bool masked, double* out) {
       alignas(16) std::int64_t m[2] = {lane64(mask, 0), lane64(mask, 1)};
       alignas(16) double v[2];
       _mm_storeu_pd(v, masked ? for_simd_random_number_mask(m) : for_simd_random_number());
       for (int i = 0; i < 2; ++i) out[i] = v[i];
     }},
    {"simd4s", 4, true, false,
     [](unsigned mask, bool masked, double* out) {
       alignas(16) std::int32_t m[4];
       for (int i = 0; i < 4; ++i) m[i] = lane32(mask, i);
       float v[4];
       _mm_storeu_ps(
           v, masked ? for_simd_random_number_single_mask(m) : for_simd_random_number_single());
       for (int i = 0; i < 4; ++i) out[i] = v[i];
     }},
    {"ymv", 4, false, true,
     [](unsigned mask, bool masked, double* out) {
       std::int64_t m[4];
       for (int i = 0; i < 4; ++i) m[i] = lane64(mask, i);
       if (masked)
         ymv_mask(m, out);
       else
         ymv(out);
     }},
    {"ymv8s", 8, true, true,
     [](unsigned mask, bool masked, double* out) {
       std::int32_t m[8];
       for (int i = 0; i < 8; ++i) m[i] = lane32(mask, i);
       float v[8];
       if (masked)
         ymv8_mask(m, v);
       else
         ymv8(v);
       for (int i = 0; i < 8; ++i) out[i] = v[i];
     }},
};

double scalar(bool single) { return single ? for_random_number_single() : for_random_number(); }

// The state that steps to (x, x), whose z is the largest, m1 - 1; `ahead` steps earlier.
std::pair<std::uint32_t, std::uint32_t> state_before_max_z(unsigned ahead) {
  const std::uint32_t x = 12345;
  // The moduli are prime, so a^(m - 2) is the inverse of a modulo m, and raising it to `ahead`
  // undoes that many steps at once. The products below fit in 64 bits, since 12345 times a 31-bit
  // value is under 2^45.
  const std::uint64_t i1 = zrt::rnd::pow_mod(zrt::rnd::pow_mod(40014, k_m1 - 2, k_m1), ahead, k_m1);
  const std::uint64_t i2 = zrt::rnd::pow_mod(zrt::rnd::pow_mod(40692, k_m2 - 2, k_m2), ahead, k_m2);
  return {static_cast<std::uint32_t>(x * i1 % k_m1), static_cast<std::uint32_t>(x * i2 % k_m2)};
}

struct rounding_mode {
  int mode;
  const char* name;
};
const rounding_mode k_modes[] = {{FE_TONEAREST, "nearest"},
                                 {FE_UPWARD, "upward"},
                                 {FE_DOWNWARD, "downward"},
                                 {FE_TOWARDZERO, "toward zero"}};

// Leaving the scope sets round to nearest, not the mode that was active before, so guards must not
// be nested.
struct mode_guard {
  explicit mode_guard(int mode) { std::fesetround(mode); }
  ~mode_guard() { std::fesetround(FE_TONEAREST); }
};

}  // namespace

// This needs a process of its own because other tests reseed the generator and would destroy the
// start-up state. The state is printed before the first draw and after each one, so a wrong step
// can be told from a wrong scaling.
ZRT_CHILD(random_startup) {
  // Nothing seeded: the sequence every unseeded run sees.
  const auto before = get();
  const double a = for_random_number();
  const auto s_a = get();
  const double b = for_random_number();
  const auto s_b = get();
  const double c = for_random_number();
  const auto s_c = get();
  // Seventeen significant digits identify a double uniquely, so comparing the text compares the
  // exact values.
  std::printf("%u %u|%.17g %u %u|%.17g %u %u|%.17g %u %u\n", before.first, before.second, a,
              s_a.first, s_a.second, b, s_b.first, s_b.second, c, s_c.first, s_c.second);
  return 0;
}

TEST(RandomNumber, StartUpSequence) {
  const auto r = zrt::test::run_child("random_startup");
  ASSERT_EQ(r.status, 0) << r.err;
  char expect[512];
  // Each multiplier of the scale is the difference of the two state words printed after it, for
  // example 546363367 - 491644535 = 54718832.
  std::snprintf(expect, sizeof expect, "%u %u|%.17g %u %u|%.17g %u %u|%.17g %u %u\n", k_s1_start,
                k_s2_start, 842 * 4.65661305739176e-10, 2147443549u, 2147442707u,
                54718832 * 4.65661305739176e-10, 546363367u, 491644535u,
                757022662 * 4.65661305739176e-10, 801095798u, 44073136u);
  EXPECT_EQ(zrt::test::lf_lines(r.out), expect);
}

TEST(RandomNumber, FirstValuesOfEachKind) {
  put(0, 0);  // the start-up state
  EXPECT_EQ(get(), std::make_pair(k_s1_start, k_s2_start));
  EXPECT_EQ(for_random_number(), 3.920868194323862e-07);
  put(0, 0);
  // REAL(4) scales the same z by exactly 2^-31, while REAL(8) and REAL(16) use a slightly larger
  // factor.
  EXPECT_EQ(for_random_number_single(), static_cast<float>(842.0 * 0x1p-31));
  put(0, 0);
  __float128 q;
  for_random_number_quad(&q);
  // The factor is a binary64 value widened to quad, not a quad constant with more digits. Widening
  // moves the 52 fraction bits to the top of the 112, so the last hex digit, 7, lands at the top
  // of the low word checked below.
  const __float128 scale = std::bit_cast<double>(std::uint64_t{0x3E0000000AA00007});
  EXPECT_TRUE(q == 842 * scale);
  std::uint64_t words[2];
  std::memcpy(words, &scale, sizeof words);
  EXPECT_EQ(words[1], 0x3FE0000000AA0000u);
  EXPECT_EQ(words[0], 0x7000000000000000u);
}

TEST(RandomNumber, QuadIsTheExactProduct) {
  put(987654321, 123456789);
  const __float128 scale = std::bit_cast<double>(std::uint64_t{0x3E0000000AA00007});
  for (int i = 0; i < 2000; ++i) {
    const auto before = get();
    __float128 q;
    for_random_number_quad(&q);
    // Same step through the REAL(8) entry recovers z.
    put(before.first, before.second);
    const double d = for_random_number();
    // The division is off by a tiny fraction of one at most, so rounding to the nearest integer
    // gives back the exact z. The REAL(8) draw also leaves the state where the quad draw left it,
    // so the loop moves on by one step per pass.
    const double z = std::nearbyint(d / 4.65661305739176e-10);
    // z has at most 31 bits and the factor 53, so the product fits in the 113 bits of a quad and
    // no rounding can hide a difference.
    ASSERT_TRUE(q == static_cast<__float128>(z) * scale) << i;
    ASSERT_TRUE(q > 0 && q < 1);
  }
}

TEST(RandomSeed, PutMapsEveryWordIntoRange) {
  EXPECT_EQ(for_random_seed_bit_size(), 64);
  // Each word is reduced modulo (modulus - 1), and a remainder of 0 becomes modulus - 1. For the
  // first word 4294967295 - 2 * 2147483562 = 171; for the second 4294967295 - 2 * 2147483398 =
  // 499. The last two rows sit on and just past a double multiple.
  struct {
    std::uint32_t w0, w1, s1, s2;
  } const cases[] = {
      {0, 0, k_s1_start, k_s2_start},
      {2147483563u, 2147483399u, 1, 1},
      {4294967295u, 4294967295u, 171, 499},
      {2147483562u, 2147483562u, 2147483562u, 164},
      {1, 1, 1, 1},
      {2147483398u, 2147483398u, 2147483398u, 2147483398u},
      {4294967124u, 4294966796u, 2147483562u, 2147483398u},
      {4294967125u, 4294966797u, 1, 1},
  };
  for (const auto& c : cases) {
    const std::uint32_t w[2] = {c.w0, c.w1};
    const std::uint64_t ret = for_random_seed_put(w);
    // The return value packs the state that was stored, not the words passed in: first word in the
    // low half, second in the high half.
    EXPECT_EQ(ret, std::uint64_t{c.s1} | (std::uint64_t{c.s2} << 32)) << c.w0 << " " << c.w1;
    std::uint32_t got[2] = {0, 0};
    EXPECT_EQ(for_random_seed_get(got), ret);
    EXPECT_EQ(got[0], c.s1);
    EXPECT_EQ(got[1], c.s2);
  }
}

TEST(RandomSeed, GetThenPutReplaysTheSequence) {
  put(31337, 4242);
  // Draw a few values first so that the saved state is one reached by stepping, not the seed
  // itself.
  for (int i = 0; i < 17; ++i) for_random_number();
  std::uint32_t saved[2];
  for_random_seed_get(saved);
  std::vector<double> first;
  for (int i = 0; i < 100; ++i) first.push_back(for_random_number());
  for_random_seed_put(saved);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(for_random_number(), first[i]) << i;
}

TEST(RandomSeed, NullSeedsFromTheClockIntoRange) {
  // The seed depends on the time, so only its range and its agreement with the stored state can be
  // checked.
  const std::uint64_t st = for_random_seed_put(nullptr);
  const auto s1 = static_cast<std::uint32_t>(st), s2 = static_cast<std::uint32_t>(st >> 32);
  EXPECT_GE(s1, 1u);
  EXPECT_LE(s1, k_s1_start);
  EXPECT_GE(s2, 1u);
  EXPECT_LE(s2, k_s2_start);
  EXPECT_EQ(get(), std::make_pair(s1, s2));
}

TEST(RandomNumber, VectorFormsEqualScalarCalls) {
  for (const form& f : k_forms) {
    if (f.avx && !have_avx()) continue;
    put(77777, 99999);
    for (int round = 0; round < 50; ++round) {
      const auto st = get();
      std::vector<double> want;
      for (int i = 0; i < f.lanes; ++i) want.push_back(scalar(f.single));
      const auto after = get();
      // Rewind so the vector form starts from the state the scalar calls started from. Ending at
      // `after` as well proves that it consumed exactly one step per lane, and the next round
      // continues from there.
      put(st.first, st.second);
      double got[8];
      f.run(0, false, got);
      for (int i = 0; i < f.lanes; ++i) ASSERT_EQ(got[i], want[i]) << f.name << " lane " << i;
      ASSERT_EQ(get(), after) << f.name;
    }
  }
  // The skip comes last so that the 128-bit forms are still checked on such a processor.
  if (!have_avx()) GTEST_SKIP() << "no 256-bit vector operations on this processor";
}

TEST(RandomNumber, MaskedFormsFillActiveLanesInOrder) {
  for (const form& f : k_forms) {
    if (f.avx && !have_avx()) continue;
    put(5555, 6666);
    for (unsigned mask = 0; mask < (1u << f.lanes); ++mask) {
      const auto st = get();
      std::vector<double> want;
      // Only active lanes consume a draw. With mask 0b1010 on four lanes, lane 1 takes the first
      // value and lane 3 the second; with mask 0 the state must not move.
      for (int i = 0; i < std::popcount(mask); ++i) want.push_back(scalar(f.single));
      const auto after = get();
      put(st.first, st.second);
      double got[8];
      f.run(mask, true, got);
      std::size_t next = 0;
      for (int i = 0; i < f.lanes; ++i) {
        if ((mask >> i) & 1) {
          ASSERT_EQ(got[i], want[next++]) << f.name << " mask " << mask << " lane " << i;
        } else {
          // Comparing bits requires +0.0 in an inactive lane; an ordinary comparison would also
          // accept -0.0.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), 0u)
              << f.name << " mask " << mask << " lane " << i;
        }
      }
      ASSERT_EQ(get(), after) << f.name << " mask " << mask;
    }
  }
}

TEST(RandomNumber, MaskLanesAreReadBySignBitOnly) {
  // Lanes with only the sign bit set are active; lanes with every other bit set are not.
  put(2024, 2025);
  const float a = for_random_number_single(), b = for_random_number_single();
  put(2024, 2025);
  const std::int32_t m[4] = {0x7FFFFFFF, INT32_MIN, 0x12345678,
                             static_cast<std::int32_t>(0x80000001u)};
  float v[4];
  _mm_storeu_ps(v, for_simd_random_number_single_mask(m));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v[0]), 0u);
  EXPECT_EQ(v[1], a);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v[2]), 0u);
  EXPECT_EQ(v[3], b);

  put(2024, 2025);
  const double c = for_random_number();
  put(2024, 2025);
  const std::int64_t m2[2] = {INT64_MIN, 0x7FFFFFFFFFFFFFFF};
  double w[2];
  _mm_storeu_pd(w, for_simd_random_number_mask(m2));
  EXPECT_EQ(w[0], c);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(w[1]), 0u);

  if (!have_avx()) GTEST_SKIP() << "no 256-bit vector operations on this processor";
  put(2024, 2025);
  const std::int32_t m8[8] = {INT32_MIN, 0x7FFFFFFF, 0, 0, 0, 0, 0x40000000, INT32_MIN};
  float v8[8];
  ymv8_mask(m8, v8);
  EXPECT_EQ(v8[0], a);
  EXPECT_EQ(v8[7], b);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(v8[i]), 0u) << i;
  put(2024, 2025);
  const std::int64_t m4[4] = {0x7FFFFFFFFFFFFFFF, 0, INT64_MIN, 1};
  double w4[4];
  ymv_mask(m4, w4);
  EXPECT_EQ(w4[2], c);
  // The OR is zero only if all three inactive lanes hold +0.0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(w4[0]) | std::bit_cast<std::uint64_t>(w4[1]) |
                std::bit_cast<std::uint64_t>(w4[3]),
            0u);
}

TEST(RandomNumber, LargestSingleIsBelowOneInEveryRoundingMode) {
  for (const auto& mode : k_modes) {
    {
      const auto st = state_before_max_z(1);
      put(st.first, st.second);
      mode_guard g(mode.mode);
      const float v = for_random_number_single();
      // The largest z gives 2147483562 * 2^-31 = 1 - 86 * 2^-31, about two thirds of a float step
      // below 1. Plain upward rounding would turn that into 1.0, so this value has to hold in that
      // mode too.
      EXPECT_EQ(v, 1.0f - 0x1p-24f) << mode.name;
    }
    for (const form& f : k_forms) {
      if (!f.single || (f.avx && !have_avx())) continue;
      for (int lane = 0; lane < f.lanes; ++lane) {
        // Starting lane + 1 steps early puts the largest z in exactly this lane, so each lane's
        // conversion is tested in turn.
        const auto st = state_before_max_z(static_cast<unsigned>(lane) + 1);
        put(st.first, st.second);
        double got[8];
        {
          mode_guard g(mode.mode);
          f.run(0, false, got);
        }
        EXPECT_EQ(got[lane], 1.0 - 0x1p-24) << f.name << " lane " << lane << " " << mode.name;
      }
    }
  }
}

TEST(RandomNumber, TenMillionDrawsStayInTheOpenRangeInEveryRoundingMode) {
  // Ten million values per mode, half REAL(4) and half REAL(8), mostly through the vector
  // forms (which the scalar tests above tie to the scalar sequence), plus scalar and REAL(16).
  const bool avx = have_avx();
  for (const auto& mode : k_modes) {
    // Every mode replays the same sequence, so a failure in one mode alone points to rounding.
    put(0, 0);
    mode_guard g(mode.mode);
    // The bounds start reversed so that the first draw inside the range replaces both.
    float lo4 = 1, hi4 = 0;
    double lo8 = 1, hi8 = 0;
    auto see4 = [&](float f) {
      lo4 = f < lo4 ? f : lo4;
      hi4 = f > hi4 ? f : hi4;
    };
    auto see8 = [&](double d) {
      lo8 = d < lo8 ? d : lo8;
      hi8 = d > hi8 ? d : hi8;
    };
    for (int i = 0; i < 1'000'000; ++i) {
      see4(for_random_number_single());
      see8(for_random_number());
    }
    for (int i = 0; i < 4'000'000 / 8; ++i) {
      float v[8];
      if (avx) {
        ymv8(v);
      } else {
        // Two 128-bit calls stand in for one 256-bit call and take the same draws in the same
        // order, so both kinds of processor cover the same values.
        _mm_storeu_ps(v, for_simd_random_number_single());
        _mm_storeu_ps(v + 4, for_simd_random_number_single());
      }
      for (float f : v) see4(f);
    }
    for (int i = 0; i < 4'000'000 / 4; ++i) {
      double v[4];
      if (avx) {
        ymv(v);
      } else {
        _mm_storeu_pd(v, for_simd_random_number());
        _mm_storeu_pd(v + 2, for_simd_random_number());
      }
      for (double d : v) see8(d);
    }
    EXPECT_GT(lo4, 0.0f) << mode.name;
    EXPECT_LT(hi4, 1.0f) << mode.name;
    EXPECT_GT(lo8, 0.0) << mode.name;
    EXPECT_LT(hi8, 1.0) << mode.name;
    for (int i = 0; i < 100'000; ++i) {
      __float128 q;
      for_random_number_quad(&q);
      ASSERT_TRUE(q > 0 && q < 1) << mode.name;
    }
  }
}
