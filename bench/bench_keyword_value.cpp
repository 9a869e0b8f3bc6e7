// Specifier value lookup against a hash map of upper-cased texts.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "units/for_keyword_value.h"

namespace {
// Times keyword lookup on five texts of mixed case, two with trailing blanks, taken in rotation.
// The hash map side has to copy, upper-case and trim a text before it can search, and that work is
// timed with the search. Device name classification is timed alone, with no counterpart.
const char* const kTexts[] = {"sequential  ", "Direct", "stream", "append   ", "keyed"};
}

static void BM_lookup_keyword_value(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const char* t = kTexts[i++ % 5];
    std::int64_t v = 0;
    benchmark::DoNotOptimize(
        for__lookup_keyword_value(t, static_cast<std::int32_t>(std::strlen(t)), 2, &v, 1));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_lookup_keyword_value);

static void BM_unordered_map(benchmark::State& state) {
  const std::unordered_map<std::string, int> table = {
      {"SEQUENTIAL", 1}, {"DIRECT", 2}, {"APPEND", 3}, {"KEYED", 4}, {"STREAM", 5}};
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s(kTexts[i++ % 5]);
    // toupper is undefined for negative values other than EOF, so a plain char goes through
    // unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (s.size() > 1 && s.back() == ' ') s.pop_back();
    auto it = table.find(s);
    benchmark::DoNotOptimize(it == table.end() ? 0 : it->second);
  }
}
BENCHMARK(BM_unordered_map);

static void BM_device_name_kind(benchmark::State& state) {
  const char* const names[] = {"data.bin", "CON", "prn.txt", "/home/user/results.dat", "fort.7"};
  std::size_t i = 0;
  char buf[64];
  for (auto _ : state) {
    // Copied afresh each pass, so the call gets the full name even if it changes buf. The longest
    // name takes 23 bytes with its terminator.
    std::strcpy(buf, names[i++ % 5]);
    benchmark::DoNotOptimize(for__device_name_kind(nullptr, buf));
  }
}
BENCHMARK(BM_device_name_kind);

BENCHMARK_MAIN();
