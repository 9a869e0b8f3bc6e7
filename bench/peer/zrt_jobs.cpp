// The library side of the peer benchmarks: the jobs of peer_jobs.f90 driven as compiled
// code drives the library (the shared library's entries only: control blocks, item
// descriptors, compiled formats, OPEN and CLOSE), and jobs whose alternative runs in this
// same program (the standard library's converters, a plain writer that is the floor of an
// output job).
//
//   zrt_jobs --list                    one line per job: name, alternative (or -), modes
//                                      (buffered,unbuffered | buffered | -), values a
//                                      reported unit, values a statement, the unit's name
//   zrt_jobs --data DIR N              writes the values and the input files every job reads
//   zrt_jobs --statements JOB N        the number of statements JOB runs for N
//   zrt_jobs [--alt] JOB DIR OUTFILE N runs JOB (or its alternative), prints nanoseconds per
//                                      reported unit (a value unless the list says otherwise)
//
// Buffering of the io jobs is the environment's (FORT_BUFFERED).  The timed part of a job
// runs inside zrt_timed_region, which bench/count_instructions.sh has callgrind count.
// Adding a job: one line in `k_jobs`, and the same name in peer_jobs.f90 when GNU Fortran
// has a counterpart.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <quadmath.h>
}

#include "zorbelrt/cvt_real.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

// The timed part of every job; callgrind counts only what runs inside it.
extern "C" __attribute__((noinline)) void zrt_timed_region(void (*body)(void*), void* ctx) {
  body(ctx);
  asm volatile("" ::: "memory");
}

namespace {

constexpr std::int32_t k_unit = 77;
constexpr std::uint8_t k_real8 = FOR_TYPE_REAL8, k_int4 = FOR_TYPE_INT4;
// 1 MiB records: 131072 REAL(8) values; one record for every k_big_per values of N.
constexpr std::size_t k_big_values = 131072, k_big_per = 4000;
// OPEN, WRITE, CLOSE: one unit for every k_oc_per values of N.
constexpr std::size_t k_oc_per = 100;

struct data {
  std::vector<double> x;
  std::vector<std::int32_t> k;
  std::string dir, out;
  std::size_t n = 0;
  std::string in(const char* name) const { return dir + "/" + name; }
};

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
}
template <class F>
double timed(F&& f) {
  const auto t0 = clock_type::now();
  zrt_timed_region([](void* c) { (*static_cast<F*>(c))(); }, &f);
  return since(t0);
}

[[noreturn]] void fail(const char* what, std::int32_t r) {
  std::fprintf(stderr, "zrt_jobs: %s failed (%d)\n", what, r);
  std::exit(1);
}

