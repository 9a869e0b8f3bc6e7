// Records on file as the record writers leave them, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/connection.h"
#include "platform/files.h"
#include "platform/open.h"
#include "platform/record_io.h"
#include "record_unit.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/keyword_list.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/units.h"

using namespace zrt::test;
using namespace zrt::lub;

namespace {

// Host byte order again: i4(-8) is F8 FF FF FF on a little-endian host.
std::string i4(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Lowers the global split point for one test. The destructor also runs when an ASSERT leaves the
// test early, so later tests see the normal limit. It restores the default and not the former
// value, so two of these must not be nested.
struct split_limit {
  explicit split_limit(std::uint64_t n) { zrt::records::subrecord_limit = n; }
  ~split_limit() { zrt::records::subrecord_limit = zrt::records::default_subrecord_limit; }
};

}  // namespace

// Big-endian units reverse the length words and leave the data alone: in the second row 8 is
// stored as 00 00 00 08 while the values 1 and 2 keep their host order. A segment's length adds 2
// to the data size, so "abc" gives 5 and needs a pad byte, and "ab" gives 4 and needs none.
TEST(RecordOutput, UnformattedRecordsOfEveryType) {
  struct row {
    const char* what;
    int type;
    bool big;
    std::uint64_t rec_size;
    std::string data;
    std::string file;
  } rows[] = {
      {"VARIABLE 1_4, 2_4", 4, false, 0, i4(1) + i4(2),
       bytes({8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0})},
      {"VARIABLE big-endian", 4, true, 0, i4(1) + i4(2),
       bytes({0, 0, 0, 8, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 8})},
      {"RECORDTYPE=VARIABLE", 2, false, 0, "0123456789",
       bytes({10, 0, 0, 0}) + "0123456789" + bytes({10, 0, 0, 0})},
      {"RECORDTYPE=VARIABLE big-endian", 2, true, 0, "0123456789",
       bytes({0, 0, 0, 10}) + "0123456789" + bytes({0, 0, 0, 10})},
      {"empty VARIABLE", 4, false, 0, "", bytes({0, 0, 0, 0, 0, 0, 0, 0})},
      {"FIXED padded", 1, false, 16, "0123456789", "0123456789" + std::string(6, '\0')},
      {"SEGMENTED odd", 3, false, 0, "abc", bytes({5, 0, 3, 0}) + "abc" + bytes({0})},
      {"SEGMENTED even", 3, false, 0, "ab", bytes({4, 0, 3, 0}) + "ab"},
      {"STREAM", 5, false, 0, "xyz", "xyz"},
      {"STREAM_LF", 6, false, 0, "xyz", "xyz\n"},
      {"STREAM_CR", 7, false, 0, "xyz", "xyz\r"},
      {"STREAM_CRLF", 8, false, 0, "xyz", "xyz\r\n"},
  };
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("u.dat");
    {
      rec_opts o;
      o.type = r.type;
      o.big_endian = r.big;
      o.record_size = r.rec_size;
      record_unit ru(f, o);
      ASSERT_EQ(ru.write_unf(r.data), 0) << r.what;
    }
    // The file is read once the unit is gone. Both sides go through hex because the length words
    // and padding would not be readable in a failure message.
    EXPECT_EQ(hex(read_file(f)), hex(r.file)) << r.what;
  }
}

