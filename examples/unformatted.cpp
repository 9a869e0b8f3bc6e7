// Unformatted transfer on the three kinds of access, as compiled code makes these statements:
//
//   OPEN(12, FILE='seq.bin', FORM='UNFORMATTED', STATUS='REPLACE')
//   WRITE(12) N, X;  WRITE(12) A               ! two records
//   REWIND(12);  READ(12) N2, X2;  READ(12) A2;  READ(12, IOSTAT=IOS) N2   ! IOS = -1
//   CLOSE(12, STATUS='DELETE')
//
//   OPEN(13, FILE='stream.bin', ACCESS='STREAM', FORM='UNFORMATTED', STATUS='REPLACE')
//   WRITE(13) 'abcdefgh';  WRITE(13, POS=3) 'XY';  READ(13, POS=1) S
//
//   OPEN(14, FILE='direct.bin', ACCESS='DIRECT', RECL=2, FORM='UNFORMATTED', STATUS='REPLACE')
//   WRITE(14, REC=3) I, J;  WRITE(14, REC=1) J, I;  READ(14, REC=3) K, L
#include "example.h"

using namespace example;

namespace {

// Passed on each OPEN, transfer, REWIND and CLOSE in this program.
constexpr for_stmt_flags k_standard = FOR_SF_STANDARD;
// With these flags a failed read comes back as a return value, which the read past the last record
// needs in order to see -1.
constexpr for_stmt_flags k_iostat = FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR;

// Ends the caller's specifier list itself, so the caller adds its specifiers first and leaves
// done() to this function. Returns the result of for_open, 0 for success.
std::int32_t open_unit(std::int32_t unit, specifiers& s) {
  s.done();
  for_iocb cb{};
  return for_open(&cb, unit, k_standard | FOR_SF_ERR, s.list.data(), s.values.data());
}

// The file is gone after a successful close, so any check of its size has to come before this
// call.
std::int32_t close_delete(std::int32_t unit) {
  specifiers s;
  s.text(FOR_SPEC_CLOSE_STATUS, "DELETE").done();
  for_iocb cb{};
  return for_close(&cb, unit, k_standard | FOR_SF_ERR, s.list.data(), s.values.data());
}

// Counts bytes in binary mode, so no line-end translation changes the result. A file that cannot
// be opened gives -1, which matches none of the expected sizes and so fails the check.
long file_size(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// The steps depend on the position of unit 12: two WRITEs make two records, REWIND goes back to
// the first, and three READs then meet record one, record two and the end of the file.
void sequential() {
  specifiers s;
  s.text(FOR_SPEC_FILE, "seq.bin").text(FOR_SPEC_FORM, "UNFORMATTED");
  s.text(FOR_SPEC_STATUS, "REPLACE");
  check(open_unit(12, s) == 0, "OPEN sequential unformatted");
  std::int32_t n = 7;
  double x = 2.5;
  std::int16_t a[4] = {1, 2, 3, 4};
  {  // WRITE(12) N, X: items split over the entry and one _xmit call.
    // FOR_TYPE_END_CALL ends only this batch and leaves the statement open; FOR_TYPE_END_LIST in
    // the second batch completes it. Both calls must share the same cb, which ties them into one
    // statement and so one record of 4 + 8 = 12 data bytes.
    items first, second;
    first.scalar(FOR_TYPE_INT4, &n).end(FOR_TYPE_END_CALL);
    second.scalar(FOR_TYPE_REAL8, &x).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    std::int32_t r = for_write_seq(&cb, 12, k_standard, first.desc.data(), first.slots.data());
    // The second batch goes out only if the entry call succeeded, so r keeps the first failure.
    if (r == 0) r = for_write_seq_xmit(&cb, second.desc.data(), second.slots.data());
    check(r == 0, "WRITE(12) N, X");
  }
  {  // WRITE(12) A
    items it;
    // The array item takes the total size and the element size, here 8 and 2 bytes for four
    // elements.
    it.array(FOR_TYPE_INT2, a, sizeof a, sizeof a[0]).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    check(for_write_seq(&cb, 12, k_standard, it.desc.data(), it.slots.data()) == 0, "WRITE(12) A");
  }
  {
    for_iocb cb{};
    check(for_rewind(&cb, 12, k_standard | FOR_SF_ERR, nullptr, nullptr) == 0, "REWIND");
  }
  std::int32_t n2 = 0;
  double x2 = 0;
  std::int16_t a2[4] = {};
  {
    items it;
    // One call takes both items although the WRITE used two: the split into batches leaves no
    // trace in the record.
    it.scalar(FOR_TYPE_INT4, &n2).scalar(FOR_TYPE_REAL8, &x2).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    check(for_read_seq(&cb, 12, k_standard | k_iostat, it.desc.data(), it.slots.data()) == 0 &&
              n2 == 7 && x2 == 2.5,
          "READ(12) N2, X2");
  }
  {
    items it;
    it.array(FOR_TYPE_INT2, a2, sizeof a2, sizeof a2[0]).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    check(for_read_seq(&cb, 12, k_standard | k_iostat, it.desc.data(), it.slots.data()) == 0 &&
              std::memcmp(a, a2, sizeof a) == 0,
          "READ(12) A2");
  }
  {
    items it;
    // n2 serves only as a target here; its value is not looked at again.
    it.scalar(FOR_TYPE_INT4, &n2).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    check(for_read_seq(&cb, 12, k_standard | k_iostat, it.desc.data(), it.slots.data()) == -1,
          "READ past the last record gives IOSTAT -1");
  }
  // Each record is framed by its 4-byte length before and after it.
  check(file_size("seq.bin") == (4 + 12 + 4) + (4 + 8 + 4), "two framed records on the file");
  check(close_delete(12) == 0, "CLOSE");
}

void stream() {
  specifiers s;
  s.text(FOR_SPEC_FILE, "stream.bin").text(FOR_SPEC_ACCESS, "STREAM");
  s.text(FOR_SPEC_FORM, "UNFORMATTED").text(FOR_SPEC_STATUS, "REPLACE");
  check(open_unit(13, s) == 0, "OPEN stream");
  {
    items it;
    // The length 8 leaves out the literal's terminating NUL, so exactly eight bytes reach the
    // file.
    it.text("abcdefgh", 8).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    check(for_write_seq(&cb, 13, k_standard, it.desc.data(), it.slots.data()) == 0,
          "WRITE(13) 'abcdefgh'");
  }
  {  // POS= is an INTEGER(8) keyword; the keyword list follows the item arguments.
    items it;
    it.text("XY", 2).end(FOR_TYPE_END_LIST);
    specifiers kw;
    // Positions count from 1, so 3 is the byte holding 'c'; 'XY' replaces 'cd' and the rest stays.
    kw.value(FOR_KW_POS, 3).done();
    for_iocb cb{};
    // FOR_SF_WITH_KEYWORDS goes together with the two trailing keyword arguments; calls without
    // the flag leave them out.
    check(for_write_seq(&cb, 13, k_standard | FOR_SF_WITH_KEYWORDS, it.desc.data(),
                        it.slots.data(), kw.list.data(), kw.values.data()) == 0,
          "WRITE(13, POS=3) 'XY'");
  }
  char got[8] = {};
  {
    items it;
    it.text(got, sizeof got).end(FOR_TYPE_END_LIST);
    specifiers kw;
    // The last WRITE ended after byte 4, so without POS=1 the READ would start at 'e'.
    kw.value(FOR_KW_POS, 1).done();
    for_iocb cb{};
    const std::int32_t r = for_read_seq(&cb, 13, k_standard | k_iostat | FOR_SF_WITH_KEYWORDS,
                                        it.desc.data(), it.slots.data(), kw.list.data(),
                                        kw.values.data());
    check(r == 0 && std::memcmp(got, "abXYefgh", 8) == 0, "READ(13, POS=1) S");
  }
  // Still 8 bytes, since the second WRITE fell inside the existing data.
  check(file_size("stream.bin") == 8, "a stream file has no record frames");
  check(close_delete(13) == 0, "CLOSE");
}

void direct() {
  specifiers s;
  s.text(FOR_SPEC_FILE, "direct.bin").text(FOR_SPEC_ACCESS, "DIRECT");
  s.text(FOR_SPEC_FORM, "UNFORMATTED").text(FOR_SPEC_STATUS, "REPLACE");
  s.value(FOR_SPEC_RECL, 2);  // in 4-byte units: records of 8 bytes
  check(open_unit(14, s) == 0, "OPEN direct, RECL=2");
  // Two different values, so that a wrong record or a swapped item order shows in the result.
  std::int32_t i = 11, j = 22;
  {
    items it;
    it.scalar(FOR_TYPE_INT4, &i).scalar(FOR_TYPE_INT4, &j).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    // The record number follows the item arguments, and the two nulls stand for an absent keyword
    // list. Record 3 starts at byte (3 - 1) * 8 = 16, and it is written before record 1 exists.
    check(for_write_dir(&cb, 14, k_standard, it.desc.data(), it.slots.data(), 3, nullptr,
                        nullptr) == 0,
          "WRITE(14, REC=3) I, J");
  }
  {
    items it;
    // The items are swapped, so record 1 holds 22, 11 and cannot be mistaken for record 3.
    it.scalar(FOR_TYPE_INT4, &j).scalar(FOR_TYPE_INT4, &i).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    check(for_write_dir(&cb, 14, k_standard, it.desc.data(), it.slots.data(), 1, nullptr,
                        nullptr) == 0,
          "WRITE(14, REC=1) J, I");
  }
  std::int32_t k = 0, l = 0;
  {
    items it;
    it.scalar(FOR_TYPE_INT4, &k).scalar(FOR_TYPE_INT4, &l).end(FOR_TYPE_END_LIST);
    for_iocb cb{};
    // The record number alone picks the data, so no REWIND is needed after the WRITE to record 1.
    check(for_read_dir(&cb, 14, k_standard | k_iostat, it.desc.data(), it.slots.data(), 3,
                       nullptr, nullptr) == 0 &&
              k == 11 && l == 22,
          "READ(14, REC=3) K, L");
  }
  // Record 2 was never written but still takes up its 8 bytes below record 3.
  check(file_size("direct.bin") == 3 * 8, "three records of 8 bytes, no frames");
  check(close_delete(14) == 0, "CLOSE");
}

}  // namespace

// The runtime is initialised before the first unit is opened. Each of the three tests uses its own
// unit and file and closes them itself, so none depends on another having run.
int main() {
  for_rtl_init_(0, 0);
  sequential();
  stream();
  direct();
  return finish();
}
