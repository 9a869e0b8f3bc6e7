// List-directed READ of 2,000,000 REAL(8) values from a file written by this library's
// list-directed WRITE, one value a line and ten a line: one READ of the whole array, and one
// READ a line; against std::from_chars over the same bytes (already in memory, blanks and
// line ends skipped), the floor of any text-to-double reader.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "units/for_close.h"
#include "units/units.h"
#include "zorbelrt/listio.h"

namespace {

constexpr std::size_t k_count = 2000000;
constexpr std::int32_t k_unit = 78;

const std::vector<double>& reals() {
  static const std::vector<double> v = [] {
    std::mt19937_64 g(17);
    std::uniform_real_distribution<double> d(-1.0e6, 1.0e6);
    std::vector<double> r(k_count);
    for (double& x : r) x = d(g);
    return r;
  }();
  return v;
}

void close_unit() {
  for_lub* u = nullptr;
  if (for__acquire_lub(k_unit, &u, nullptr, for_kind_close) == 0 && u) {
    if (u->conn_flags & zrt::lub::conn_connected)
      for__close_lub(u, 1);
    else
      for__release_lub(k_unit);
  }
}

void connect(const std::string& path) { zrt::plat::env_set("FORT78", path.c_str()); }

// The file of `per` values a line, written once by list-directed WRITE; removed at exit.
struct data_file {
  std::string path;
  std::string bytes;
  explicit data_file(std::size_t per) {
    path = (std::filesystem::temp_directory_path() /
            ("zrt_bench_list_read_" + std::to_string(per) + "_" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
               .string();
    connect(path);
    const std::vector<double>& x = reals();
    for (std::size_t i = 0; i < k_count; i += per) {
      for_iocb cb{};
      const for_item_desc it[2] = {{48, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {per * 8, reinterpret_cast<std::uintptr_t>(&x[i])};
      for_write_seq_lis(&cb, k_unit, 0, it, slots);
    }
    close_unit();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  ~data_file() { std::remove(path.c_str()); }
};
const data_file& file_of(std::size_t per) {
  static const data_file one(1), ten(10);
  return per == 1 ? one : ten;
}

// WRITE gives 15 significant digits: what is read is within a few units of the last
// place of what was written.
void check(const std::vector<double>& y, benchmark::State& state) {
  const std::vector<double>& x = reals();
  for (std::size_t i = 0; i < k_count; i += 9973) {
    const double d = y[i] - x[i];
    if (d > 1e-8 || d < -1e-8) {
      state.SkipWithError("values read differ");
      return;
    }
  }
}

// One READ statement with the whole array as its item.
void BM_ListReadArray(benchmark::State& state) {
  const std::size_t per = static_cast<std::size_t>(state.range(0));
  const data_file& f = file_of(per);
  std::vector<double> y(k_count);
  for (auto _ : state) {
    connect(f.path);
    for_iocb cb{};
    const for_item_desc it[2] = {{48, 5}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t slots[2] = {k_count * 8, reinterpret_cast<std::uintptr_t>(y.data())};
    if (for_read_seq_lis(&cb, k_unit, FOR_SF_ERR | FOR_SF_END, it, slots) != 0)
      state.SkipWithError("READ failed");
    close_unit();
  }
  check(y, state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

// One READ statement a line.
void BM_ListReadPerLine(benchmark::State& state) {
  const std::size_t per = static_cast<std::size_t>(state.range(0));
  const data_file& f = file_of(per);
  std::vector<double> y(k_count);
  for (auto _ : state) {
    connect(f.path);
    for (std::size_t i = 0; i < k_count; i += per) {
      for_iocb cb{};
      const for_item_desc it[2] = {{48, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {per * 8, reinterpret_cast<std::uintptr_t>(&y[i])};
      if (for_read_seq_lis(&cb, k_unit, FOR_SF_ERR | FOR_SF_END, it, slots) != 0) {
        state.SkipWithError("READ failed");
        break;
      }
    }
    close_unit();
  }
  check(y, state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

// std::from_chars over the same bytes, in memory.
void BM_FromChars(benchmark::State& state) {
  const std::size_t per = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = file_of(per).bytes;
  std::vector<double> y(k_count);
  for (auto _ : state) {
    const char* p = bytes.data();
    const char* const e = p + bytes.size();
    std::size_t n = 0;
    while (n < k_count) {
      while (p < e && (*p == ' ' || *p == '\n' || *p == '\r')) ++p;
      const auto r = std::from_chars(p, e, y[n]);
      p = r.ptr;
      ++n;
    }
    benchmark::DoNotOptimize(y.data());
  }
  check(y, state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

BENCHMARK(BM_ListReadArray)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReadPerLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromChars)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
