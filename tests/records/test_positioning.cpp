// REWIND, BACKSPACE, ENDFILE and EOF(unit) over files of every record type: byte-exact
// files made here, files the list-directed WRITE made, standard input on a pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "listio/list_support.h"
#include "record_unit.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/env_guard.h"
#include "units/open_support.h"
#include "units/units.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"

using namespace zrt::test;
using namespace zrt::lub;

namespace {

constexpr std::int32_t k_unit = 41;

std::string be4(std::uint32_t v) {
  return bytes({int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
}
std::string le4(std::uint32_t v) {
  return bytes({int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255), int(v >> 24)});
}
// One VARIABLE record in either byte order.
std::string var_rec(const std::string& d, bool big) {
  const auto n = static_cast<std::uint32_t>(d.size());
  return (big ? be4(n) : le4(n)) + d + (big ? be4(n) : le4(n));
}

struct conn {
  std::int64_t form = 2;  // UNFORMATTED
  std::int64_t record_type = 0;
  std::int64_t convert = 0;
  std::int64_t recl = 0;
  std::int64_t action = 0;
  std::int64_t access = 1;
  std::int64_t cc = 0;
  std::uint8_t options = 0;
};

// A unit of the table connected to `path` (the file exists), released again.
void connect(const std::string& path, const conn& c) {
  for_open_block b{};
  set_file(b, path);
  b.access = c.access;
  b.form = c.form;
  b.status = 1;
  b.record_type = c.record_type;
  b.convert = c.convert;
  b.recl = c.recl;
  b.action = c.action;
  b.carriage_control = c.cc;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(k_unit, b, &u, c.options), 0) << path;
  ASSERT_EQ(for__release_lub(k_unit), 0);
}

for_lub* take() {
  for_lub* u = nullptr;
  EXPECT_EQ(for__acquire_lub(k_unit, &u, nullptr, for_kind_read), 0);
  return u;
}

// Reads n records as READ statements do (each counts one record); "" or the last data.
std::string read_records(int n, int* rc) {
  for_lub* u = take();
  std::string last;
  *rc = 0;
  for (int k = 0; k < n && *rc == 0; ++k) {
    *rc = for__get_seq_record(u, nullptr, nullptr);
    if (*rc == 0) {
      last.assign(u->cursor, static_cast<std::size_t>(u->data_end - u->cursor));
      ++u->record_number;
    }
  }
  for__release_lub(k_unit);
  return last;
}

std::string next_record() {
  int rc = 0;
  std::string s = read_records(1, &rc);
  return rc == 0 ? s : "<" + std::to_string(rc) + ">";
}

std::int32_t stmt(std::int32_t (*entry)(for_iocb*, std::int32_t, for_stmt_flags,
                                        const std::uint8_t*, const std::uint64_t*),
                  for_stmt_flags flags = FOR_SF_ERR) {
  for_iocb cb{};
  return entry(&cb, k_unit, flags, nullptr, nullptr);
}

void disconnect() {
  for_lub* u = take();
  drop_unit(u);
}

struct framed_case {
  const char* name;
  conn c;
  std::string file;
  std::vector<std::string> records;  // as the reader gives them
};

// VARIABLE in both byte orders, SEGMENTED, FIXED and the terminated stream forms.
std::vector<framed_case> framed_cases() {
  std::vector<framed_case> v;
  for (bool big : {false, true}) {
    framed_case f{big ? "variable_big" : "variable_little", {}, {}, {"abc", "defgh", "", "ij"}};
    f.c.convert = big ? 1 : 0;
    for (const auto& r : f.records) f.file += var_rec(r, big);
    v.push_back(f);
    framed_case g = f;
    g.name = big ? "recordtype_variable_big" : "recordtype_variable_little";
    g.c.record_type = 2;
    v.push_back(g);
  }
  {
    // One segment each: the reader gives the control word with the data.
    framed_case f{"segmented", {}, {}, {}};
    f.c.record_type = 3;
    f.file = bytes({5, 0, 3, 0}) + "abc" + bytes({0}) + bytes({4, 0, 3, 0}) + "de" +
             bytes({6, 0, 3, 0}) + "fghi";
    f.records = {bytes({3, 0}) + "abc", bytes({3, 0}) + "de", bytes({3, 0}) + "fghi"};
    v.push_back(f);
  }
  {
    framed_case f{"fixed", {}, "aaaabbbbccccdddd", {"aaaa", "bbbb", "cccc", "dddd"}};
    f.c.record_type = 1;
    f.c.form = 1;
    f.c.recl = 4;
    v.push_back(f);
  }
  const char* names[] = {"stream_lf", "stream_cr", "stream_crlf"};
  const char* terms[] = {"\n", "\r", "\r\n"};
  for (int k = 0; k < 3; ++k) {
    framed_case f{names[k], {}, {}, {"one", "", "three", "four"}};
    f.c.form = 1;
    f.c.record_type = 6 + k;
    for (const auto& r : f.records) f.file += r + terms[k];
    v.push_back(f);
  }
  return v;
}

}  // namespace