TEST(RecordOutput, RecordsOfWholeSubrecordsEndWithoutAContinuation) {
  // A record of exactly the limit is one plain record; twice the limit is two subrecords,
  // the second one closing the record.  The following record stays a record of its own.
  split_limit lim(8);
  // A negative word in front says that another subrecord follows, and a negative word behind says
  // that this one continues an earlier one. Sixteen bytes at limit 8 are therefore -8, data, 8 and
  // then 8, data, -8.
  struct row {
    std::string data;
    std::string want;
  } rows[] = {
      {"ABCDEFGH", i4(8) + "ABCDEFGH" + i4(8)},
      {"ABCDEFGHIJKLMNOP", i4(-8) + "ABCDEFGH" + i4(8) + i4(8) + "IJKLMNOP" + i4(-8)},
  };
  for (const row& r : rows) {
    temp_dir t;
    const std::string f = t.file("s.dat");
    {
      record_unit ru(f, rec_opts{});
      ASSERT_EQ(ru.write_through(r.data), 0);
      // The short record shows that no split state is carried over: its words must be a plain 1
      // and 1.
      ASSERT_EQ(ru.write_unf("z"), 0);
    }
    EXPECT_EQ(hex(read_file(f)), hex(r.want + i4(1) + "z" + i4(1))) << r.data;
    record_unit in(f, rec_opts{}, 0);
    int rc = 0;
    EXPECT_EQ(in.read_unf(&rc), r.data);
    EXPECT_EQ(in.read_unf(&rc), "z");
    // The end must come right after "z". An empty extra subrecord left by the split would show up
    // here or in the byte comparison above.
    in.read(&rc);
    EXPECT_EQ(rc, 24);
  }
}

TEST(RecordOutput, LongRecordsSplitIntoSubrecords) {
  // With the split point at 8 data bytes a 9-byte record is 8 + 1, as a 2147483640-byte
  // record is 2147483639 + 1.
  split_limit lim(8);
  for (bool big : {false, true}) {
    temp_dir t;
    const std::string f = t.file("s.dat");
    {
      rec_opts o;
      o.big_endian = big;
      record_unit ru(f, o);
      ASSERT_EQ(ru.write_through("ABCDEFGHI"), 0);
      ASSERT_EQ(ru.write_unf("z"), 0);
    }
    // Builds a length word in the file's byte order by exchanging bytes 0 with 3 and 1 with 2.
    // 0xFFFFFFF8, which is -8, becomes F8 FF FF FF or, reversed, FF FF FF F8.
    auto w = [&](std::uint32_t v) {
      std::string s = i4(static_cast<std::int32_t>(v));
      if (big) std::swap(s[0], s[3]), std::swap(s[1], s[2]);
      return s;
    };
    // Nine bytes at limit 8 give -8, eight bytes, 8 and then 1, "I", -1. The sign stays on the
    // same words in both byte orders.
    const std::string want =
        w(0xFFFFFFF8u) + "ABCDEFGH" + w(8) + w(1) + "I" + w(0xFFFFFFFFu) + w(1) + "z" + w(1);
    EXPECT_EQ(hex(read_file(f)), hex(want)) << big;
    // And the reader joins them again.
    rec_opts o;
    o.big_endian = big;
    record_unit in(f, o, 0);
    int rc = 0;
    EXPECT_EQ(in.read_unf(&rc), "ABCDEFGHI");
    EXPECT_EQ(in.read_unf(&rc), "z");
    in.read(&rc);
    EXPECT_EQ(rc, 24);
  }
}

// Checks the byte patterns by themselves, with no file of 2 GiB. 2147483639 is 0x7FFFFFF7 and its
// negative is 0x80000009, which in memory start with F7 and 09.
TEST(RecordOutput, TheFullSizeSplitHasTheseWords) {
  // The words around the 2147483639-byte split: -2147483639 and +2147483639, then +1, -1.
  split_limit lim(2147483639u);
  EXPECT_EQ(hex(i4(-2147483639)), "09 00 00 80");
  EXPECT_EQ(hex(i4(2147483639)), "F7 FF FF 7F");
  EXPECT_EQ(hex(i4(-1)), "FF FF FF FF");
}

TEST(RecordOutput, RecordsThatCannotBeFramedAreRefused) {
  temp_dir t;
  {
    // A segment holds at most 65533 data bytes.
    rec_opts o;
    o.type = 3;
    // The buffer is larger than the longest segment, so the refusal comes from the 16-bit length:
    // 65535 less the 2 bytes it also counts leaves 65533.
    o.buffer_size = 70000;
    record_unit ru(t.file("seg.dat"), o);
    EXPECT_EQ(ru.write_unf(std::string(65533, 'a')), 0);
    EXPECT_EQ(ru.write_unf(std::string(65534, 'a')), 66);
  }
  {
    // A record of the type that is never split stops at 2147483647 bytes.
    rec_opts o;
    o.type = 2;
    record_unit ru(t.file("var.dat"), o);
    // Starting the record comes first, because the lines after it overwrite the state it sets up.
    zrt::records::start_unf_record(&ru.u);
    ru.u.record_flags |= rec_written_through;
    // The byte count is put in by hand to stand for a record of more than 2147483647 bytes without
    // writing one.
    ru.u.subrecord_bytes = 0x80000000u + 4;
    // An empty buffer leaves the count as the one thing that can make the end of the record fail.
    ru.u.cursor = ru.u.buffer;
    EXPECT_EQ(for__wseq_end_record(&ru.u), 66);
  }
}

