// The portability generators: RAN, IRAN2 and RANDU, and the minimal standard generator
// behind RANDOM, SEED, RANF and the __FF routines.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/child.h"
#include "zorbelrt/intrinsics.h"

namespace {

// Must be asked before v8 or v8_mask is called, because AVX instructions fault on a processor that
// lacks them.
bool have_avx() { return __builtin_cpu_supports("avx"); }

// The target attribute lets this one function use 256-bit registers without building the whole
// file for AVX.
__attribute__((target("avx"))) void v8(float* out) { _mm256_storeu_ps(out, for_ranf_v8()); }
__attribute__((target("avx"))) void v8_mask(const std::int32_t* m, float* out) {
  _mm256_storeu_ps(out, for_ranf_v8_mask(m));
}

void v4(float* out) { _mm_storeu_ps(out, for_ranf_v4()); }
void v4_mask(const std::int32_t* m, float* out) { _mm_storeu_ps(out, for_ranf_v4_mask(m)); }

// The minimal standard step done the long way.
std::int64_t next_ms(std::int64_t x) {
  // The remainder takes the sign of x, so a negative state is moved up into range: -2 becomes
  // 2147483645.
  std::int64_t r = x % 2147483647;
  if (r < 0) r += 2147483647;
  // Zero would stay zero forever, so it steps as 2147483646.
  if (x == 0) r = 2147483646;
  r = r * 48271 % 2147483647;
  // A nonzero multiple of the modulus leaves 0 here and is returned as 2147483647, which then
  // repeats at every step.
  return r == 0 ? 2147483647 : r;
}

}  // namespace

ZRT_CHILD(ran_startup) {
  // Separate initializers run from left to right. As arguments of printf the three calls could run
  // in any order.
  const std::int32_t a = __FFirand(), b = __FFirand(), c = __FFirand();
  std::printf("%d %d %d\n", a, b, c);
  return 0;
}

// The child is a fresh process, so no other test has moved the state. The expected numbers are
// those that follow a seed of 1, for example 48271 * 48271 - 2147483647 = 182605794.
TEST(MinimalStandard, UnseededSequence) {
  const auto r = zrt::test::run_child("ran_startup");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zrt::test::lf_lines(r.out), "48271 182605794 1291394886\n");
}

TEST(MinimalStandard, KnownValues) {
  __FFsetseed(1);
  EXPECT_EQ(__FFgetseed(), 1);
  EXPECT_EQ(__FFdrand(), 48271.0 / 2147483647.0);
  EXPECT_EQ(__FFdrand(), 182605794.0 / 2147483647.0);
  __FFresetseed();
  EXPECT_EQ(__FFdrand(), 2.2477936010098986e-05);
  __FFresetseed();
  std::int32_t x = 0;
  for (int i = 0; i < 10000; ++i) x = __FFirand();
  EXPECT_EQ(x, 399268537);
  EXPECT_EQ(__FFgetseed(), 399268537);

  const std::int32_t one = 1;
  // The next three draws come from different routines but continue one sequence, which shows that
  // they share the state. RANDOM and __FFfrand scale it by 2^-31, for_ranf_s1 returns it unscaled
  // as a float, and __FFdrand above divides by 2147483647.
  SEED(&one);
  float f;
  RANDOM(&f);
  EXPECT_EQ(f, static_cast<float>(48271.0 * 0x1p-31));
  EXPECT_EQ(__FFfrand(), static_cast<float>(182605794.0 * 0x1p-31));
  EXPECT_EQ(for_ranf_s1(), 1291394886.0f);
}