TEST(Positioning, BackspaceOverEveryRecordType) {
  for (const framed_case& f : framed_cases()) {
    SCOPED_TRACE(f.name);
    temp_dir t;
    const std::string path = t.file("f.dat");
    write_file(path, f.file);
    connect(path, f.c);
    const int n = static_cast<int>(f.records.size());
    // After k records read, BACKSPACE makes record k the next one again.
    for (int k = n; k >= 1; --k) {
      ASSERT_EQ(stmt(for_rewind), 0);
      int rc = 0;
      read_records(k, &rc);
      ASSERT_EQ(rc, 0) << k;
      ASSERT_EQ(stmt(for_backspace), 0) << k;
      EXPECT_EQ(next_record(), f.records[static_cast<std::size_t>(k - 1)]) << k;
    }
    // Twice in a row goes back two records.
    ASSERT_EQ(stmt(for_rewind), 0);
    int rc = 0;
    read_records(n, &rc);
    ASSERT_EQ(stmt(for_backspace), 0);
    ASSERT_EQ(stmt(for_backspace), 0);
    EXPECT_EQ(next_record(), f.records[static_cast<std::size_t>(n - 2)]);
    // At the start of the file nothing moves.
    ASSERT_EQ(stmt(for_rewind), 0);
    ASSERT_EQ(stmt(for_backspace), 0);
    EXPECT_EQ(next_record(), f.records[0]);
    disconnect();
    EXPECT_EQ(read_file(path), f.file);
  }
}

