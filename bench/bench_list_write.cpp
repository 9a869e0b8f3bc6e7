// List-directed WRITE of 2,000,000 REAL(8) values and of 2,000,000 INTEGER(4) values to a
// file, one statement with the array as its item, against snprintf("%.15E") and
// std::to_chars of the same values put into lines and written with fwrite.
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

// Times writing two million values as text, through the library's list-directed WRITE and through
// a plain loop that formats lines and hands them to fwrite. list_write points the unit at a
// temporary file by environment variable, then writes and closes the unit in every iteration;
// plain_write likewise opens and closes its file each time. Both report the size of the final file
// as a counter and then remove it. The value vectors are built once and shared, so the two sides
// convert the same numbers.
constexpr std::size_t k_count = 2000000;
constexpr std::int32_t k_unit = 77;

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
const std::vector<std::int32_t>& integers() {
  static const std::vector<std::int32_t> v = [] {
    std::mt19937 g(17);
    std::vector<std::int32_t> r(k_count);
    for (std::int32_t& x : r) x = static_cast<std::int32_t>(g());
    return r;
  }();
  return v;
}

std::string temp_name(const char* what) {
  // The clock reading keeps names from successive calls apart.
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return (std::filesystem::temp_directory_path() /
          ("zrt_bench_" + std::string(what) + "_" + std::to_string(t)))
      .string();
}

void close_unit() {
  for_lub* u = nullptr;
  // A unit that was acquired but is not connected has nothing to close and is just released again.
  if (for__acquire_lub(k_unit, &u, nullptr, for_kind_close) == 0 && u) {
    if (u->conn_flags & zrt::lub::conn_connected)
      for__close_lub(u, 1);
    else
      for__release_lub(k_unit);
  }
}

// WRITE(77,*) A: one statement whose item is the whole array.
void list_write(benchmark::State& state, std::uint8_t type, const void* data, std::uint64_t elem,
                bool buffered) {
  const std::string path = temp_name("list");
  // No OPEN is issued, so the variable must name the file before the first WRITE to unit 77.
  zrt::plat::env_set("FORT77", path.c_str());
  zrt::plat::env_set("FORT_BUFFERED", buffered ? "true" : nullptr);
  for (auto _ : state) {
    for_item_desc d[2] = {{type, 6}, {FOR_TYPE_END_LIST, 0}};
    // The slots are the array's total bytes, its address and the element size: 16000000, address,
    // 8 for the reals and 8000000, address, 4 for the integers.
    std::uint64_t slots[3] = {k_count * elem, reinterpret_cast<std::uintptr_t>(data), elem};
    for_iocb cb{};
    if (for_write_seq_lis(&cb, k_unit, 0, d, slots) != 0) state.SkipWithError("WRITE failed");
    // Closing inside the loop counts the cost of finishing the file, and the next WRITE has to
    // connect the unit again.
    close_unit();
  }
  // Set back to the unbuffered case so that a later benchmark does not inherit buffering.
  zrt::plat::env_set("FORT_BUFFERED", nullptr);
  std::error_code ec;
  // Must come before the removal. The error_code form reports a failure in ec and does not throw.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  std::filesystem::remove(path, ec);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

void BM_ListWriteReal8(benchmark::State& s) { list_write(s, 48, reals().data(), 8, false); }
void BM_ListWriteReal8Buffered(benchmark::State& s) { list_write(s, 48, reals().data(), 8, true); }
void BM_ListWriteInt4(benchmark::State& s) { list_write(s, 9, integers().data(), 4, false); }
void BM_ListWriteInt4Buffered(benchmark::State& s) { list_write(s, 9, integers().data(), 4, true); }

// The same values, `per_line` to a line, converted by `put` and written with fwrite.
template <class T, class Put>
void plain_write(benchmark::State& state, const std::vector<T>& v, std::size_t per_line, Put put) {
  const std::string path = temp_name("plain");
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Ample for both callers: 3 reals of 24 characters or 6 integers of 12 make 72, plus the line
    // end.
    char line[256];
    std::size_t n = 0, k = 0;
    for (const T& x : v) {
      n += put(line + n, x);
      if (++k == per_line) {
        line[n++] = '\n';
        std::fwrite(line, 1, n, f);
        // Both restart together: n is the fill of line and k the number of values in it.
        n = k = 0;
      }
    }
    // Writes a short last line. Two million leaves 2 values over at 3 to a line and also at 6; an
    // even division would leave n at 0 and add no empty line.
    if (n) {
      line[n++] = '\n';
      std::fwrite(line, 1, n, f);
    }
    std::fclose(f);
  }
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  std::filesystem::remove(path, ec);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

void BM_SnprintfReal8(benchmark::State& s) {
  plain_write(s, reals(), 3, [](char* p, double x) {
    // One blank and a 23-wide field give 24 characters. The terminator snprintf adds is not
    // counted, so the next value or the line end overwrites it.
    return static_cast<std::size_t>(std::snprintf(p, 32, " %23.15E", x));
  });
}
void BM_ToCharsInt4(benchmark::State& s) {
  plain_write(s, integers(), 6, [](char* p, std::int32_t x) {
    char t[16];
    const auto r = std::to_chars(t, t + sizeof t, x);
    const std::size_t len = static_cast<std::size_t>(r.ptr - t);
    // An INTEGER(4) takes at most 11 characters, so at least one blank separates neighbours; 42
    // gets 10 blanks.
    std::memset(p, ' ', 12 - len);
    std::memcpy(p + 12 - len, t, len);
    return std::size_t{12};
  });
}

// A fixed count of 3 replaces the library's search for an iteration count, as one iteration
// already writes two million values.
BENCHMARK(BM_ListWriteReal8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListWriteReal8Buffered)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnprintfReal8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListWriteInt4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListWriteInt4Buffered)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ToCharsInt4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