// After seven records 300 of the 1000 bytes are free and the file is still empty. The eighth
// leaves exactly 200, the size of two records, and that already sends out the held 800 bytes. The
// ninth waits in the buffer until the explicit flush.
TEST(RecordOutput, BufferedUnitKeepsRecordsUntilTwoMoreWouldNotFit) {
  temp_dir t;
  const std::string f = t.file("b.dat");
  rec_opts o;
  o.type = 1;
  o.buffer_size = 1000;
  o.record_size = 100;
  o.buffered = true;
  record_unit ru(f, o);
  for (int k = 1; k <= 7; ++k) {
    ASSERT_EQ(ru.write_unf(std::string(100, static_cast<char>('0' + k))), 0);
    EXPECT_EQ(read_file(f).size(), 0u) << k;
  }
  ASSERT_EQ(ru.write_unf(std::string(100, '8')), 0);
  const std::string all = read_file(f);
  ASSERT_EQ(all.size(), 800u);
  EXPECT_EQ(all.substr(0, 100), std::string(100, '1'));
  EXPECT_EQ(all.substr(700), std::string(100, '8'));
  ASSERT_EQ(ru.write_unf(std::string(100, '9')), 0);
  EXPECT_EQ(read_file(f).size(), 800u);
  // This call returns 1 for success, unlike the record writers, which return 0.
  EXPECT_EQ(for__write_output(&ru.u, nullptr, 0), 1);
  EXPECT_EQ(read_file(f).size(), 900u);
}

// The same six bytes stay in the buffer through three flushes while the shared file's state
// changes. They go out when a prompt is pending and the pending unit is this one.
TEST(RecordOutput, FlushWritesAPromptOnlyForItsOwnUnit) {
  temp_dir t;
  const std::string f = t.file("p.txt");
  rec_opts o;
  o.type = 8;
  o.formatted = true;
  record_unit ru(f, o);
  for_shared_file sf{};
  ru.u.shared_file = &sf;
  // The text is placed straight into the buffer with no end of record, as an unfinished line would
  // leave it.
  std::memcpy(ru.u.buffer, "Name? ", 6);
  ru.u.cursor = ru.u.output_high = ru.u.buffer + 6;
  // Nothing held and no prompt: nothing is written.
  EXPECT_EQ(for__write_output(&ru.u, nullptr, 0), 1);
  EXPECT_EQ(read_file(f), "");
  // Another unit's prompt is pending: this unit's record stays.
  zrt::lub::local_lub other_block;
  for_lub& other = other_block.lub;
  sf.prompt_unit = &other;
  sf.marks[sf_nonadv_pending] = 1;
  EXPECT_EQ(for__write_output(&ru.u, nullptr, 0), 1);
  EXPECT_EQ(read_file(f), "");
  sf.prompt_unit = &ru.u;
  EXPECT_EQ(for__write_output(&ru.u, nullptr, 0), 1);
  EXPECT_EQ(read_file(f), "Name? ");
  // After the prompt is written the unit starts over: the cursor is back at the front and the old
  // text is blanked, so it cannot show through in the next record.
  EXPECT_EQ(ru.u.cursor, ru.u.buffer);
  EXPECT_EQ(ru.u.buffer[0], ' ');
}

