// I editing of INTEGER(4) and INTEGER(8) against std::to_chars, 10,000,000 values per pass.
//
// The values have a uniformly chosen digit count and sign, so every length is exercised alike.
// to_chars writes only the digits, left-aligned; "to_chars + field" also right-justifies them
// in the same w-byte field that cvt_integer_to_text fills, which is what an I edit needs.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zorbelrt/cvt.h"

namespace {

// Times right-justified integer editing and two to_chars loops over one shared set of values for
// each integer type. values() builds that set on its first call, ahead of the timing loop, and the
// three benchmarks of a type then read the same vector. The fixed seed repeats the same values in
// every run, so figures from separate runs stay comparable.
constexpr std::size_t kCount = 10'000'000;

template <class T>
const std::vector<T>& values() {
  static const std::vector<T> v = [] {
    std::vector<T> out(kCount);
    std::mt19937_64 rng(42);
    // 2147483647 has 10 digits and the largest INTEGER(8) has 19.
    const int max_digits = sizeof(T) == 4 ? 10 : 19;
    for (auto& x : out) {
      const int digits = static_cast<int>(rng() % max_digits) + 1;
      // lo and hi bound the magnitudes of the chosen length: 3 digits give 100 and 999, and the
      // draw below is then 100 + rng() % 900.
      std::uint64_t lo = 1, hi = 9;
      for (int i = 1; i < digits; ++i) {
        lo *= 10;
        hi = hi * 10 + 9;
      }
      // Ten digits would give hi = 9999999999, beyond INTEGER(4); the cap leaves 1000000000 to
      // 2147483647, whose negatives fit as well.
      if (sizeof(T) == 4 && hi > 2147483647u) hi = 2147483647u;
      std::uint64_t mag = lo + rng() % (hi - lo + 1);
      x = static_cast<T>(mag);
      if (rng() & 1) x = static_cast<T>(-x);
    }
    return out;
  }();
  return v;
}

template <class T>
void BM_cvt(benchmark::State& state) {
  const auto& v = values<T>();
  // The longest texts are 11 characters for INTEGER(4) and 20 for INTEGER(8), sign included, so
  // both widths leave at least one leading blank.
  const int w = sizeof(T) == 4 ? 12 : 21;
  char field[32];
  for (auto _ : state) {
    for (const T x : v) {
      if constexpr (sizeof(T) == 4) {
        cvt_integer_to_text(x, w, 1, 0, field);
      } else {
        cvt_integer64_to_text(x, w, 1, 0, field);
      }
      // Together these two lines make the compiler treat field as read after each value, so no
      // conversion can be dropped as overwritten.
      benchmark::DoNotOptimize(field);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

template <class T>
void BM_to_chars(benchmark::State& state) {
  const auto& v = values<T>();
  char buf[32];
  for (auto _ : state) {
    for (const T x : v) {
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      benchmark::DoNotOptimize(r.ptr);
      benchmark::DoNotOptimize(buf);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

template <class T>
void BM_to_chars_field(benchmark::State& state) {
  const auto& v = values<T>();
  const int w = sizeof(T) == 4 ? 12 : 21;
  char buf[32], field[32];
  for (auto _ : state) {
    for (const T x : v) {
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      const auto n = static_cast<std::size_t>(r.ptr - buf);
      // The length is known only after to_chars, hence the separate buf. For -42 in a 12-byte
      // field n is 3, so 9 blanks go in front and the text starts at field + 9.
      std::memset(field, ' ', w - n);
      std::memcpy(field + (w - n), buf, n);
      benchmark::DoNotOptimize(field);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_cvt, std::int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_to_chars, std::int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_to_chars_field, std::int32_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_cvt, std::int64_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_to_chars, std::int64_t)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_to_chars_field, std::int64_t)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
