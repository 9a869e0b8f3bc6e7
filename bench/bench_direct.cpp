// Unformatted direct access through its statement entries against the same 64-byte records
// moved at the same offsets, in the same run: random-order REC= WRITEs and READs, against a
// seek followed by a write or read, and against positioned writes and reads (pwrite/pread,
// WriteFile/ReadFile at an offset).  ZRT_BENCH_DIRECT_OPS sets the count (default 1,000,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/connection.h"
#include "platform/files.h"
#include "platform/record_io.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

namespace {

namespace plat = zrt::plat;
// Three versions move the same records in the same order: each iteration writes the full sequence
// and then reads it, to and from one small array. The sequence is drawn once from a fixed seed and
// shared, so the versions differ only in how they reach an offset. Record numbers start at 1, and
// byte offsets are (r - 1) * k_bytes. The file cannot grow past 4096 * 64 = 262,144 bytes, however
// many operations are asked for. Opening, closing and removing the file stay outside the timed
// loop.
constexpr std::int64_t k_records = 4096;
constexpr std::uint64_t k_bytes = 64;

std::uint64_t ops() {
  const char* v = std::getenv("ZRT_BENCH_DIRECT_OPS");
  // An unset variable, text that is not a number and a plain 0 all end up as 0 here, which selects
  // the default.
  const std::uint64_t k = v ? std::strtoull(v, nullptr, 10) : 0;
  return k ? k : 1000000;
}

const std::vector<std::int64_t>& order() {
  static const std::vector<std::int64_t> v = [] {
    std::vector<std::int64_t> out(ops());
    std::mt19937_64 rng(11);
    // The remainder is 0 to 4095, so adding one gives records 1 to 4096. Repeats are expected, as
    // the default count is far larger than the number of records. Reads replay the same sequence,
    // so they only touch records already written in that iteration.
    for (auto& r : out) r = static_cast<std::int64_t>(rng() % k_records) + 1;
    return out;
  }();
  return v;
}

std::string temp_name(const char* what) {
  // The clock reading goes into the name so that separate runs do not share a file.
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return (std::filesystem::temp_directory_path() /
          ("zrt_bench_" + std::string(what) + "_" + std::to_string(t)))
      .string();
}

// Builds the two parallel inputs of an OPEN: four-byte entries in list, and their arguments in
// values. A text entry takes two values, an integer entry one, so both must be appended together
// and in the same order. Only the address of a text is stored, so the string must outlive the
// for_open call.
struct specs {
  std::vector<std::uint8_t> list;
  std::vector<std::uint64_t> values;
  specs& text(std::uint8_t code, const char* s) {
    list.insert(list.end(), {FOR_TYPE_CHARACTER, 4, code, 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  specs& i4(std::uint8_t code, std::int32_t v) {
    list.insert(list.end(), {FOR_TYPE_INT4, 1, code, 0});
    // Going through the unsigned 32-bit type keeps the upper half of the slot zero; a direct
    // conversion of -1 would set all 64 bits.
    values.push_back(static_cast<std::uint32_t>(v));
    return *this;
  }
  // Call this last: the returned pointer refers to the vector's storage, which a later insertion
  // may move.
  const std::uint8_t* done() {
    list.insert(list.end(), {FOR_TYPE_END_LIST, 0, 0, 0});
    return list.data();
  }
};

void open_unit(std::int32_t unit, const std::string& name) {
  specs s;
  s.text(FOR_SPEC_FILE, name.c_str()).text(FOR_SPEC_FORM, "UNFORMATTED");
  s.text(FOR_SPEC_STATUS, "REPLACE").text(FOR_SPEC_ACCESS, "DIRECT");
  // The record length is given in four-byte units, so 64 bytes become 16.
  s.i4(FOR_SPEC_RECL, static_cast<std::int32_t>(k_bytes / 4));
  for_iocb cb{};
  const std::uint8_t* l = s.done();
  for_open(&cb, unit, FOR_SF_ERR, l, s.values.data());
}

void close_unit(std::int32_t unit) {
  const std::uint8_t end[4] = {FOR_TYPE_END_LIST, 0, 0, 0};
  for_iocb cb{};
  for_close(&cb, unit, FOR_SF_ERR, end, nullptr);
}

// WRITE(u, REC=r) a and READ(u, REC=r) a, a being 8 REAL(8) values.
void BM_direct_entries(benchmark::State& state) {
  const std::string name = temp_name("dir");
  double a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const for_item_desc desc[2] = {{FOR_TYPE_REAL8, 5}, {FOR_TYPE_END_LIST, 0}};
  // The eight values travel as a single item: the slots give its size, 64 bytes, and its address,
  // so one descriptor covers the whole record.
  const std::uint64_t slots[2] = {k_bytes, reinterpret_cast<std::uintptr_t>(a)};
  open_unit(42, name);
  for (auto _ : state) {
    for (const std::int64_t r : order()) {
      // Each statement gets its own zeroed control block, so no state carries over from the one
      // before.
      for_iocb cb{};
      if (for_write_dir(&cb, 42, FOR_SF_ERR, desc, slots, r, nullptr, nullptr) != 0)
        state.SkipWithError("write");
    }
    for (const std::int64_t r : order()) {
      for_iocb cb{};
      if (for_read_dir(&cb, 42, FOR_SF_ERR, desc, slots, r, nullptr, nullptr) != 0)
        state.SkipWithError("read");
    }
  }
  close_unit(42);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * ops()));
  std::filesystem::remove(name);
}

// The same offsets moved to and written or read directly.
void BM_direct_seek_then_transfer(benchmark::State& state) {
  const std::string name = temp_name("dirpw");
  double a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  plat::os_handle h = plat::open_path(name.c_str(), 1);
  for (auto _ : state) {
    for (const std::int64_t r : order()) {
      // Record 1 maps to offset 0 and record 4096 to 262,080. The position must be set before
      // every transfer, because the order is random and a transfer moves it on.
      plat::seek_handle(h, (r - 1) * static_cast<std::int64_t>(k_bytes), 0, nullptr);
      plat::write_handle(h, a, k_bytes);
    }
    for (const std::int64_t r : order()) {
      std::size_t got = 0;
      plat::seek_handle(h, (r - 1) * static_cast<std::int64_t>(k_bytes), 0, nullptr);
      plat::read_handle(h, a, k_bytes, &got);
    }
  }
  plat::close_handle(h);
  // One write and one read for each entry of the sequence, hence the factor of 2.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * ops()));
  std::filesystem::remove(name);
}

// The same offsets written and read in one positioned call each.
void BM_direct_pwrite_pread(benchmark::State& state) {
  const std::string name = temp_name("dirpp");
  double a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  plat::os_handle h = plat::open_path(name.c_str(), 1);
  for (auto _ : state) {
    for (const std::int64_t r : order()) {
      std::size_t done = 0;
      // Offset and data go in one call, which saves the separate seek made above for each record.
      plat::write_handle_at(h, (r - 1) * static_cast<std::int64_t>(k_bytes), a, k_bytes, &done);
    }
    for (const std::int64_t r : order()) {
      std::size_t got = 0;
      plat::read_handle_at(h, (r - 1) * static_cast<std::int64_t>(k_bytes), a, k_bytes, &got);
    }
  }
  plat::close_handle(h);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * ops()));
  std::filesystem::remove(name);
}

}  // namespace

// Wall-clock time is used because CPU time would leave out any waiting for the file system.
BENCHMARK(BM_direct_entries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_direct_seek_then_transfer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_direct_pwrite_pread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