// With FORTRAN control the first character is taken off and decides what precedes the text, and a
// CR closes the line. Blank gives one LF, 0 gives two, 1 gives a form feed and + gives nothing. A
// blank in the first record adds no LF, so " A" is just "A\r". After $ or NUL the closing CR is
// left out, and the following blank still begins with its LF.
TEST(RecordOutput, FormattedRecordsAndCarriageControl) {
  struct row {
    const char* what;
    int type;
    int cc;
    std::vector<std::string> records;
    std::string file;
  } rows[] = {
      {"STREAM_CRLF NONE", 8, 3, {"AB", "C"}, "AB\r\nC\r\n"},
      {"STREAM_LF LIST", 6, 2, {"AB"}, "AB\n"},
      {"STREAM_CR", 7, 3, {"AB"}, "AB\r"},
      {"STREAM NONE", 5, 3, {"AB", "C"}, "ABC"},
      {"FORTRAN blank 0 +", 8, 1, {" A", "0B", "+C"}, "A\r\n\nB\rC\r"},
      {"FORTRAN $ then blank", 8, 1, {"$Name?", " xyz"}, "Name?\nxyz\r"},
      {"FORTRAN 1", 6, 1, {"1top"}, "\ftop\r"},
      {"FORTRAN empty record", 6, 1, {""}, "\r"},
      {"FORTRAN NUL", 6, 1, {std::string("\0ab", 3), " c"}, "ab\nc\r"},
      {"VARIABLE formatted", 4, 3, {"hello"}, bytes({5, 0, 0, 0}) + "hello" + bytes({5, 0, 0, 0})},
      {"FIXED formatted", 1, 3, {"ab"}, "ab   "},
  };
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("f.txt");
    {
      rec_opts o;
      o.type = r.type;
      o.cc = r.cc;
      o.formatted = true;
      // The FIXED row needs a length: "ab" is filled with three blanks to 5.
      o.record_size = r.type == 1 ? 5 : 0;
      record_unit ru(f, o);
      // Each row gets its own shared state, so a line owed by one row cannot put a line feed into
      // the next.
      for_shared_file sf{};
      ru.u.shared_file = &sf;
      for (const auto& rec : r.records) ASSERT_EQ(ru.write_fmt(rec), 0) << r.what;
      if (r.cc == 1 && r.what == std::string("FORTRAN blank 0 +")) {
        // "+C" ended with a CR and no LF. The mark records that the line feed is still owed, and
        // line_unit says by which unit.
        EXPECT_EQ(sf.marks[sf_line_owed], 1);
        EXPECT_EQ(sf.line_unit, &ru.u);
      }
    }
    EXPECT_EQ(hex(read_file(f)), hex(r.file)) << r.what;
  }
}

// The cursor was moved back to column 3, but six characters had been set. The record's length
// comes from output_high, so "cdef" is not lost.
TEST(RecordOutput, TabbedBackRecordIsWrittenToItsHighWater) {
  temp_dir t;
  const std::string f = t.file("h.txt");
  rec_opts o;
  o.type = 6;
  o.formatted = true;
  record_unit ru(f, o);
  std::memcpy(ru.u.buffer, "abcdef", 6);
  ru.u.output_high = ru.u.buffer + 6;
  ru.u.cursor = ru.u.buffer + 2;
  ASSERT_EQ(for__put_fmt_seq_record(&ru.u), 0);
  EXPECT_EQ(read_file(f), "abcdef\n");
}

// Record r starts at (r - 1) x 8, so record 3 goes to byte 16 and record 1 to byte 0, and the file
// is 24 bytes long. Writing 3 first leaves slot 2 as a gap that must read as zeros. Buffered and
// unbuffered units have to leave the same bytes.
TEST(RecordOutput, DirectRecordsAtTheirSlots) {
  temp_dir t;
  const std::string f = t.file("d.dat");
  for (bool buffered : {false, true}) {
    {
      rec_opts o;
      o.type = 1;
      o.direct = true;
      o.buffer_size = 64;
      o.record_size = 8;
      o.buffered = buffered;
      record_unit ru(f, o);
      for (std::int64_t r : {3, 1}) {
        ru.u.record_number = r;
        const std::string data = "r" + std::to_string(r);
        // Copying to the cursor in the second round relies on the put having made it ready for a
        // new record.
        std::memcpy(ru.u.cursor, data.data(), data.size());
        ru.u.cursor += data.size();
        ASSERT_EQ(for__put_dir_record(&ru.u), 0);
        // Flushing after each put sends the record out before the next, lower slot is filled.
        if (buffered) ASSERT_EQ(for__write_output(&ru.u, nullptr, 0), 1);
      }
      // Read back through the window.
      ru.u.record_number = 3;
      ASSERT_EQ(for__get_dir_record(&ru.u), 0);
      EXPECT_EQ(std::string(ru.u.cursor, 2), "r3");
      // Record 4 would start at byte 24, which is the end of the file, and gives 36.
      ru.u.record_number = 4;
      EXPECT_EQ(for__get_dir_record(&ru.u), 36);
    }
    const std::string all = read_file(f);
    EXPECT_EQ(hex(all), hex(std::string("r1") + std::string(6, '\0') + std::string(8, '\0') + "r3" +
                            std::string(6, '\0')))
        << buffered;
  }
}

