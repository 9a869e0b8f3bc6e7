// A formatted file written and read back, as compiled code makes these statements:
//
//   OPEN(10, FILE='formatted.txt', STATUS='REPLACE', ACTION='WRITE')
//   WRITE(10, '(A6, I5, F8.3)') (NAME(I), N(I), X(I), I = 1, 3)
//   CLOSE(10)
//   OPEN(10, FILE='formatted.txt', STATUS='OLD')
//   READ(10, '(A6, I5, F8.3)', IOSTAT=IOS) (GOT_NAME(I), GOT_N(I), GOT_X(I), I = 1, 3)
//   READ(10, '(A6)', IOSTAT=IOS) LINE          ! end of file: IOS = -1
//   CLOSE(10, STATUS='DELETE')
#include "example.h"

using namespace example;

namespace {

// Every statement of standard-conforming code passes the standard-behaviour option.
constexpr for_stmt_flags k_standard = FOR_SF_STANDARD;
// IOSTAT= alone: errors, end of file and end of record all come back as results.
constexpr for_stmt_flags k_iostat = FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR;

bool file_exists(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

}  // namespace

int main() {
  for_rtl_init_(0, 0);
  const char* const file = "formatted.txt";

  {  // OPEN(10, FILE=..., STATUS='REPLACE', ACTION='WRITE')
    specifiers s;
    s.text(FOR_SPEC_FILE, file).text(FOR_SPEC_STATUS, "REPLACE").text(FOR_SPEC_ACTION, "WRITE");
    s.done();
    for_iocb cb{};
    check(for_open(&cb, 10, k_standard | FOR_SF_ERR, s.list.data(), s.values.data()) == 0,
          "OPEN for writing");
  }

  const char names[3][6] = {{'a', 'l', 'p', 'h', 'a', ' '},
                            {'b', 'e', 't', 'a', ' ', ' '},
                            {'g', 'a', 'm', 'm', 'a', ' '}};
  std::int32_t n[3] = {1, -22, 333};
  double x[3] = {0.5, 3.25, -12.125};
  {  // WRITE(10, '(A6, I5, F8.3)') with one item batch per loop trip: the entry carries the
     // first batch, each further batch is an _xmit call, the last one ends the list.
    const format_text f = fmt("(A6, I5, F8.3)");
    for_iocb cb{};
    std::int32_t r = 0;
    for (int i = 0; i < 3 && r == 0; ++i) {
      items it;
      it.text(names[i], 6).scalar(FOR_TYPE_INT4, &n[i]).scalar(FOR_TYPE_REAL8, &x[i]);
      it.end(i == 2 ? FOR_TYPE_END_LIST : FOR_TYPE_END_CALL);
      r = i == 0 ? for_write_seq_fmt(&cb, 10, k_standard | FOR_SF_FMT_TEXT, it.desc.data(),
                                     it.slots.data(), &f)
                 : for_write_seq_fmt_xmit(&cb, it.desc.data(), it.slots.data());
    }
    check(r == 0, "formatted WRITE of three records");
  }
  {  // CLOSE(10)
    specifiers s;
    s.done();
    for_iocb cb{};
    check(for_close(&cb, 10, k_standard, s.list.data(), s.values.data()) == 0, "CLOSE");
  }

  std::FILE* raw = std::fopen(file, "rb");
  char text[200] = {};
  const std::size_t got = raw ? std::fread(text, 1, sizeof text - 1, raw) : 0;
  if (raw) std::fclose(raw);
  // Records end with CR LF on Windows and LF elsewhere.
  std::string expected = "alpha     1   0.500\nbeta    -22   3.250\ngamma   333 -12.125\n";
  std::string on_file(text, got);
  for (std::size_t p; (p = on_file.find('\r')) != std::string::npos;) on_file.erase(p, 1);
  check(on_file == expected, "the file holds the three records");

  {  // OPEN(10, FILE=..., STATUS='OLD')
    specifiers s;
    s.text(FOR_SPEC_FILE, file).text(FOR_SPEC_STATUS, "OLD").done();
    for_iocb cb{};
    check(for_open(&cb, 10, k_standard | FOR_SF_ERR, s.list.data(), s.values.data()) == 0,
          "OPEN for reading");
  }
  char got_names[3][6];
  std::int32_t got_n[3] = {};
  double got_x[3] = {};
  {  // READ(10, '(A6, I5, F8.3)', IOSTAT=IOS): here the whole list in the entry call.
    const format_text f = fmt("(A6, I5, F8.3)");
    items it;
    for (int i = 0; i < 3; ++i)
      it.text(got_names[i], 6).scalar(FOR_TYPE_INT4, &got_n[i]).scalar(FOR_TYPE_REAL8, &got_x[i]);
    it.end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    const std::int32_t ios = for_read_seq_fmt(&cb, 10, k_standard | k_iostat | FOR_SF_FMT_TEXT,
                                              it.desc.data(), it.slots.data(), &f);
    check(ios == 0, "formatted READ of three records");
    bool same = true;
    for (int i = 0; i < 3; ++i)
      same = same && std::memcmp(got_names[i], names[i], 6) == 0 && got_n[i] == n[i] &&
             got_x[i] == x[i];
    check(same, "the values read are the values written");
  }
  {  // READ(10, '(A6)', IOSTAT=IOS) LINE past the last record
    const format_text f = fmt("(A6)");
    char line[6];
    items it;
    it.text(line, 6).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    const std::int32_t ios = for_read_seq_fmt(&cb, 10, k_standard | k_iostat | FOR_SF_FMT_TEXT,
                                              it.desc.data(), it.slots.data(), &f);
    check(ios == -1, "READ past the end gives IOSTAT -1");
  }
  {  // CLOSE(10, STATUS='DELETE')
    specifiers s;
    s.text(FOR_SPEC_CLOSE_STATUS, "DELETE").done();
    for_iocb cb{};
    check(for_close(&cb, 10, k_standard | FOR_SF_ERR, s.list.data(), s.values.data()) == 0,
          "CLOSE with STATUS='DELETE'");
  }
  check(!file_exists(file), "the file is gone");
  return finish();
}
