// RANDOM_NUMBER and RANDOM_SEED: L'Ecuyer's combined generator of two 31-bit components.
// The vector forms jump each lane ahead with a precomputed power, so they return exactly
// what the same number of scalar calls would.
#include <array>
#include <cstring>
#include <ctime>

#include "intrinsics/random.h"
#include "zorbelrt/intrinsics.h"

using namespace zrt::rnd;

namespace {

// Both moduli are prime and lie just under 2^31, so a component that starts in 1..m-1 stays there:
// a product of nonzero residues is not 0 mod m.
constexpr std::int32_t m1 = 2147483563, m2 = 2147483399;
constexpr std::uint32_t a1 = 40014, a2 = 40692;
// 2^31 is congruent to c mod m, which lets a product be reduced by folding its high bits back in,
// multiplied by c, without a division.
constexpr std::uint32_t c1 = 85, c2 = 249;   // m = 2^31 - c
constexpr std::int32_t z_span = 2147483562;  // m1 - 1
// Largest legal value of each component, m - 1. The pair is also the starting state when no seed
// has been put.
constexpr std::int32_t s1_max = 2147483562, s2_max = 2147483398;

constexpr std::uint64_t pack(std::uint32_t s1, std::uint32_t s2) {
  return std::uint64_t{s1} | (std::uint64_t{s2} << 32);
}

// A little under 1/m1, written as bits so that no decimal conversion can move it. The largest z,
// m1 - 1, still gives a result below 1.
const double scale8 = std::bit_cast<double>(std::uint64_t{0x3E0000000A9FFFFE});
constexpr float scale4 = 0x1p-31f;

// s1 in the low word, s2 in the high word, as RANDOM_SEED reads and writes it.
std::atomic<std::uint64_t> for__random_number_state{pack(s1_max, s2_max)};

// One busy word per entry point, used as an index into busy_words. b_count sizes that array and
// has to stay last.
enum busy_index {
  b_single,
  b_double,
  b_quad,
  b_v2,
  b_v2m,
  b_v4s,
  b_v4sm,
  b_ymv,
  b_ymvm,
  b_ymv8s,
  b_ymv8sm,
  b_count
};
std::atomic<std::int32_t> busy_words[b_count];

// Both components travel in one 64-bit atomic, so a reader cannot see s1 from one step paired with
// s2 from another. Relaxed order gives no ordering for other memory.
inline std::uint64_t load_state() {
  return for__random_number_state.load(std::memory_order_relaxed);
}
inline void store_state(std::uint64_t s) {
  for__random_number_state.store(s, std::memory_order_relaxed);
}

// One step; 32-bit arithmetic by Schrage's method.
inline std::int32_t step(std::uint64_t& st) {
  // Needs s1 in 1..m1-1 and s2 in 1..m2-1; the seeding code guarantees this by mapping its words.
  auto s1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(st));
  auto s2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(st >> 32));
  // m1 = 40014 * 53668 + 12211, so both products fit in 32 bits and their difference lies strictly
  // between -m1 and m1; one addition of m1 then repairs a negative. From the starting s1 of
  // 2147483562 the quotient is 40014 and the remainder 12210, giving -40014 and then 2147443549.
  s1 = 40014 * (s1 % 53668) - 12211 * (s1 / 53668);
  if (s1 < 0) s1 += m1;
  // The same split for the second component: m2 = 40692 * 52774 + 3791. The starting s2 becomes
  // 2147442707.
  s2 = 40692 * (s2 % 52774) - 3791 * (s2 / 52774);
  if (s2 < 0) s2 += m2;
  std::int32_t z = s1 - s2;
  // Brings z into 1..m1-1, so 0 is not returned. The first step from the starting state gives
  // 2147443549 - 2147442707 = 842, which needs no correction.
  if (z <= 0) z += z_span;
  st = pack(static_cast<std::uint32_t>(s1), static_cast<std::uint32_t>(s2));
  return z;
}

// The largest z, 2147483562, rounds to nearest as 2147483520, because the halfway point to 2^31 is
// 2147483584. The result therefore tops out at 1 - 2^-24 and needs no clamp.
inline float value4(std::uint32_t z) { return to_float_nearest(z) * scale4; }
inline double value8(std::uint32_t z) { return static_cast<double>(z) * scale8; }

// One step of the scalar entry whose busy word is `b`; the combined output z.
inline std::uint32_t next_z(busy_index b) {
  busy_mark busy(busy_words[b]);
  std::uint64_t st = load_state();
  const std::int32_t z = step(st);
  store_state(st);
  return static_cast<std::uint32_t>(z);
}

// ---- jump-ahead tables --------------------------------------------------------------------------