TEST(MinimalStandard, SeedZeroNegativeAndStuckStates) {
  struct {
    std::int32_t seed;
    std::int32_t first;
  } const cases[] = {
      {0, 2147435376},
      {-2, static_cast<std::int32_t>(next_ms(2147483645))},
      {-2147483647 - 1, static_cast<std::int32_t>(next_ms(-2147483647LL - 1))},
      {2147483647, 2147483647},
      {-2147483647, 2147483647},
  };
  // A seed of 0 steps as 2147483646, which gives 2147483647 - 48271 = 2147435376. The last two
  // seeds are multiples of the modulus and land on the stuck state.
  for (const auto& c : cases) {
    // Every entry steps the same way.
    for (int entry = 0; entry < 5; ++entry) {
      SEED(&c.seed);
      // The seed is stored as given, even when zero or negative; it is reduced only when the next
      // step is taken.
      EXPECT_EQ(__FFgetseed(), c.seed);
      std::int32_t got = 0;
      switch (entry) {
        case 0:
          got = __FFirand();
          break;
        case 1:
          __FFfrand();
          got = __FFgetseed();
          break;
        case 2:
          __FFdrand();
          got = __FFgetseed();
          break;
        case 3: {
          float v;
          RANDOM(&v);
          got = __FFgetseed();
          break;
        }
        case 4:
          got = static_cast<std::int32_t>(for_ranf_s1());
          got = __FFgetseed();
          break;
      }
      EXPECT_EQ(got, c.first) << c.seed << " entry " << entry;
    }
  }
  const std::int32_t stuck = 2147483647;
  SEED(&stuck);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(__FFirand(), 2147483647);
  // The stuck state times 2^-31 would round to 1.0f, so the result is held at 1 - 2^-23.
  EXPECT_EQ(__FFfrand(), std::bit_cast<float>(0x3F7FFFFEu));
  // Dividing this state by 2147483647 would give exactly 1.0, so the double form has to stay below
  // that as well.
  EXPECT_LT(__FFdrand(), 1.0);
}

TEST(MinimalStandard, FloatValuesStopBelowOne) {
  // A state of 2147483584 or more would round to 1.0.
  for (std::int64_t want : {2147483584LL, 2147483600LL, 2147483646LL}) {
    // The seed whose next state is `want`: want * 48271^-1 mod m.
    std::int64_t inv = 1, base = 48271, e = 2147483645;
    // Raises 48271 to the power m - 2 by repeated squaring, which is its inverse because the
    // modulus m is prime. Both factors stay below 2^31, so each product fits in 64 bits.
    while (e) {
      if (e & 1) inv = inv * base % 2147483647;
      base = base * base % 2147483647;
      e >>= 1;
    }
    const auto seed = static_cast<std::int32_t>(want * inv % 2147483647);
    __FFsetseed(seed);
    EXPECT_EQ(__FFfrand(), std::bit_cast<float>(0x3F7FFFFEu)) << want;
    // Goes back to the seed set just above, not to the startup state, so RANDOM draws from the
    // same step as __FFfrand did.
    __FFresetseed();
    float v;
    RANDOM(&v);
    EXPECT_EQ(v, std::bit_cast<float>(0x3F7FFFFEu)) << want;
  }
}

TEST(Ranf, VectorFormsFromStateOne) {
  __FFsetseed(1);
  float v[4];
  v4(v);
  // Lane 0 holds the first draw and lane 3 the fourth, and the state ends at the value of lane 3.
  EXPECT_EQ(v[0], 48271.0f);
  EXPECT_EQ(v[1], 182605794.0f);
  EXPECT_EQ(v[2], 1291394886.0f);
  EXPECT_EQ(v[3], 1914720637.0f);
  EXPECT_EQ(__FFgetseed(), 1914720637);
}

TEST(Ranf, VectorAndMaskedFormsEqualScalarCalls) {
  const std::int32_t seeds[] = {
      1, 0, -2, 123456789, 2147483647, -2147483647, -2147483647 - 1, 2147483646};
  for (std::int32_t seed : seeds) {
    for (unsigned mask = 0; mask < 256; ++mask) {
      for (int lanes : {4, 8}) {
        // Four lanes use only the low four mask bits, so higher masks would repeat cases.
        if (lanes == 4 && mask >= 16) continue;
        if (lanes == 8 && !have_avx()) continue;
        for (bool masked : {false, true}) {
          // The unmasked forms fill every lane, so they can be compared only with the full mask.
          if (!masked && mask != (lanes == 4 ? 15u : 255u)) continue;
          __FFsetseed(seed);
          std::vector<float> want;
          // Only active lanes use up a draw. With mask 5, lane 0 gets the first draw and lane 2
          // the second.
          for (int i = 0; i < std::popcount(mask); ++i) want.push_back(for_ranf_s1());
          const std::int32_t after = __FFgetseed();
          __FFsetseed(seed);
          std::int32_t m[8];
          // The two patterns are exact opposites: one has only the sign bit set, the other every
          // bit but the sign. A lane must therefore be chosen by its sign bit alone.
          for (int i = 0; i < 8; ++i) m[i] = (mask >> i) & 1 ? INT32_MIN : 0x7FFFFFFF;
          float got[8];
          if (lanes == 4)
            masked ? v4_mask(m, got) : v4(got);
          else
            masked ? v8_mask(m, got) : v8(got);
          std::size_t next = 0;
          for (int i = 0; i < lanes; ++i) {
            if ((mask >> i) & 1)
              ASSERT_EQ(got[i], want[next++]) << seed << " mask " << mask << " lane " << i;
            else
              ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), 0u)
                  << seed << " mask " << mask << " lane " << i;
          }
          // The state is the last active lane's, or unchanged for an empty mask.
          if (mask != 0) {
            ASSERT_EQ(__FFgetseed(), after) << seed << " mask " << mask;
          }
        }
      }
    }
  }
}

