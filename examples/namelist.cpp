// Namelist output and input, as compiled code makes these statements:
//
//   INTEGER N;  REAL(8) X(3);  CHARACTER(5) NAME;  LOGICAL OK
//   NAMELIST /RUN/ N, X, NAME, OK
//   OPEN(11, FILE='namelist.txt', STATUS='REPLACE')
//   WRITE(11, NML=RUN)
//   REWIND(11)
//   READ(11, NML=RUN, IOSTAT=IOS)           ! into cleared variables
//   CLOSE(11, STATUS='DELETE')
//   READ(TEXT, NML=RUN, IOSTAT=IOS)         ! from an internal file; only N and X(2) change
//   READ(TEXT2, NML=RUN, IOSTAT=IOS, IOMSG=MSG)   ! an object not in the group
#include "example.h"

using namespace example;

namespace {

constexpr for_stmt_flags k_standard = FOR_SF_STANDARD;
constexpr for_stmt_flags k_iostat = FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR;

struct run_group {
  std::int32_t n = 0;
  double x[3] = {0, 0, 0};
  char name[5] = {' ', ' ', ' ', ' ', ' '};
  std::int32_t ok = 0;  // LOGICAL(4): .TRUE. is -1
};

// The group as one item list: the group name, then each object's name and value item, then
// the end of the list.  An internal file, when there is one, comes first.
items group(run_group& g, const char* internal = nullptr, std::uint64_t internal_length = 0) {
  items it;
  if (internal) it.text(internal, internal_length);
  it.text("RUN", 3);
  it.text("N", 1).scalar(FOR_TYPE_INT4, &g.n);
  it.text("X", 1).array(FOR_TYPE_REAL8, g.x, sizeof g.x, sizeof g.x[0]);
  it.text("NAME", 4).text(g.name, sizeof g.name);
  it.text("OK", 2).scalar(FOR_TYPE_LOG4, &g.ok);
  it.end(FOR_TYPE_END_LIST);
  return it;
}

std::int32_t open_file(std::int32_t unit, const char* file) {
  specifiers s;
  s.text(FOR_SPEC_FILE, file).text(FOR_SPEC_STATUS, "REPLACE").done();
  for_iocb cb{};
  return for_open(&cb, unit, k_standard | FOR_SF_ERR, s.list.data(), s.values.data());
}

std::int32_t close_file(std::int32_t unit, const char* status) {
  specifiers s;
  if (status) s.text(FOR_SPEC_CLOSE_STATUS, status);
  s.done();
  for_iocb cb{};
  return for_close(&cb, unit, k_standard | FOR_SF_ERR, s.list.data(), s.values.data());
}

}  // namespace

int main() {
  for_rtl_init_(0, 0);
  const char* const file = "namelist.txt";
  check(open_file(11, file) == 0, "OPEN");

  run_group out;
  out.n = 42;
  out.x[0] = 1.5;
  out.x[1] = -2.25;
  out.x[2] = 1e10;
  std::memcpy(out.name, "abc  ", 5);
  out.ok = -1;
  {  // WRITE(11, NML=RUN): the whole group in one call, no _xmit.
    items it = group(out);
    for_iocb cb{};
    check(for_write_seq_nml(&cb, 11, k_standard | FOR_SF_ERR, it.desc.data(), it.slots.data()) == 0,
          "namelist WRITE");
  }
  {  // REWIND(11): no keyword list, so null.
    for_iocb cb{};
    check(for_rewind(&cb, 11, k_standard | FOR_SF_ERR, nullptr, nullptr) == 0, "REWIND");
  }
  run_group in;
  {  // READ(11, NML=RUN, IOSTAT=IOS)
    items it = group(in);
    for_iocb cb{};
    const std::int32_t ios =
        for_read_seq_nml(&cb, 11, k_standard | k_iostat, it.desc.data(), it.slots.data());
    check(ios == 0, "namelist READ of what was written");
    check(in.n == 42 && in.x[0] == 1.5 && in.x[1] == -2.25 && in.x[2] == 1e10 &&
              std::memcmp(in.name, "abc  ", 5) == 0 && in.ok == -1,
          "the values read are the values written");
  }
  std::FILE* raw = std::fopen(file, "rb");
  char text[400] = {};
  const std::size_t got = raw ? std::fread(text, 1, sizeof text - 1, raw) : 0;
  if (raw) std::fclose(raw);
  std::printf("the file:\n%.*s", static_cast<int>(got), text);
  check(std::strstr(text, "&RUN") != nullptr && std::strstr(text, "NAME") != nullptr,
        "the group is written under its upper-cased name");
  check(close_file(11, "DELETE") == 0, "CLOSE with STATUS='DELETE'");

  {  // READ(TEXT, NML=RUN): the input names the objects in any order and leaves the others.
    const char input[] = " &run x(2) = 7.5, n = 3 /";
    run_group g = in;
    items it = group(g, input, sizeof input - 1);
    for_iocb cb{};
    const std::int32_t ios =
        for_read_int_nml(&cb, k_standard | k_iostat, it.desc.data(), it.slots.data());
    check(ios == 0 && g.n == 3 && g.x[0] == 1.5 && g.x[1] == 7.5 && g.x[2] == 1e10 &&
              g.ok == -1,
          "namelist READ from an internal file");
  }
  {  // READ(TEXT2, NML=RUN, IOSTAT=IOS, IOMSG=MSG): IOMSG= travels in the keyword list.
    const char input[] = "&RUN M = 1 /";
    run_group g;
    items it = group(g, input, sizeof input - 1);
    char msg[80];
    specifiers kw;
    kw.text(FOR_KW_IOMSG, msg, sizeof msg).done();
    for_iocb cb{};
    const std::int32_t ios =
        for_read_int_nml(&cb, k_standard | k_iostat | FOR_SF_IOMSG | FOR_SF_WITH_KEYWORDS,
                         it.desc.data(), it.slots.data(), kw.list.data(), kw.values.data());
    std::printf("IOSTAT %d, IOMSG [%.*s]\n", ios, static_cast<int>(sizeof msg), msg);
    check(ios > 0, "an object not in the group is an error");
    check(std::strncmp(msg, "invalid reference to variable in NAMELIST input", 47) == 0,
          "IOMSG holds the message");
  }
  return finish();
}