TEST(RecordOutput, DirectRecordNumbersBeyondTheFileOffsetsAreRefused) {
  // (REC-1) x 16 wraps to 0 for REC = 2**60 + 1: record 1 must stay as it was.
  temp_dir t;
  const std::string f = t.file("d.dat");
  rec_opts o;
  o.type = 1;
  o.direct = true;
  o.buffer_size = 64;
  o.record_size = 16;
  record_unit ru(f, o);
  ru.u.record_number = 1;
  std::memcpy(ru.u.cursor, "first", 5);
  ru.u.cursor += 5;
  ASSERT_EQ(for__put_dir_record(&ru.u), 0);
  // The last value is the smallest record number that must fail: INT64_MAX / 16 is 2**59 - 1, so
  // the offset is 2**59 x 16 = 2**63, one more than a signed 64-bit offset can hold.
  for (std::int64_t r : {(std::int64_t{1} << 60) + 1, INT64_MAX, (INT64_MAX / 16) + 2}) {
    ru.u.record_number = r;
    std::memcpy(ru.u.cursor, "other", 5);
    ru.u.cursor += 5;
    EXPECT_EQ(for__put_dir_record(&ru.u), 25) << r;
    // Put by hand at the front again, so that the get and the next round's copy do not start
    // behind the refused data.
    ru.u.cursor = ru.u.record_start = ru.u.buffer;
    EXPECT_EQ(for__get_dir_record(&ru.u), 25) << r;
  }
  // The last record whose offset fits is not refused for its number.
  ru.u.record_number = INT64_MAX / 16 + 1;
  EXPECT_NE(for__get_dir_record(&ru.u), 25);
  // Closed first, so that the file is compared in its final state.
  ru.close();
  EXPECT_EQ(read_file(f).substr(0, 5), "first");
}

// The line feed counts towards the record length: 2 characters, 3 blanks and the LF make 6.
// Padding goes before the terminator, not after it.
TEST(RecordOutput, FormattedDirectRecordsArePadded) {
  temp_dir t;
  const std::string f = t.file("fd.txt");
  {
    rec_opts o;
    o.type = 1;
    o.direct = true;
    o.formatted = true;
    o.cc = 2;
    o.buffer_size = 16;
    o.record_size = 6;
    record_unit ru(f, o);
    std::memcpy(ru.u.cursor, "ab", 2);
    ru.u.cursor += 2;
    ASSERT_EQ(for__put_dir_record(&ru.u), 0);
  }
  EXPECT_EQ(read_file(f), "ab   \n");
}