// An OPEN or CLOSE specifier list as compiled code lays it out.
struct specifiers {
  std::vector<std::uint8_t> list;
  std::vector<std::uint64_t> values;
  specifiers& text(std::uint8_t code, const char* s, std::size_t n) {
    list.insert(list.end(), {FOR_TYPE_CHARACTER, 4, code, 0});
    values.push_back(n);
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  specifiers& text(std::uint8_t code, const char* s) { return text(code, s, std::strlen(s)); }
  specifiers& newunit(std::int32_t* u) {
    list.insert(list.end(), {FOR_TYPE_INT4, 3, FOR_SPEC_NEWUNIT, 0});
    values.push_back(reinterpret_cast<std::uintptr_t>(u));
    return *this;
  }
  specifiers& done() {
    list.insert(list.end(), {FOR_TYPE_END_LIST, 0, 0, 0});
    if (values.empty()) values.push_back(0);
    return *this;
  }
};

// OPEN(unit, FILE=path, STATUS=status[, FORM=form]).
void open_unit(std::int32_t unit, const std::string& path, const char* status,
               const char* form = nullptr) {
  specifiers s;
  s.text(FOR_SPEC_FILE, path.data(), path.size()).text(FOR_SPEC_STATUS, status);
  if (form) s.text(FOR_SPEC_FORM, form);
  s.done();
  for_iocb cb{};
  if (const std::int32_t r = for_open(&cb, unit, 0, s.list.data(), s.values.data())) fail("OPEN", r);
}
void close_unit(std::int32_t unit = k_unit) {
  static const std::uint8_t none[4] = {FOR_TYPE_END_LIST, 0, 0, 0};
  static const std::uint64_t no_values[1] = {0};
  for_iocb cb{};
  if (const std::int32_t r = for_close(&cb, unit, 0, none, no_values)) fail("CLOSE", r);
}

// A format as compiled code keeps it: format start, one 12-byte data edit item, format end
// (the bytes the run-time format compiler makes of the same text).
struct alignas(8) compiled_format {
  std::uint8_t b[36];
};
constexpr compiled_format one_item(std::uint8_t opcode, std::uint32_t repeat, std::uint32_t width,
                                   std::uint8_t digits, std::uint8_t exp_digits) {
  compiled_format f{};
  f.b[0] = 1;
  f.b[12] = opcode;
  f.b[14] = exp_digits;
  f.b[15] = digits;
  for (int i = 0; i < 4; ++i) {
    f.b[16 + i] = static_cast<std::uint8_t>(repeat >> (8 * i));
    f.b[20 + i] = static_cast<std::uint8_t>(width >> (8 * i));
  }
  f.b[24] = 2;
  return f;
}
constexpr compiled_format k_es24_1 = one_item(51, 1, 24, 15, 3);    // (ES24.15E3)
constexpr compiled_format k_es24_10 = one_item(51, 10, 24, 15, 3);  // (10ES24.15E3)
constexpr compiled_format k_f10_10 = one_item(33, 10, 10, 3, 0);    // (10F10.3)
constexpr compiled_format k_i12_10 = one_item(37, 10, 12, 1, 0);    // (10I12)

const char* base_of(const data& d, std::uint8_t type) {
  return type == k_real8 ? reinterpret_cast<const char*>(d.x.data())
                         : reinterpret_cast<const char*>(d.k.data());
}

// WRITE(77,*) of `per` values a statement: one scalar item, or one contiguous array item.
void list_write_to(const data& d, const std::string& path, std::uint8_t type, std::size_t per) {
  open_unit(k_unit, path, "REPLACE");
  const std::uint64_t elem = type == k_real8 ? 8 : 4;
  const char* base = base_of(d, type);
  for (std::size_t i = 0; i < d.n; i += per) {
    for_iocb cb{};
    const char* p = base + i * elem;
    std::int32_t r;
    if (per == 1) {
      for_item_desc it[2] = {{type, 1}, {FOR_TYPE_END_LIST, 0}};
      std::uint64_t slot = 0;
      std::memcpy(&slot, p, elem);
      r = for_write_seq_lis(&cb, k_unit, 0, it, &slot);
    } else {
      for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {per * elem, reinterpret_cast<std::uintptr_t>(p)};
      r = for_write_seq_lis(&cb, k_unit, 0, it, slots);
    }
    if (r != 0) fail("WRITE", r);
  }
  close_unit();
}
double list_write(const data& d, std::uint8_t type, std::size_t per) {
  return timed([&] { list_write_to(d, d.out, type, per); });
}

// WRITE(77,fmt) of `per` values a statement.
double fmt_write(const data& d, std::uint8_t type, std::size_t per, const compiled_format& fmt) {
  const std::uint64_t elem = type == k_real8 ? 8 : 4;
  const char* base = base_of(d, type);
  return timed([&] {
    open_unit(k_unit, d.out, "REPLACE");
    for (std::size_t i = 0; i < d.n; i += per) {
      for_iocb cb{};
      const char* p = base + i * elem;
      std::int32_t r;
      if (per == 1) {
        for_item_desc it[2] = {{type, 1}, {FOR_TYPE_END_LIST, 0}};
        std::uint64_t slot = 0;
        std::memcpy(&slot, p, elem);
        r = for_write_seq_fmt(&cb, k_unit, FOR_SF_ERR, it, &slot, fmt.b);
      } else {
        for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
        const std::uint64_t slots[2] = {per * elem, reinterpret_cast<std::uintptr_t>(p)};
        r = for_write_seq_fmt(&cb, k_unit, FOR_SF_ERR, it, slots, fmt.b);
      }
      // A field too wide for its descriptor is starred and the record written, as gfortran does.
      if (r != 0 && r != 63) fail("WRITE", r);
    }
    close_unit();
  });
}

// The floor of a list-directed WRITE: std::to_chars into a 64 KiB buffer, one write a buffer.
template <class Put>
double floor_write(const data& d, std::size_t per, Put put) {
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
  std::setvbuf(f, nullptr, _IONBF, 0);
  static char buf[65536];
  std::size_t n = 0;
  return timed([&] {
    for (std::size_t i = 0; i < d.n; i += per) {
      if (n > sizeof buf - 64 * per - 2) {
        std::fwrite(buf, 1, n, f);
        n = 0;
      }
      for (std::size_t j = 0; j < per; ++j) n += put(buf + n, i + j);
      buf[n++] = '\n';
    }
    std::fwrite(buf, 1, n, f);
    std::fclose(f);
  });
}
std::size_t put_real(const data& d, char* p, std::size_t i) {
  char t[40];
  const auto r = std::to_chars(t, t + sizeof t, d.x[i], std::chars_format::scientific, 15);
  const std::size_t len = static_cast<std::size_t>(r.ptr - t);
  std::memset(p, ' ', 25 - len);
  std::memcpy(p + 25 - len, t, len);
  return 25;
}
std::size_t put_int(const data& d, char* p, std::size_t i) {
  char t[16];
  const auto r = std::to_chars(t, t + sizeof t, d.k[i]);
  const std::size_t len = static_cast<std::size_t>(r.ptr - t);
  std::memset(p, ' ', 12 - len);
  std::memcpy(p + 12 - len, t, len);
  return 12;
}
// The bytes of ES24.15E3 and F10.3 by std::to_chars.
std::size_t put_es24(const data& d, char* p, std::size_t i) {
  char t[40];
  const auto r = std::to_chars(t, t + sizeof t, d.x[i], std::chars_format::scientific, 15);
  char* e = std::find(t, r.ptr, 'e');
  const int ex = std::atoi(e + 1);
  const std::size_t m = static_cast<std::size_t>(e - t);  // sign, digit, point, 15 digits
  std::memset(p, ' ', 24 - m - 5);
  std::memcpy(p + 24 - m - 5, t, m);
  char* x = p + 24 - 5;
  x[0] = 'E';
  x[1] = ex < 0 ? '-' : '+';
  const int a = ex < 0 ? -ex : ex;
  x[2] = static_cast<char>('0' + a / 100);
  x[3] = static_cast<char>('0' + a / 10 % 10);
  x[4] = static_cast<char>('0' + a % 10);
  return 24;
}
std::size_t put_f10(const data& d, char* p, std::size_t i) {
  char t[40];
  const auto r = std::to_chars(t, t + sizeof t, d.x[i], std::chars_format::fixed, 3);
  const std::size_t len = static_cast<std::size_t>(r.ptr - t);
  if (len > 10) {
    std::memset(p, '*', 10);
  } else {
    std::memset(p, ' ', 10 - len);
    std::memcpy(p + 10 - len, t, len);
  }
  return 10;
}
double floor_real(const data& d, std::size_t per) {
  return floor_write(d, per, [&](char* p, std::size_t i) { return put_real(d, p, i); });
}
double floor_int(const data& d, std::size_t per) {
  return floor_write(d, per, [&](char* p, std::size_t i) { return put_int(d, p, i); });
}

// ---- input files, written once by --data and read by both sides -------------------------
// Records of `per` REAL(8) values between little-endian length words.
void write_unf_records(const data& d, const std::string& path, std::size_t per) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::uint32_t len = static_cast<std::uint32_t>(per * 8);
  for (std::size_t i = 0; i < d.n; i += per) {
    std::fwrite(&len, 4, 1, f);
    std::fwrite(d.x.data() + i, 8, per, f);
    std::fwrite(&len, 4, 1, f);
  }
  std::fclose(f);
}
// The values of a 1 MiB record: the first k_big_period values over and over, the same
// whatever N is.
constexpr std::size_t k_big_period = 1000;
std::vector<double> big_record(const data& d) {
  std::vector<double> b(k_big_values);
  for (std::size_t j = 0; j < b.size(); ++j) b[j] = d.x[j % std::min(d.n, k_big_period)];
  return b;
}
std::size_t big_records(std::size_t n) { return std::max<std::size_t>(1, n / k_big_per); }
void write_big_records(const data& d, const std::string& path) {
  const std::vector<double> b = big_record(d);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::uint32_t len = static_cast<std::uint32_t>(b.size() * 8);
  for (std::size_t r = 0; r < big_records(d.n); ++r) {
    std::fwrite(&len, 4, 1, f);
    std::fwrite(b.data(), 8, b.size(), f);
    std::fwrite(&len, 4, 1, f);
  }
  std::fclose(f);
}
// ES24.15E3 fields or I12 fields, ten a record.
void write_fields(const data& d, const std::string& path, bool real) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  char line[256];
  for (std::size_t i = 0; i < d.n; i += 10) {
    std::size_t n = 0;
    for (std::size_t j = i; j < i + 10 && j < d.n; ++j) {
      if (real) {
        cvt_ieee_t_to_text_ex(&d.x[j], 24, 0, 15, 0, 3, 0x80000000u | 0x400 | 0x40, line + n, 4);
        n += 24;
      } else {
        n += put_int(d, line + n, j);
      }
    }
    line[n++] = '\n';
    std::fwrite(line, 1, n, f);
  }
  std::fclose(f);
}

