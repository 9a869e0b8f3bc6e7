// Portability generators: RAN, the two-halves generator of IRAN2 and RANDU, and the minimal
// standard generator (multiplier 48271, modulus 2^31 - 1) behind RANDOM, SEED, RANF and the
// __FF routines. Independent of RANDOM_NUMBER and of each other.
#include <array>

#include "intrinsics/random.h"
#include "zorbelrt/intrinsics.h"

using namespace zrt::rnd;

namespace {

constexpr std::int32_t ms_m = 2147483647;
constexpr std::uint32_t ms_a = 48271;

std::atomic<std::int32_t> for__ran_state{1};
std::atomic<std::int32_t> for__ran_saved_seed{1};
std::atomic<std::int32_t> ran_busy{0};

// One step by Schrage's method; a state of 0 is the residue 2147483646. A multiple of the
// modulus steps to the modulus itself and stays there.
inline std::int32_t ms_step(std::int32_t x) {
  if (x == 0) x = 2147483646;
  x = 48271 * (x % 44488) - 3399 * (x / 44488);
  if (x <= 0) x += ms_m;
  return x;
}

inline std::int32_t ms_next() {
  const std::int32_t x = ms_step(for__ran_state.load(std::memory_order_relaxed));
  for__ran_state.store(x, std::memory_order_relaxed);
  return x;
}

// The state as the vector lanes take it: reduced into 1..m the way the scalar step reads it,
// so vector and scalar calls give one sequence even after a negative seed.
inline std::uint32_t lane_state(std::int32_t x) {
  std::int64_t r = x == 0 ? 2147483646 : x;
  if (r < 0) r += ms_m;
  if (r < 0) r += ms_m;
  if (r == 0) r = ms_m;
  return static_cast<std::uint32_t>(r);
}

// s * A mod m with one fold at bit 31; a state of m stays m.
inline std::uint32_t ms_mul(std::uint32_t s, std::uint32_t a) {
  std::uint64_t p = std::uint64_t{s} * a;
  p = (p & 0x7FFFFFFF) + (p >> 31);
  if (p > static_cast<std::uint64_t>(ms_m)) p -= ms_m;
  return static_cast<std::uint32_t>(p);
}

struct int_row4 {
  std::uint32_t p[4];
};

constexpr std::array<int_row4, 16> ranf_rows4() {
  std::array<int_row4, 16> t{};
  for (unsigned mask = 0; mask < 16; ++mask)
    for (unsigned i = 0; i < 4; ++i) t[mask].p[i] = pow_mod(ms_a, active_through(mask, i), ms_m);
  return t;
}
constexpr auto rows4 = ranf_rows4();

constexpr std::array<std::array<f64_powers, 16>, 5> ranf_blocks8() {
  std::array<std::array<f64_powers, 16>, 5> t{};
  for (unsigned p = 0; p < 5; ++p)
    for (unsigned mask = 0; mask < 16; ++mask)
      for (unsigned i = 0; i < 4; ++i)
        set_f64_power(t[p][mask], static_cast<int>(i),
                      pow_mod(ms_a, p + active_through(mask, i), ms_m), ms_m);
  return t;
}
alignas(32) constexpr auto blocks8 = ranf_blocks8();

inline unsigned mask_bits32(const void* mask) {
  const auto* m = static_cast<const std::int32_t*>(mask);
  unsigned bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<unsigned>(m[i] < 0) << i;
  return bits;
}

inline __m128 ranf4(const int_row4& row, unsigned active) {
  busy_mark busy(ran_busy);
  const std::uint32_t s = lane_state(for__ran_state.load(std::memory_order_relaxed));
  float v[4];
  std::uint32_t last = s;
  for (int i = 0; i < 4; ++i) {
    last = ms_mul(s, row.p[i]);
    v[i] = (active >> i) & 1 ? to_float_nearest(last) : 0.0f;
  }
  for__ran_state.store(static_cast<std::int32_t>(last), std::memory_order_relaxed);
  return _mm_loadu_ps(v);
}

ZRT_AVX inline __m256 ranf8(unsigned bits) {
  busy_mark busy(ran_busy);
  const std::uint32_t x = lane_state(for__ran_state.load(std::memory_order_relaxed));
  const __m256d s = _mm256_set1_pd(static_cast<double>(x));
  const __m256d lo = mul_mod_f64(s, blocks8[0][bits & 15], 1.0);
  const __m256d hi = mul_mod_f64(s, blocks8[std::popcount(bits & 15u)][bits >> 4], 1.0);
  for__ran_state.store(static_cast<std::int32_t>(last_lane(hi)), std::memory_order_relaxed);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lanes_to_float_nearest(lo)),
                              lanes_to_float_nearest(hi), 1);
}

