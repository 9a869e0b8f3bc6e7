// The record layer against plain reads and writes of the same bytes: 1 MiB unformatted
// VARIABLE records and 80-byte formatted lines, written to and read from a temp file.
// ZRT_BENCH_RECORD_BYTES sets the amount (default 1 GiB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/files.h"
#include "platform/record_io.h"
#include "records/for_get.h"
#include "records/records.h"
#include "units/for_lub.h"

namespace {

using namespace zrt::lub;
namespace plat = zrt::plat;

// Pairs of benchmarks move about the same amount of data, once through the record layer on a
// hand-built unit and once through bare platform reads and writes. A unit owns its handle and
// buffer, and its destructor finishes output, so in the write benchmarks that work falls inside
// the timed iteration. The read benchmarks share two files, each written on first request and
// removed when the process ends.
constexpr std::uint64_t k_big = 1u << 20;
constexpr std::uint64_t k_line = 80;
constexpr std::uint64_t k_buffer = 131072;

// The variable is read once and the result kept. Unset, zero or non-numeric text all give 1 GiB,
// since strtoull returns 0 for text without leading digits.
std::uint64_t total_bytes() {
  static const std::uint64_t n = [] {
    const char* v = std::getenv("ZRT_BENCH_RECORD_BYTES");
    const std::uint64_t k = v ? std::strtoull(v, nullptr, 10) : 0;
    return k ? k : (std::uint64_t{1} << 30);
  }();
  return n;
}

std::string temp_name(const char* what) {
  // The clock ticks keep names from different calls and runs apart.
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return (std::filesystem::temp_directory_path() /
          ("zrt_bench_" + std::string(what) + "_" + std::to_string(t)))
      .string();
}

struct unit {
  for_lub u;
  for_stmt stmt{};
  unit(const std::string& path, int mode, int type, bool formatted, bool buffered) {
    // Fields not assigned below rely on this zeroing; the line writer, for one, tests buffered_end
    // for null to recognise an empty unit.
    std::memset(&u, 0, sizeof u);
    // Points into this same object, so a unit must stay where it was constructed and not be
    // copied.
    u.stmt = &stmt;
    u.unit = 10;
    u.handle = plat::open_path(path.c_str(), mode);
    u.record_type = static_cast<std::uint8_t>(type);
    u.carriage_control = 3;
    u.open_flags = formatted ? open_formatted : open_unformatted;
    u.access_class = formatted ? 3 : 11;
    u.access_flags = acc_sequential;
    u.conn_flags = conn_connected;
    u.return_flags = ret_seekable_disk;
    if (buffered) u.naming_flags |= name_buffered;
    void* mem = nullptr;
    // The 16 bytes beyond k_buffer hold the guard copied in below; buffer_size leaves them out.
    for__vm_get(k_buffer + 16, 0, &mem);
    u.buffer = static_cast<char*>(mem);
    std::memcpy(u.buffer + k_buffer, zrt::records::buffer_guard, 16);
    u.buffer_size = k_buffer;
    u.record_size = formatted ? 133 : k_buffer;
    // All positions start at the buffer's first byte, meaning nothing is held yet. data_end then
    // follows from the record size: 133 bytes on for formatted units, the whole buffer for
    // unformatted ones.
    u.cursor = u.record_start = u.output_high = u.read_ahead_end = u.buffer;
    u.data_end = u.buffer + u.record_size;
  }
  // The order matters: output is finished while the handle is open and the buffer still exists,
  // then the handle is closed, then the memory released.
  ~unit() {
    for__write_output(&u, nullptr, 0);
    plat::close_handle(u.handle);
    for__vm_free(u.buffer);
  }
};

std::vector<char>& payload() {
  static std::vector<char> p(k_big + 8, 'x');
  return p;
}

// Files written once per process for the read benchmarks.
const std::string& unf_file() {
  static const std::string name = [] {
    std::string n = temp_name("unf");
    // w is destroyed when the lambda returns, so the file is complete and closed before a reader
    // can get its name.
    unit w(n, 1, 4, false, false);
    // Writes whole records, rounding up: a total of 1,500,000 bytes gives two records, 2,097,152
    // data bytes.
    for (std::uint64_t done = 0; done < total_bytes(); done += k_big) {
      zrt::records::start_unf_record(&w.u);
      char* start = w.u.record_start;
      // Whatever start_unf_record placed between record_start and cursor has to be measured before
      // the cursor is reset; it goes out as the first piece, and the payload follows directly from
      // its own memory.
      const auto held = static_cast<std::uint64_t>(w.u.cursor - start);
      w.u.cursor = w.u.buffer;
      for__wseq_put_subrecord(&w.u, start, held);
      for__wseq_put_subrecord(&w.u, payload().data(), k_big);
      for__wseq_end_record(&w.u);
    }
    return n;
  }();
  return name;
}

const std::string& fmt_file() {
  static const std::string name = [] {
    std::string n = temp_name("fmt");
    plat::os_handle h = plat::open_path(n.c_str(), 1);
    // Cut down to whole lines: 131072 / 81 is 1618, so the block has 131,058 bytes and can be
    // repeated without splitting a line.
    std::vector<char> block(k_buffer / (k_line + 1) * (k_line + 1));
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = (i % (k_line + 1)) == k_line ? '\n' : 'y';
    for (std::uint64_t done = 0; done < total_bytes(); done += block.size())
      plat::write_handle(h, block.data(), block.size());
    plat::close_handle(h);
    return n;
  }();
  return name;
}

// Keeps its own copies of the names, so it doesn't depend on the function statics still being
// alive at exit. A name stays empty when no benchmark needed that file, and the error_code
// overload keeps remove from throwing in a destructor.
struct cleanup {
  ~cleanup() {
    std::error_code ec;
    if (!unf_name.empty()) std::filesystem::remove(unf_name, ec);
    if (!fmt_name.empty()) std::filesystem::remove(fmt_name, ec);
  }
  std::string unf_name, fmt_name;
} g_cleanup;

void BM_unf_write_records(benchmark::State& state) {
  const std::string name = temp_name("w");
  for (auto _ : state) {
    unit w(name, 1, 4, false, false);
    for (std::uint64_t done = 0; done < total_bytes(); done += k_big) {
      zrt::records::start_unf_record(&w.u);
      char* start = w.u.record_start;
      const auto held = static_cast<std::uint64_t>(w.u.cursor - start);
      w.u.cursor = w.u.buffer;
      for__wseq_put_subrecord(&w.u, start, held);
      for__wseq_put_subrecord(&w.u, payload().data(), k_big);
      for__wseq_end_record(&w.u);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  std::filesystem::remove(name);
}

void BM_plain_write_records(benchmark::State& state) {
  const std::string name = temp_name("pw");
  std::vector<char>& p = payload();
  const std::uint32_t len = static_cast<std::uint32_t>(k_big);
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 1);
    for (std::uint64_t done = 0; done < total_bytes(); done += k_big) {
      // A length word before and after the data gives the layout that the plain reader below walks
      // through.
      plat::write_handle(h, &len, 4);
      plat::write_handle(h, p.data(), k_big);
      plat::write_handle(h, &len, 4);
    }
    plat::close_handle(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  std::filesystem::remove(name);
}

void BM_unf_read_records(benchmark::State& state) {
  // The first call writes the file, which keeps that cost out of the timed loop.
  g_cleanup.unf_name = unf_file();
  std::vector<char> dest(k_big);
  for (auto _ : state) {
    unit r(unf_file(), 0, 4, false, false);
    std::uint64_t got = 0;
    // Any nonzero result ends the loop, end of file and errors alike; the byte count checked
    // afterwards tells a full pass from a short one.
    while (for__get_seq_record(&r.u, nullptr, nullptr) == 0) {
      if (for__get_unf_data(&r.u, dest.data(), k_big) != 0) break;
      got += k_big;
    }
    // The expected amount is the total rounded up to whole records, matching how unf_file() wrote
    // them.
    if (got != total_bytes() - total_bytes() % k_big + (total_bytes() % k_big ? k_big : 0))
      state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

void BM_plain_read_records(benchmark::State& state) {
  g_cleanup.unf_name = unf_file();
  std::vector<char> dest(k_big);
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(unf_file().c_str(), 0);
    for (;;) {
      std::uint32_t len = 0, trail = 0;
      std::size_t g = 0;
      // Fewer than four bytes means there is no further record.
      if (!plat::read_handle(h, &len, 4, &g) || g < 4) break;
      // A read may return less than asked, so it repeats until the record is full; a zero-byte
      // read stops it.
      std::size_t have = 0;
      while (have < len && plat::read_handle(h, dest.data() + have, len - have, &g) && g) have += g;
      plat::read_handle(h, &trail, 4, &g);
    }
    plat::close_handle(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

// Formatted 80-byte lines; range(0) 1 = the unit buffers its records.
void BM_fmt_write_lines(benchmark::State& state) {
  const std::string name = temp_name("fw");
  for (auto _ : state) {
    unit w(name, 1, 6, true, state.range(0) != 0);
    for (std::uint64_t done = 0; done < total_bytes(); done += k_line + 1) {
      // A unit that buffers gets its next line behind those already held; otherwise each line
      // starts at the front of the buffer.
      char* start = w.u.buffered_end ? w.u.buffered_end : w.u.buffer;
      std::memset(start, 'y', k_line);
      w.u.record_start = start;
      // The record's length is given by these pointers, 80 bytes from start. The loop counts 81
      // because the line end, not stored here, is part of the amount.
      w.u.cursor = w.u.output_high = start + k_line;
      for__put_fmt_seq_record(&w.u);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  std::filesystem::remove(name);
}

// range(0): bytes per write() call (81 = one line per call).
void BM_plain_write_lines(benchmark::State& state) {
  const std::string name = temp_name("pwl");
  // Rounds down to whole lines, 81 to 81 and 131072 to 131,058. An argument under 81 would give 0
  // and the write loop would not advance.
  const std::uint64_t per =
      static_cast<std::uint64_t>(state.range(0)) / (k_line + 1) * (k_line + 1);
  std::vector<char> block(per);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = (i % (k_line + 1)) == k_line ? '\n' : 'y';
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(name.c_str(), 1);
    for (std::uint64_t done = 0; done < total_bytes(); done += per)
      plat::write_handle(h, block.data(), per);
    plat::close_handle(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
  std::filesystem::remove(name);
}

void BM_fmt_read_lines(benchmark::State& state) {
  g_cleanup.fmt_name = fmt_file();
  for (auto _ : state) {
    unit r(fmt_file(), 0, 6, true, false);
    std::uint64_t lines = 0;
    while (for__get_seq_record(&r.u, nullptr, nullptr) == 0) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

void BM_plain_read_lines(benchmark::State& state) {
  g_cleanup.fmt_name = fmt_file();
  std::vector<char> buf(k_buffer);
  for (auto _ : state) {
    plat::os_handle h = plat::open_path(fmt_file().c_str(), 0);
    std::uint64_t lines = 0;
    std::size_t g = 0;
    // Only newlines are counted, so a line split between two reads still counts once.
    while (plat::read_handle(h, buf.data(), buf.size(), &g) && g) {
      for (const char* p = buf.data();
           (p = static_cast<const char*>(std::memchr(p, '\n', buf.data() + g - p))); ++p)
        ++lines;
    }
    benchmark::DoNotOptimize(lines);
    plat::close_handle(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

}  // namespace

// One iteration already moves the full amount, so the count is fixed at one.
BENCHMARK(BM_unf_write_records)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_write_records)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unf_read_records)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_read_records)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fmt_write_lines)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_write_lines)->Arg(81)->Arg(131072)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fmt_read_lines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_read_lines)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