template <int N>
struct int_row {
  // Multipliers per lane: lane i of the new state is s1 * p1[i] mod m1 and s2 * p2[i] mod m2.
  std::uint32_t p1[N], p2[N];
};

template <int N>
constexpr std::array<int_row<N>, (1u << N)> masked_int_rows() {
  std::array<int_row<N>, (1u << N)> t{};
  for (unsigned mask = 0; mask < (1u << N); ++mask)
    for (unsigned i = 0; i < N; ++i) {
      // The exponent is the number of active lanes up to and including i. Mask 5 gives exponents
      // 1, 1, 2, 2: lanes 0 and 2 receive the next two draws, and lane 3 repeats the final state.
      // Mask 0 gives power 0, a multiplier of 1, which leaves the state alone.
      t[mask].p1[i] = pow_mod(a1, active_through(mask, i), m1);
      t[mask].p2[i] = pow_mod(a2, active_through(mask, i), m2);
    }
  return t;
}

// Unmasked forms use the all-active row.
constexpr auto rows2 = masked_int_rows<2>();
constexpr auto rows4 = masked_int_rows<4>();

// The same multipliers as int_row, in the form mul_mod_f64 takes, for four binary64 lanes.
struct f64_row {
  f64_powers p1, p2;
};

// Block `shift`, row `mask`: lane i advances by shift + (active lanes at 0..i).
constexpr f64_row f64_row_for(unsigned mask, unsigned shift) {
  f64_row r{};
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned k = shift + active_through(mask, i);
    set_f64_power(r.p1, static_cast<int>(i), pow_mod(a1, k, m1), m1);
    set_f64_power(r.p2, static_cast<int>(i), pow_mod(a2, k, m2), m2);
  }
  return r;
}

// The first index runs over 0..4 because the low half of an eight-lane call can use anywhere from
// none to four draws before the high half starts.
constexpr std::array<std::array<f64_row, 16>, 5> f64_blocks() {
  std::array<std::array<f64_row, 16>, 5> t{};
  for (unsigned p = 0; p < 5; ++p)
    for (unsigned mask = 0; mask < 16; ++mask) t[p][mask] = f64_row_for(mask, p);
  return t;
}

alignas(32) constexpr auto ymv_blocks = f64_blocks();

// Number of active lanes in a four-bit mask, used to choose the block for the high half.
constexpr std::array<std::uint8_t, 16> active_counts() {
  std::array<std::uint8_t, 16> t{};
  for (unsigned m = 0; m < 16; ++m) t[m] = static_cast<std::uint8_t>(std::popcount(m));
  return t;
}
constexpr auto low_active = active_counts();

// ---- 128-bit forms: integer lanes ---------------------------------------------------------------

template <int N>
inline std::uint64_t lanes_z(std::uint64_t st, const int_row<N>& row, std::uint32_t* z) {
  const auto s1 = static_cast<std::uint32_t>(st), s2 = static_cast<std::uint32_t>(st >> 32);
  std::uint32_t t1 = s1, t2 = s2;
  // Lanes start from the same s1 and s2 and do not depend on one another. After the loop t1 and t2
  // hold the last lane, whose exponent counts the active lanes, so they are the state to store
  // even when that lane is inactive.
  for (int i = 0; i < N; ++i) {
    t1 = mul_mod_fold<c1>(s1, row.p1[i]);
    t2 = mul_mod_fold<c2>(s2, row.p2[i]);
    // Signed subtraction, since t1 may be the smaller; both are below 2^31, so it cannot overflow.
    std::int32_t d = static_cast<std::int32_t>(t1) - static_cast<std::int32_t>(t2);
    if (d <= 0) d += z_span;
    z[i] = static_cast<std::uint32_t>(d);
  }
  return pack(t1, t2);
}

// A lane is active when the sign bit of its mask element is set; other bits are ignored. This
// matches what the movemask and blendv instructions read in the 256-bit forms.
inline unsigned mask_bits64(const void* mask, int n) {
  const auto* m = static_cast<const std::int64_t*>(mask);
  unsigned bits = 0;
  for (int i = 0; i < n; ++i) bits |= static_cast<unsigned>(m[i] < 0) << i;
  return bits;
}
inline unsigned mask_bits32(const void* mask, int n) {
  const auto* m = static_cast<const std::int32_t*>(mask);
  unsigned bits = 0;
  for (int i = 0; i < n; ++i) bits |= static_cast<unsigned>(m[i] < 0) << i;
  return bits;
}

// ---- 256-bit forms: binary64 lanes --------------------------------------------------------------

struct f64_lanes {
  __m256d t1, t2, z;
};

