// Unformatted sequential WRITE and READ through their statement entries against plain writes
// and reads of the same bytes in the same run: 1 MiB records of REAL(8) (little- and
// big-endian, the swap included) and records of one REAL(8).  ZRT_BENCH_RECORD_BYTES sets the amount of the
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
// Each benchmark writes or reads a whole file per iteration, with opening and closing included in
// the time. The statement versions describe a unit through specs, then issue one call per record
// with a descriptor list and matching slots; the plain versions handle the length words
// themselves. The write benchmarks create their own file, while the read ones first have
// records_file() build it outside the timed loop. The payload array supplies the data for large
// records and for all the prepared files.
constexpr std::uint64_t k_record = 1u << 20;

// Unset, zero or non-numeric values give the fallback. Only leading digits count, so "5e6" is
// taken as 5.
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
  // Two parallel streams: list has one four-byte entry per specifier, values has two words for
  // each, the text's length and then its address.
  std::vector<std::uint8_t> list;
  std::vector<std::uint64_t> values;
  // Stores the pointer and not the characters, so s must outlive the call that uses the list.
  // Returning *this allows chaining.
  specs& text(std::uint8_t code, const char* s) {
    list.insert(list.end(), {FOR_TYPE_CHARACTER, 4, code, 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  // Call this last: it appends the terminator, and a later text() could reallocate the list and
  // leave the returned pointer dangling.
  const std::uint8_t* done() {
    list.insert(list.end(), {FOR_TYPE_END_LIST, 0, 0, 0});
    return list.data();
  }
};

// The default status suits the writers, which start a new file every iteration; the readers pass
// "OLD" to get the one already prepared.
void open_unit(std::int32_t unit, const std::string& name, bool big,
               const char* status = "REPLACE") {
  specs s;
  s.text(FOR_SPEC_FILE, name.c_str()).text(FOR_SPEC_FORM, "UNFORMATTED");
  s.text(FOR_SPEC_STATUS, status);
  if (big) s.text(FOR_SPEC_CONVERT, "BIG_ENDIAN");
  for_iocb cb{};
  const std::uint8_t* l = s.done();
  for_open(&cb, unit, FOR_SF_ERR, l, s.values.data());
}

void close_unit(std::int32_t unit) {
  // With nothing but the terminator in the list there are no values to fetch, hence the null
  // pointer in the call.
  const std::uint8_t end[4] = {FOR_TYPE_END_LIST, 0, 0, 0};
  for_iocb cb{};
  for_close(&cb, unit, FOR_SF_ERR, end, nullptr);
}

std::vector<double>& payload() {
  static std::vector<double> p = [] {
    // 131,072 elements fill one record exactly; element i is i * 0.25, so element 7 is 1.75.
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
  // Form 6 goes with three slots here: the array's size in bytes, its address and the element
  // size, 8. The form 3 scalar further down needs its address alone.
  const std::uint64_t slots[3] = {k_record, reinterpret_cast<std::uintptr_t>(payload().data()), 8};
  // Fetched before the loop so that the environment lookup is not part of the timing.
  const std::uint64_t total = total_bytes();
  for (auto _ : state) {
    open_unit(40, name, big);
    for (std::uint64_t done = 0; done < total; done += k_record) {
      // Every statement starts from a zeroed control block, so no state carries over from the
      // previous record.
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
  const std::uint64_t total = total_bytes();
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 1);
    for (std::uint64_t done = 0; done < total; done += k_record) {
      // Three separate calls per record, without gathering: 4 + 1,048,576 + 4 bytes.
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
  // The slot holds the address of x, so x has to stay alive for as long as the statements run.
  const std::uint64_t slots[1] = {reinterpret_cast<std::uintptr_t>(&x)};
  const std::uint64_t count = small_records();
  for (auto _ : state) {
    open_unit(41, name, big);
    for (std::uint64_t i = 0; i < count; ++i) {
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
  const std::uint64_t count = small_records();
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 1);
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      // The block holds exactly 8192 records of 16 bytes, so it is written out just before the
      // 8193rd would overrun it.
      if (used + 16 > block.size()) {
        plat::write_handle(h, block.data(), used);
        used = 0;
      }
      std::memcpy(block.data() + used, &len, 4);
      // The value lands at offset 4 of its record, where a double is not aligned; memcpy makes
      // that valid.
      std::memcpy(block.data() + used + 4, &x, 8);
      std::memcpy(block.data() + used + 12, &len, 4);
      used += 16;
    }
    // Writes the remainder: 10,000,000 records leave 5760 after 1220 full blocks, or 92,160 bytes.
    plat::write_handle(h, block.data(), used);
    plat::close_handle(h);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_records()));
  std::filesystem::remove(name);
}

// A file of `count` VARIABLE records of `bytes` data bytes each (length words in the byte
// order asked for), written by plain writes in 128 KiB blocks.
std::string records_file(const char* what, std::uint64_t count, std::uint64_t bytes, bool big) {
  // The data of every record comes from the start of the payload, so bytes may be at most
  // k_record.
  const std::string name = temp_name(what);
  plat::os_handle h = plat::open_path(name.c_str(), 1);
  std::uint32_t len = static_cast<std::uint32_t>(bytes);
  // Only the length words are swapped. The data keeps its native order, so a big-endian read of
  // this file returns values that differ from the payload.
  if (big) len = __builtin_bswap32(len);
  std::vector<char> block;
  const char* data = reinterpret_cast<const char*>(payload().data());
  for (std::uint64_t i = 0; i < count; ++i) {
    block.insert(block.end(), reinterpret_cast<const char*>(&len),
                 reinterpret_cast<const char*>(&len) + 4);
    block.insert(block.end(), data, data + bytes);
    block.insert(block.end(), reinterpret_cast<const char*>(&len),
                 reinterpret_cast<const char*>(&len) + 4);
    // Tested after a whole record is added, so the block can exceed 128 KiB: a 1 MiB record goes
    // out at once as 1,048,584 bytes, while 16-byte records collect to exactly 131,072.
    if (block.size() >= 131072) {
      plat::write_handle(h, block.data(), block.size());
      block.clear();
    }
  }
  plat::write_handle(h, block.data(), block.size());
  plat::close_handle(h);
  return name;
}

// READ(u) a: 1 MiB records into an array, form 6.
void BM_rseq_1mib_records(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  // Rounds down, unlike the write benchmarks, so a total below 1 MiB gives no records. The byte
  // rate below is therefore taken from count and not from the total.
  const std::uint64_t count = total_bytes() / k_record;
  const std::string name = records_file("rseq", count, k_record, big);
  std::vector<double> dest(k_record / 8);
  const for_item_desc desc[2] = {{FOR_TYPE_REAL8, 6}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[3] = {k_record, reinterpret_cast<std::uintptr_t>(dest.data()), 8};
  for (auto _ : state) {
    open_unit(42, name, big, "OLD");
    for (std::uint64_t i = 0; i < count; ++i) {
      for_iocb cb{};
      if (for_read_seq(&cb, 42, FOR_SF_ERR, desc, slots) != 0) state.SkipWithError("read");
    }
    close_unit(42);
  }
  // One element is checked after the timing. dest starts as zeros, so finding 1.75 shows that data
  // arrived; the big-endian case is left out because its data was never swapped in the file.
  if (!big && dest[7] != payload()[7]) state.SkipWithError("values read differ");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * k_record));
  std::filesystem::remove(name);
}

// The same file by plain reads: length word, data, length word.
void BM_plain_read_1mib_records(benchmark::State& state) {
  const std::uint64_t count = total_bytes() / k_record;
  const std::string name = records_file("pr", count, k_record, false);
  std::vector<double> dest(k_record / 8);
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 0);
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint32_t len = 0;
      std::size_t got = 0;
      plat::read_handle(h, &len, 4, &got);
      // Advances by what each read delivered, so short reads are continued; a failed or empty read
      // leaves this record's loop.
      for (std::uint64_t at = 0; at < len; at += got)
        if (!plat::read_handle(h, reinterpret_cast<char*>(dest.data()) + at, len - at, &got) ||
            got == 0)
          break;
      // Consumes the trailing length word so that the next pass starts on a record boundary.
      plat::read_handle(h, &len, 4, &got);
    }
    plat::close_handle(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * k_record));
  std::filesystem::remove(name);
}

