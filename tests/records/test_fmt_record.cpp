// The formatted output record start every formatted WRITE shares.
#include <gtest/gtest.h>

#include "record_unit.h"
#include "records/fmt_record.h"
#include "support/tmpdir.h"

using namespace zrt::test;
using namespace zrt::lub;

// Each row starts one 64-byte record in a 128-byte buffer and checks where its data begins and how
// much room is left. LIST and FORTRAN carriage control cost one byte, or two in the direct row
// with alternate defaults. VARIABLE costs 8 more and puts the data 4 bytes in, so with LIST the
// room is 64 - 8 - 1 = 55.
TEST(FmtRecord, StartByRecordTypeAndCarriageControl) {
  struct row {
    const char* what;
    int type, cc;
    bool direct, alt;
    std::int64_t data_at, room;  // from the record area, for a 64-byte record
    int result;
  } rows[] = {
      {"FIXED NONE", 1, 3, false, false, 0, 64, 0},
      {"FIXED LIST", 1, 2, false, false, 0, 63, 0},
      {"FIXED FORTRAN", 1, 1, false, false, 0, 63, 0},
      {"FIXED direct alternate", 1, 1, true, true, 0, 62, 0},
      {"VARIABLE NONE", 2, 3, false, false, 4, 56, 0},
      {"VARIABLE LIST", 4, 2, false, false, 4, 55, 0},
      {"STREAM LIST", 5, 2, false, false, 0, 63, 0},
      {"STREAM_LF LIST", 6, 2, false, false, 0, 63, 0},
      {"STREAM_CRLF FORTRAN", 8, 1, false, false, 0, 63, 0},
      {"SEGMENTED", 3, 2, false, false, 0, 0, 44},
  };
  for (const row& r : rows) {
    temp_dir t;
    rec_opts o;
    o.type = r.type;
    o.cc = r.cc;
    o.formatted = true;
    o.direct = r.direct;
    o.buffer_size = 128;
    o.record_size = 64;
    record_unit ru(t.file("f.txt"), o);
    if (r.alt) ru.u.option_flags |= opt_alt_defaults;
    // A stale cursor: the start is worked out from the record area, so this 17 must not show up in
    // data_at.
    ru.u.cursor = ru.u.buffer + 17;
    ru.u.record_number = 3;
    ASSERT_EQ(zrt::records::begin_fmt_record(&ru.u, true, "test", 1), r.result) << r.what;
    // The SEGMENTED row is refused with 44, so it has no record layout to check.
    if (r.result != 0) continue;
    EXPECT_EQ(ru.u.cursor - ru.u.buffer, r.data_at) << r.what;
    EXPECT_EQ(ru.u.record_start, ru.u.cursor) << r.what;
    EXPECT_EQ(ru.u.data_end - ru.u.cursor, r.room) << r.what;
    EXPECT_EQ(ru.u.output_high, nullptr) << r.what;
    EXPECT_EQ(ru.u.record_number, 4) << r.what;
  }
}

TEST(FmtRecord, StartsAfterHeldOutputAndNeverPastTheBuffer) {
  temp_dir t;
  rec_opts o;
  o.type = 6;
  o.cc = 2;
  o.formatted = true;
  o.buffer_size = 100;
  o.record_size = 64;
  record_unit ru(t.file("f.txt"), o);
  // With 60 bytes held, a full record would end at 60 + 63 = 123, so data_end is cut to the
  // buffer's 100 and 40 bytes remain.
  ru.u.buffered_end = ru.u.buffer + 60;
  ru.u.record_number = INT32_MIN;  // a lost position stays lost
  std::memset(ru.u.buffer, 'x', 100);
  ASSERT_EQ(zrt::records::begin_fmt_record(&ru.u, true, "test", 1), 0);
  EXPECT_EQ(ru.u.cursor, ru.u.buffer + 60);
  EXPECT_EQ(ru.u.data_end, ru.u.buffer + 100);
  EXPECT_EQ(ru.u.record_number, INT32_MIN);
  zrt::records::blank_fmt_record(&ru.u);
  EXPECT_EQ(std::string(ru.u.buffer, 100), std::string(60, 'x') + std::string(40, ' '));
}