TEST(Positioning, BackspaceOverASubrecordedRecord) {
  temp_dir t;
  const std::string path = t.file("sub.dat");
  {
    rec_opts o;
    o.buffer_size = 64;
    record_unit ru(path, o);
    const std::uint64_t saved = zrt::records::subrecord_limit;
    zrt::records::subrecord_limit = 4;
    EXPECT_EQ(ru.write_unf("first"), 0);
    EXPECT_EQ(ru.write_through("0123456789"), 0);
    EXPECT_EQ(ru.write_unf("last"), 0);
    zrt::records::subrecord_limit = saved;
    ru.close();
  }
  const std::string file = read_file(path);
  // The middle record is three subrecords: -4, 4 | -4, -4 | 2, -2 (leading | trailing).
  ASSERT_NE(file.find(le4(0xFFFFFFFCu) + "0123" + le4(4)), std::string::npos) << hex(file);
  connect(path, {});
  int rc = 0;
  read_records(3, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(stmt(for_backspace), 0);
  EXPECT_EQ(next_record(), "last");
  ASSERT_EQ(stmt(for_backspace), 0);
  ASSERT_EQ(stmt(for_backspace), 0);
  EXPECT_EQ(next_record(), "0123456789");
  ASSERT_EQ(stmt(for_backspace), 0);
  ASSERT_EQ(stmt(for_backspace), 0);
  EXPECT_EQ(next_record(), "first");
  disconnect();
}

TEST(Positioning, CorruptLengthWordsGiveTheRecordError) {
  struct bad {
    const char* name;
    std::string file;
  };
  const std::string good = var_rec("abc", false) + var_rec("de", false);
  const std::vector<bad> cases = {
      // A trailing word larger than the file before it.
      {"too_long", good + le4(1) + "x" + le4(1000)},
      {"most_negative", good + le4(1) + "x" + le4(0x80000000u)},
      // Trailing and leading words that disagree.
      {"mismatch", good + le4(2) + "xy" + le4(1)},
      // A continued subrecord whose first part is missing: the chain would run off the start.
      {"orphan_continuation", le4(1) + "x" + le4(0xFFFFFFFFu)},
  };
  for (const bad& b : cases) {
    SCOPED_TRACE(b.name);
    temp_dir t;
    const std::string path = t.file("bad.dat");
    write_file(path, b.file);
    connect(path, {});
    // Stand after the bad record and two more counted, as READs that reached it would.
    for_lub* u = take();
    ASSERT_TRUE(zrt::plat::seek_handle(u->handle, 0, 2, nullptr));
    u->record_number = 5;
    for__release_lub(k_unit);
    EXPECT_EQ(stmt(for_backspace), 23);
    u = take();
    std::int64_t pos = -1;
    ASSERT_TRUE(zrt::plat::seek_handle(u->handle, 0, 1, &pos));
    EXPECT_EQ(pos, static_cast<std::int64_t>(b.file.size()));  // it did not move
    EXPECT_EQ(u->record_number, 5);
    for__release_lub(k_unit);
    disconnect();
  }
}

TEST(Positioning, EndfileCutsAfterThePositionOnly) {
  temp_dir t;
  const std::string path = t.file("lines.txt");
  write_file(path, "one\ntwo\nthree\n");
  conn c;
  c.form = 1;
  c.record_type = 6;
  connect(path, c);
  int rc = 0;
  EXPECT_EQ(read_records(1, &rc), "one");
  EXPECT_EQ(stmt(for_eof), 0);
  ASSERT_EQ(stmt(for_endfile), 0);
  EXPECT_EQ(stmt(for_eof), -1);
  // Standing at the end: BACKSPACE does not move, and clears the mark.
  ASSERT_EQ(stmt(for_backspace), 0);
  EXPECT_EQ(stmt(for_eof), -1);
  ASSERT_EQ(stmt(for_rewind), 0);
  EXPECT_EQ(stmt(for_eof), 0);
  EXPECT_EQ(next_record(), "one");
  EXPECT_EQ(next_record(), "<24>");
  disconnect();
  EXPECT_EQ(read_file(path), "one\n");
}

TEST(Positioning, EndfileIsRefusedWhereItCannotWrite) {
  temp_dir t;
  const std::string path = t.file("ro.txt");
  write_file(path, "one\ntwo\n");
  conn ro;
  ro.form = 1;
  ro.record_type = 6;
  ro.action = 1;  // READ
  connect(path, ro);
  EXPECT_EQ(stmt(for_endfile), 33);
  disconnect();
  EXPECT_EQ(read_file(path), "one\ntwo\n");
  // An unformatted FIXED or RECORDTYPE='VARIABLE' unit has no end-of-file form.
  for (int type : {1, 2}) {
    const std::string f = type == 1 ? std::string("aaaabbbb") : var_rec("ab", false);
    write_file(path, f);
    conn c;
    c.record_type = type == 1 ? 1 : 0;
    c.recl = 1;
    connect(path, c);
    // The platform open files RECORDTYPE='VARIABLE' under code 4; code 2 is set here.
    for_lub* u = take();
    u->record_type = static_cast<std::uint8_t>(type);
    for__release_lub(k_unit);
    EXPECT_EQ(stmt(for_endfile), 33) << type;
    disconnect();
    EXPECT_EQ(read_file(path), f);
  }
}

TEST(Positioning, EofRecordIsReadInTheUnitsByteOrder) {
  // The end-of-file record of a record-type-4 file, written little-endian and big-endian.
  const std::string le_mark = bytes({1, 0, 0, 0, 0x1A, 1, 0, 0, 0});
  const std::string be_mark = bytes({0, 0, 0, 1, 0x1A, 0, 0, 0, 1});
  for (bool big : {false, true}) {
    for (bool mark_big : {false, true}) {
      SCOPED_TRACE(std::string(big ? "big unit, " : "little unit, ") +
                   (mark_big ? "big mark" : "little mark"));
      temp_dir t;
      const std::string path = t.file("m.dat");
      write_file(path, var_rec("abc", big) + (mark_big ? be_mark : le_mark));
      conn c;
      c.convert = big ? 1 : 0;
      connect(path, c);
      int rc = 0;
      EXPECT_EQ(read_records(1, &rc), "abc");
      EXPECT_EQ(stmt(for_eof), big == mark_big ? -1 : 0);
      disconnect();
    }
  }
}

TEST(Positioning, EndfileWritesTheEndOfFileRecordUnderTheTerminalOption) {
  struct mark_case {
    conn c;
    std::string first;
    std::string mark;
  };
  std::vector<mark_case> cases;
  for (bool big : {false, true}) {
    mark_case m{
        {},
        var_rec("abc", big),
        big ? bytes({0, 0, 0, 1, 0x1A, 0, 0, 0, 1}) : bytes({1, 0, 0, 0, 0x1A, 1, 0, 0, 0})};
    m.c.convert = big ? 1 : 0;
    cases.push_back(m);
  }
  {
    mark_case m{{}, bytes({5, 0, 3, 0}) + "abc" + bytes({0}), bytes({1, 0, 0x1A, 0})};
    m.c.record_type = 3;
    cases.push_back(m);
  }
  const char* terms[] = {"\n", "\r", "\r\n"};
  for (int k = 0; k < 3; ++k) {
    mark_case m{{}, std::string("abc") + terms[k], std::string("\x1A") + terms[k]};
    m.c.form = 1;
    m.c.record_type = 6 + k;
    cases.push_back(m);
  }
  for (mark_case& m : cases) {
    SCOPED_TRACE(hex(m.mark));
    m.c.options = opt_cc_fortran_tty;
    temp_dir t;
    const std::string path = t.file("e.dat");
    write_file(path, m.first + "rest of the file");
    connect(path, m.c);
    int rc = 0;
    read_records(1, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(stmt(for_endfile), 0);
    // The unit stands before its end-of-file record.
    EXPECT_EQ(stmt(for_eof), -1);
    EXPECT_EQ(next_record(), "<24>");
    disconnect();
    const std::string after = read_file(path);
    EXPECT_EQ(after.substr(0, m.first.size() + m.mark.size()), m.first + m.mark) << hex(after);
  }
}

// Under the terminal option ENDFILE after BACKSPACE leaves nothing of the record it stands
// on behind its end-of-file record: the file ends after the mark, as if the record passed
// back over had never been written.
TEST(Positioning, EndfileAfterBackspaceEndsTheFileAfterItsMark) {
  struct row {
    const char* what;
    std::int64_t form;
    std::int64_t record_type;
    std::int64_t cc = 0;
  } rows[] = {
      {"unformatted", 2, 0},        {"SEGMENTED", 2, 3},          {"STREAM_LF", 1, 6},
      {"STREAM_CR", 1, 7},          {"STREAM_CRLF", 1, 8},        {"STREAM_LF FORTRAN", 1, 6, 1},
      {"STREAM_CR FORTRAN", 1, 7, 1}, {"STREAM_CRLF FORTRAN", 1, 8, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    conn c;
    c.form = r.form;
    c.record_type = r.record_type;
    c.cc = r.cc;
    c.options = opt_cc_fortran_tty;
    auto write = [&](const char* text) {
      call_items it;
      it.text(text, 2);
      if (r.form == 1) return write_list(k_unit, FOR_SF_ERR, it);
      it.end_list();
      for_iocb cb{};
      return for_write_seq(&cb, k_unit, FOR_SF_ERR, it.desc.data(), it.slots.data());
    };
    temp_dir t;
    // The file as ENDFILE leaves it right after the first record.
    const std::string ref = t.file("ref.dat"), path = t.file("e.dat");
    write_file(ref, "");
    connect(ref, c);
    ASSERT_EQ(write("xy"), 0);
    ASSERT_EQ(stmt(for_endfile), 0);
    disconnect();
    write_file(path, "");
    connect(path, c);
    ASSERT_EQ(write("xy"), 0);
    ASSERT_EQ(write("pq"), 0);
    ASSERT_EQ(stmt(for_backspace), 0);
    ASSERT_EQ(stmt(for_endfile), 0);
    disconnect();
    EXPECT_EQ(hex(read_file(path)), hex(read_file(ref)));
  }
}

// A unit of the terminal option replays a script of statements on a new file: "W<text>" a
// record (list-directed when formatted), "E" ENDFILE, "B" BACKSPACE, "R" REWIND, "<<text>"
// a READ that must give the text (leading blanks aside); its file when closed.
std::string replay(const conn& c, const std::string& script) {
  temp_dir t;
  const std::string path = t.file("s.dat");
  write_file(path, "");
  connect(path, c);
  std::size_t i = 0;
  while (i < script.size()) {
    std::size_t j = script.find(' ', i);
    if (j == std::string::npos) j = script.size();
    const std::string tok = script.substr(i, j - i), text = tok.substr(1);
    i = j + 1;
    std::int32_t rc = 0;
    if (tok[0] == 'W') {
      call_items it;
      it.text(text.c_str(), text.size());
      if (c.form == 1) {
        rc = write_list(k_unit, FOR_SF_ERR, it);
      } else {
        it.end_list();
        for_iocb cb{};
        rc = for_write_seq(&cb, k_unit, FOR_SF_ERR, it.desc.data(), it.slots.data());
      }
    } else if (tok == "E") {
      rc = stmt(for_endfile);
    } else if (tok == "B") {
      rc = stmt(for_backspace);
    } else if (tok == "R") {
      rc = stmt(for_rewind);
    } else if (tok[0] == '<') {
      std::string got = next_record();
      if (c.form == 2 && c.record_type == 3) got = got.substr(std::min<std::size_t>(got.size(), 2));
      got.erase(0, got.find_first_not_of(' '));
      EXPECT_EQ(got, text) << tok;
    }
    EXPECT_EQ(rc, 0) << tok;
  }
  disconnect();
  return read_file(path);
}

// Under the terminal option the record written after ENDFILE, or after the REWIND or
// BACKSPACE that follows it, ends the file: nothing of the end-of-file record stays behind a
// shorter one.  Under FORTRAN carriage control the line advance that the last record owes
// is not written again where REWIND or BACKSPACE leaves the unit after one already in the
// file, nor over the record a READ there is to give.
TEST(Positioning, RecordsAfterTheEndOfFileRecordEndTheFile) {
  struct form {
    const char* what;
    std::int64_t form, record_type, cc;
  } forms[] = {
      {"unformatted", 2, 0, 0},       {"SEGMENTED", 2, 3, 0},
      {"STREAM_LF", 1, 6, 0},         {"STREAM_CR", 1, 7, 0},
      {"STREAM_CRLF", 1, 8, 0},       {"STREAM_LF FORTRAN", 1, 6, 1},
      {"STREAM_CR FORTRAN", 1, 7, 1}, {"STREAM_CRLF FORTRAN", 1, 8, 1},
  };
  struct row {
    const char* script;
    const char* same_as;
  } rows[] = {
      {"Wxy E W", "Wxy W"},
      {"Wxy Wpq B E W", "Wxy W"},
      {"Wxy E R W", "W"},
      {"Wxy E B W", "W"},
      {"Wxy Wpq B E", "Wxy E"},
      {"Wxy Wpq B Wab", "Wxy Wab"},
      {"Wxy Wpq B <pq", "Wxy Wpq"},
      {"Wxy Wpq R <xy", "Wxy Wpq"},
      {"Wxy E R <xy", "Wxy E"},
  };
  for (const form& f : forms) {
    conn c;
    c.form = f.form;
    c.record_type = f.record_type;
    c.cc = f.cc;
    c.options = opt_cc_fortran_tty;
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(f.what) + ": " + r.script);
      EXPECT_EQ(hex(replay(c, r.script)), hex(replay(c, r.same_as)));
    }
  }
}

// After ENDFILE of the terminal option the unit stands before its end-of-file record, also
// when the mark follows a line advance already in the file.
TEST(Positioning, EofBeforeTheEndOfFileRecordUnderFortranCarriageControl) {
  for (std::int64_t rt : {6, 7, 8}) {
    SCOPED_TRACE(rt);
    conn c;
    c.form = 1;
    c.record_type = rt;
    c.cc = 1;
    c.options = opt_cc_fortran_tty;
    for (const char* script : {"Wxy E", "Wxy Wpq B E", "E"}) {
      SCOPED_TRACE(script);
      temp_dir t;
      const std::string path = t.file("m.dat");
      write_file(path, "");
      connect(path, c);
      for (const char* w : {"xy", "pq"}) {
        if (!std::strstr(script, w)) continue;
        call_items it;
        it.text(w, 2);
        ASSERT_EQ(write_list(k_unit, FOR_SF_ERR, it), 0);
      }
      if (std::strchr(script, 'B')) {
        ASSERT_EQ(stmt(for_backspace), 0);
      }
      ASSERT_EQ(stmt(for_endfile), 0);
      EXPECT_EQ(stmt(for_eof), -1);
      EXPECT_EQ(next_record(), "<24>");
      disconnect();
    }
  }
}

TEST(Positioning, RewindAndBackspaceOfAUnitNeverOpened) {
  for_iocb cb{};
  EXPECT_EQ(for_rewind(&cb, 77, 0, nullptr, nullptr), 0);
  EXPECT_EQ(for_backspace(&cb, 77, 0, nullptr, nullptr), 0);
  EXPECT_EQ(for_eof(&cb, 77, FOR_SF_ERR, nullptr, nullptr), 606);
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(77, &u, nullptr, for_kind_read), 0);
  EXPECT_FALSE(u->conn_flags & conn_connected);
  for__release_lub(77);
  for__deallocate_lub(77);
}