// A namelist group of K REAL(8) scalars, G<K> with X1 to X<K>, laid out as compiled code
// passes it; the scalars are `v`.
struct nml_group {
  std::vector<std::string> names;
  std::vector<double> v;
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  explicit nml_group(std::size_t k) : v(k) {
    names.push_back("G" + std::to_string(k));
    for (std::size_t j = 1; j <= k; ++j) names.push_back("X" + std::to_string(j));
    auto name = [&](const std::string& s) {
      desc.push_back({FOR_TYPE_CHARACTER, 4});
      slots.push_back(s.size());
      slots.push_back(reinterpret_cast<std::uintptr_t>(s.data()));
    };
    name(names[0]);
    for (std::size_t j = 0; j < k; ++j) {
      name(names[j + 1]);
      desc.push_back({k_real8, 3});
      slots.push_back(reinterpret_cast<std::uintptr_t>(&v[j]));
    }
    desc.push_back({FOR_TYPE_END_LIST, 0});
  }
};
std::string nml_file(std::size_t k) { return "nml_" + std::to_string(k) + ".txt"; }
// The library's own namelist WRITE of the values, K a group.
void write_nml(const data& d, std::size_t k) {
  nml_group g(k);
  open_unit(k_unit, d.in(nml_file(k).c_str()), "REPLACE");
  for (std::size_t i = 0; i + k <= d.n; i += k) {
    std::copy(d.x.begin() + static_cast<std::ptrdiff_t>(i),
              d.x.begin() + static_cast<std::ptrdiff_t>(i + k), g.v.begin());
    for_iocb cb{};
    if (const std::int32_t r = for_write_seq_nml(&cb, k_unit, 0, g.desc.data(), g.slots.data()))
      fail("namelist WRITE", r);
  }
  close_unit();
}

void check_values(const data& d, const std::vector<double>& y, double tolerance,
                  std::size_t count = 0) {
  for (std::size_t i = 0; i < (count ? count : d.n); ++i)
    if (tolerance == 0 ? y[i] != d.x[i] : std::fabs(y[i] - d.x[i]) > tolerance * std::fabs(d.x[i])) {
      std::fprintf(stderr, "zrt_jobs: values read differ\n");
      std::exit(1);
    }
}

// ---- unformatted READ ----------------------------------------------------------------
// READ(77) of `per` REAL(8) values a record: one scalar item, or one contiguous array item.
double unf_read(const data& d, std::size_t per) {
  const std::string path = d.in(per == 1 ? "unf_real8_1.bin" : "unf_real8_10.bin");
  std::vector<double> y(d.n);
  const double t = timed([&] {
    open_unit(k_unit, path, "OLD", "UNFORMATTED");
    for (std::size_t i = 0; i < d.n; i += per) {
      for_iocb cb{};
      std::int32_t r;
      if (per == 1) {
        const for_item_desc it[2] = {{k_real8, 3}, {FOR_TYPE_END_LIST, 0}};
        const std::uint64_t slot = reinterpret_cast<std::uintptr_t>(&y[i]);
        r = for_read_seq(&cb, k_unit, FOR_SF_ERR, it, &slot);
      } else {
        const for_item_desc it[2] = {{k_real8, 5}, {FOR_TYPE_END_LIST, 0}};
        const std::uint64_t slots[2] = {per * 8, reinterpret_cast<std::uintptr_t>(&y[i])};
        r = for_read_seq(&cb, k_unit, FOR_SF_ERR, it, slots);
      }
      if (r != 0) fail("READ", r);
    }
    close_unit();
  });
  check_values(d, y, 0);
  return t;
}

