// The library side of the peer benchmarks: the jobs of peer_jobs.f90 driven as compiled
// code drives the library, and jobs whose alternative runs in this same program (the
// standard library's converters, a plain writer that is the floor of an output job).
//
//   zrt_jobs --list                       one line per job: name, alternative (or -), io|cpu
//   zrt_jobs --data DIR N                 writes the values every job reads (DIR/reals.bin,
//   ints.bin) zrt_jobs [--alt] JOB DIR OUTFILE N    runs JOB (or its alternative), prints
//   nanoseconds per value
//
// Buffering of the io jobs is the environment's (FORT_BUFFERED).  Adding a job: one line
// in `k_jobs`, and the same name in peer_jobs.f90 when GNU Fortran has a counterpart.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <quadmath.h>
}

#include "convert/cvt_real.h"
#include "platform/platform.h"
#include "units/for_close.h"
#include "units/units.h"
#include "format/format.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/transfer.h"

namespace {

constexpr std::int32_t k_unit = 77;
constexpr std::uint8_t k_real8 = 48, k_int4 = 9;

struct data {
  std::vector<double> x;
  std::vector<std::int32_t> k;
  std::string out;
  std::size_t n = 0;
};

using clock_type = std::chrono::steady_clock;
double since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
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

// WRITE(77,*) of `per` values a statement: one scalar item, or one contiguous array item.
double list_write(const data& d, std::uint8_t type, std::size_t per) {
  zrt::plat::env_set("FORT77", d.out.c_str());
  const std::uint64_t elem = type == k_real8 ? 8 : 4;
  const char* base = type == k_real8 ? reinterpret_cast<const char*>(d.x.data())
                                     : reinterpret_cast<const char*>(d.k.data());
  const auto t0 = clock_type::now();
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
    if (r != 0) {
      std::fprintf(stderr, "zrt_jobs: WRITE failed (%d)\n", r);
      std::exit(1);
    }
  }
  close_unit();
  return since(t0);
}

// WRITE(77,fmt) of `per` values a statement, the format compiled ahead as compiled code's.
double fmt_write(const data& d, std::uint8_t type, std::size_t per, const char* text) {
  zrt::plat::env_set("FORT77", d.out.c_str());
  for_fmt_text t{static_cast<std::int32_t>(std::strlen(text)), text};
  std::uint8_t* fmt = nullptr;
  if (for__compile_format(&t, &fmt, 1) != 0) std::exit(1);
  const std::uint64_t elem = type == k_real8 ? 8 : 4;
  const char* base = type == k_real8 ? reinterpret_cast<const char*>(d.x.data())
                                     : reinterpret_cast<const char*>(d.k.data());
  const auto t0 = clock_type::now();
  for (std::size_t i = 0; i < d.n; i += per) {
    for_iocb cb{};
    const char* p = base + i * elem;
    std::int32_t r;
    if (per == 1) {
      for_item_desc it[2] = {{type, 1}, {FOR_TYPE_END_LIST, 0}};
      std::uint64_t slot = 0;
      std::memcpy(&slot, p, elem);
      r = for_write_seq_fmt(&cb, k_unit, FOR_SF_ERR, it, &slot, fmt);
    } else {
      for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
      const std::uint64_t slots[2] = {per * elem, reinterpret_cast<std::uintptr_t>(p)};
      r = for_write_seq_fmt(&cb, k_unit, FOR_SF_ERR, it, slots, fmt);
    }
    // A field too wide for its descriptor is starred and the record written, as gfortran does.
    if (r != 0 && r != 63) {
      std::fprintf(stderr, "zrt_jobs: WRITE failed (%d)\n", r);
      std::exit(1);
    }
  }
  close_unit();
  const double ns = since(t0);
  for__free_format(fmt);
  return ns;
}