TEST(Positioning, ListDirectedWritesThenBackspaceAndRewind) {
  temp_dir t;
  const std::string path = t.file("list.txt");
  write_file(path, "");
  conn c;
  c.form = 1;
  connect(path, c);
  auto write_int = [&](std::int32_t v) {
    call_items it;
    it.by_address(FOR_TYPE_INT4, &v);
    return write_list(k_unit, 0, it);
  };
  for (std::int32_t v : {1, 2, 3}) ASSERT_EQ(write_int(v), 0);
  for_iocb cb{};
  ASSERT_EQ(for_backspace(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr), 0);
  // The record written after BACKSPACE replaces the last one and ends the file.
  ASSERT_EQ(write_int(4), 0);
  ASSERT_EQ(for_backspace(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr), 0);
  ASSERT_EQ(for_backspace(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr), 0);
  ASSERT_EQ(write_int(5), 0);
  ASSERT_EQ(for_rewind(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr), 0);
  for_lub* u = nullptr;
  ASSERT_EQ(for__acquire_lub(k_unit, &u, nullptr, for_kind_read), 0);
  std::vector<std::string> seen;
  while (for__get_seq_record(u, nullptr, nullptr) == 0)
    seen.emplace_back(u->cursor, static_cast<std::size_t>(u->data_end - u->cursor));
  for__release_lub(k_unit);
  disconnect();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].find('1'), seen[0].size() - 1) << seen[0];
  EXPECT_EQ(seen[1].find('5'), seen[1].size() - 1) << seen[1];
}