// Growth adds to the size, 16 + 512 = 528. It has to carry over the ten bytes, the cursor's offset
// and the guard, and to blank the added part, since this is a formatted unit.
TEST(RecordOutput, BufferGrowthKeepsTheGuardAndHasACeiling) {
  temp_dir t;
  rec_opts o;
  o.type = 6;
  o.formatted = true;
  o.buffer_size = 16;
  record_unit ru(t.file("g.txt"), o);
  std::memcpy(ru.u.buffer, "0123456789", 10);
  ru.u.cursor = ru.u.buffer + 10;
  ru.u.data_end = ru.u.buffer + 16;
  ASSERT_EQ(for__extend_record_buffer(&ru.u, 512), 0);
  EXPECT_EQ(ru.u.buffer_size, 528u);
  EXPECT_EQ(std::string(ru.u.buffer, 10), "0123456789");
  EXPECT_EQ(std::memcmp(ru.u.buffer + ru.u.buffer_size, zrt::records::buffer_guard, 16), 0);
  // Compared against the buffer pointer as it is now, because growing may move the block and a
  // cursor into the old one would dangle.
  EXPECT_EQ(ru.u.cursor, ru.u.buffer + 10);
  EXPECT_EQ(ru.u.buffer[100], ' ');
  EXPECT_EQ(for__check_read_buffer(&ru.u, 0, nullptr, nullptr), 0);
  // A request of 2 GiB is over the ceiling and gives 41, the same code as a unit that is not
  // allowed to grow.
  EXPECT_EQ(for__extend_record_buffer(&ru.u, 0x80000000u), 41);
  // With the flag cleared even 4 more bytes are refused, so the size is not what decides here.
  ru.u.access_flags &= static_cast<std::uint8_t>(~acc_buf_growable);
  EXPECT_EQ(for__extend_record_buffer(&ru.u, 4), 41);
}

// No unit and no text: there is nothing to write and the call still reports success.
TEST(RecordOutput, WriteWithoutUnitGoesToStandardOutput) {
  EXPECT_EQ(for__write_output(nullptr, nullptr, 0), 1);
}

ZRT_CHILD(write_to_stdout) {
  const char text[] = "to standard output\n";
  // The size less one leaves out the terminating NUL. The result 1 is turned into exit status 0.
  return for__write_output(nullptr, text, sizeof text - 1) == 1 ? 0 : 1;
}

// Run as a child so that its standard output can be captured and compared.
TEST(RecordOutput, StandardOutputPath) {
  const auto res = run_child("write_to_stdout");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(lf_lines(res.out), "to standard output\n");
}

// While the prompt is pending its text goes out without a CR, and the mark says that it is on
// show. The next record's blank would normally begin with a line feed; here it is left out, so the
// answer follows on the prompt's line and then ends with the usual CR.
TEST(RecordOutput, TerminalPromptContinuesOnItsLine) {
  temp_dir t;
  const std::string f = t.file("tty.txt");
  {
    rec_opts o;
    o.type = 8;
    o.cc = 1;
    o.formatted = true;
    record_unit ru(f, o);
    ru.u.access_class = 1;
    ru.u.option_flags |= opt_pad_allowed;
    for_shared_file sf{};
    ru.u.shared_file = &sf;
    sf.marks[sf_nonadv_pending] = 1;
    sf.prompt_unit = &ru.u;
    ASSERT_EQ(ru.write_fmt(" Name? "), 0);
    EXPECT_EQ(sf.marks[sf_prompt_shown], 1);
    EXPECT_EQ(sf.marks[sf_line_owed], 0);
    // Clearing the mark makes the second record an ordinary one, which closes its line and so owes
    // a line feed.
    sf.marks[sf_nonadv_pending] = 0;
    ASSERT_EQ(ru.write_fmt(" xyz"), 0);
    EXPECT_EQ(sf.marks[sf_prompt_shown], 0);
    EXPECT_EQ(sf.marks[sf_line_owed], 1);
  }
  EXPECT_EQ(read_file(f), "Name? xyz\r");
}

// The first record takes 4 + 3 + 4 = 11 bytes, so after the discard the file stands at 11. The
// length words of "NEW!" must be placed from there. Counted from the start of the file they would
// overwrite "one". The new record is 12 bytes and covers the 11 of "two".
TEST(RecordOutput, WrittenThroughAfterReadingFramesAtTheFilePosition) {
  temp_dir t;
  const std::string f = t.file("wr.dat");
  {
    rec_opts o;
    record_unit ru(f, o);
    ASSERT_EQ(ru.write_unf("one"), 0);
    ASSERT_EQ(ru.write_unf("two"), 0);
  }
  {
    rec_opts o;
    record_unit ru(f, o, 2);
    int rc = 0;
    ASSERT_EQ(ru.read(&rc), "one");
    ASSERT_EQ(for__discard_read_ahead(&ru.u, 0), 0);
    ASSERT_EQ(ru.write_through("NEW!"), 0);
  }
  EXPECT_EQ(hex(read_file(f)), hex(i4(3) + "one" + i4(3) + i4(4) + "NEW!" + i4(4)));
}

