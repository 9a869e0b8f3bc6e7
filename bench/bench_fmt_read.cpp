// Formatted READ of 1,000,000 REAL(8) values in (10ES24.15E3) records and of 1,000,000
// INTEGER(4) values in (10I12) records, one statement a record as compiled code makes it,
// against std::from_chars over the same bytes (the file read whole, each field parsed after
// its leading blanks).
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

#include "format/format.h"
#include "platform/platform.h"
#include "units/for_close.h"
#include "units/units.h"
#include "zorbelrt/cvt_real.h"
#include "zorbelrt/fmt_read.h"

namespace {

// Both sides read the same generated files, one of reals and one of integers, and the bool
// argument selects file, field width and destination array throughout. The library side issues one
// READ for each ten values and closes the unit after a full pass, so the next pass starts at the
// first record again. The other side loads the file with one fread and walks it line by line and
// field by field. Opening and closing the file are part of the measured time on both sides.
constexpr std::size_t k_count = 1000000;
// The environment name FORT78 used below carries this number, so the two must change together.
constexpr std::int32_t k_unit = 78;

std::string temp_name(const char* what) {
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return (std::filesystem::temp_directory_path() /
          ("zrt_bench_" + std::string(what) + "_" + std::to_string(t)))
      .string();
}

void close_unit() {
  for_lub* u = nullptr;
  if (for__acquire_lub(k_unit, &u, nullptr, for_kind_close) == 0 && u) {
    // Only a connected unit is closed; one that was acquired without a connection is just
    // released.
    if (u->conn_flags & zrt::lub::conn_connected)
      for__close_lub(u, 1);
    else
      for__release_lub(k_unit);
  }
}

// The records formatted WRITE makes of the values: ES24.15E3 or I12 fields, ten a record.
const std::string& file(bool real) {
  static std::string paths[2];
  std::string& path = paths[real ? 1 : 0];
  // The file is generated on the first request for its kind, and later calls return the stored
  // path, so both benchmarks of a pair read identical bytes.
  if (!path.empty()) return path;
  path = temp_name(real ? "fmt_read_real" : "fmt_read_int");
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> d(-1.0e6, 1.0e6);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Ten real fields of 24 characters and the newline need 241 bytes; the integer record needs 121.
  char line[256];
  for (std::size_t i = 0; i < k_count; i += 10) {
    std::size_t n = 0;
    for (int j = 0; j < 10; ++j) {
      if (real) {
        const double x = d(g);
        cvt_ieee_t_to_text_ex(&x, 24, 0, 15, 0, 3, 0x80000000u | 0x400 | 0x40, line + n, 4);
        // Moves on by the width passed to the converter, so the next field starts right after this
        // one.
        n += 24;
      } else {
        char t[16];
        // to_chars neither pads nor terminates, so the digits go to a scratch buffer and are
        // right-aligned by hand. The longest value, -2147483648, has 11 characters, so 12 - len is
        // at least 1 and a blank always separates the fields. For -57, nine blanks come before
        // three characters.
        const auto r = std::to_chars(t, t + sizeof t, static_cast<std::int32_t>(g()));
        const auto len = static_cast<std::size_t>(r.ptr - t);
        std::memset(line + n, ' ', 12 - len);
        std::memcpy(line + n + 12 - len, t, len);
        n += 12;
      }
    }
    line[n++] = '\n';
    std::fwrite(line, 1, n, f);
  }
  std::fclose(f);
  return path;
}

void fmt_read(benchmark::State& state, bool real) {
  const std::string& path = file(real);
  // No OPEN is issued, so the unit finds its file through this variable, which has to be set
  // before the first READ.
  zrt::plat::env_set("FORT78", path.c_str());
  const std::string text = real ? "(10ES24.15E3)" : "(10I12)";
  const for_fmt_text t{static_cast<std::int32_t>(text.size()), text.data()};
  std::uint8_t* format = nullptr;
  // The format is compiled once, ahead of the timed loop, and the same result serves every READ
  // until it is freed at the end.
  if (for__compile_format(&t, &format, 0) != 0) state.SkipWithError("format");
  std::vector<double> y(k_count);
  std::vector<std::int32_t> m(k_count);
  const std::uint8_t type = real ? 48 : 9;
  const std::uint64_t elem = real ? 8 : 4;
  for (auto _ : state) {
    for (std::size_t i = 0; i < k_count; i += 10) {
      for_iocb cb{};
      void* p = real ? static_cast<void*>(&y[i]) : static_cast<void*>(&m[i]);
      const for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
      // One item covers the ten values of a record: 80 bytes for reals, 40 for integers.
      const std::uint64_t slots[2] = {10 * elem, reinterpret_cast<std::uintptr_t>(p)};
      if (for_read_seq_fmt(&cb, k_unit, 0, it, slots, format) != 0) {
        state.SkipWithError("READ failed");
        break;
      }
    }
    // Without this, the next pass would carry on after the last record instead of rereading the
    // file.
    close_unit();
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(m.data());
  }
  for__free_format(format);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

void from_chars_read(benchmark::State& state, bool real) {
  const std::string& path = file(real);
  const std::size_t w = real ? 24 : 12;
  std::vector<double> y(k_count);
  std::vector<std::int32_t> m(k_count);
  // Allows a newline for each value although there is one for every ten, so a single fread can
  // take the whole file: the real file has 24,100,000 bytes and the buffer 25,000,016.
  std::vector<char> bytes(k_count * (w + 1) + 16);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const char* p = bytes.data();
    const char* end = p + got;
    std::size_t i = 0;
    while (p < end) {
      const char* eol =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // A last line without a newline ends where the data ends.
      if (!eol) eol = end;
      // A field is taken only if all its columns lie before the line end, and the test on i keeps
      // the stores inside the arrays.
      for (const char* q = p; q + w <= eol && i < k_count; q += w, ++i) {
        // from_chars does not skip leading blanks, so they are stepped over first, with the
        // field's end as the limit so an empty field cannot run into its neighbour.
        const char* s = q;
        while (s < q + w && *s == ' ') ++s;
        if (real)
          std::from_chars(s, q + w, y[i]);
        else
          std::from_chars(s, q + w, m[i]);
      }
      p = eol + 1;
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_count));
}

void BM_FmtReadReal8(benchmark::State& s) { fmt_read(s, true); }
void BM_FromCharsReal8(benchmark::State& s) { from_chars_read(s, true); }
void BM_FmtReadInt4(benchmark::State& s) { fmt_read(s, false); }
void BM_FromCharsInt4(benchmark::State& s) { from_chars_read(s, false); }

// A fixed count of five passes gives both sides the same number of full reads.
BENCHMARK(BM_FmtReadReal8)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FromCharsReal8)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FmtReadInt4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FromCharsInt4)->Unit(benchmark::kMillisecond)->Iterations(5);

struct remove_files {
  ~remove_files() {
    std::error_code ec;
    for (bool real : {false, true}) std::filesystem::remove(file(real), ec);
  }
} g_remove;

}  // namespace

BENCHMARK_MAIN();