ZRT_CHILD(positioning_on_stdin) {
  // Unit 5 on the standard input the parent gave: a pipe.
  for_lub* u = nullptr;
  if (for__acquire_lub(5, &u, nullptr, for_kind_read) != 0) return 90;
  if (!(u->conn_flags & conn_connected) && for__open_default_unit(u, 1, 1, 1) != 0) return 91;
  for__release_lub(5);
  for_iocb cb{};
  const int rw = for_rewind(&cb, 5, FOR_SF_ERR, nullptr, nullptr);
  const int bs = for_backspace(&cb, 5, FOR_SF_ERR, nullptr, nullptr);
  const int eof = for_eof(&cb, 5, FOR_SF_ERR, nullptr, nullptr);
  if (for__acquire_lub(5, &u, nullptr, for_kind_read) != 0) return 92;
  const int rc = for__get_seq_record(u, nullptr, nullptr);
  std::string line = rc == 0 ? std::string(u->cursor, u->data_end) : "<" + std::to_string(rc) + ">";
  for__release_lub(5);
  const int ef = for_endfile(&cb, 5, FOR_SF_ERR, nullptr, nullptr);
  std::printf("%d %d %d [%s] %d", rw, bs, eof, line.c_str(), ef);
  return 0;
}

TEST(Positioning, RewindAndBackspaceOnAPipeChangeNothing) {
  child_options o;
  o.stdin_text = "line one\nline two\n";
  const auto res = run_child("positioning_on_stdin", o);
  EXPECT_EQ(res.status, 0) << res.err;
  // REWIND 20; BACKSPACE 23 with IOSTAT 264; EOF() on the input of a terminal class 587;
  // the first line is still there to read; ENDFILE on an input connection 33.
  EXPECT_EQ(res.out, "20 264 587 [line one] 33");
}

