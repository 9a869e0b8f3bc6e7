// Run-time format compiling and item editing.
//
// Compile: a typical statement format compiled from text, against copying the same number
// of bytes (the floor of any translation).  Edit: I12 and G24.15E3 fields through the item
// converter, against snprintf's "%12d" and "%24.15E" of the same values (snprintf does not
// give Fortran fields, but it is the obvious library alternative).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/format.h"

namespace {

const std::string kText = "(1X,'N=',I5,2(F10.3,2X),A,T40,ES12.4E3,/,3(I3,1X),L2)";

void BM_CompileFormat(benchmark::State& s) {
  for_fmt_text t{static_cast<std::int32_t>(kText.size()), kText.data()};
  for (auto _ : s) {
    std::uint8_t* out = nullptr;
    benchmark::DoNotOptimize(for__compile_format(&t, &out, 0));
    for__free_format(out);
  }
}
BENCHMARK(BM_CompileFormat);

void BM_CopyFormatBytes(benchmark::State& s) {
  std::vector<char> dst(512);
  for (auto _ : s) {
    std::memcpy(dst.data(), kText.data(), kText.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFormatBytes);

std::vector<std::int32_t> ints() {
  std::vector<std::int32_t> v(4096);
  std::mt19937 rng(7);
  for (auto& x : v) x = static_cast<std::int32_t>(rng());
  return v;
}
std::vector<double> reals() {
  std::vector<double> v(4096);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  for (auto& x : v) x = d(rng);
  return v;
}

void BM_EditI12(benchmark::State& s) {
  const auto v = ints();
  for_fmt_state st{};
  st.base_opcode = FOR_FMT_IW;
  st.width = 12;
  st.digits = 1;
  char field[16];
  std::size_t i = 0;
  for (auto _ : s) {
    for_io_item item{const_cast<std::int32_t*>(&v[i++ & 4095]), 4, 9, 4};
    benchmark::DoNotOptimize(for__format_output_item(&item, &st, field));
  }
}
BENCHMARK(BM_EditI12);

void BM_SnprintfI12(benchmark::State& s) {
  const auto v = ints();
  char field[16];
  std::size_t i = 0;
  for (auto _ : s)
    benchmark::DoNotOptimize(std::snprintf(field, sizeof field, "%12d", v[i++ & 4095]));
}
BENCHMARK(BM_SnprintfI12);

void BM_EditG24(benchmark::State& s) {
  const auto v = reals();
  for_fmt_state st{};
  st.base_opcode = FOR_FMT_GWDE;
  st.width = 24;
  st.digits = 15;
  st.exp_digits = 3;
  char field[32];
  std::size_t i = 0;
  for (auto _ : s) {
    for_io_item item{const_cast<double*>(&v[i++ & 4095]), 8, 48, 8};
    benchmark::DoNotOptimize(for__format_output_item(&item, &st, field));
  }
}
BENCHMARK(BM_EditG24);

void BM_SnprintfE24(benchmark::State& s) {
  const auto v = reals();
  char field[32];
  std::size_t i = 0;
  for (auto _ : s)
    benchmark::DoNotOptimize(std::snprintf(field, sizeof field, "%24.15E", v[i++ & 4095]));
}
BENCHMARK(BM_SnprintfE24);

}  // namespace

BENCHMARK_MAIN();