// The floor of a list-directed WRITE: std::to_chars into a 64 KiB buffer, one write a buffer.
template <class Put>
double floor_write(const data& d, std::size_t per, Put put) {
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
  std::setvbuf(f, nullptr, _IONBF, 0);
  static char buf[65536];
  std::size_t n = 0;
  const auto t0 = clock_type::now();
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
  return since(t0);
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
  const int ex = std::atoi(e + 1) + 1;  // 0.ddd form
  char m[20];
  std::size_t k = 0;
  const bool neg = t[0] == '-';
  const char* digits = t + (neg ? 1 : 0);
  if (neg) m[k++] = '-';
  m[k++] = '0';
  m[k++] = '.';
  m[k++] = digits[0];
  for (const char* q = digits + 2; q < e && k < 19; ++q) m[k++] = *q;
  const std::size_t len = k + 5;
  std::memset(p, ' ', 24 - len);
  std::memcpy(p + 24 - len, m, k);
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

// The file an unformatted READ job reads, written untimed: records of `per` REAL(8) values
// between little-endian length words.
void write_unf_records(const data& d, std::size_t per) {
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
  const std::uint32_t len = static_cast<std::uint32_t>(per * 8);
  for (std::size_t i = 0; i < d.n; i += per) {
    std::fwrite(&len, 4, 1, f);
    std::fwrite(d.x.data() + i, 8, per, f);
    std::fwrite(&len, 4, 1, f);
  }
  std::fclose(f);
}
void check_values(const data& d, const std::vector<double>& y) {
  if (std::memcmp(y.data(), d.x.data(), d.n * 8) != 0) {
    std::fprintf(stderr, "zrt_jobs: values read differ\n");
    std::exit(1);
  }
}

// READ(77) of `per` REAL(8) values a record: one scalar item, or one contiguous array item.
double unf_read(const data& d, std::size_t per) {
  write_unf_records(d, per);
  zrt::plat::env_set("FORT77", d.out.c_str());
  std::vector<double> y(d.n);
  const auto t0 = clock_type::now();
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
    if (r != 0) {
      std::fprintf(stderr, "zrt_jobs: READ failed (%d)\n", r);
      std::exit(1);
    }
  }
  close_unit();
  const double t = since(t0);
  check_values(d, y);
  return t;
}

// The floor of an unformatted READ: the file read in 128 KiB blocks and taken apart.
double floor_unf_read(const data& d, std::size_t per) {
  write_unf_records(d, per);
  std::vector<double> y(d.n);
  std::vector<char> block(131072 - 131072 % (per * 8 + 8));
  const std::size_t rec = per * 8 + 8;
  const auto t0 = clock_type::now();
  std::FILE* f = std::fopen(d.out.c_str(), "rb");
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::size_t i = 0, got;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0)
    for (std::size_t at = 0; at + rec <= got; at += rec, i += per)
      std::memcpy(&y[i], block.data() + at + 4, per * 8);
  std::fclose(f);
  const double t = since(t0);
  check_values(d, y);
  return t;
}

volatile double g_dsink;