TEST(Positioning, BackspaceOverByteBlockedRecords) {
  temp_dir t;
  const std::string path = t.file("bb.dat");
  const std::string b128(128, 'b');
  const std::string file = "K" + bytes({3}) + "abc" + bytes({3, 0x81}) + b128 + bytes({0x81, 1}) +
                           "x" + bytes({1, 0, 0, 0x82});
  write_file(path, file);
  connect(path, {});
  const std::vector<std::string> records = {"abc", b128 + "x", ""};
  auto blocked = [](for_lub* u) {
    u->access_class = 7;
    u->record_type = 5;
    u->format_flags |= fmt_byte_blocked;
  };
  auto read_blocked = [&](int n) {
    for_lub* u = take();
    blocked(u);
    std::string last;
    for (int k = 0; k < n; ++k) {
      const int rc = read_blocked_record(u, &last);
      if (rc != 0) {
        last = "<" + std::to_string(rc) + ">";
        break;
      }
      ++u->record_number;
    }
    for__release_lub(k_unit);
    return last;
  };
  {
    for_lub* u = take();
    blocked(u);
    u->format_flags |= fmt_at_file_start;
    for__release_lub(k_unit);
  }
  for (int k = 3; k >= 1; --k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(stmt(for_rewind), 0);
    ASSERT_EQ(read_blocked(k), records[static_cast<std::size_t>(k - 1)]);
    ASSERT_EQ(stmt(for_backspace), 0);
    EXPECT_EQ(read_blocked(1), records[static_cast<std::size_t>(k - 1)]);
    // Only the end mark lies after the last record.
    EXPECT_EQ(stmt(for_eof), k == 3 ? -1 : 0);
  }
  disconnect();
  EXPECT_EQ(read_file(path), file);
}