// The floor of an unformatted READ: the file read in 128 KiB blocks and taken apart.
double floor_unf_read(const data& d, std::size_t per) {
  const std::string path = d.in(per == 1 ? "unf_real8_1.bin" : "unf_real8_10.bin");
  std::vector<double> y(d.n);
  std::vector<char> block(131072 - 131072 % (per * 8 + 8));
  const std::size_t rec = per * 8 + 8;
  const double t = timed([&] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::size_t i = 0, got;
    while ((got = std::fread(block.data(), 1, block.size(), f)) > 0)
      for (std::size_t at = 0; at + rec <= got; at += rec, i += per)
        std::memcpy(&y[i], block.data() + at + 4, per * 8);
    std::fclose(f);
  });
  check_values(d, y, 0);
  return t;
}

// READ(77) b of 1 MiB records; every record must come back.
double unf_read_big(const data& d) {
  const std::vector<double> want = big_record(d);
  std::vector<double> b(k_big_values);
  const std::size_t records = big_records(d.n);
  std::size_t bad = 0;
  const double t = timed([&] {
    open_unit(k_unit, d.in("unf_1mib.bin"), "OLD", "UNFORMATTED");
    for (std::size_t r = 0; r < records; ++r) {
      for_iocb cb{};
      const for_item_desc it[2] = {{k_real8, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {b.size() * 8, reinterpret_cast<std::uintptr_t>(b.data())};
      if (const std::int32_t rc = for_read_seq(&cb, k_unit, FOR_SF_ERR, it, slots)) fail("READ", rc);
      bad += b[r % b.size()] != want[r % b.size()];
    }
    close_unit();
  });
  if (bad || b != want) {
    std::fprintf(stderr, "zrt_jobs: values read differ\n");
    std::exit(1);
  }
  return t;
}
// Its floor: one readv() a record, into the length words and the values.
double floor_read_big(const data& d) {
  const std::vector<double> want = big_record(d);
  std::vector<double> b(k_big_values);
  const std::size_t records = big_records(d.n);
  std::size_t bad = 0;
  const double t = timed([&] {
    const int fd = ::open(d.in("unf_1mib.bin").c_str(), O_RDONLY);
    std::uint32_t head = 0, tail = 0;
    iovec v[3] = {{&head, 4}, {b.data(), b.size() * 8}, {&tail, 4}};
    for (std::size_t r = 0; r < records; ++r) {
      if (::readv(fd, v, 3) != static_cast<ssize_t>(b.size() * 8 + 8) || head != b.size() * 8 ||
          tail != head)
        fail("readv", -1);
      bad += b[r % b.size()] != want[r % b.size()];
    }
    ::close(fd);
  });
  if (bad || b != want) std::exit(1);
  return t;
}

// ---- formatted READ of (10ES24.15E3) and (10I12) records ------------------------------
// READ(77,'(10ES24.15E3)') y(i:i+9), the format compiled as compiled code has it.
double fmt_read(const data& d, bool real) {
  const std::string path = d.in(real ? "es24_10.txt" : "i12_10.txt");
  std::vector<double> y(d.n);
  std::vector<std::int32_t> m(d.n);
  const std::uint8_t type = real ? k_real8 : k_int4;
  const std::uint64_t elem = real ? 8 : 4;
  const double ns = timed([&] {
    open_unit(k_unit, path, "OLD");
    for (std::size_t i = 0; i < d.n; i += 10) {
      for_iocb cb{};
      void* p = real ? static_cast<void*>(&y[i]) : static_cast<void*>(&m[i]);
      const for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {10 * elem, reinterpret_cast<std::uintptr_t>(p)};
      if (const std::int32_t r =
              for_read_seq_fmt(&cb, k_unit, 0, it, slots, real ? k_es24_10.b : k_i12_10.b))
        fail("READ", r);
    }
    close_unit();
  });
  for (std::size_t i = 0; i < d.n; ++i)
    if (real ? std::fabs(y[i] - d.x[i]) > 1e-14 * std::fabs(d.x[i]) : m[i] != d.k[i]) {
      std::fprintf(stderr, "zrt_jobs: values read differ\n");
      std::exit(1);
    }
  return ns;
}

volatile double g_dsink;

// The same bytes with std::from_chars: the file in one read, each field after its blanks.
double fmt_read_from_chars(const data& d, bool real) {
  const std::string path = d.in(real ? "es24_10.txt" : "i12_10.txt");
  std::vector<double> y(d.n);
  std::vector<std::int32_t> m(d.n);
  const std::size_t w = real ? 24 : 12;
  const double ns = timed([&] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> bytes(d.n * (w + 1));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const char* p = bytes.data();
    const char* end = p + got;
    std::size_t i = 0;
    while (p < end && i < d.n) {
      const char* eol =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!eol) eol = end;
      for (const char* q = p; q + w <= eol && i < d.n; q += w, ++i) {
        const char* s = q;
        while (s < q + w && *s == ' ') ++s;
        if (real)
          std::from_chars(s, q + w, y[i]);
        else
          std::from_chars(s, q + w, m[i]);
      }
      p = eol + 1;
    }
  });
  g_dsink = real ? y[d.n / 2] : m[d.n / 2];
  return ns;
}

// ---- unformatted WRITE -----------------------------------------------------------------
// WRITE(77) of `per` values a statement: one contiguous array item (one scalar for 1).
double unf_write(const data& d, std::uint8_t type, std::size_t per) {
  const std::uint64_t elem = type == k_real8 ? 8 : 4;
  const char* base = base_of(d, type);
  return timed([&] {
    open_unit(k_unit, d.out, "REPLACE", "UNFORMATTED");
    for (std::size_t i = 0; i < d.n; i += per) {
      for_iocb cb{};
      const char* p = base + i * elem;
      std::int32_t r;
      if (per == 1) {
        for_item_desc it[2] = {{type, 3}, {FOR_TYPE_END_LIST, 0}};
        const std::uint64_t slot = reinterpret_cast<std::uintptr_t>(p);
        r = for_write_seq(&cb, k_unit, 0, it, &slot);
      } else {
        for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
        const std::uint64_t slots[2] = {per * elem, reinterpret_cast<std::uintptr_t>(p)};
        r = for_write_seq(&cb, k_unit, 0, it, slots);
      }
      if (r != 0) fail("WRITE", r);
    }
    close_unit();
  });
}

