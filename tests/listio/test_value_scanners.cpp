// List-directed and namelist READ of the same text: the values each reads from repeat
// counts, logical values, character values and numbers, and the error each gives, where the
// two kinds of input keep rules of their own (ending characters, the width of a repeat
// count, records inside a character value, syntax errors).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nml_support.h"
#include "read_support.h"

using namespace zrt::test;

namespace {

constexpr unsigned char k_fill = 0xAB;  // an element no value reached

struct row {
  std::uint8_t type;  // of the three elements: INTEGER(4), LOGICAL(4), REAL(8), CHARACTER(4)
  bool pad;           // the statement's PAD= rules (FOR_SF_PAD_ALLOWED)
  const char* text;   // records parted by '\n'
  std::int32_t list_rc;
  const char* list_values;  // the elements after the READ, '~' for one left as it was
  std::int32_t nml_rc;
  const char* nml_values;
};

std::size_t element_size(std::uint8_t type) { return type == FOR_TYPE_REAL8 ? 8 : 4; }

std::string render(std::uint8_t type, const unsigned char* p) {
  std::string out;
  for (int k = 0; k < 3; ++k, p += element_size(type)) {
    if (k) out += ' ';
    bool untouched = true;
    for (std::size_t i = 0; i < element_size(type); ++i) untouched = untouched && p[i] == k_fill;
    if (untouched) {
      out += '~';
      continue;
    }
    char buf[48];
    if (type == FOR_TYPE_CHARACTER) {
      out.append(reinterpret_cast<const char*>(p), 4);
      continue;
    }
    if (type == FOR_TYPE_REAL8) {
      double d;
      std::memcpy(&d, p, 8);
      if (std::isnan(d)) {
        std::uint64_t bits;
        std::memcpy(&bits, p, 8);
        std::snprintf(buf, sizeof buf, "nan:%016llx", static_cast<unsigned long long>(bits));
      } else {
        *std::to_chars(buf, buf + sizeof buf - 1, d).ptr = '\0';
      }
    } else {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      std::snprintf(buf, sizeof buf, "%d", v);
    }
    out += buf;
  }
  return out;
}

// The records of an internal file, each as long as the longest.
std::vector<char> records(const std::vector<std::string>& lines, std::size_t* reclen) {
  std::size_t n = 1;
  for (const std::string& l : lines) n = l.size() > n ? l.size() : n;
  std::vector<char> file;
  for (const std::string& l : lines) {
    std::string r = l;
    r.resize(n, ' ');
    file.insert(file.end(), r.begin(), r.end());
  }
  *reclen = n;
  return file;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out(1);
  for (const char c : text) {
    if (c == '\n')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// READ(internal, *) A(1:3) from the text's records, the last one ended by " /".
std::int32_t read_list_values(const row& r, unsigned char* a) {
  std::vector<std::string> lines = split(r.text);
  lines.back() += " /";
  std::size_t reclen = 0;
  std::vector<char> file = records(lines, &reclen);
  call_items items;
  items.array(FOR_TYPE_CHARACTER, file.data(), file.size(), reclen);
  items.array(r.type, a, 3 * element_size(r.type), element_size(r.type));
  return read_internal(FOR_SF_ERR | FOR_SF_END | (r.pad ? FOR_SF_PAD_ALLOWED : 0), items);
}

// READ(internal, NML=G) from " &G A = " and the text's records, the last ended by " /".
std::int32_t read_nml_values(const row& r, unsigned char* a) {
  std::vector<std::string> lines = split(r.text);
  lines.front() = " &G A = " + lines.front();
  lines.back() += " /";
  std::size_t reclen = 0;
  std::vector<char> file = records(lines, &reclen);
  nml_group g;
  g.array(FOR_TYPE_CHARACTER, file.data(), file.size(), reclen);
  g.name("g").name("a").array(r.type, a, 3 * element_size(r.type), element_size(r.type));
  return read_nml_internal(FOR_SF_ERR | FOR_SF_END | (r.pad ? FOR_SF_PAD_ALLOWED : 0), g);
}

TEST(ValueScanners, ListAndNamelistReadTheSameTextByTheirOwnRules) {
  constexpr std::uint8_t I4 = FOR_TYPE_INT4, L4 = FOR_TYPE_LOG4, R8 = FOR_TYPE_REAL8,
                         C4 = FOR_TYPE_CHARACTER;
  // clang-format off
  const row rows[] = {
      // Repeat counts: INTEGER(4) through the I edit in list-directed input (64 past its
      // range), 64 bits in a namelist (17 past INT64_MAX, 18 for too many values); the
      // namelist drops a leading '+' and refuses a '-'.
      {I4, false, "2*5 7", 0, "5 5 7", 0, "5 5 7"},
      {I4, false, "3*", 0, "~ ~ ~", 0, "~ ~ ~"},
      {I4, false, "2* 7", 0, "~ ~ 7", 0, "~ ~ 7"},
      {I4, false, "2*,7", 0, "~ ~ 7", 0, "~ ~ 7"},
      {I4, false, "2*\t7", 0, "~ ~ 7", 0, "~ ~ 7"},
      {I4, false, "+2*5 7", 0, "5 5 7", 0, "5 5 7"},
      {I4, false, "-2*5", 0, "5 ~ ~", 17, "~ ~ ~"},
      {I4, false, "0*5 6 7", 0, "5 6 7", 0, "5 6 7"},
      {I4, false, "2**5", 59, "~ ~ ~", 17, "~ ~ ~"},
      {I4, false, "3*5!x", 59, "~ ~ ~", -1, "5 5 5"},
      {I4, false, "2147483647*1", 0, "1 1 1", 18, "1 1 1"},
      {I4, false, "2147483648*1", 64, "~ ~ ~", 18, "1 1 1"},
      {I4, false, "9223372036854775807*1", 64, "~ ~ ~", 18, "1 1 1"},
      {I4, false, "9223372036854775808*1", 64, "~ ~ ~", 17, "~ ~ ~"},
      // What ends a value: '$' and '&' end a namelist's group, a carriage return in an
      // internal file and '/' in a namelist number without PAD= are errors.
      {I4, false, "1 2\n3", 0, "1 2 3", 0, "1 2 3"},
      {I4, false, "1 2$ 3", 59, "1 ~ ~", 0, "1 2 ~"},
      {I4, false, "1 2& 3", 59, "1 ~ ~", 0, "1 2 ~"},
      {I4, false, "1 2\r 3", 59, "1 ~ ~", 17, "1 ~ ~"},
      {I4, false, "1/ 2", 0, "1 ~ ~", 17, "~ ~ ~"},
      {I4, true, "1/ 2", 0, "1 ~ ~", 0, "1 ~ ~"},
      // Logical values: the first letter counts; a namelist's value runs on past ')' and
      // ends at '$'.
      {L4, false, ".TRUE. F .f", 0, "-1 0 0", 0, "-1 0 0"},
      {L4, false, "T) F T", 59, "-1 ~ ~", 0, "-1 0 -1"},
      {L4, false, "Tx$y F T", 0, "-1 0 -1", 0, "-1 ~ ~"},
      {L4, false, ".T.,.F.,T", 0, "-1 0 -1", 0, "-1 0 -1"},
      {L4, false, "Fail T True", 0, "0 -1 -1", 0, "0 -1 -1"},
      {L4, false, "2*T F", 0, "-1 -1 0", 0, "-1 -1 0"},
      {L4, false, "T/ F", 0, "-1 ~ ~", 0, "-1 0 ~"},
      // Character values: doubled quotes, records inside a value, undelimited text (only
      // under PAD= in list-directed input) and a value the input leaves open.
      {C4, false, "'ab''c' 'd' 'e'", 0, "ab'c d    e   ", 0, "ab'c d    e   "},
      {C4, false, "'ab\ncd' 'x' 'y'", 0, "ab   x    y   ", 0, "ab   x    y   "},
      {C4, false, "'abcdefgh'\n'c' 'x'", 0, "abcd c    x   ", 0, "abcd x    ~"},
      {C4, false, "abc def ghi", 59, "~ ~ ~", 0, "abc  def  ghi "},
      {C4, false, "ab!c d$e f", 59, "~ ~ ~", -1, "ab   ~ ~"},
      {C4, false, "2*'xy' z", 59, "xy   xy   ~", 0, "xy   xy   z   "},
      {C4, false, "'abc", 59, "~ ~ ~", -1, "~ ~ ~"},
      // Numbers beyond the common form: signs, exponents, INF and NAN, long significands;
      // list-directed input checks the syntax itself (59), a namelist leaves it to the
      // converter (17).
      {R8, false, "1.5 +2.5E+1 -INF", 0, "1.5 25 -inf", 0, "1.5 25 -inf"},
      {R8, false, "1+2 1.5E-1 nan(7)", 0, "100 0.15 nan:fff8000000000000", 0, "100 0.15 nan:fff8000000000000"},
      {R8, false, "1.5ee2 1 2", 59, "~ ~ ~", 17, "~ ~ ~"},
      {R8, false, "12345678901234567890123.5 1 2", 0, "1.2345678901234568e+22 1 2", 0, "1.2345678901234568e+22 1 2"},
      {R8, false, "1.5.2 1 2", 59, "~ ~ ~", 17, "~ ~ ~"},
      {R8, false, "+-1 1 2", 59, "~ ~ ~", 0, "-1 1 2"},
      {R8, false, "Infinity(x) 1 2", 59, "inf ~ ~", 17, "~ ~ ~"},
      {R8, false, "3*1.25", 0, "1.25 1.25 1.25", 0, "1.25 1.25 1.25"},
      {R8, false, "1.5/ 2", 0, "1.5 ~ ~", 17, "~ ~ ~"},
      // Under PAD=: '/' ends a namelist value, a doubled quote may not span records, and
      // undelimited text stops at a namelist's comment.
      {L4, true, "T/ F", 0, "-1 ~ ~", 0, "-1 ~ ~"},
      {C4, true, "'abcdefgh'\n'c' 'x'", 0, "abcd c    x   ", 17, "~ ~ ~"},
      {C4, true, "abc def ghi", 0, "abc  def  ghi ", 0, "abc  def  ghi "},
      {C4, true, "ab!c d$e f", 0, "ab!c d$e  f   ", -1, "ab   ~ ~"},
      {C4, true, "ab,cd ef", 0, "ab   cd   ef  ", 0, "ab   cd   ef  "},
      {C4, true, "2*'xy' z", 0, "xy   xy   z   ", 0, "xy   xy   z   "},
      {C4, true, "2*xy z", 0, "xy   xy   z   ", 0, "xy   xy   z   "},
      {C4, true, "'abc", 59, "~ ~ ~", -1, "~ ~ ~"},
      {R8, true, "1.5/ 2", 0, "1.5 ~ ~", 0, "1.5 ~ ~"},
  };
  // clang-format on
  for (const row& r : rows) {
    alignas(8) unsigned char a[24];
    std::memset(a, k_fill, sizeof a);
    const std::int32_t lrc = read_list_values(r, a);
    const std::string lv = render(r.type, a);
    std::memset(a, k_fill, sizeof a);
    const std::int32_t nrc = read_nml_values(r, a);
    const std::string nv = render(r.type, a);
    EXPECT_EQ(lrc, r.list_rc) << "list-directed: " << r.text;
    EXPECT_EQ(lv, r.list_values) << "list-directed: " << r.text;
    EXPECT_EQ(nrc, r.nml_rc) << "namelist: " << r.text;
    EXPECT_EQ(nv, r.nml_values) << "namelist: " << r.text;
  }
}

}  // namespace