TEST(Positioning, BackspaceKeepsTheLostPositionMark) {
  temp_dir t;
  const std::string path = t.file("v.dat");
  write_file(path, var_rec("a", false) + var_rec("bb", false) + var_rec("ccc", false));
  connect(path, {});
  int rc = 0;
  read_records(2, &rc);
  for_lub* u = take();
  u->record_number = INT32_MIN;
  for__release_lub(k_unit);
  ASSERT_EQ(stmt(for_backspace), 0);
  u = take();
  EXPECT_EQ(u->record_number, INT32_MIN);
  for__release_lub(k_unit);
  EXPECT_EQ(next_record(), "bb");
  disconnect();
}

TEST(Positioning, BackspaceRefusesUnformattedStreamAndDirectAccess) {
  temp_dir t;
  const std::string path = t.file("s.dat");
  write_file(path, "abcdefgh");
  conn s;
  s.access = 5;  // STREAM
  connect(path, s);
  EXPECT_EQ(stmt(for_backspace), 113);
  disconnect();
  conn d;
  d.access = 2;  // DIRECT
  d.recl = 1;
  connect(path, d);
  EXPECT_EQ(stmt(for_backspace), 265);
  disconnect();
  EXPECT_EQ(read_file(path), "abcdefgh");
}

TEST(Positioning, EndfileConnectsAUnitNeverOpened) {
  temp_dir t;
  const std::string path = t.file("fort.dat");
  env_guard env;
  env.set("FORT" + std::to_string(k_unit), path.c_str());
  ASSERT_EQ(stmt(for_endfile), 0);
  for_lub* u = take();
  EXPECT_TRUE(u->conn_flags & conn_connected);
  EXPECT_TRUE(u->open_flags & open_unformatted);
  EXPECT_TRUE(u->return_flags & ret_eof_hit);
  EXPECT_TRUE(u->return_flags & ret_endfile_last);
  for__release_lub(k_unit);
  EXPECT_EQ(stmt(for_eof), -1);
  disconnect();
  EXPECT_EQ(read_file(path), "");
}