// READ(u) x: one REAL(8) a record.
void BM_rseq_8byte_records(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  // With the default count this prepares 160,000,000 bytes, before timing begins.
  const std::string name = records_file("rseq8", small_records(), 8, big);
  double x = 0;
  const for_item_desc desc[2] = {{FOR_TYPE_REAL8, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[1] = {reinterpret_cast<std::uintptr_t>(&x)};
  const std::uint64_t count = small_records();
  for (auto _ : state) {
    open_unit(43, name, big, "OLD");
    for (std::uint64_t i = 0; i < count; ++i) {
      for_iocb cb{};
      if (for_read_seq(&cb, 43, FOR_SF_ERR, desc, slots) != 0) state.SkipWithError("read");
    }
    close_unit(43);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_records()));
  std::filesystem::remove(name);
}

// The same 16-byte records read in 128 KiB blocks and taken apart.
void BM_plain_read_8byte_records(benchmark::State& state) {
  const std::string name = records_file("pr8", small_records(), 8, false);
  std::vector<char> block(131072);
  double x = 0;
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 0);
    std::size_t got = 0;
    // The block size is a multiple of 16, so a read that fills it ends on a record boundary; the
    // value sits 4 bytes into each record.
    while (plat::read_handle(h, block.data(), block.size(), &got) && got > 0)
      for (std::size_t at = 0; at + 16 <= got; at += 16) std::memcpy(&x, block.data() + at + 4, 8);
    plat::close_handle(h);
  }
  // Keeps x observable, so the copies out of the block are not removed as unused.
  benchmark::DoNotOptimize(x);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * small_records()));
  std::filesystem::remove(name);
}

}  // namespace

// Arg(0) runs with native byte order and Arg(1) with big-endian. Wall-clock time is used because
// CPU time would leave out waiting for the disk.
BENCHMARK(BM_rseq_1mib_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_read_1mib_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rseq_8byte_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_read_8byte_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wseq_1mib_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_1mib_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wseq_8byte_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_8byte_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
