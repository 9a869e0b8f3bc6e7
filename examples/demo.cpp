// A program that drives the run-time library the way compiled Fortran code does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zorbelrt/zorbelrt.h"

namespace {

// A keyword-specifier list as compiled code lays it out: 4-byte entries {type code, form,
// specifier code, 0} and their 8-byte value slots, ended by an entry of type code 1.
struct specifiers {
  std::vector<std::uint8_t> list;
  std::vector<std::uint64_t> values;
  specifiers& text(int code, const char* s) {
    list.insert(list.end(), {56, 4, static_cast<std::uint8_t>(code), 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uint64_t>(s));
    return *this;
  }
  specifiers& address(int code, int type, void* p) {
    list.insert(list.end(),
                {static_cast<std::uint8_t>(type), 3, static_cast<std::uint8_t>(code), 0});
    values.push_back(reinterpret_cast<std::uint64_t>(p));
    return *this;
  }
  const std::uint8_t* l() {
    list.insert(list.end(), {1, 0, 0, 0});
    return list.data();
  }
  const std::uint64_t* v() {
    values.push_back(0);
    return values.data();
  }
};

constexpr int k_form = FOR_SPEC_FORM, k_convert = FOR_SPEC_CONVERT;
constexpr int k_file = FOR_SPEC_FILE, k_status = FOR_SPEC_STATUS, k_dispose = FOR_SPEC_DISPOSE,
              k_iomsg = FOR_SPEC_IOMSG, k_newunit = FOR_SPEC_NEWUNIT;
constexpr std::uint64_t k_iostat = FOR_SF_ERR;

bool exists(const char* name) {
  if (std::FILE* f = std::fopen(name, "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

void touch(const char* name) {
  if (std::FILE* f = std::fopen(name, "wb")) {
    std::fputs("demo data\n", f);
    std::fclose(f);
  }
}

int open_stmt(std::int32_t unit, specifiers s, std::uint64_t flags = k_iostat) {
  for_iocb iocb{};
  const std::uint8_t* l = s.l();
  return for_open(&iocb, unit, flags, l, s.v());
}
int close_stmt(std::int32_t unit, specifiers s) {
  for_iocb iocb{};
  const std::uint8_t* l = s.l();
  return for_close(&iocb, unit, k_iostat, l, s.v());
}

// `zorbel_demo openclose`: OPEN and CLOSE with each disposition that makes sense here.
void open_close_demo() {
  std::printf("== OPEN and CLOSE\n");
  struct run {
    const char* file;
    const char* open_dispose;
    const char* close_status;
  } runs[] = {
      {"demo_keep.txt", nullptr, "KEEP"},
      {"demo_delete.txt", nullptr, "DELETE"},
      {"demo_open_delete.txt", "DELETE", nullptr},
      {"demo_print.txt", nullptr, "PRINT"},
      {"demo_print_delete.txt", nullptr, "PRINT/DELETE"},
  };
  for (const run& r : runs) {
    touch(r.file);
    specifiers o;
    o.text(k_file, r.file).text(k_status, "OLD");
    if (r.open_dispose) o.text(k_dispose, r.open_dispose);
    const int ro = open_stmt(20, o);
    specifiers c;
    if (r.close_status) c.text(k_dispose, r.close_status);
    const int rc = close_stmt(20, c);
    std::printf("  OPEN(20, FILE='%s'%s%s) -> %d; CLOSE(20%s%s) -> %d; file %s\n", r.file,
                r.open_dispose ? ", DISPOSE=" : "", r.open_dispose ? r.open_dispose : "", ro,
                r.close_status ? ", STATUS=" : "", r.close_status ? r.close_status : "", rc,
                exists(r.file) ? "kept" : "deleted");
    std::remove(r.file);
  }
  std::printf("  PRINT copied to FOR_DEFAULT_PRINT_DEVICE or PRN-FILE: %s\n",
              exists("PRN-FILE") ? "PRN-FILE written" : "elsewhere");
  std::remove("PRN-FILE");

  // No FILE=: the unit's default name.
  std::remove("fort.30");
  const int rd = open_stmt(30, specifiers{});
  const bool made = exists("fort.30");
  specifiers del;
  del.text(k_dispose, "DELETE");
  const int rdc = close_stmt(30, del);
  std::printf("  OPEN(30) -> %d; file fort.30 %s; CLOSE(30, STATUS='DELETE') -> %d; file %s\n", rd,
              made ? "created" : "missing", rdc, exists("fort.30") ? "kept" : "deleted");

  // NEWUNIT with a scratch file, which goes with its unit.
  std::int32_t n = 0;
  specifiers s;
  s.address(k_newunit, 9, &n).text(k_status, "SCRATCH");
  const int rs = open_stmt(0, s);
  std::printf("  OPEN(NEWUNIT=n, STATUS='SCRATCH') -> %d, n = %d\n", rs, n);
  std::printf("  CLOSE(n) -> %d\n", close_stmt(n, specifiers{}));

  // A refused disposition and a bad value, each with its message.
  std::int32_t m = 0;
  specifiers s2;
  s2.address(k_newunit, 9, &m).text(k_status, "SCRATCH");
  open_stmt(0, s2);
  char msg[100];
  specifiers k;
  k.text(k_dispose, "KEEP").text(k_iomsg, msg);
  k.values[k.values.size() - 2] = sizeof msg;
  k.values[k.values.size() - 1] = reinterpret_cast<std::uint64_t>(msg);
  const int rk = close_stmt(m, k);
  std::printf("  CLOSE(m, STATUS='KEEP') of a scratch file -> %d: %.*s\n", rk, 60, msg);
  std::printf("  CLOSE(m) -> %d\n", close_stmt(m, specifiers{}));
  specifiers bad;
  bad.text(k_status, "ANCIENT").text(k_iomsg, msg);
  bad.values[bad.values.size() - 2] = sizeof msg;
  bad.values[bad.values.size() - 1] = reinterpret_cast<std::uint64_t>(msg);
  const int rb = open_stmt(21, bad);
  std::printf("  OPEN(21, STATUS='ANCIENT') -> %d: %.*s\n", rb, 60, msg);
  std::printf("  CLOSE(17) of a unit never opened -> %d\n", close_stmt(17, specifiers{}));
  std::fflush(stdout);
}

// Item-descriptor strings of 2-byte entries {type code, form} and their 8-byte slots.
struct items {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  items& at(std::uint8_t type, const void* p) {
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uint64_t>(p));
    return *this;
  }
  items& text(const char* p, std::uint64_t n, std::uint8_t form = 4, std::uint64_t elem = 0) {
    desc.push_back({56, form});
    slots.push_back(n);
    slots.push_back(reinterpret_cast<std::uint64_t>(p));
    if (form == 6) slots.push_back(elem);
    return *this;
  }
  items& array(std::uint8_t type, const void* p, std::uint64_t bytes, std::uint64_t elem) {
    desc.push_back({type, 6});
    slots.push_back(bytes);
    slots.push_back(reinterpret_cast<std::uint64_t>(p));
    slots.push_back(elem);
    return *this;
  }
  items& end(std::uint8_t code) {
    desc.push_back({code, 0});
    return *this;
  }
};

// `zorbel_demo print`: PRINT *, N, X as compiled code makes it, then WRITE(20,*) to a file
// and WRITE(line,*) into an internal file of two records.
void print_demo() {
  std::printf("== PRINT *, N, X\n");
  std::fflush(stdout);
  std::int32_t n = 42;
  double x = 3.141592653589793;
  for_iocb iocb{};
  items first, second;
  first.at(9, &n).end(FOR_TYPE_END_CALL);
  second.at(48, &x).end(FOR_TYPE_END_LIST);
  std::int32_t r1 = for_write_seq_lis(&iocb, -1, 0, first.desc.data(), first.slots.data());
  std::int32_t r2 = for_write_seq_lis_xmit(&iocb, second.desc.data(), second.slots.data());
  std::printf("results %d %d\n", r1, r2);

  std::printf("== WRITE(20,*) to demo_list.txt\n");
  specifiers file;
  file.text(k_file, "demo_list.txt");
  std::printf("OPEN -> %d\n", open_stmt(20, file));
  float c[2] = {1.5f, -0.25f};
  const char word[] = "list-directed";
  std::int32_t flag = -1;
  items w;
  w.at(9, &n).at(29, c).text(word, sizeof word - 1).at(13, &flag).end(FOR_TYPE_END_LIST);
  for_iocb wb{};
  std::printf("WRITE -> %d\n", for_write_seq_lis(&wb, 20, 0, w.desc.data(), w.slots.data()));
  std::printf("CLOSE -> %d\n", close_stmt(20, specifiers{}));
  if (std::FILE* f = std::fopen("demo_list.txt", "rb")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      std::printf("  file: [%.*s]\n", static_cast<int>(std::strcspn(line, "\r\n")), line);
    std::fclose(f);
  }
  std::remove("demo_list.txt");

  std::printf("== WRITE(lines,*) into CHARACTER(30) lines(2)\n");
  char lines[60];
  std::memset(lines, '.', sizeof lines);
  std::int32_t a = 1, b = 2, cc = 3;
  items iw;
  iw.text(lines, sizeof lines, 6, 30).at(9, &a).at(9, &b).at(9, &cc).end(FOR_TYPE_END_LIST);
  for_iocb ib{};
  std::printf("WRITE -> %d\n", for_write_int_lis(&ib, 0, iw.desc.data(), iw.slots.data()));
  std::printf("  lines(1) = [%.30s]\n  lines(2) = [%.30s]\n", lines, lines + 30);
  std::fflush(stdout);
}

// `zorbel_demo read`: READ(20,*) N, X(3), Z, NAME, OK, M from a data file, with a repeat
// count, a null value, a complex constant over two lines, a quoted string and a slash;
// then READ(line,*) from an internal file.
void read_demo() {
  std::printf("== READ(20,*) from demo_data.txt\n");
  const char data[] = "  7, 2*1.5 ,, (0.5,\n -2.0) 'it''s here' .true. /\n";
  if (std::FILE* f = std::fopen("demo_data.txt", "wb")) {
    std::fputs(data, f);
    std::fclose(f);
  }
  for (const char* q = data; *q;) {
    const char* e = std::strchr(q, '\n');
    std::printf("  file: [%.*s]\n", static_cast<int>(e - q), q);
    q = e + 1;
  }
  specifiers file;
  file.text(k_file, "demo_data.txt").text(k_status, "OLD");
  std::printf("OPEN -> %d\n", open_stmt(20, file));
  std::int32_t n = 0, ok = 0, m = -1;
  double x[3] = {9, 9, 9};
  double z[2] = {0, 0};
  char name[12];
  std::memset(name, '.', sizeof name);
  items r;
  r.at(9, &n).array(48, x, sizeof x, 8).array(40, z, sizeof z, 8);
  r.text(name, sizeof name).at(16, &ok).at(9, &m).end(FOR_TYPE_END_LIST);
  for_iocb rb{};
  std::printf("READ -> %d\n", for_read_seq_lis(&rb, 20, k_iostat | FOR_SF_END, r.desc.data(),
                                                r.slots.data()));
  std::printf("  N = %d, X = %g %g %g, Z = (%g,%g), NAME = [%.12s], OK = %s, M = %d\n", n, x[0],
              x[1], x[2], z[0], z[1], name, ok ? "T" : "F", m);
  std::printf("CLOSE -> %d\n", close_stmt(20, specifiers{}));
  std::remove("demo_data.txt");

  std::printf("== READ(line,*) I, J, K from line = '10 20,,'\n");
  char line[] = "10 20,,";
  std::int32_t i = 0, j = 0, k = 99;
  items ir;
  ir.text(line, sizeof line - 1).at(9, &i).at(9, &j).at(9, &k).end(FOR_TYPE_END_LIST);
  for_iocb ib{};
  std::printf("READ -> %d\n", for_read_int_lis(&ib, k_iostat, ir.desc.data(), ir.slots.data()));
  std::printf("  I = %d, J = %d, K = %d (a null value leaves K as it was)\n", i, j, k);
  std::fflush(stdout);
}

void unformatted_demo() {
  std::printf("== WRITE(21) N, X to demo_unf.bin, CONVERT='BIG_ENDIAN'\n");
  specifiers file;
  file.text(k_file, "demo_unf.bin").text(k_form, "UNFORMATTED").text(k_convert, "BIG_ENDIAN");
  std::printf("OPEN -> %d\n", open_stmt(21, file));
  std::int32_t n = 42;
  double x = 1.0;
  items w;
  w.at(FOR_TYPE_INT4, &n).at(FOR_TYPE_REAL8, &x).end(FOR_TYPE_END_LIST);
  for_iocb wb{};
  std::printf("WRITE -> %d\n", for_write_seq(&wb, 21, k_iostat, w.desc.data(), w.slots.data()));
  std::printf("CLOSE -> %d\n", close_stmt(21, specifiers{}));
  if (std::FILE* f = std::fopen("demo_unf.bin", "rb")) {
    std::printf("  bytes:");
    for (int c; (c = std::fgetc(f)) != EOF;) std::printf(" %02X", c);
    std::printf("\n");
    std::fclose(f);
  }
  std::remove("demo_unf.bin");
  std::fflush(stdout);
}

}  // namespace

// `zorbel_demo report`: a small report through WRITE(*,FMT) with a run-time format: a title,
// a header, one line per row by reversion, and a total.
void report_demo() {
  static const char title[] = "(1X,'Sales report',/,1X,A6,A10,A8)";
  static const char rows[] = "(1X,A6,F10.2,I8)";
  static const char total[] = "(1X,'total ',F10.2,I8)";
  // The report goes to standard output (-1) and to demo_report.txt (unit 21).
  std::int32_t unit = -1;
  auto write = [&unit](const char* fmt, items& it) {
    for_iocb cb{};
    struct {
      std::int32_t length;
      const char* text;
    } t{static_cast<std::int32_t>(std::strlen(fmt)), fmt};
    return for_write_seq_fmt(&cb, unit, FOR_SF_FMT_TEXT, it.desc.data(), it.slots.data(), &t);
  };
  specifiers out;
  out.text(k_file, "demo_report.txt").text(k_status, "REPLACE");
  open_stmt(21, out);
  for (std::int32_t to : {-1, 21}) {
    unit = to;
  std::fflush(stdout);
  items head;
  head.text("region", 6).text("    amount", 10).text("   units", 8).end(FOR_TYPE_END_LIST);
  std::int32_t r = write(title, head);
  const char* names[3] = {"north ", "south ", "west  "};
  double amount[3] = {1250.5, 980.25, 4021.0};
  std::int32_t units[3] = {12, 9, 40};
  items body;
  for (int i = 0; i < 3; ++i) body.text(names[i], 6).at(48, &amount[i]).at(9, &units[i]);
  body.end(FOR_TYPE_END_LIST);
  if (r == 0) r = write(rows, body);
  double sum = amount[0] + amount[1] + amount[2];
  std::int32_t count = units[0] + units[1] + units[2];
  items foot;
  foot.at(48, &sum).at(9, &count).end(FOR_TYPE_END_LIST);
  if (r == 0) r = write(total, foot);
  std::printf("result %d\n", r);
  }
  close_stmt(21, specifiers{});

  // READ it back: past the two title lines, the rows, then the total.
  std::printf("== READ(21,FMT) of demo_report.txt\n");
  specifiers in;
  in.text(k_file, "demo_report.txt").text(k_status, "OLD");
  open_stmt(21, in);
  auto read = [](const char* fmt, items& it) {
    for_iocb cb{};
    struct {
      std::int32_t length;
      const char* text;
    } t{static_cast<std::int32_t>(std::strlen(fmt)), fmt};
    return for_read_seq_fmt(&cb, 21, FOR_SF_FMT_TEXT | k_iostat | FOR_SF_END, it.desc.data(),
                            it.slots.data(), &t);
  };
  char got_names[3][6];
  double got_amount[3] = {0, 0, 0}, got_sum = 0;
  std::int32_t got_units[3] = {0, 0, 0}, got_count = 0;
  items skip;
  skip.end(FOR_TYPE_END_LIST);
  std::int32_t rr = read("(/)", skip);
  items back;
  for (int i = 0; i < 3; ++i)
    back.text(got_names[i], 6).at(48, &got_amount[i]).at(9, &got_units[i]);
  back.end(FOR_TYPE_END_LIST);
  if (rr == 0) rr = read("(1X,A6,F10.2,I8)", back);
  items tail;
  tail.at(48, &got_sum).at(9, &got_count).end(FOR_TYPE_END_LIST);
  if (rr == 0) rr = read("(7X,F10.2,I8)", tail);
  for (int i = 0; i < 3; ++i)
    std::printf("  [%.6s] %.2f %d\n", got_names[i], got_amount[i], got_units[i]);
  std::printf("  total %.2f %d\n", got_sum, got_count);
  std::printf("read back %s, result %d\n",
              rr == 0 && got_sum == 6251.75 && got_count == 61 && got_units[2] == 40 ? "matches"
                                                                                : "differs",
              rr);
  close_stmt(21, specifiers{});
  std::remove("demo_report.txt");
}

int main(int argc, char** argv) {
  // The compiled main program starts the run-time with two values of its own.
  for_rtl_init_(0, 0);

  std::printf("== start-up\n");
  std::printf("process start time: %.3f s since 1601-01-01\n", for__process_start_time());
  std::printf("arguments (%d):\n", for__argc);
  for (int i = 0; i < for__argc; ++i) std::printf("  [%d] [%s]\n", i, for__argv[i]);

  std::printf("== environment flags\n");
  const char* flags[] = {"FOR_DISABLE_CONSOLE_CTRL_HANDLER", "FOR_NOERROR_DIALOGS",
                         "FOR_FASTMEM_NORETRY", "FOR_FASTMEM_RETRY_WARN", "FOR_FASTMEM_RETRY"};
  for (const char* f : flags)
    std::printf("  %-34s %s\n", f, for_check_env_name(f) ? "true" : "false");
  std::printf("FASTMEM policy: %d\n", for_set_fastmem_policy(0));
  std::printf("floating-point word: 0x%X\n", for_get_fpe_());
  std::fflush(stdout);

  // `zorbel_demo severe`: a run-time error as an I/O statement reports it.  The line goes to
  // standard error and the program ends with the message number as its exit status.
  if (argc > 1 && std::strcmp(argv[1], "severe") == 0) {
    std::printf("== severe error\n");
    std::printf("reporting message 24 (end-of-file during read) on unit 10; exit status 24\n");
    std::fflush(stdout);
    for__issue_diagnostic(24, 2, 10, "input.dat");
  }

  if (argc > 1 && std::strcmp(argv[1], "openclose") == 0) open_close_demo();
  if (argc > 1 && std::strcmp(argv[1], "print") == 0) print_demo();
  if (argc > 1 && std::strcmp(argv[1], "report") == 0) report_demo();
  if (argc > 1 && std::strcmp(argv[1], "unformatted") == 0) unformatted_demo();
  if (argc > 1 && std::strcmp(argv[1], "read") == 0) read_demo();

  // `zorbel_demo errorstop`: ERROR STOP 3 with a text.  The text goes to standard error and
  // the program ends with the stop code as its exit status.
  if (argc > 1 && std::strcmp(argv[1], "errorstop") == 0) {
    std::printf("== ERROR STOP\n");
    std::printf("ERROR STOP 3 with the text [bad input]; exit status 3\n");
    std::fflush(stdout);
    for_error_stop("bad input", 9, 0, 3, 1);
  }

  // `zorbel_demo open`: the program opens a file itself and connects unit 10 to its C
  // descriptor; the platform open takes the descriptor's handle instead of a file name.
  if (argc > 1 && std::strcmp(argv[1], "open") == 0) {
    std::printf("== open on a C descriptor\n");
    const int32_t on = 1;
    __dravik_set_posix_io_flag(&on);
    std::FILE* f = std::fopen("demo_open.txt", "w+");
#ifdef _WIN32
    const int fd = f ? _fileno(f) : -1;
#else
    const int fd = f ? fileno(f) : -1;
#endif
    const char opts[] = "newline = yes, form = formatted";
    std::printf("for_fdopen(descriptor of demo_open.txt, unit 10, [%s]) = %d\n", opts,
                for_fdopen(fd, 10, opts, static_cast<int64_t>(sizeof opts - 1)));
    std::printf("again on the connected unit 10: %d (EBADF)\n", for_fdopen(fd, 10, "", 0));
    std::printf("unit 11 with [STATUS=NEW]: %d (EINVAL)\n", for_fdopen(fd, 11, "STATUS=NEW", 10));
    const int32_t off = 0;
    __dravik_set_posix_io_flag(&off);
    std::printf("unit 11 with the POSIX-I/O flag clear: %d (EBADF)\n", for_fdopen(fd, 11, "", 0));
    std::fflush(stdout);
    // The end of the run closes unit 10 and its descriptor's file with it.
  }

  char version[80];
  for_zorbel_version(version, static_cast<int>(sizeof version));
  int n = static_cast<int>(sizeof version);
  while (n > 0 && version[n - 1] == ' ') --n;
  std::printf("== version\n%.*s\n", n, version);

  // The end of the program: STOP 0 in the compatibility form, written on unit 6.
  std::printf("== STOP 0\n");
  std::fflush(stdout);
  const uint64_t compat = 1ull << 27;
  for_stop_core("0", 1, compat, 0, 1);
}
