// The hot math entry points against calling the C math library or libquadmath directly, on
// the same 1024 operands.  This file is built with -fno-builtin, so the direct forms are real
// calls into the C library too (sqrt included) rather than inline instructions.
#include <benchmark/benchmark.h>

#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zorbelrt/math_entry.h"

namespace {

// Times the runtime's math entries and the matching C library or libquadmath functions in pairs.
// Operand vectors for the three precisions are filled during static initialisation, before the
// benchmarks run, and both members of a pair go through run() with the same vector. run() sums the
// results of one pass and reports the rate in calls, so a pair differs only in the callable it is
// given. The registrations at the end add a minimum over repetitions to each figure.
constexpr int kCount = 1024;

template <class T>
std::vector<T> operands(double lo, double hi) {
  std::vector<T> v(kCount);
  // Takes the midpoint of each of 1024 equal steps, so neither end is hit: from 0.01 to 20 the
  // first operand is about 0.0198 and the last about 19.990. All are positive, which keeps log,
  // sqrt and pow in their domains. The arithmetic is in double, so REAL(4) operands are rounded
  // and REAL(16) ones are widened doubles.
  for (int i = 0; i < kCount; ++i) v[i] = static_cast<T>(lo + (hi - lo) * (i + 0.5) / kCount);
  return v;
}

template <class T, class F>
void run(benchmark::State& state, const std::vector<T>& xs, F f) {
  // F is a template parameter, so the lambda itself can be inlined and the loop is left with the
  // call under test.
  for (auto _ : state) {
    T sum = 0;
    // Every result feeds the sum, and the sum is made observable below, so no call can be
    // discarded as unused.
    for (const T& x : xs) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  // Counts single calls, 1024 a pass.
  state.SetItemsProcessed(state.iterations() * kCount);
}

const auto f_args = operands<float>(0.01, 20.0);
const auto d_args = operands<double>(0.01, 20.0);
const auto q_args = operands<__float128>(0.01, 20.0);

}  // namespace

// REAL(4)
static void BM_r_sin_entry(benchmark::State& s) {
  // x is a reference, so the entry receives the address of the vector element and not of a copy.
  run(s, f_args, [](const float& x) { return for_r_sin_a(&x); });
}
static void BM_r_sin_libm(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return sinf(x); });
}
static void BM_r_exp_entry(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return for_r_exp_a(&x); });
}
static void BM_r_exp_libm(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return expf(x); });
}
static void BM_r_log_entry(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return for_r_log_a(&x); });
}
static void BM_r_log_libm(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return logf(x); });
}
static void BM_r_pow_entry(benchmark::State& s) {
  // This entry takes its operands by value, unlike the neighbouring ones that take an address.
  run(s, f_args, [](const float& x) { return for_r_pow_v(x, 1.37f); });
}
static void BM_r_pow_libm(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return powf(x, 1.37f); });
}
static void BM_r_sqrt_entry(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return for_r_sqrt_a(&x); });
}
static void BM_r_sqrt_libm(benchmark::State& s) {
  run(s, f_args, [](const float& x) { return sqrtf(x); });
}
// REAL(8)
static void BM_d_sin_entry(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return for_d_sin_a(&x); });
}
static void BM_d_sin_libm(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return sin(x); });
}
static void BM_d_exp_entry(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return for_d_exp_a(&x); });
}
static void BM_d_exp_libm(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return exp(x); });
}
static void BM_d_log_entry(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return for_d_log_a(&x); });
}
static void BM_d_log_libm(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return log(x); });
}
static void BM_d_pow_entry(benchmark::State& s) {
  // By value, as in the REAL(4) power; the exponent is the same double constant on both sides.
  run(s, d_args, [](const double& x) { return for_d_pow_v(x, 1.37); });
}
static void BM_d_pow_libm(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return pow(x, 1.37); });
}
static void BM_d_sqrt_entry(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return for_d_sqrt_a(&x); });
}
static void BM_d_sqrt_libm(benchmark::State& s) {
  run(s, d_args, [](const double& x) { return sqrt(x); });
}
// REAL(16)
#define QENTRY(op)           \
  [](const __float128& x) {  \
    for_quad a, r;           \
    std::memcpy(&a, &x, 16); \
    for_q_##op##_a(&r, &a);  \
    __float128 q;            \
    std::memcpy(&q, &r, 16); \
    return q;                \
  }