// ---- formatted READ of (10ES24.15E3) and (10I12) records ----------------------
// The file the READ jobs read: the fields formatted WRITE makes of the values, ten a
// record, written before the timing starts.
void write_fields(const data& d, bool real) {
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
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

// READ(77,'(10ES24.15E3)') y(i:i+9), the format compiled as compiled code has it.
double fmt_read(const data& d, bool real) {
  write_fields(d, real);
  zrt::plat::env_set("FORT77", d.out.c_str());
  const std::string text = real ? "(10ES24.15E3)" : "(10I12)";
  const for_fmt_text t{static_cast<std::int32_t>(text.size()), text.data()};
  std::uint8_t* format = nullptr;
  if (for__compile_format(&t, &format, 0) != 0) std::exit(1);
  std::vector<double> y(d.n);
  std::vector<std::int32_t> m(d.n);
  const std::uint8_t type = real ? k_real8 : k_int4;
  const std::uint64_t elem = real ? 8 : 4;
  const auto t0 = clock_type::now();
  for (std::size_t i = 0; i < d.n; i += 10) {
    for_iocb cb{};
    void* p = real ? static_cast<void*>(&y[i]) : static_cast<void*>(&m[i]);
    const for_item_desc it[2] = {{type, 5}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t slots[2] = {10 * elem, reinterpret_cast<std::uintptr_t>(p)};
    if (const std::int32_t r = for_read_seq_fmt(&cb, k_unit, 0, it, slots, format)) {
      std::fprintf(stderr, "zrt_jobs: READ failed (%d)\n", r);
      std::exit(1);
    }
  }
  close_unit();
  const double ns = since(t0);
  for__free_format(format);
  for (std::size_t i = 0; i < d.n; ++i)
    if (real ? std::fabs(y[i] - d.x[i]) > 1e-14 * std::fabs(d.x[i]) : m[i] != d.k[i]) {
      std::fprintf(stderr, "zrt_jobs: values read differ\n");
      std::exit(1);
    }
  return ns;
}

// The same bytes with std::from_chars: the file in one read, each field after its blanks.
double fmt_read_from_chars(const data& d, bool real) {
  write_fields(d, real);
  std::vector<double> y(d.n);
  std::vector<std::int32_t> m(d.n);
  const std::size_t w = real ? 24 : 12;
  const auto t0 = clock_type::now();
  std::FILE* f = std::fopen(d.out.c_str(), "rb");
  std::vector<char> bytes(d.n * (w + 1));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const char* p = bytes.data();
  const char* end = p + got;
  std::size_t i = 0;
  while (p < end && i < d.n) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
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
  const double ns = since(t0);
  g_dsink = real ? y[d.n / 2] : m[d.n / 2];
  return ns;
}

// WRITE(77) of `per` values a statement: one contiguous array item (one scalar for 1).
double unf_write(const data& d, std::uint8_t type, std::size_t per) {
  zrt::plat::env_set("FORT77", d.out.c_str());
  const std::uint64_t elem = type == k_real8 ? 8 : 4;
  const char* base = type == k_real8 ? reinterpret_cast<const char*>(d.x.data())
                                     : reinterpret_cast<const char*>(d.k.data());
  const auto t0 = clock_type::now();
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
    if (r != 0) {
      std::fprintf(stderr, "zrt_jobs: WRITE failed (%d)\n", r);
      std::exit(1);
    }
  }
  close_unit();
  return since(t0);
}

// The floor of an unformatted WRITE: the same records (length words and data) gathered into
// 64 KiB and written a buffer at a time; buffered or not, the floor gathers.
double floor_unf(const data& d, std::uint8_t type, std::size_t per) {
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
  std::setvbuf(f, nullptr, _IONBF, 0);
  static char buf[65536];
  const std::uint32_t len = static_cast<std::uint32_t>(per * (type == k_real8 ? 8 : 4));
  const char* base = type == k_real8 ? reinterpret_cast<const char*>(d.x.data())
                                     : reinterpret_cast<const char*>(d.k.data());
  std::size_t n = 0;
  const auto t0 = clock_type::now();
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
  return since(t0);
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
  const auto t0 = clock_type::now();
  for (int p = 0; p < k_passes; ++p)
    for (const double& x : v) f(x);
  return since(t0) / (k_passes * static_cast<double>(v.size()));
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
  const auto t0 = clock_type::now();
  for (int p = 0; p < k_passes; ++p)
    for (std::size_t i = 0; i < t.start.size(); ++i)
      f(t.chars.data() + t.start[i], static_cast<int>(t.len[i]));
  return since(t0) / (k_passes * static_cast<double>(t.start.size()));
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
double read_quad_engine(const texts& t) {
  return each_text(t, [](const char* s, int n) {
    cvt_binary128 v;
    cvt_text_to_ieee_x_ex(s, n, 0, 0, k_round, &v, 0);
    g_qsink = v.lo;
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

// ---- list-directed READ ----------------------------------------------------

// The file a read job reads: `per` values a line, written untimed.  es24: ES24.15E3 fields
// (the bytes GNU Fortran's '(10ES24.15E3)' writes); else this library's list-directed WRITE.
void write_read_file(const data& d, std::size_t per, bool es24) {
  if (!es24) {
    list_write(d, k_real8, per);
    return;
  }
  std::FILE* f = std::fopen(d.out.c_str(), "wb");
  char field[24];
  for (std::size_t i = 0; i < d.n; i += per) {
    for (std::size_t j = 0; j < per; ++j) {
      cvt_ieee_t_to_text_ex(&d.x[i + j], 24, 0, 15, 0, 3, k_round | 0x400 | 0x40, field, 4);
      std::fwrite(field, 1, 24, f);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// READ(77,*) y(i:i+per-1) a line; the values must come back.
double list_read(const data& d, std::size_t per, bool es24) {
  write_read_file(d, per, es24);
  std::vector<double> y(d.n);
  zrt::plat::env_set("FORT77", d.out.c_str());
  const auto t0 = clock_type::now();
  for (std::size_t i = 0; i < d.n; i += per) {
    for_iocb cb{};
    const for_item_desc it[2] = {{k_real8, 5}, {FOR_TYPE_END_LIST, 0}};
    const std::uint64_t slots[2] = {per * 8, reinterpret_cast<std::uintptr_t>(&y[i])};
    if (for_read_seq_lis(&cb, k_unit, FOR_SF_ERR | FOR_SF_END, it, slots) != 0) {
      std::fprintf(stderr, "zrt_jobs: READ failed\n");
      std::exit(1);
    }
  }
  close_unit();
  const double t = since(t0);
  for (std::size_t i = 0; i < d.n; ++i)
    if (std::fabs(y[i] - d.x[i]) > 1e-8 * std::fabs(d.x[i])) {
      std::fprintf(stderr, "zrt_jobs: values read differ\n");
      std::exit(1);
    }
  return t;
}

// std::from_chars over the same file's bytes (read in, then parsed; both timed).
double from_chars_read(const data& d, std::size_t per, bool es24) {
  write_read_file(d, per, es24);
  std::vector<double> y(d.n);
  const auto t0 = clock_type::now();
  std::string bytes;
  std::FILE* f = std::fopen(d.out.c_str(), "rb");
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
  const double t = since(t0);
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
};

// clang-format off
const job k_jobs[] = {
    {"list_write_real8_1", [](const data& d) { return list_write(d, k_real8, 1); }, "floor",
     [](const data& d) { return floor_real(d, 1); }, true},
    {"list_write_real8_10", [](const data& d) { return list_write(d, k_real8, 10); }, "floor",
     [](const data& d) { return floor_real(d, 10); }, true},
    {"list_write_int4_1", [](const data& d) { return list_write(d, k_int4, 1); }, "floor",
     [](const data& d) { return floor_int(d, 1); }, true},
    {"list_write_int4_10", [](const data& d) { return list_write(d, k_int4, 10); }, "floor",
     [](const data& d) { return floor_int(d, 10); }, true},
    {"fmt_write_real8_1", [](const data& d) { return fmt_write(d, k_real8, 1, "(ES24.15E3)"); }, "floor",
     [](const data& d) { return floor_write(d, 1, [&](char* p, std::size_t i) { return put_es24(d, p, i); }); }, true},
    {"fmt_write_real8_10", [](const data& d) { return fmt_write(d, k_real8, 10, "(10ES24.15E3)"); }, "floor",
     [](const data& d) { return floor_write(d, 10, [&](char* p, std::size_t i) { return put_es24(d, p, i); }); }, true},
    {"fmt_write_f10_3_10", [](const data& d) { return fmt_write(d, k_real8, 10, "(10F10.3)"); }, "floor",
     [](const data& d) { return floor_write(d, 10, [&](char* p, std::size_t i) { return put_f10(d, p, i); }); }, true},
    {"fmt_write_int4_10", [](const data& d) { return fmt_write(d, k_int4, 10, "(10I12)"); }, "floor",
     [](const data& d) { return floor_int(d, 10); }, true},
    {"list_read_real8_1", [](const data& d) { return list_read(d, 1, false); }, "from_chars",
     [](const data& d) { return from_chars_read(d, 1, false); }, true},
    {"list_read_real8_10", [](const data& d) { return list_read(d, 10, false); }, "from_chars",
     [](const data& d) { return from_chars_read(d, 10, false); }, true},
    {"list_read_es24_10", [](const data& d) { return list_read(d, 10, true); }, "from_chars",
     [](const data& d) { return from_chars_read(d, 10, true); }, true},
    {"unf_read_real8_1", [](const data& d) { return unf_read(d, 1); }, "floor",
     [](const data& d) { return floor_unf_read(d, 1); }, true},
    {"unf_read_real8_10", [](const data& d) { return unf_read(d, 10); }, "floor",
     [](const data& d) { return floor_unf_read(d, 10); }, true},
    {"fmt_read_real8_10", [](const data& d) { return fmt_read(d, true); }, "from_chars",
     [](const data& d) { return fmt_read_from_chars(d, true); }, true},
    {"fmt_read_int4_10", [](const data& d) { return fmt_read(d, false); }, "from_chars",
     [](const data& d) { return fmt_read_from_chars(d, false); }, true},
    {"unf_write_real8_1", [](const data& d) { return unf_write(d, k_real8, 1); }, "floor",
     [](const data& d) { return floor_unf(d, k_real8, 1); }, true},
    {"unf_write_real8_10", [](const data& d) { return unf_write(d, k_real8, 10); }, "floor",
     [](const data& d) { return floor_unf(d, k_real8, 10); }, true},
    {"unf_write_int4_10", [](const data& d) { return unf_write(d, k_int4, 10); }, "floor",
     [](const data& d) { return floor_unf(d, k_int4, 10); }, true},
    {"cvt_g24_15e3", [](const data&) { return g24(spread()); }, "to_chars_general_15",
     [](const data&) { return g24_to_chars(spread()); }, false},
    {"cvt_es24_15e3_bits", [](const data&) { return es24(bit_patterns()); }, "to_chars_scientific_15",
     [](const data&) { return es24_to_chars(bit_patterns()); }, false},
    {"cvt_read_real8", [](const data&) { return read_engine(plain_texts()); }, "from_chars",
     [](const data&) { return read_from_chars(plain_texts()); }, false},
    {"cvt_read_es24_15e3", [](const data&) { return read_engine(field_texts()); }, "from_chars_after_blanks",
     [](const data&) { return read_from_chars(field_texts()); }, false},
    {"cvt_read_real16", [](const data&) { return read_quad_engine(quad_texts()); }, "strtoflt128",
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

int make_data(const std::string& dir, std::size_t n) {
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> dist(-1.0e6, 1.0e6);
  std::vector<double> x(n);
  std::vector<std::int32_t> k(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = dist(g);
    k[i] = static_cast<std::int32_t>(g());
  }
  std::FILE* f = std::fopen((dir + "/reals.bin").c_str(), "wb");
  std::fwrite(x.data(), 8, n, f);
  std::fclose(f);
  f = std::fopen((dir + "/ints.bin").c_str(), "wb");
  std::fwrite(k.data(), 4, n, f);
  std::fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 1 && a[0] == "--list") {
    for (const job& j : k_jobs)
      std::printf("%s %s %s\n", j.name, j.alt_name ? j.alt_name : "-", j.io ? "io" : "cpu");
    return 0;
  }
  if (a.size() == 3 && a[0] == "--data")
    return make_data(a[1], std::strtoull(a[2].c_str(), nullptr, 10));
  const bool alt = !a.empty() && a[0] == "--alt";
  if (alt) a.erase(a.begin());
  if (a.size() != 4) {
    std::fprintf(stderr, "usage: zrt_jobs --list | --data DIR N | [--alt] JOB DIR OUTFILE N\n");
    return 2;
  }
  for (const job& j : k_jobs) {
    if (a[0] != j.name) continue;
    if (alt && !j.alt) break;
    data d;
    d.n = std::strtoull(a[3].c_str(), nullptr, 10);
    d.out = a[2];
    if (j.io) {
      d.x = load<double>(a[1] + "/reals.bin", d.n);
      d.k = load<std::int32_t>(a[1] + "/ints.bin", d.n);
    }
    const double t = alt ? j.alt(d) : j.run(d);
    std::printf("%.3f\n", j.io ? t / static_cast<double>(d.n) : t);
    return 0;
  }
  std::fprintf(stderr, "zrt_jobs: no job %s%s\n", alt ? "alternative of " : "", a[0].c_str());
  return 2;
}
