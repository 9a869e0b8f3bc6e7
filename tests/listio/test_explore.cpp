/*
 * Writes integers, reals, pairs of reals and text, among them extremes, signed zeros, infinities
 * and a NaN, to one unit with list-directed statements, then prints the resulting file. Each
 * statement has its own item list, and the file is read back only after the last one.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <cstdio>
#include "list_support.h"
using namespace zrt::test;
TEST(Explore, Dump) {
  temp_dir d;
  file_unit f(d, 31);
  // `v` is a copy whose address stays valid until write_list returns. The type code must suit the
  // width of the value, since only an address is passed on.
  auto one = [&](auto v, std::uint8_t t) { call_items it; it.by_address(t, &v); EXPECT_EQ(write_list(31, 0, it), 0); };
  one(std::int32_t{1}, 9); one(std::int8_t{-128}, 5); one(std::int64_t{INT64_MIN}, 11);
  one(1.0f, 26); one(0.0f, 26); one(-0.0f, 26); one(std::numeric_limits<float>::max(), 26);
  one(std::numeric_limits<float>::min(), 26); one(std::numeric_limits<float>::denorm_min(), 26);
  one(std::numeric_limits<float>::infinity(), 26); one(-std::numeric_limits<float>::infinity(), 26); one(std::numeric_limits<float>::quiet_NaN(), 26);
  one(1.0, 48); one(0.1, 48); one(123456789.0, 48); one(std::numeric_limits<double>::max(), 48); one(std::numeric_limits<double>::denorm_min(), 48); one(-0.0,48);
  one(std::int32_t{-1}, 13); one(std::int32_t{0}, 13);
  float c[2] = {1.0f, 2.0f}; { call_items it; it.by_address(29, c); write_list(31, 0, it); }
  double z[2] = {1.5, -2.25}; { call_items it; it.by_address(40, z); write_list(31, 0, it); }
  { call_items it; it.text("abc", 3); write_list(31, 0, it); }
  { call_items it; std::int32_t n = 5; float x = 2.5f; it.by_address(9, &n).by_address(26, &x); write_list(31, 0, it); }
  { call_items it; std::int32_t n = 1; it.by_address(9, &n).text("abc", 3); write_list(31, 0, it); }
  std::string s = f.contents();
  std::printf("%s", s.c_str());
  std::size_t p = 0; while ((p = s.find('\n', p)) != std::string::npos) { ++p; }
}