ZRT_AVX inline f64_lanes ymv_lanes(std::uint64_t st, const f64_row& row) {
  // Components below 2^31 are exact in binary64, and so is the later subtraction of two of them.
  const __m256d s1 = _mm256_set1_pd(static_cast<double>(static_cast<std::uint32_t>(st)));
  const __m256d s2 = _mm256_set1_pd(static_cast<double>(static_cast<std::uint32_t>(st >> 32)));
  f64_lanes r;
  r.t1 = mul_mod_f64(s1, row.p1, c1);
  r.t2 = mul_mod_f64(s2, row.p2, c2);
  __m256d z = _mm256_sub_pd(r.t1, r.t2);
  // Branch-free form of the correction in step: the comparison yields all ones or all zeros, and
  // the AND turns that into z_span or 0 for the addition.
  const __m256d fix = _mm256_cmp_pd(z, _mm256_setzero_pd(), _CMP_LE_OQ);
  r.z = _mm256_add_pd(z, _mm256_and_pd(fix, _mm256_set1_pd(z_span)));
  return r;
}

ZRT_AVX inline std::uint64_t ymv_state(const f64_lanes& l) {
  return pack(last_lane(l.t1), last_lane(l.t2));
}

ZRT_AVX inline __m128 ymv_single(const f64_lanes& l) {
  return _mm_mul_ps(lanes_to_float_nearest(l.z), _mm_set1_ps(scale4));
}

}  // namespace

// ---- scalar entries -----------------------------------------------------------------------------

extern "C" float for_random_number_single() { return value4(next_z(b_single)); }

extern "C" double for_random_number() { return value8(next_z(b_double)); }

extern "C" void for_random_number_quad(void* result) {
  const std::uint32_t z = next_z(b_quad);
  // z times the binary64 number nearest 1/m1 is exact in binary128: the 84-bit product of
  // the integer significands, normalised.
  constexpr std::uint64_t sig =
      (std::uint64_t{1} << 52) | 0x0000000AA00007;  // scale is sig * 2^-83
  // z is below 2^31 and sig below 2^53, so the product fits in 84 bits. z is at least 1, so p is
  // nonzero and has a leading bit to find.
  const unsigned __int128 p = static_cast<unsigned __int128>(z) * sig;
  // Position of the highest set bit, 52 to 83. For z = 842 it is 61, so the value's exponent is 61
  // - 83 = -22.
  const int top = 127 - (static_cast<std::uint64_t>(p >> 64)
                             ? std::countl_zero(static_cast<std::uint64_t>(p >> 64))
                             : 64 + std::countl_zero(static_cast<std::uint64_t>(p)));
  // Moves the leading one to bit 112 and masks it off, since binary128 keeps that bit implicit.
  const unsigned __int128 frac =
      (p << (112 - top)) & ((static_cast<unsigned __int128>(1) << 112) - 1);
  const std::uint64_t exponent = static_cast<std::uint64_t>(top - 83 + 16383);
  // Low word first, for a little-endian target. The sign bit stays 0 because the exponent field
  // fits in 15 bits.
  const std::uint64_t words[2] = {static_cast<std::uint64_t>(frac),
                                  (exponent << 48) | static_cast<std::uint64_t>(frac >> 64)};
  std::memcpy(result, words, sizeof words);
}

// ---- 128-bit vector entries ---------------------------------------------------------------------

extern "C" __m128d for_simd_random_number() {
  busy_mark busy(busy_words[b_v2]);
  std::uint32_t z[2];
  store_state(lanes_z<2>(load_state(), rows2[3], z));
  // _mm_set_pd takes the high lane first, so z[0], the earlier draw, ends up in lane 0.
  return _mm_set_pd(value8(z[1]), value8(z[0]));
}

extern "C" __m128d for_simd_random_number_mask(const void* mask) {
  busy_mark busy(busy_words[b_v2m]);
  const unsigned bits = mask_bits64(mask, 2);
  std::uint32_t z[2];
  store_state(lanes_z<2>(load_state(), rows2[bits], z));
  // Inactive lanes return 0.0 and use up no draw. With just lane 1 active, it gets what the next
  // scalar call would have returned.
  return _mm_set_pd(bits & 2 ? value8(z[1]) : 0.0, bits & 1 ? value8(z[0]) : 0.0);
}

extern "C" __m128 for_simd_random_number_single() {
  busy_mark busy(busy_words[b_v4s]);
  std::uint32_t z[4];
  store_state(lanes_z<4>(load_state(), rows4[15], z));
  return _mm_set_ps(value4(z[3]), value4(z[2]), value4(z[1]), value4(z[0]));
}

extern "C" __m128 for_simd_random_number_single_mask(const void* mask) {
  busy_mark busy(busy_words[b_v4sm]);
  const unsigned bits = mask_bits32(mask, 4);
  std::uint32_t z[4];
  store_state(lanes_z<4>(load_state(), rows4[bits], z));
  float v[4];
  for (int i = 0; i < 4; ++i) v[i] = (bits >> i) & 1 ? value4(z[i]) : 0.0f;
  return _mm_loadu_ps(v);
}

