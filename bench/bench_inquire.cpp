// INQUIRE against the obvious alternatives: EXIST= of a file against the C++ library's
// exists(), and OPENED= by file (a search of the connected units) with few and many units.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "units/units.h"
#include "zorbelrt/inquire.h"
#include "zorbelrt/units.h"

namespace {

// Times INQUIRE by calling for_inquire with a specifier list built once before the loop. A list
// pairs four-byte entries with 64-bit values that belong to them in order, and its end entry goes
// in last. The benchmarks connect their files with open_units first and finish with close_units,
// which also removes the files, so both calls need the same n.
std::string bench_file(int i) {
  return (std::filesystem::temp_directory_path() / ("zrt_bench_inq" + std::to_string(i) + ".dat"))
      .string();
}

// A specifier list of CHARACTER input texts and answer variables.
struct list {
  // The arrays grow at different rates: a text adds one entry and two values (length, then
  // address), a variable one entry and one value (its address), and the end mark one entry and no
  // value.
  std::vector<std::uint8_t> entries;
  std::vector<std::uint64_t> values;
  void text(int code, const char* s, std::size_t n) {
    entries.insert(entries.end(), {56, 4, static_cast<std::uint8_t>(code), 0});
    values.push_back(n);
    // Only the address is kept, so the characters must outlive every call that is given the list.
    values.push_back(reinterpret_cast<std::uint64_t>(s));
  }
  void var(int code, int type, void* p) {
    entries.insert(entries.end(),
                   {static_cast<std::uint8_t>(type), 3, static_cast<std::uint8_t>(code), 0});
    values.push_back(reinterpret_cast<std::uint64_t>(p));
  }
  void end() { entries.insert(entries.end(), {1, 0, 0, 0}); }
};

void open_units(int n) {
  for (int i = 0; i < n; ++i) {
    const std::string f = bench_file(i);
    list l;
    l.text(13, f.c_str(), f.size());
    l.end();
    for_iocb iocb{};
    for_open(&iocb, 20 + i, 1, l.entries.data(), l.values.data());
  }
}

void close_units(int n) {
  for (int i = 0; i < n; ++i) {
    list l;
    l.end();
    // The end entry has no value, but one element keeps values.data() pointing at storage, where
    // an empty vector may give null.
    l.values.push_back(0);
    for_iocb iocb{};
    for_close(&iocb, 20 + i, 1, l.entries.data(), l.values.data());
    std::filesystem::remove(bench_file(i));
  }
}

}  // namespace

static void BM_inquire_exist(benchmark::State& state) {
  open_units(1);
  const std::string f = bench_file(0);
  std::int32_t exist = 0;
  list l;
  l.text(13, f.c_str(), f.size());
  l.var(27, 9, &exist);
  l.end();
  for (auto _ : state) {
    for_iocb iocb{};
    for_inquire(&iocb, 0, 1, l.entries.data(), l.values.data());
    benchmark::DoNotOptimize(exist);
  }
  close_units(1);
}
BENCHMARK(BM_inquire_exist);

static void BM_filesystem_exists(benchmark::State& state) {
  open_units(1);
  const std::string f = bench_file(0);
  for (auto _ : state) {
    bool e = std::filesystem::exists(f);
    benchmark::DoNotOptimize(e);
  }
  close_units(1);
}
BENCHMARK(BM_filesystem_exists);

static void BM_inquire_opened_by_file(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_units(n);
  // With n = 50 this is file 49, which open_units put on unit 69.
  const std::string f = bench_file(n - 1);  // the last unit of the search
  std::int32_t opened = 0, number = 0;
  list l;
  l.text(13, f.c_str(), f.size());
  l.var(35, 9, &opened);
  l.var(33, 9, &number);
  l.end();
  for (auto _ : state) {
    for_iocb iocb{};
    for_inquire(&iocb, 0, 1, l.entries.data(), l.values.data());
    benchmark::DoNotOptimize(number);
  }
  close_units(n);
}
BENCHMARK(BM_inquire_opened_by_file)->Arg(1)->Arg(50);

static void BM_inquire_unit(benchmark::State& state) {
  open_units(1);
  std::int32_t opened = 0, number = 0;
  char access[12];
  list l;
  l.var(35, 9, &opened);
  l.var(33, 9, &number);
  // Same shape as text(), but the address is that of a 12-byte buffer for the answer.
  l.entries.insert(l.entries.end(), {56, 4, 2, 0});
  l.values.push_back(sizeof access);
  l.values.push_back(reinterpret_cast<std::uint64_t>(access));
  l.end();
  for (auto _ : state) {
    for_iocb iocb{};
    // The list names no file, so the unit number selects the connection: 20 is the one
    // open_units(1) made.
    for_inquire(&iocb, 20, 1, l.entries.data(), l.values.data());
    benchmark::DoNotOptimize(number);
  }
  close_units(1);
}
BENCHMARK(BM_inquire_unit);

BENCHMARK_MAIN();
