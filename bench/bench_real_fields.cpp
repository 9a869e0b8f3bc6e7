// Real output fields of 2,000,000 binary64 values against snprintf with the equivalent
// C format, in the same run.
//
//   ES24.15E3  against "%24.15E"
//   F25.6      against "%25.6f"
//   list-directed (G24.15E3, k = 1, shortest form, the list-directed choice) against "%.16G"
//
// std::to_chars with 15 digits after the first (digits only, no field) is shown beside them:
// it is what the binary-to-decimal engine spends most of its time in for these fields.
//
// The values have random significands and decimal exponents spread over -30..30, with a
// sign chosen at random, so every field width and both G choices are exercised.
#include <benchmark/benchmark.h>

#include <charconv>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "zorbelrt/cvt_real.h"

namespace {

constexpr std::size_t kCount = 2'000'000;

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::vector<double> out(kCount);
    std::mt19937_64 rng(42);
    for (auto& x : out) {
      const double m = 1.0 + static_cast<double>(rng() >> 11) / 9007199254740992.0 * 9.0;
      const int e = static_cast<int>(rng() % 61) - 30;
      x = m * std::pow(10.0, e);
      if (rng() & 1) x = -x;
    }
    return out;
  }();
  return v;
}

// F25.6 overflows for the largest values, as in Fortran; both sides format all of them.
constexpr std::uint32_t kRound = 0x80000000u;

void BM_ES24_15E3_cvt(benchmark::State& state) {
  const auto& v = values();
  char field[24];
  for (auto _ : state) {
    for (double x : v) {
      cvt_ieee_t_to_text_ex(&x, 24, 0, 15, 0, 3, kRound | 0x400 | 0x40, field, 4);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_ES24_15E3_snprintf(benchmark::State& state) {
  const auto& v = values();
  char field[40];
  for (auto _ : state) {
    for (double x : v) {
      std::snprintf(field, sizeof field, "%24.15E", x);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_ES24_15E3_to_chars_digits_only(benchmark::State& state) {
  const auto& v = values();
  char field[40];
  for (auto _ : state) {
    for (double x : v) {
      std::to_chars(field, field + sizeof field, x, std::chars_format::scientific, 15);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_F25_6_cvt(benchmark::State& state) {
  const auto& v = values();
  char field[25];
  for (auto _ : state) {
    for (double x : v) {
      cvt_ieee_t_to_text_ex(&x, 25, 0, 6, 25, 0, kRound | 0x2, field, 4);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_F25_6_snprintf(benchmark::State& state) {
  const auto& v = values();
  char field[64];
  for (auto _ : state) {
    for (double x : v) {
      std::snprintf(field, sizeof field, "%25.6f", x);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_ListDirected_cvt(benchmark::State& state) {
  const auto& v = values();
  char field[24];
  const cvt_text_options list = (1ull << 32) | 4;
  for (auto _ : state) {
    for (double x : v) {
      cvt_ieee_t_to_text_ex(&x, 24, 1, 15, 24, 3, kRound | 0x40 | 0x100, field, list);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_ListDirected_snprintf(benchmark::State& state) {
  const auto& v = values();
  char field[40];
  for (auto _ : state) {
    for (double x : v) {
      std::snprintf(field, sizeof field, "%.16G", x);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

}  // namespace

BENCHMARK(BM_ES24_15E3_cvt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ES24_15E3_snprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ES24_15E3_to_chars_digits_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F25_6_cvt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F25_6_snprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDirected_cvt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDirected_snprintf)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