// ---- 256-bit vector entries ---------------------------------------------------------------------

extern "C" ZRT_AVX __m256d for_simd_random_number_ymv() {
  busy_mark busy(busy_words[b_ymv]);
  const f64_lanes l = ymv_lanes(load_state(), ymv_blocks[0][15]);
  store_state(ymv_state(l));
  return _mm256_mul_pd(l.z, _mm256_set1_pd(scale8));
}

extern "C" ZRT_AVX __m256d for_simd_random_number_ymv_mask(const void* mask) {
  busy_mark busy(busy_words[b_ymvm]);
  const __m256d m = _mm256_loadu_pd(static_cast<const double*>(mask));
  // The sign bits picked here are the same ones blendv tests below, so table row and returned
  // lanes agree for any mask contents.
  const f64_lanes l = ymv_lanes(load_state(), ymv_blocks[0][_mm256_movemask_pd(m)]);
  store_state(ymv_state(l));
  return _mm256_blendv_pd(_mm256_setzero_pd(), _mm256_mul_pd(l.z, _mm256_set1_pd(scale8)), m);
}

extern "C" ZRT_AVX __m256 for_simd_random_number_single_ymv() {
  busy_mark busy(busy_words[b_ymv8s]);
  const std::uint64_t st = load_state();
  const f64_lanes lo = ymv_lanes(st, ymv_blocks[0][15]);
  // The high half starts from the original state, not from lo: block 4 already includes the four
  // low draws, so its lanes advance by 5 to 8. Its last lane is then the state after eight draws.
  const f64_lanes hi = ymv_lanes(st, ymv_blocks[4][15]);
  store_state(ymv_state(hi));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(ymv_single(lo)), ymv_single(hi), 1);
}

extern "C" ZRT_AVX __m256 for_simd_random_number_single_ymv_mask(const void* mask) {
  busy_mark busy(busy_words[b_ymv8sm]);
  const __m256 m = _mm256_loadu_ps(static_cast<const float*>(mask));
  const unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(m));
  const std::uint64_t st = load_state();
  const f64_lanes lo = ymv_lanes(st, ymv_blocks[0][bits & 15]);
  // With low mask 5 and high mask 1, block 2 is used and the high lanes advance by 3. With a high
  // mask of 0 they advance by the low count alone, so storing hi's state is still right.
  const f64_lanes hi = ymv_lanes(st, ymv_blocks[low_active[bits & 15]][bits >> 4]);
  store_state(ymv_state(hi));
  const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(ymv_single(lo)), ymv_single(hi), 1);
  return _mm256_blendv_ps(_mm256_setzero_ps(), v, m);
}

// ---- RANDOM_SEED --------------------------------------------------------------------------------

namespace {
// Any 32-bit word into 1..max: 1 + ((w - 1) mod max), with 0 taken as max.
constexpr std::uint32_t map_seed_word(std::uint32_t w, std::uint32_t max) {
  // A component of 0 would stay 0 at every later step, so 0 must not come out. The separate test
  // is needed because w - 1 would wrap for 0. A word of max + 1 maps to 1.
  return w == 0 ? max : 1 + (w - 1) % max;
}
}  // namespace

std::uint32_t zrt::rnd::clock_seed() {
  const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
  const auto ticks = static_cast<std::int64_t>(std::clock());
  // Truncated to the low 32 bits. A -1 from either clock function is simply added in.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds + ticks));
}

extern "C" std::int32_t for_random_seed_bit_size() { return 64; }

// Two words are read from seed; a null pointer asks for a seed from the clock instead.
extern "C" std::uint64_t for_random_seed_put(const std::uint32_t* seed) {
  std::uint32_t w0, w1;
  if (seed) {
    w0 = seed[0];
    w1 = seed[1];
  } else {
    // The rotation puts the fast-changing low bits into the high half; the second word is derived
    // from the first, not from another clock reading.
    w0 = rotl32(clock_seed(), 16);
    w1 = rotl32(w0, 4);
  }
  // Mapping may change the words given: putting 0, 0 and then getting the seed returns 2147483562
  // and 2147483398.
  const std::uint64_t st = pack(map_seed_word(w0, s1_max), map_seed_word(w1, s2_max));
  store_state(st);
  return st;
}

// Writes two words, s1 then s2. Putting them back restores the sequence exactly, because words
// already in range map to themselves.
extern "C" std::uint64_t for_random_seed_get(std::uint32_t* seed) {
  const std::uint64_t st = load_state();
  seed[0] = static_cast<std::uint32_t>(st);
  seed[1] = static_cast<std::uint32_t>(st >> 32);
  return st;
}
