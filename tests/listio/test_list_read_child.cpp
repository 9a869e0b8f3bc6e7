// List-directed READ with user-defined derived-type input (a child transfer in the parent's
// record), and files written by this library's list-directed WRITE read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "read_support.h"

using namespace zrt::test;

namespace {

// Tests list-directed READ in two ways: a derived-type item whose own procedure reads from the
// parent's record, and values that list-directed WRITE put in a file. The parent statement calls
// the procedure with the object, the unit and the iotype, then goes on from where the child
// stopped, or ends with the child's IOSTAT when that is not zero. read_pair leaves the unit and
// iotype in globals, so a test has to look at them before another child READ runs.
constexpr for_stmt_flags k_err = FOR_SF_ERR | FOR_SF_END;

struct pair_type {
  std::int32_t a, b;
};
std::string g_iotype;
std::int32_t g_unit_seen;

// Reads both fields with a child list-directed READ on the unit it is given.
void read_pair(void* object, std::int32_t* unit, const char* iotype, void*, std::int32_t* iostat,
               char*, std::int64_t iotype_len, std::int64_t) {
  // The length comes as a separate argument, so the text is copied by count and needs no
  // terminating null.
  g_iotype.assign(iotype, static_cast<std::size_t>(iotype_len));
  g_unit_seen = *unit;
  auto* p = static_cast<pair_type*>(object);
  for_iocb cb{};
  call_items it;
  // Item code 9 goes with 32-bit integers in these tests. The library entry point is called
  // directly here, so the list has to be closed by hand.
  it.by_address(9, &p->a).by_address(9, &p->b).end_list();
  *iostat = for_read_seq_lis(&cb, *unit, k_err, it.desc.data(), it.slots.data());
}
void refuse(void*, std::int32_t*, const char*, void*, std::int32_t* iostat, char* msg, std::int64_t,
            std::int64_t) {
  *iostat = 7;
  // Copies eight characters and no null: the message is a counted field, not a C string.
  std::memcpy(msg, "bad pair", 8);
}

// The parent takes 1, the child takes 2 and 3 from the same line, and the parent then finds that
// line used up and takes 4 from the next one. The 5 is left unread.
TEST(ListReadChild, ProcedureReadsInTheParentRecord) {
  temp_dir dir;
  input_unit f(dir, 60, "1 2 3\n4 5\n");
  std::int32_t first = 0, last = 0;
  pair_type p{0, 0};
  call_items it;
  it.by_address(9, &first).udio(&p, reinterpret_cast<void*>(&read_pair)).by_address(9, &last);
  ASSERT_EQ(read_list(60, k_err, it), 0);
  EXPECT_EQ(g_iotype, "LISTDIRECTED");
  EXPECT_EQ(g_unit_seen, 60);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(p.a, 2);
  EXPECT_EQ(p.b, 3);
  EXPECT_EQ(last, 4);
}

// The first item is the internal file itself. The child passes the -6 it was given to the
// sequential READ entry point and still continues in the parent's string, taking 7 and 8 before
// the parent takes 9.
TEST(ListReadChild, InternalParentIsUnitMinusSix) {
  std::string line = "7 8 9";
  pair_type p{0, 0};
  std::int32_t last = 0;
  call_items it;
  it.text(line.data(), line.size()).udio(&p, reinterpret_cast<void*>(&read_pair));
  it.by_address(9, &last);
  ASSERT_EQ(read_internal(k_err, it), 0);
  EXPECT_EQ(g_unit_seen, -6);
  EXPECT_EQ(p.a, 7);
  EXPECT_EQ(p.b, 8);
  EXPECT_EQ(last, 9);
}

TEST(ListReadChild, ProcedureErrorEndsTheStatement) {
  temp_dir dir;
  input_unit f(dir, 61, "1 2\n");
  pair_type p{0, 0};
  char msg[120];
  std::memset(msg, ' ', sizeof msg);
  keywords kw;
  kw.iomsg(msg, sizeof msg).done();
  call_items it;
  it.udio(&p, reinterpret_cast<void*>(&refuse));
  EXPECT_EQ(read_list(61, k_err | FOR_SF_IOMSG, it, &kw), 7);
  EXPECT_NE(std::string(msg, sizeof msg).find("bad pair"), std::string::npos);
}

// Values written with list-directed WRITE read back to the same bits (reals with no more
// significant digits than WRITE gives them: 15 for REAL(8), 7 for REAL(4)).
TEST(ListReadRoundTrip, WhatWriteWritesReadsBack) {
  temp_dir dir;
  std::mt19937_64 g(5);
  std::vector<double> x(300);
  char digits[64];
  for (double& v : x) {
    // Random bit patterns cover the exponent range of REAL(8). A NaN or infinity is replaced by an
    // integer below 2^53, which a double holds exactly.
    const std::uint64_t b = g();
    double r;
    std::memcpy(&r, &b, 8);
    if (!std::isfinite(r)) r = static_cast<double>(b >> 11);
    // One digit before the point and 14 after it make 15 significant digits, so the value that
    // strtod returns can be written without loss.
    std::snprintf(digits, sizeof digits, "%.14e", r);
    v = std::strtod(digits, nullptr);
  }
  x[0] = 0.0;
  x[1] = -2.5;
  x[2] = 1e300;
  x[3] = -1e-300;
  std::vector<float> s(50);
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%.6e", static_cast<double>(g() >> 11) * 1e-9);
    s[i] = std::strtof(digits, nullptr);
  }
  std::vector<std::int64_t> k(40);
  for (auto& v : k) v = static_cast<std::int64_t>(g());
  std::vector<std::int32_t> logicals = {-1, 0, -1};
  double z[4] = {1.25, -3.5e-7, 0.1, 7e22};
  char text[12];
  std::memcpy(text, "a 'quoted'  ", 12);
  const std::string path = dir.file("round.txt");
  // The variable ties unit 62 to this path, so it must be set before the first WRITE connects the
  // unit. It is cleared at the end so that it does not steer a later use of unit 62.
  zrt::plat::env_set("FORT62", path.c_str());
  {
    call_items w;
    w.array(48, x.data(), x.size() * 8, 8).array(26, s.data(), s.size() * 4, 4);
    w.array(11, k.data(), k.size() * 8, 8).array(16, logicals.data(), 12, 4);
    w.array(40, z, sizeof z, 8).text(text, sizeof text);
    keywords kw;
    // Without delimiters the READ would end the text at its first blank, after the a. With them
    // the blank and the doubled inner apostrophes come back as one value.
    kw.text(FOR_KW_DELIM, "APOSTROPHE").done();
    ASSERT_EQ(write_list(62, FOR_SF_PAD_ALLOWED, w, &kw), 0);
    // Closing the unit makes the READ below connect it anew and start at the first record.
    close_unit(62);
  }
  std::vector<double> x2(x.size());
  std::vector<float> s2(s.size());
  std::vector<std::int64_t> k2(k.size());
  std::vector<std::int32_t> l2(3);
  double z2[4] = {};
  char text2[12];
  call_items r;
  r.array(48, x2.data(), x2.size() * 8, 8).array(26, s2.data(), s2.size() * 4, 4);
  r.array(11, k2.data(), k2.size() * 8, 8).array(16, l2.data(), 12, 4);
  r.array(40, z2, sizeof z2, 8).text(text2, sizeof text2);
  ASSERT_EQ(read_list(62, k_err, r), 0);
  close_unit(62);
  zrt::plat::env_set("FORT62", nullptr);
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(std::memcmp(&x[i], &x2[i], 8), 0) << i << ": " << x[i] << " read " << x2[i];
  EXPECT_EQ(std::memcmp(s.data(), s2.data(), s.size() * 4), 0);
  EXPECT_EQ(k, k2);
  EXPECT_EQ(l2, logicals);
  EXPECT_EQ(std::memcmp(z, z2, sizeof z), 0);
  EXPECT_EQ(std::string(text2, 12), std::string(text, 12));
}

}  // namespace