// The two-halves generator on x = hi * 65536 + lo.
inline float two_halves(std::int16_t* hi, std::int16_t* lo, float* out) {
  const auto h = static_cast<std::uint16_t>(*hi), l = static_cast<std::uint16_t>(*lo);
  std::uint32_t x = (std::uint32_t{h} << 16) | l;
  if (l != 0)
    x = (x * 65539u) & 0x7FFFFFFF;
  else
    // Kept to 31 bits like the other branch, so the value stays within [0, 1].
    x = (((std::uint32_t{h} + 1) << 16) + 3) & 0x7FFFFFFF;
  const float value = to_float_nearest(x) * 0x1p-31f;
  if (out) *out = value;
  *lo = static_cast<std::int16_t>(x & 0xFFFF);
  *hi = static_cast<std::int16_t>(x >> 16);
  return value;
}

}  // namespace

// ---- caller-held seeds --------------------------------------------------------------------------

extern "C" float for_ran_(std::int32_t* seed) {
  const std::uint32_t s = static_cast<std::uint32_t>(*seed) * 69069u + 1u;
  *seed = static_cast<std::int32_t>(s);
  return static_cast<float>(s >> 8) * 0x1p-24f;
}

extern "C" float for_iran2_(std::int16_t* hi, std::int16_t* lo) {
  return two_halves(hi, lo, nullptr);
}
extern "C" float for_jran2_(std::int16_t* hi, std::int16_t* lo) {
  return two_halves(hi, lo, nullptr);
}

extern "C" void for_randu_(std::int16_t* hi, std::int16_t* lo, float* result) {
  two_halves(hi, lo, result);
}

// ---- the minimal standard generator -------------------------------------------------------------

extern "C" std::int32_t __FFirand() {
  busy_mark busy(ran_busy);
  return ms_next();
}

namespace {
inline float ms_float() {
  const float v = to_float_nearest(static_cast<std::uint32_t>(ms_next())) * 0x1p-31f;
  const float top = std::bit_cast<float>(std::uint32_t{0x3F7FFFFE});  // 0.9999999
  return v < top ? v : top;
}
}  // namespace

extern "C" float __FFfrand() {
  busy_mark busy(ran_busy);
  return ms_float();
}

extern "C" double __FFdrand() {
  busy_mark busy(ran_busy);
  const double v = static_cast<double>(ms_next()) / 2147483647.0;
  // The stuck state 2^31 - 1 would give exactly 1.
  constexpr double below_one = 0x1.fffffffffffffp-1;
  return v < below_one ? v : below_one;
}

extern "C" std::int32_t __FFgetseed() { return for__ran_state.load(std::memory_order_relaxed); }

extern "C" void __FFsetseed(std::int32_t seed) {
  busy_mark busy(ran_busy);
  for__ran_saved_seed.store(seed, std::memory_order_relaxed);
  for__ran_state.store(seed, std::memory_order_relaxed);
}

extern "C" void __FFresetseed() {
  busy_mark busy(ran_busy);
  for__ran_state.store(for__ran_saved_seed.load(std::memory_order_relaxed),
                       std::memory_order_relaxed);
}

extern "C" void RANDOM(float* value) {
  busy_mark busy(ran_busy);
  *value = ms_float();
}

extern "C" void SEED(const std::int32_t* seed) {
  busy_mark busy(ran_busy);
  std::int32_t s = *seed;
  if (s == -1) s = static_cast<std::int32_t>(rotl32(clock_seed(), 16));
  for__ran_saved_seed.store(s, std::memory_order_relaxed);
  for__ran_state.store(s, std::memory_order_relaxed);
}

// ---- RANF: the state itself as a real -----------------------------------------------------------

extern "C" float for_ranf_s1() {
  busy_mark busy(ran_busy);
  return to_float_nearest(static_cast<std::uint32_t>(ms_next()));
}

extern "C" __m128 for_ranf_v4() { return ranf4(rows4[15], 15); }

extern "C" __m128 for_ranf_v4_mask(const void* mask) {
  const unsigned bits = mask_bits32(mask);
  return ranf4(rows4[bits], bits);
}

extern "C" ZRT_AVX __m256 for_ranf_v8() { return ranf8(255); }

extern "C" ZRT_AVX __m256 for_ranf_v8_mask(const void* mask) {
  const __m256 m = _mm256_loadu_ps(static_cast<const float*>(mask));
  return _mm256_blendv_ps(_mm256_setzero_ps(), ranf8(static_cast<unsigned>(_mm256_movemask_ps(m))),
                          m);
}