// The floor of an unformatted WRITE: the same records (length words and data) gathered into
// 64 KiB and written a buffer at a time; buffered or not, the floor gathers.
double floor_unf(const data& d, std::uint8_t type, std::size_t per) {
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
  std::setvbuf(f, nullptr, _IONBF, 0);
  static char buf[65536];
  const std::uint32_t len = static_cast<std::uint32_t>(per * (type == k_real8 ? 8 : 4));
  const char* base = base_of(d, type);
  std::size_t n = 0;
  return timed([&] {
    for (std::size_t i = 0; i < d.n; i += per) {
      if (n + len + 8 > sizeof buf) {
        std::fwrite(buf, 1, n, f);
        n = 0;
      }
      std::memcpy(buf + n, &len, 4);
      std::memcpy(buf + n + 4, base + i * (len / per), len);
      std::memcpy(buf + n + 4 + len, &len, 4);
      n += len + 8;
    }
    std::fwrite(buf, 1, n, f);
    std::fclose(f);
  });
}

// WRITE(77) b of 1 MiB records.
double unf_write_big(const data& d) {
  const std::vector<double> b = big_record(d);
  const std::size_t records = big_records(d.n);
  return timed([&] {
    open_unit(k_unit, d.out, "REPLACE", "UNFORMATTED");
    for (std::size_t r = 0; r < records; ++r) {
      for_iocb cb{};
      const for_item_desc it[2] = {{k_real8, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {b.size() * 8, reinterpret_cast<std::uintptr_t>(b.data())};
      if (const std::int32_t rc = for_write_seq(&cb, k_unit, 0, it, slots)) fail("WRITE", rc);
    }
    close_unit();
  });
}
// Its floor: one writev() a record, the length words and the values.
double floor_write_big(const data& d) {
  const std::vector<double> b = big_record(d);
  const std::size_t records = big_records(d.n);
  return timed([&] {
    const int fd = ::open(d.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint32_t len = static_cast<std::uint32_t>(b.size() * 8);
    iovec v[3] = {{&len, 4}, {const_cast<double*>(b.data()), b.size() * 8}, {&len, 4}};
    for (std::size_t r = 0; r < records; ++r)
      if (::writev(fd, v, 3) != static_cast<ssize_t>(b.size() * 8 + 8)) fail("writev", -1);
    ::close(fd);
  });
}

// ---- namelist READ -------------------------------------------------------------------------
// READ(77, NML=G<K>) a group at a time, its K scalars then copied out.
double nml_read(const data& d, std::size_t k) {
  nml_group g(k);
  std::vector<double> y(d.n);
  const double t = timed([&] {
    open_unit(k_unit, d.in(nml_file(k).c_str()), "OLD");
    for (std::size_t i = 0; i + k <= d.n; i += k) {
      for_iocb cb{};
      if (const std::int32_t r = for_read_seq_nml(&cb, k_unit, FOR_SF_ERR, g.desc.data(), g.slots.data()))
        fail("namelist READ", r);
      std::copy(g.v.begin(), g.v.end(), y.begin() + static_cast<std::ptrdiff_t>(i));
    }
    close_unit();
  });
  check_values(d, y, 1e-8, d.n / k * k);
  return t;
}

// ---- OPEN, first WRITE, CLOSE ----------------------------------------------------------
// With `background` other units open (untimed): OPEN(NEWUNIT=u, FILE=out, STATUS='REPLACE'),
// WRITE(u,*) x(i), CLOSE(u), a unit for every k_oc_per values.
double open_close(const data& d, std::size_t background) {
  for (std::size_t b = 0; b < background; ++b)
    open_unit(static_cast<std::int32_t>(1000 + b), d.out + ".bg" + std::to_string(b), "REPLACE");
  std::int32_t u = 0;
  specifiers s;
  s.newunit(&u).text(FOR_SPEC_FILE, d.out.data(), d.out.size()).text(FOR_SPEC_STATUS, "REPLACE").done();
  const std::size_t units = d.n / k_oc_per;
  return timed([&] {
    for (std::size_t i = 0; i < units; ++i) {
      for_iocb cb{};
      if (const std::int32_t r = for_open(&cb, 0, 0, s.list.data(), s.values.data())) fail("OPEN", r);
      for_item_desc it[2] = {{k_real8, 1}, {FOR_TYPE_END_LIST, 0}};
      std::uint64_t slot;
      std::memcpy(&slot, &d.x[i], 8);
      for_iocb wb{};
      if (const std::int32_t r = for_write_seq_lis(&wb, u, 0, it, &slot)) fail("WRITE", r);
      close_unit(u);
    }
  });
}

// ---- conversions alone, against the standard library ----------------------
constexpr int k_passes = 5;
constexpr std::uint32_t k_round = 0x80000000u;
volatile char g_sink;

// Values with random significands and decimal exponents over -30..30, as a program prints.
const std::vector<double>& spread() {
  static const std::vector<double> v = [] {
    std::vector<double> out(1 << 16);
    std::mt19937_64 rng(42);
    for (auto& x : out) {
      const double m = 1.0 + static_cast<double>(rng() >> 11) / 9007199254740992.0 * 9.0;
      x = m * std::pow(10.0, static_cast<int>(rng() % 61) - 30) * ((rng() & 1) ? -1 : 1);
    }
    return out;
  }();
  return v;
}
// Random finite bit patterns: the whole exponent range.
const std::vector<double>& bit_patterns() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    std::mt19937_64 rng(7);
    while (out.size() < (1u << 16)) {
      const std::uint64_t b = rng();
      double x;
      std::memcpy(&x, &b, 8);
      if (std::isfinite(x)) out.push_back(x);
    }
    return out;
  }();
  return v;
}

template <class F>
double each(const std::vector<double>& v, F f) {
  const double t = timed([&] {
    for (int p = 0; p < k_passes; ++p)
      for (const double& x : v) f(x);
  });
  return t / (k_passes * static_cast<double>(v.size()));
}

double g24(const std::vector<double>& v) {
  return each(v, [](const double& x) {
    char f[24];
    cvt_ieee_t_to_text_ex(&x, 24, 0, 15, 24, 3, k_round | 0x40, f, 4);
    g_sink = f[3];
  });
}
double g24_to_chars(const std::vector<double>& v) {
  return each(v, [](const double& x) {
    char f[40];
    std::to_chars(f, f + sizeof f, x, std::chars_format::general, 15);
    g_sink = f[3];
  });
}
double es24(const std::vector<double>& v) {
  return each(v, [](const double& x) {
    char f[24];
    cvt_ieee_t_to_text_ex(&x, 24, 0, 15, 0, 3, k_round | 0x400 | 0x40, f, 4);
    g_sink = f[3];
  });
}
double es24_to_chars(const std::vector<double>& v) {
  return each(v, [](const double& x) {
    char f[40];
    std::to_chars(f, f + sizeof f, x, std::chars_format::scientific, 15);
    g_sink = f[3];
  });
}

// Texts of the values: "%.17g" as given, and ES24.15E3 fields (right-justified).
struct texts {
  std::vector<char> chars;
  std::vector<std::uint32_t> start, len;
};
texts make_texts(bool field) {
  texts t;
  char b[64];
  for (double x : spread()) {
    int n;
    if (field) {
      cvt_ieee_t_to_text_ex(&x, 24, 0, 15, 0, 3, k_round | 0x400 | 0x40, b, 4);
      n = 24;
    } else {
      n = std::snprintf(b, sizeof b, "%.17g", x);
    }
    t.start.push_back(static_cast<std::uint32_t>(t.chars.size()));
    t.len.push_back(static_cast<std::uint32_t>(n));
    t.chars.insert(t.chars.end(), b, b + n);
  }
  return t;
}
template <class F>
double each_text(const texts& t, F f) {
  const double ns = timed([&] {
    for (int p = 0; p < k_passes; ++p)
      for (std::size_t i = 0; i < t.start.size(); ++i)
        f(t.chars.data() + t.start[i], static_cast<int>(t.len[i]));
  });
  return ns / (k_passes * static_cast<double>(t.start.size()));
}
double read_engine(const texts& t) {
  return each_text(t, [](const char* s, int n) {
    double v;
    cvt_text_to_ieee_t_ex(s, n, 0, 0, k_round, &v, 0);
    g_dsink = v;
  });
}
double read_from_chars(const texts& t) {
  return each_text(t, [](const char* s, int n) {
    const char* e = s + n;
    while (s < e && *s == ' ') ++s;
    double v;
    std::from_chars(s, e, v);
    g_dsink = v;
  });
}
const texts& plain_texts() {
  static const texts t = make_texts(false);
  return t;
}
const texts& field_texts() {
  static const texts t = make_texts(true);
  return t;
}
const texts& quad_texts() {
  static const texts t = [] {
    texts q;
    std::mt19937_64 g(3);
    char b[80];
    for (int i = 0; i < (1 << 14); ++i) {
      __float128 m =
          1 + __float128(g()) / __float128(18446744073709551616.0) +
          __float128(g()) / __float128(18446744073709551616.0) / __float128(18446744073709551616.0);
      const int n = quadmath_snprintf(b, sizeof b, "%.35Qe", m * powq(10, int(g() % 80) - 40));
      q.start.push_back(static_cast<std::uint32_t>(q.chars.size()));
      q.len.push_back(static_cast<std::uint32_t>(n));
      q.chars.insert(q.chars.end(), b, b + n);
      q.chars.push_back('\0');
    }
    return q;
  }();
  return t;
}
volatile std::uint64_t g_qsink;
// READ(text, *) q: an internal list-directed READ of one REAL(16) value a statement.
double read_quad_internal(const texts& t) {
  return each_text(t, [](const char* s, int n) {
    __float128 v;
    const for_item_desc it[3] = {{FOR_TYPE_CHARACTER, 4}, {FOR_TYPE_REAL16, 3}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t slots[3] = {static_cast<std::uint64_t>(n), reinterpret_cast<std::uintptr_t>(s),
                                    reinterpret_cast<std::uintptr_t>(&v)};
    for_iocb cb{};
    if (for_read_int_lis(&cb, 0, it, slots) != 0) std::exit(1);
    std::uint64_t w;
    std::memcpy(&w, &v, 8);
    g_qsink = w;
  });
}
double read_quad_strtoflt128(const texts& t) {
  return each_text(t, [](const char* s, int) {
    const __float128 v = strtoflt128(s, nullptr);
    std::uint64_t w;
    std::memcpy(&w, &v, 8);
    g_qsink = w;
  });
}

// ---- list-directed READ ----------------------------------------------------------------
// The file a read job reads: `per` values a line, the library's list-directed WRITE, or
// es24: ES24.15E3 fields (the bytes '(10ES24.15E3)' writes).
std::string list_read_file(const data& d, std::size_t per, bool es24) {
  return d.in(es24 ? "es24_10.txt" : per == 1 ? "list_real8_1.txt" : "list_real8_10.txt");
}

// READ(77,*) y(i:i+per-1) a line; the values must come back.
double list_read(const data& d, std::size_t per, bool es24) {
  const std::string path = list_read_file(d, per, es24);
  std::vector<double> y(d.n);
  const double t = timed([&] {
    open_unit(k_unit, path, "OLD");
    for (std::size_t i = 0; i < d.n; i += per) {
      for_iocb cb{};
      const for_item_desc it[2] = {{k_real8, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {per * 8, reinterpret_cast<std::uintptr_t>(&y[i])};
      if (const std::int32_t r = for_read_seq_lis(&cb, k_unit, FOR_SF_ERR | FOR_SF_END, it, slots))
        fail("READ", r);
    }
    close_unit();
  });
  check_values(d, y, 1e-8);
  return t;
}

// std::from_chars over the same file's bytes (read in, then parsed; both timed).
double from_chars_read(const data& d, std::size_t per, bool es24) {
  const std::string path = list_read_file(d, per, es24);
  std::vector<double> y(d.n);
  const double t = timed([&] {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
    std::fclose(f);
    const char* p = bytes.data();
    const char* const e = p + bytes.size();
    for (std::size_t n = 0; n < d.n; ++n) {
      while (p < e && (*p == ' ' || *p == '\n' || *p == '\r')) ++p;
      p = std::from_chars(p, e, y[n]).ptr;
    }
  });
  if (std::fabs(y[d.n - 1] - d.x[d.n - 1]) > 1e-8 * std::fabs(d.x[d.n - 1])) std::exit(1);
  return t;
}

// io jobs return nanoseconds for the whole job; cpu jobs nanoseconds per value already.
struct job {
  const char* name;
  double (*run)(const data&);
  const char* alt_name;  // nullptr: no alternative in this program
  double (*alt)(const data&);
  bool io;
  const char* modes = "buffered,unbuffered";  // the buffering modes the script runs
  std::size_t per = 1;   // values of N a reported unit
  std::size_t stmt = 1;  // values of N a statement; 0: no statements (a conversion alone)
  const char* unit = "value";
};
constexpr const char* k_buffered = "buffered";

// clang-format off
const job k_jobs[] = {
    {"list_write_real8_1", [](const data& d) { return list_write(d, k_real8, 1); }, "floor",
     [](const data& d) { return floor_real(d, 1); }, true},
    {"list_write_real8_10", [](const data& d) { return list_write(d, k_real8, 10); }, "floor",
     [](const data& d) { return floor_real(d, 10); }, true, nullptr, 1, 10},
    {"list_write_int4_1", [](const data& d) { return list_write(d, k_int4, 1); }, "floor",
     [](const data& d) { return floor_int(d, 1); }, true},
    {"list_write_int4_10", [](const data& d) { return list_write(d, k_int4, 10); }, "floor",
     [](const data& d) { return floor_int(d, 10); }, true, nullptr, 1, 10},
    {"fmt_write_real8_1", [](const data& d) { return fmt_write(d, k_real8, 1, k_es24_1); }, "floor",
     [](const data& d) { return floor_write(d, 1, [&](char* p, std::size_t i) { return put_es24(d, p, i); }); }, true},
    {"fmt_write_real8_10", [](const data& d) { return fmt_write(d, k_real8, 10, k_es24_10); }, "floor",
     [](const data& d) { return floor_write(d, 10, [&](char* p, std::size_t i) { return put_es24(d, p, i); }); }, true, nullptr, 1, 10},
    {"fmt_write_f10_3_10", [](const data& d) { return fmt_write(d, k_real8, 10, k_f10_10); }, "floor",
     [](const data& d) { return floor_write(d, 10, [&](char* p, std::size_t i) { return put_f10(d, p, i); }); }, true, nullptr, 1, 10},
    {"fmt_write_int4_10", [](const data& d) { return fmt_write(d, k_int4, 10, k_i12_10); }, "floor",
     [](const data& d) { return floor_int(d, 10); }, true, nullptr, 1, 10},
    {"list_read_real8_1", [](const data& d) { return list_read(d, 1, false); }, "from_chars",
     [](const data& d) { return from_chars_read(d, 1, false); }, true, k_buffered},
    {"list_read_real8_10", [](const data& d) { return list_read(d, 10, false); }, "from_chars",
     [](const data& d) { return from_chars_read(d, 10, false); }, true, k_buffered, 1, 10},
    {"list_read_es24_10", [](const data& d) { return list_read(d, 10, true); }, "from_chars",
     [](const data& d) { return from_chars_read(d, 10, true); }, true, k_buffered, 1, 10},
    {"unf_read_real8_1", [](const data& d) { return unf_read(d, 1); }, "floor",
     [](const data& d) { return floor_unf_read(d, 1); }, true, k_buffered},
    {"unf_read_real8_10", [](const data& d) { return unf_read(d, 10); }, "floor",
     [](const data& d) { return floor_unf_read(d, 10); }, true, k_buffered, 1, 10},
    {"unf_read_1mib", unf_read_big, "read_loop", floor_read_big, true, k_buffered, k_big_per, k_big_per, "record"},
    {"fmt_read_real8_10", [](const data& d) { return fmt_read(d, true); }, "from_chars",
     [](const data& d) { return fmt_read_from_chars(d, true); }, true, k_buffered, 1, 10},
    {"fmt_read_int4_10", [](const data& d) { return fmt_read(d, false); }, "from_chars",
     [](const data& d) { return fmt_read_from_chars(d, false); }, true, k_buffered, 1, 10},
    {"unf_write_real8_1", [](const data& d) { return unf_write(d, k_real8, 1); }, "floor",
     [](const data& d) { return floor_unf(d, k_real8, 1); }, true},
    {"unf_write_real8_10", [](const data& d) { return unf_write(d, k_real8, 10); }, "floor",
     [](const data& d) { return floor_unf(d, k_real8, 10); }, true, nullptr, 1, 10},
    {"unf_write_int4_10", [](const data& d) { return unf_write(d, k_int4, 10); }, "floor",
     [](const data& d) { return floor_unf(d, k_int4, 10); }, true, nullptr, 1, 10},
    {"unf_write_1mib", unf_write_big, "write_loop", floor_write_big, true, nullptr, k_big_per, k_big_per, "record"},
    {"nml_read_real8_10", [](const data& d) { return nml_read(d, 10); }, nullptr, nullptr, true, k_buffered, 1, 10, "object"},
    {"nml_read_real8_100", [](const data& d) { return nml_read(d, 100); }, nullptr, nullptr, true, k_buffered, 1, 100, "object"},
    {"nml_read_real8_1000", [](const data& d) { return nml_read(d, 1000); }, nullptr, nullptr, true, k_buffered, 1, 1000, "object"},
    {"open_close_10", [](const data& d) { return open_close(d, 10); }, nullptr, nullptr, true, k_buffered, k_oc_per, k_oc_per, "unit"},
    {"open_close_10000", [](const data& d) { return open_close(d, 10000); }, nullptr, nullptr, true, k_buffered, k_oc_per, k_oc_per, "unit"},
    {"cvt_g24_15e3", [](const data&) { return g24(spread()); }, "to_chars_general_15",
     [](const data&) { return g24_to_chars(spread()); }, false, nullptr, 1, 0},
    {"cvt_es24_15e3_bits", [](const data&) { return es24(bit_patterns()); }, "to_chars_scientific_15",
     [](const data&) { return es24_to_chars(bit_patterns()); }, false, nullptr, 1, 0},
    {"cvt_read_real8", [](const data&) { return read_engine(plain_texts()); }, "from_chars",
     [](const data&) { return read_from_chars(plain_texts()); }, false, nullptr, 1, 0},
    {"cvt_read_es24_15e3", [](const data&) { return read_engine(field_texts()); }, "from_chars_after_blanks",
     [](const data&) { return read_from_chars(field_texts()); }, false, nullptr, 1, 0},
    {"int_read_real16", [](const data&) { return read_quad_internal(quad_texts()); }, "strtoflt128",
     [](const data&) { return read_quad_strtoflt128(quad_texts()); }, false},
};
// clang-format on

template <class T>
std::vector<T> load(const std::string& path, std::size_t n) {
  std::vector<T> v(n);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fread(v.data(), sizeof(T), n, f) != n) {
    std::fprintf(stderr, "zrt_jobs: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  return v;
}

// The values, and every input file a read job reads, so that both sides read the same bytes.
int make_data(const std::string& dir, std::size_t n) {
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> dist(-1.0e6, 1.0e6);
  data d;
  d.n = n;
  d.dir = dir;
  d.x.resize(n);
  d.k.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    d.x[i] = dist(g);
    d.k[i] = static_cast<std::int32_t>(g());
  }
  std::FILE* f = std::fopen((dir + "/reals.bin").c_str(), "wb");
  std::fwrite(d.x.data(), 8, n, f);
  std::fclose(f);
  f = std::fopen((dir + "/ints.bin").c_str(), "wb");
  std::fwrite(d.k.data(), 4, n, f);
  std::fclose(f);
  list_write_to(d, d.in("list_real8_1.txt"), k_real8, 1);
  list_write_to(d, d.in("list_real8_10.txt"), k_real8, 10);
  write_fields(d, d.in("es24_10.txt"), true);
  write_fields(d, d.in("i12_10.txt"), false);
  write_unf_records(d, d.in("unf_real8_1.bin"), 1);
  write_unf_records(d, d.in("unf_real8_10.bin"), 10);
  write_big_records(d, d.in("unf_1mib.bin"));
  for (std::size_t k : {10, 100, 1000}) write_nml(d, k);
  return 0;
}

const job* find_job(const std::string& name) {
  for (const job& j : k_jobs)
    if (name == j.name) return &j;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 1 && a[0] == "--list") {
    for (const job& j : k_jobs)
      std::printf("%s %s %s %zu %s %s\n", j.name, j.alt_name ? j.alt_name : "-",
                  j.io ? (j.modes ? j.modes : "buffered,unbuffered") : "-", j.per,
                  j.stmt ? std::to_string(j.stmt).c_str() : "-", j.unit);
    return 0;
  }
  if (a.size() == 3 && a[0] == "--data")
    return make_data(a[1], std::strtoull(a[2].c_str(), nullptr, 10));
  if (a.size() == 3 && a[0] == "--statements") {
    const job* j = find_job(a[1]);
    if (!j || !j->stmt) return 2;
    const std::size_t n = std::strtoull(a[2].c_str(), nullptr, 10);
    // The cpu jobs run their fixed set of values k_passes times, whatever N is.
    std::printf("%zu\n", j->io ? n / j->stmt : k_passes * quad_texts().start.size());
    return 0;
  }
  const bool alt = !a.empty() && a[0] == "--alt";
  if (alt) a.erase(a.begin());
  if (a.size() != 4) {
    std::fprintf(stderr,
                 "usage: zrt_jobs --list | --data DIR N | --statements JOB N | [--alt] JOB DIR "
                 "OUTFILE N\n");
    return 2;
  }
  const job* j = find_job(a[0]);
  if (!j || (alt && !j->alt)) {
    std::fprintf(stderr, "zrt_jobs: no job %s%s\n", alt ? "alternative of " : "", a[0].c_str());
    return 2;
  }
  data d;
  d.n = std::strtoull(a[3].c_str(), nullptr, 10);
  d.dir = a[1];
  d.out = a[2];
  if (j->io) {
    d.x = load<double>(a[1] + "/reals.bin", d.n);
    d.k = load<std::int32_t>(a[1] + "/ints.bin", d.n);
  }
  const double t = alt ? j->alt(d) : j->run(d);
  const double units = static_cast<double>(std::max<std::size_t>(1, d.n / j->per));
  std::printf("%.3f\n", j->io ? t / units : t);
  return 0;
}
