// Unformatted sequential WRITE through its statement entry against plain writes of the same
// bytes in the same run: 1 MiB records of REAL(8) (little- and big-endian, the swap
// included) and records of one REAL(8).  ZRT_BENCH_RECORD_BYTES sets the amount of the
// 1 MiB job (default 1 GiB); ZRT_BENCH_SMALL_RECORDS the count of the small one (10,000,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/record_io.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

namespace {

namespace plat = zrt::plat;
constexpr std::uint64_t k_record = 1u << 20;

std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  const std::uint64_t k = v ? std::strtoull(v, nullptr, 10) : 0;
  return k ? k : fallback;
}
std::uint64_t total_bytes() { return env_or("ZRT_BENCH_RECORD_BYTES", std::uint64_t{1} << 30); }
std::uint64_t small_records() { return env_or("ZRT_BENCH_SMALL_RECORDS", 10000000); }

std::string temp_name(const char* what) {
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return (std::filesystem::temp_directory_path() /
          ("zrt_bench_" + std::string(what) + "_" + std::to_string(t)))
      .string();
}

// A specifier list of CHARACTER values as compiled code lays it out.
struct specs {
  std::vector<std::uint8_t> list;
  std::vector<std::uint64_t> values;
  specs& text(std::uint8_t code, const char* s) {
    list.insert(list.end(), {FOR_TYPE_CHARACTER, 4, code, 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  const std::uint8_t* done() {
    list.insert(list.end(), {FOR_TYPE_END_LIST, 0, 0, 0});
    return list.data();
  }
};

void open_unit(std::int32_t unit, const std::string& name, bool big) {
  specs s;
  s.text(FOR_SPEC_FILE, name.c_str()).text(FOR_SPEC_FORM, "UNFORMATTED");
  s.text(FOR_SPEC_STATUS, "REPLACE");
  if (big) s.text(FOR_SPEC_CONVERT, "BIG_ENDIAN");
  for_iocb cb{};
  const std::uint8_t* l = s.done();
  for_open(&cb, unit, FOR_SF_ERR, l, s.values.data());
}

void close_unit(std::int32_t unit) {
  const std::uint8_t end[4] = {FOR_TYPE_END_LIST, 0, 0, 0};
  for_iocb cb{};
  for_close(&cb, unit, FOR_SF_ERR, end, nullptr);
}

std::vector<double>& payload() {
  static std::vector<double> p = [] {
    std::vector<double> v(k_record / 8);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.25;
    return v;
  }();
  return p;
}

// WRITE(u) a: a 1 MiB array, form 6.
void BM_wseq_1mib_records(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  const std::string name = temp_name("wseq");
  const for_item_desc desc[2] = {{FOR_TYPE_REAL8, 6}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[3] = {k_record, reinterpret_cast<std::uintptr_t>(payload().data()), 8};
  for (auto _ : state) {
    open_unit(40, name, big);
    for (std::uint64_t done = 0; done < total_bytes(); done += k_record) {
      for_iocb cb{};
      if (for_write_seq(&cb, 40, FOR_SF_ERR, desc, slots) != 0) state.SkipWithError("write");
    }
    close_unit(40);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  std::filesystem::remove(name);
}

void BM_plain_1mib_records(benchmark::State& state) {
  const std::string name = temp_name("pw");
  const std::uint32_t len = static_cast<std::uint32_t>(k_record);
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 1);
    for (std::uint64_t done = 0; done < total_bytes(); done += k_record) {
      plat::write_handle(h, &len, 4);
      plat::write_handle(h, payload().data(), k_record);
      plat::write_handle(h, &len, 4);
    }
    plat::close_handle(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  std::filesystem::remove(name);
}

// WRITE(u) x: one REAL(8) a record.
void BM_wseq_8byte_records(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  const std::string name = temp_name("wseq8");
  double x = 1.5;
  const for_item_desc desc[2] = {{FOR_TYPE_REAL8, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[1] = {reinterpret_cast<std::uintptr_t>(&x)};
  for (auto _ : state) {
    open_unit(41, name, big);
    for (std::uint64_t i = 0; i < small_records(); ++i) {
      for_iocb cb{};
      if (for_write_seq(&cb, 41, FOR_SF_ERR, desc, slots) != 0) state.SkipWithError("write");
    }
    close_unit(41);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_records()));
  std::filesystem::remove(name);
}

// The same 16-byte records gathered into 128 KiB writes.
void BM_plain_8byte_records(benchmark::State& state) {
  const std::string name = temp_name("pw8");
  std::vector<char> block(131072);
  const std::uint32_t len = 8;
  const double x = 1.5;
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 1);
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < small_records(); ++i) {
      if (used + 16 > block.size()) {
        plat::write_handle(h, block.data(), used);
        used = 0;
      }
      std::memcpy(block.data() + used, &len, 4);
      std::memcpy(block.data() + used + 4, &x, 8);
      std::memcpy(block.data() + used + 12, &len, 4);
      used += 16;
    }
    plat::write_handle(h, block.data(), used);
    plat::close_handle(h);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_records()));
  std::filesystem::remove(name);
}

}  // namespace

BENCHMARK(BM_wseq_1mib_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_1mib_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wseq_8byte_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_8byte_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