TEST(RecordOutput, LargeBuffersAreConsistent) {
  // No fixed 16 MiB ceiling on the record length of the read check.
  temp_dir t;
  rec_opts o;
  o.buffer_size = 32u << 20;
  record_unit ru(t.file("big.dat"), o);
  // The fields are set by hand to look like a 20 MiB record that has been read into the 32 MiB
  // buffer, with no such file needed.
  ru.u.record_length = 20u << 20;
  ru.u.read_ahead_end = ru.u.buffer + (20u << 20);
  ru.u.data_end = ru.u.read_ahead_end;
  EXPECT_EQ(for__check_read_buffer(&ru.u, 0, nullptr, nullptr), 0);
  // The first guard byte sits right at buffer_size. Changing it must turn the check's result from
  // 0 to 1.
  ru.u.buffer[ru.u.buffer_size] = 'x';
  EXPECT_EQ(for__check_read_buffer(&ru.u, 0, nullptr, nullptr), 1);
}

namespace {

// refuse_cut takes no arguments, so the code it returns is kept here and must be set before the
// shim is used.
std::uint32_t g_cut_refusal = 0;
std::uint32_t refuse_cut() { return g_cut_refusal; }

// Runs a list-directed write of one character item. The slot array carries the text's length and
// then its address, so the local string has to live until the call returns.
std::int32_t list_write(std::int32_t unit, const char* text, std::uint64_t flags) {
  const std::string s = text;
  const for_item_desc items[] = {{FOR_TYPE_CHARACTER, 4}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {s.size(), reinterpret_cast<std::uintptr_t>(s.data())};
  for_iocb cb{};
  return for_write_seq_lis(&cb, unit, flags, items, slots);
}

}  // namespace

// Standard output and standard error on files whose handles refuse the cut after a record
// (argv: the two files, a third file, the refusal's code): WRITE and PRINT without IOSTAT=
// go on; a file the program opened itself still reports the refusal.
ZRT_CHILD(std_handles_refuse_the_cut) {
  // Handle 1 gets the first file and handle 2 the second.
  for (int which : {1, 2}) {
    const auto h = zrt::plat::open_path(argv[which - 1], 1);
    if (zrt::plat::handle_unusable(h) || !zrt::plat::set_std_handle(which, h)) return 90;
  }
  g_cut_refusal = static_cast<std::uint32_t>(std::stoul(argv[3]));
  zrt::plat::set_cut_shim(refuse_cut);
  // Units 6 and -1 both land in the first file and unit 0 in the second. The last write passes
  // FOR_SF_ERR and must succeed too, so a standard handle hides the refusal even when errors are
  // returned.
  if (list_write(6, "unit six", 0) != 0 || list_write(-1, "print", 0) != 0 ||
      list_write(0, "unit zero", 0) != 0 || list_write(6, "again", FOR_SF_ERR) != 0)
    return 91;
  // Opened with the shim in place, to show that the refusal affects the write and not the open.
  specifiers s;
  s.text(s_file, argv[2]).text(s_status, "REPLACE");
  if (run_statement(for_open, 21, f_iostat, s) != 0) return 92;
  const std::int32_t own = list_write(21, "own file", FOR_SF_ERR);
  // Taken out before the child ends, so that later closing work runs with the real call.
  zrt::plat::set_cut_shim(nullptr);
  // The codes 90 to 93 tell which step failed.
  return own == 38 ? 0 : 93;
}

TEST(RecordOutput, StandardHandlesThatRefuseTheCut) {
  temp_dir t;
  // The code Wine gives for a handle a Unix shell redirected, and another.
  for (const std::uint32_t code : {zrt::plat::err_invalid_handle, zrt::plat::err_broken_pipe}) {
    child_options o;
    o.args = {t.file("out.txt"), t.file("err.txt"), t.file("own.txt"), std::to_string(code)};
    const auto res = run_child("std_handles_refuse_the_cut", o);
    EXPECT_EQ(res.status, 0) << code << " " << res.err;
    // The three texts stand in the order they were written, each with the leading blank of list
    // output. A refused cut must not lose or repeat a record.
    EXPECT_EQ(lf_lines(read_file(o.args[0])), " unit six\n print\n again\n") << code;
    EXPECT_EQ(lf_lines(read_file(o.args[1])), " unit zero\n") << code;
  }
}

// The cut after a record leaves the file ending where the handle stands, however the handle
// got there and whoever else wrote to the file: a file just made or emptied, moved in, or
// written through a second handle.
TEST(RecordOutput, CutEndsTheFileWhereTheHandleStands) {
  namespace plat = zrt::plat;
  struct row {
    const char* what;
    const char* before;  // the file's bytes before the open; null: no file
    std::uint32_t disposition;
    bool empty_first;  // emptied from the start after the open
    const char* written;
    std::int64_t move;  // then moved back from where the writes left it
    const char* other;  // then written at the file's end through a second handle
    const char* after;
  } rows[] = {
      {"new file", nullptr, plat::disp_open_always, false, "abcd", 0, nullptr, "abcd"},
      {"new file, moved back", nullptr, plat::disp_open_always, false, "abcd", -2, nullptr, "ab"},
      {"emptied", "hello world", plat::disp_open_always, true, "abc", 0, nullptr, "abc"},
      {"emptied, moved back", "hello world", plat::disp_open_always, true, "abc", -1, nullptr,
       "ab"},
      {"kept bytes", "hello world", plat::disp_open_always, false, "HE", 0, nullptr, "HE"},
      {"made anew", "hello", plat::disp_create_always, false, "ab", 0, nullptr, "ab"},
      {"second handle", nullptr, plat::disp_open_always, false, "ab", 0, "xyz", "ab"},
      {"emptied, second handle", "hello", plat::disp_open_always, true, "ab", 0, "xyz", "ab"},
  };
  for (const auto& r : rows) {
    temp_dir t;
    const std::string f = t.file("cut.dat");
    if (r.before) write_file(f, r.before);
    const std::uint32_t rw = plat::access_read | plat::access_write;
    // Sharing for reading and writing lets the second handle open the file while the first is
    // still open.
    const std::uint32_t share = plat::share_read | plat::share_write;
    const plat::os_handle h = plat::create_file(f.c_str(), rw, share, r.disposition, 0);
    ASSERT_FALSE(plat::handle_unusable(h)) << r.what;
    if (r.empty_first) {
      ASSERT_TRUE(plat::file_empty_from_start(h)) << r.what;
    }
    std::size_t n = 0;
    const std::string w = r.written;
    // One call may write fewer bytes than asked, so the count is checked along with the result.
    ASSERT_TRUE(plat::write_once(h, w.data(), w.size(), &n) && n == w.size()) << r.what;
    if (r.move) {
      // Moves relative to the current position: after "abcd" the handle is at 4, and -2 puts it at
      // 2, so the cut leaves "ab".
      ASSERT_TRUE(plat::seek_handle(h, r.move, 1, nullptr)) << r.what;
    }
    // The other handle has its own position. It makes the file "abxyz" while the first handle
    // stays at 2, so the cut must go by that position and not by the file's size.
    if (r.other) {
      const plat::os_handle o = plat::create_file(f.c_str(), rw, share, plat::disp_open_existing, 0);
      ASSERT_FALSE(plat::handle_unusable(o)) << r.what;
      const std::string x = r.other;
      ASSERT_TRUE(plat::seek_handle(o, 0, 2, nullptr)) << r.what;
      ASSERT_TRUE(plat::write_once(o, x.data(), x.size(), &n) && n == x.size()) << r.what;
      ASSERT_TRUE(plat::close_handle(o)) << r.what;
    }
    // In the "kept bytes" row the handle is at 2 in an 11-byte file, and the cut drops the nine
    // old bytes behind "HE".
    ASSERT_TRUE(plat::set_end_of_file(h)) << r.what;
    ASSERT_TRUE(plat::close_handle(h)) << r.what;
    EXPECT_EQ(read_file(f), r.after) << r.what;
  }
}
