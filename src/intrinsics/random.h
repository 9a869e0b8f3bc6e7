// Pieces shared by the random-number generators.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include <immintrin.h>

namespace zrt::rnd {

// a^k mod m, for building the jump-ahead tables at compile time.
constexpr std::uint32_t pow_mod(std::uint64_t a, unsigned k, std::uint64_t m) {
  std::uint64_t r = 1 % m;
  a %= m;
  while (k) {
    if (k & 1) r = r * a % m;
    a = a * a % m;
    k >>= 1;
  }
  return static_cast<std::uint32_t>(r);
}

// s * a mod m for m = 2^31 - c, s and a below 2^31: the product folded twice at bit 31.
template <std::uint32_t C>
inline std::uint32_t mul_mod_fold(std::uint32_t s, std::uint32_t a) {
  constexpr std::uint64_t m = (std::uint64_t{1} << 31) - C;
  std::uint64_t x = std::uint64_t{s} * a;
  x = (x & 0x7FFFFFFF) + C * (x >> 31);
  x = (x & 0x7FFFFFFF) + C * (x >> 31);
  if (x >= m) x -= m;
  return static_cast<std::uint32_t>(x);
}

// The binary32 number nearest to z, ties to even, whatever the rounding mode: z is made
// exact in binary64 and its significand cut to 24 bits in integer arithmetic, so the final
// narrowing is exact.
inline double round_to_24_bits(double d) {
  std::uint64_t b = std::bit_cast<std::uint64_t>(d);
  b = (b + 0x0FFFFFFF + ((b >> 29) & 1)) & ~std::uint64_t{0x1FFFFFFF};
  return std::bit_cast<double>(b);
}
inline float to_float_nearest(std::uint32_t z) {
  return static_cast<float>(round_to_24_bits(static_cast<double>(z)));
}

// Seed material from the clock: calendar seconds plus the process clock, low 32 bits.
std::uint32_t clock_seed();

inline std::uint32_t rotl32(std::uint32_t v, int n) { return std::rotl(v, n); }

// A busy word: set while a call is inside; nothing waits on it.
struct busy_mark {
  explicit busy_mark(std::atomic<std::int32_t>& w) : word(w) {
    if (word.load(std::memory_order_relaxed) == 0) word.store(1, std::memory_order_relaxed);
  }
  ~busy_mark() { word.store(0, std::memory_order_relaxed); }
  busy_mark(const busy_mark&) = delete;
  busy_mark& operator=(const busy_mark&) = delete;
  std::atomic<std::int32_t>& word;
};

// Jump-ahead rows for the binary64 lane arithmetic: for each lane's power A the quotient
// A / m, A with its low 12 bits cleared, and those low 12 bits.
struct f64_powers {
  alignas(32) double q[4];
  alignas(32) double hi[4];
  alignas(32) double lo[4];
};

constexpr void set_f64_power(f64_powers& row, int lane, std::uint32_t a, std::uint32_t m) {
  if (a == 1) {
    row.q[lane] = 0.0;
    row.hi[lane] = 1.0;
    row.lo[lane] = 0.0;
  } else {
    row.q[lane] = static_cast<double>(a) / static_cast<double>(m);
    row.hi[lane] = static_cast<double>(a & ~0xFFFu);
    row.lo[lane] = static_cast<double>(a & 0xFFFu);
  }
}

// Number of active lanes at positions 0..lane of a mask value.
constexpr unsigned active_through(unsigned mask, unsigned lane) {
  return static_cast<unsigned>(std::popcount(mask & ((2u << lane) - 1)));
}

#define ZRT_AVX __attribute__((target("avx")))

// s * A mod m in binary64 lanes, exact: k = nearest(s * A/m), then
// r = (s * H - k * 2^31) + (k * c + s * L) with every product and sum exact; m = 2^31 - c.
// A state that is a multiple of m gives m, as the scalar steps do.
ZRT_AVX inline __m256d mul_mod_f64(__m256d s, const f64_powers& p, double c) {
  const double m = 2147483648.0 - c;
  const __m256d k = _mm256_round_pd(_mm256_mul_pd(s, _mm256_load_pd(p.q)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d a = _mm256_sub_pd(_mm256_mul_pd(s, _mm256_load_pd(p.hi)),
                                  _mm256_mul_pd(k, _mm256_set1_pd(2147483648.0)));
  const __m256d b =
      _mm256_add_pd(_mm256_mul_pd(k, _mm256_set1_pd(c)), _mm256_mul_pd(s, _mm256_load_pd(p.lo)));
  const __m256d r = _mm256_add_pd(a, b);
  const __m256d fix = _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LE_OQ);
  return _mm256_add_pd(r, _mm256_and_pd(fix, _mm256_set1_pd(m)));
}

// Four integer-valued binary64 lanes below 2^32 rounded to binary32, ties to even,
// whatever the rounding mode (see round_to_24_bits).
ZRT_AVX inline __m128 lanes_to_float_nearest(__m256d d) {
  const __m128i add = _mm_set1_epi64x(0x0FFFFFFF);
  const __m128i one = _mm_set1_epi64x(1);
  const __m128i keep = _mm_set1_epi64x(~std::int64_t{0x1FFFFFFF});
  __m128i lo = _mm_castpd_si128(_mm256_castpd256_pd128(d));
  __m128i hi = _mm_castpd_si128(_mm256_extractf128_pd(d, 1));
  lo = _mm_and_si128(
      _mm_add_epi64(_mm_add_epi64(lo, add), _mm_and_si128(_mm_srli_epi64(lo, 29), one)), keep);
  hi = _mm_and_si128(
      _mm_add_epi64(_mm_add_epi64(hi, add), _mm_and_si128(_mm_srli_epi64(hi, 29), one)), keep);
  const __m256d r =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(lo)), _mm_castsi128_pd(hi), 1);
  return _mm256_cvtpd_ps(r);
}

// Lane 3 of a vector of integer-valued binary64 lanes.
ZRT_AVX inline std::uint32_t last_lane(__m256d v) {
  const __m128d h = _mm256_extractf128_pd(v, 1);
  return static_cast<std::uint32_t>(
      static_cast<std::int64_t>(_mm_cvtsd_f64(_mm_unpackhi_pd(h, h))));
}

}  // namespace zrt::rnd