// QENTRY moves the 16 bytes into a for_quad and the result back with memcpy, since the entry works
// on for_quad and the operands are __float128. Those copies are part of the entry's time; the
// libquadmath form has none.
static void BM_q_sin_entry(benchmark::State& s) { run(s, q_args, QENTRY(sin)); }
static void BM_q_sin_quadmath(benchmark::State& s) {
  run(s, q_args, [](const __float128& x) { return sinq(x); });
}
static void BM_q_exp_entry(benchmark::State& s) { run(s, q_args, QENTRY(exp)); }
static void BM_q_exp_quadmath(benchmark::State& s) {
  run(s, q_args, [](const __float128& x) { return expq(x); });
}
static void BM_q_log_entry(benchmark::State& s) { run(s, q_args, QENTRY(log)); }
static void BM_q_log_quadmath(benchmark::State& s) {
  run(s, q_args, [](const __float128& x) { return logq(x); });
}
static void BM_q_sqrt_entry(benchmark::State& s) { run(s, q_args, QENTRY(sqrt)); }
static void BM_q_sqrt_quadmath(benchmark::State& s) {
  run(s, q_args, [](const __float128& x) { return sqrtq(x); });
}
static void BM_q_pow_entry(benchmark::State& s) {
  // The literal is a double that is then widened, so the exponent is the double nearest 1.37 and
  // not the closest REAL(16) value. The libquadmath side starts from the same literal, and so both
  // raise to an identical power.
  const __float128 y = 1.37;
  for_quad b;
  // The exponent is converted once, outside the timed loop; only the base is copied for each call.
  std::memcpy(&b, &y, 16);
  // b is captured by reference, which holds because run() finishes before b goes out of scope.
  run(s, q_args, [&b](const __float128& x) {
    for_quad a, r;
    std::memcpy(&a, &x, 16);
    for_q_pow_a(&r, &a, &b);
    __float128 q;
    std::memcpy(&q, &r, 16);
    return q;
  });
}
static void BM_q_pow_quadmath(benchmark::State& s) {
  const __float128 y = 1.37;
  run(s, q_args, [y](const __float128& x) { return powq(x, y); });
}

// On a busy machine the fastest of many repetitions is the steadiest figure of each side.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
// Registers both sides next to each other, so they are adjacent in the report. The minimum is
// taken over repetitions, so it needs a run with more than one repetition to mean anything. The
// macro ends in its own semicolon, which is why its uses have none.
#define PAIR(a, b)                                 \
  BENCHMARK(a)->ComputeStatistics("min", fastest); \
  BENCHMARK(b)->ComputeStatistics("min", fastest);
PAIR(BM_r_sin_entry, BM_r_sin_libm)
PAIR(BM_r_exp_entry, BM_r_exp_libm)
PAIR(BM_r_log_entry, BM_r_log_libm)
PAIR(BM_r_pow_entry, BM_r_pow_libm)
PAIR(BM_r_sqrt_entry, BM_r_sqrt_libm)
PAIR(BM_d_sin_entry, BM_d_sin_libm)
PAIR(BM_d_exp_entry, BM_d_exp_libm)
PAIR(BM_d_log_entry, BM_d_log_libm)
PAIR(BM_d_pow_entry, BM_d_pow_libm)
PAIR(BM_d_sqrt_entry, BM_d_sqrt_libm)
PAIR(BM_q_sin_entry, BM_q_sin_quadmath)
PAIR(BM_q_exp_entry, BM_q_exp_quadmath)
PAIR(BM_q_log_entry, BM_q_log_quadmath)
PAIR(BM_q_pow_entry, BM_q_pow_quadmath)
PAIR(BM_q_sqrt_entry, BM_q_sqrt_quadmath)

BENCHMARK_MAIN();