TEST(Ran, LinearCongruential) {
  std::int32_t seed = 0;
  // The seed becomes seed * 69069 + 1 modulo 2^32, and the result is its top 24 bits times 2^-24.
  // Seed 0 becomes 1, whose top 24 bits are zero, so the first value is 0 although the seed has
  // moved.
  EXPECT_EQ(for_ran_(&seed), 0.0f);
  EXPECT_EQ(seed, 1);
  EXPECT_EQ(for_ran_(&seed), static_cast<float>((69070 >> 8) * 0x1p-24));
  EXPECT_EQ(seed, 69070);
  seed = -1;  // 2^32 - 1
  const float v = for_ran_(&seed);
  EXPECT_EQ(static_cast<std::uint32_t>(seed), 0xFFFFFFFFu * 69069u + 1u);
  EXPECT_EQ(v, static_cast<float>((static_cast<std::uint32_t>(seed) >> 8) * 0x1p-24));
  for (int i = 0; i < 100000; ++i) {
    const float r = for_ran_(&seed);
    ASSERT_GE(r, 0.0f);
    // 24 bits fit a float exactly, so the largest value is 1 - 2^-24 and nothing rounds up to 1.
    ASSERT_LT(r, 1.0f);
  }
}

TEST(TwoHalves, StepsAndValues) {
  std::int16_t hi = 0, lo = 0;
  // With a zero low half the step adds 1 to the high half and sets the low half to 3, giving 65536
  // + 3 = 65539.
  EXPECT_EQ(for_iran2_(&hi, &lo), static_cast<float>(65539 * 0x1p-31));
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(lo, 3);
  // Nonzero low half: x * 65539 mod 2^31.
  const std::uint32_t x = (1u << 16) | 3u;
  // The product wraps at 2^32, which leaves the low 31 bits intact. Here 65539 * 65539 reduces to
  // 393225, so the halves become 6 and 9.
  const std::uint32_t nx = (x * 65539u) & 0x7FFFFFFF;
  float r = -1;
  for_randu_(&hi, &lo, &r);
  EXPECT_EQ(r, static_cast<float>(nx * 0x1p-31));
  // The halves are compared as unsigned, since a half with its top bit set reads as negative in 16
  // bits.
  EXPECT_EQ(static_cast<std::uint16_t>(hi), nx >> 16);
  EXPECT_EQ(static_cast<std::uint16_t>(lo), nx & 0xFFFF);
  // The other name is the same routine.
  std::int16_t h2 = 0, l2 = 0;
  EXPECT_EQ(for_jran2_(&h2, &l2), static_cast<float>(65539 * 0x1p-31));
}

TEST(TwoHalves, ZeroLowHalfStaysWithinThirtyOneBits) {
  // A high half of 32767 or more with a zero low half keeps 31 bits, so the value is at most
  // 1 and the stored high half is not negative.
  for (int h : {32766, 32767, 40000, 65534, 65535}) {
    std::int16_t hi = static_cast<std::int16_t>(h), lo = 0;
    const float v = for_iran2_(&hi, &lo);
    // For 32767 the sum is 0x80000003, and the mask leaves 3. For 65535 the shifted half wraps to
    // zero and the result is again 3.
    const std::uint32_t want = ((static_cast<std::uint32_t>(h + 1) << 16) + 3) & 0x7FFFFFFF;
    EXPECT_EQ(v, static_cast<float>(want * 0x1p-31)) << h;
    EXPECT_LE(v, 1.0f) << h;
    EXPECT_GE(hi, 0) << h;
    EXPECT_EQ(static_cast<std::uint16_t>(lo), 3) << h;
  }
}
