// Character intrinsics, character assignment, relational operators and concatenation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "intrinsics/message_capture.h"
#include "zorbelrt/intrinsics.h"

namespace {

// The library takes lengths as separate 32-bit integers, so zero bytes inside a string count as
// characters. The longest text used here has 2999 characters, so the narrowing loses nothing.
std::int32_t n32(std::string_view s) { return static_cast<std::int32_t>(s.size()); }

// The length travels with the pointer, so a view that is not zero-terminated can be passed as it
// is.
std::int32_t index_of(std::string_view s, std::string_view sub, bool back) {
  return for_f90_index(s.data(), n32(s), sub.data(), n32(sub), back);
}
std::int32_t scan_of(std::string_view s, std::string_view set, bool back) {
  return for_f90_scan(s.data(), n32(s), set.data(), n32(set), back);
}
std::int32_t verify_of(std::string_view s, std::string_view set, bool back) {
  return for_f90_verify(s.data(), n32(s), set.data(), n32(set), back);
}

// Fortran's answers from string_view, positions 1-based.
std::int32_t ref_index(std::string_view s, std::string_view sub, bool back) {
  // An empty substring needs no special case: for "abc", find gives 0 and so position 1, while
  // rfind gives the size 3 and so position 4, one past the end.
  const auto p = back ? s.rfind(sub) : s.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
}
// With in set this is the reference for SCAN, the first or last character that belongs to the set;
// without it, for VERIFY, the first or last character that does not.
std::int32_t ref_scan(std::string_view s, std::string_view set, bool back, bool in) {
  std::size_t p;
  if (in)
    p = back ? s.find_last_of(set) : s.find_first_of(set);
  else
    p = back ? s.find_last_not_of(set) : s.find_first_not_of(set);
  return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
}

}  // namespace

TEST(CharIndex, Table) {
  struct {
    const char *s, *sub;
    bool back;
    // Positions count from the left in both directions, and 0 means no match. In "ababab" the
    // string "aba" matches at 1 and 3, overlapping, so the backward answer is 3.
    std::int32_t pos;
  } const cases[] = {
      {"abc", "", false, 1},       {"abc", "", true, 4},          {"", "", false, 1},
      {"", "", true, 1},           {"", "a", false, 0},           {"", "a", true, 0},
      {"ab", "abc", false, 0},     {"ab", "abc", true, 0},        {"ababab", "aba", true, 3},
      {"ababab", "aba", false, 1}, {"baab", "bab", true, 0},      {"abcabc", "c", true, 6},
      {"abcabc", "c", false, 3},   {"aaaa", "aa", true, 3},       {"abcabd", "abd", false, 4},
      {"xyz", "xyz", true, 1},     {"aabaabaab", "aab", true, 7}, {"abacabab", "abab", true, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_of(c.s, c.sub, c.back), c.pos) << c.s << " / " << c.sub << " " << c.back;
    // The forward cases also go through three further entry points and the backward cases through
    // one; all must give the same place in their own conventions.
    if (!c.back) {
      const std::string_view s(c.s), sub(c.sub);
      EXPECT_EQ(for_index(s.data(), n32(s), sub.data(), n32(sub)), c.pos);
      // The ssll form takes both pointers first and then both lengths, unlike the others, where
      // each length follows its pointer.
      EXPECT_EQ(for_index_ssll(s.data(), sub.data(), n32(s), n32(sub)), c.pos);
      // This entry counts from zero, so position 1 becomes 0 and the "not found" answer 0 becomes
      // -1.
      EXPECT_EQ(for_string_index(s.data(), n32(s), sub.data(), n32(sub)), c.pos - 1);
    } else {
      const std::string_view s(c.s), sub(c.sub);
      EXPECT_EQ(for_index_back(s.data(), n32(s), sub.data(), n32(sub)), c.pos);
    }
  }
  EXPECT_EQ(for_string_index("abc", 3, "", 0), 0);
  EXPECT_EQ(for_string_index("abc", 3, "d", 1), -1);
}

TEST(CharIndex, AgreesWithStringViewOnRandomText) {
  // Small alphabets make many near matches; substrings above 256 characters take the heap
  // table in the backward search.
  std::mt19937 gen(7);
  // The seed is fixed, so a failing round can be repeated. The last 200 rounds switch to texts of
  // up to 2999 characters and substrings of up to 600.
  for (int round = 0; round < 3000; ++round) {
    const int alphabet = 2 + round % 3;
    const std::size_t n = gen() % (round < 2800 ? 60 : 3000);
    std::string s(n, 'a'), sub;
    for (char& ch : s) ch = static_cast<char>('a' + gen() % alphabet);
    // The test of n comes first because the remainder by n below needs a nonzero divisor. About
    // half of the nonempty texts get a substring cut from themselves, which guarantees a match.
    if (n && gen() % 2) {
      // The start is below n, so substr cannot throw, and a length that runs past the end is cut
      // there.
      const std::size_t at = gen() % n, len = 1 + gen() % (round < 2800 ? 8 : 600);
      sub = s.substr(at, len);
    } else {
      // An independent substring of 0 to 5 characters may be empty, absent, or longer than the
      // text.
      sub.resize(gen() % 6);
      for (char& ch : sub) ch = static_cast<char>('a' + gen() % alphabet);
    }
    for (bool back : {false, true})
      ASSERT_EQ(index_of(s, sub, back), ref_index(s, sub, back)) << s << " / " << sub << back;
  }
}

TEST(CharIndex, EverySubstringOfShortStrings) {
  // Every start and length in strings around one and two sixteen-byte blocks, with the
  // substring's first and last characters repeated elsewhere.
  for (std::size_t n = 1; n <= 48; ++n) {
    std::string s(n, 'a');
    // The pattern gives "abcaabca...", so an 'a' both opens and closes each group of four and two
    // of them meet at every seam.
    for (std::size_t i = 0; i < n; ++i) s[i] = "abca"[i % 4];
    for (std::size_t at = 0; at < n; ++at)
      for (std::size_t m = 1; at + m <= n; ++m) {
        const std::string sub = s.substr(at, m);
        for (bool back : {false, true})
          ASSERT_EQ(index_of(s, sub, back), ref_index(s, sub, back)) << s << " / " << sub;
        std::string miss = sub;
        // No 'z' occurs in the text, so the answer must be 0. From three characters up the change
        // leaves the first and last characters intact, so a search that compares only the ends
        // would report a false match.
        miss[m / 2] = 'z';
        for (bool back : {false, true})
          ASSERT_EQ(index_of(s, miss, back), ref_index(s, miss, back)) << s << " / " << miss;
      }
  }
}

TEST(CharScanVerify, Table) {
  struct {
    const char *s, *set;
    bool back;
    // In "fortran" the set "tr" occurs at 3, 4 and 5, so SCAN gives 3 forward and 5 backward;
    // VERIFY gives 1 for the 'f' and 7 for the 'n'. A result of 0 means that no such character
    // exists.
    std::int32_t scan, verify;
  } const cases[] = {
      {"fortran", "tr", false, 3, 1}, {"fortran", "tr", true, 5, 7}, {"abc", "", false, 0, 1},
      {"abc", "", true, 0, 3},        {"", "a", false, 0, 0},        {"", "a", true, 0, 0},
      {"ababc", "ab", false, 1, 5},   {"ababc", "ab", true, 4, 5},   {"abab", "ab", false, 1, 0},
      {"abab", "ab", true, 4, 0},     {"   x  ", " ", false, 1, 4},  {"   x  ", " ", true, 6, 4},
      {"hello", "xyzo", false, 5, 1}, {"hello", "lhe", true, 4, 5},  {"", "", false, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_of(c.s, c.set, c.back), c.scan) << c.s << " / " << c.set << " " << c.back;
    EXPECT_EQ(verify_of(c.s, c.set, c.back), c.verify) << c.s << " / " << c.set << " " << c.back;
    const std::string_view s(c.s), set(c.set);
    if (c.back) {
      EXPECT_EQ(for_scan_back(s.data(), n32(s), set.data(), n32(set)), c.scan);
      EXPECT_EQ(for_verify_back(s.data(), n32(s), set.data(), n32(set)), c.verify);
    } else {
      // The two forward entries count from zero, so a missing character is reported as -1.
      EXPECT_EQ(for_string_search(s.data(), n32(s), set.data(), n32(set)), c.scan - 1);
      EXPECT_EQ(for_string_verify(s.data(), n32(s), set.data(), n32(set)), c.verify - 1);
    }
  }
}

TEST(CharScanVerify, AgreesWithStringViewOnRandomText) {
  // Every set size path (one character, up to four, the map), characters above 127 included.
  std::mt19937 gen(11);
  for (int round = 0; round < 4000; ++round) {
    // Both strings may be empty. Drawing them from the same twelve byte values makes hits and
    // misses both frequent.
    std::string s(gen() % 70, 'a'), set(gen() % 9, 'a');
    for (char& ch : s) ch = static_cast<char>(0xF8 + gen() % 12);  // wraps through 0..3
    for (char& ch : set) ch = static_cast<char>(0xF8 + gen() % 12);
    for (bool back : {false, true}) {
      ASSERT_EQ(scan_of(s, set, back), ref_scan(s, set, back, true)) << round << back;
      // With an empty set any character qualifies, so the answer is the first or last position, or
      // 0 when the string has no characters at all.
      if (set.empty())  // string_view finds every character "not in" an empty set
        ASSERT_EQ(verify_of(s, set, back), s.empty() ? 0 : back ? n32(s) : 1);
      else
        ASSERT_EQ(verify_of(s, set, back), ref_scan(s, set, back, false)) << round << back;
    }
  }
}

TEST(CharLength, LenAndLenTrim) {
  EXPECT_EQ(for_length("abc  ", 5), 5);
  struct {
    std::string s;
    // Only blanks are trimmed: a tab counts as text, so "ab\t  " keeps 3. The results 33 and 32
    // put the last nonblank just after and just before a sixteen-byte boundary.
    std::int32_t trimmed;
  } const cases[] = {
      {"", 0},
      {"     ", 0},
      {std::string(100, ' '), 0},
      {"ab\t", 3},
      {"ab\t  ", 3},
      {"a" + std::string(40, ' '), 1},
      {std::string(33, 'x') + std::string(17, ' '), 33},
      {std::string(31, ' ') + "y" + std::string(16, ' '), 32},
      {"no blanks", 9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(for_len_trim(c.s.data(), n32(c.s)), c.trimmed) << '"' << c.s << '"';
}

TEST(CharTrimAdjust, ResultsApartAndInPlace) {
  char out[64];
  std::memset(out, '#', sizeof out);
  // The second argument is 0 here, yet two characters are stored and 2 is returned, so it does not
  // limit the copy. The '#' left in third place shows that nothing is padded.
  EXPECT_EQ(for_trim(out, 0, "ab  ", 4), 2);
  EXPECT_EQ(std::string(out, 3), "ab#");
  EXPECT_EQ(for_trim(out, 0, "    ", 4), 0);
  EXPECT_EQ(out[0], 'a');  // nothing copied

  for_adjustl(out, 4, "  ab", 4);
  EXPECT_EQ(std::string(out, 4), "ab  ");
  for_adjustr(out, 4, "ab  ", 4);
  EXPECT_EQ(std::string(out, 4), "  ab");
  for_adjustl(out, 4, "    ", 4);
  EXPECT_EQ(std::string(out, 4), "    ");
  // A value without blanks fills the field and must come back unchanged.
  for_adjustr(out, 3, "abc", 3);
  EXPECT_EQ(std::string(out, 3), "abc");

  // The result is the argument itself, for lengths around the sixteen-byte steps.
  for (int lead = 0; lead < 40; lead += 3) {
    for (int body = 0; body < 20; body += 4) {
      // Two trailing blanks are always present, so lengths run from 2 to 57; a body of 0 gives an
      // entirely blank string.
      std::string s = std::string(lead, ' ') + std::string(body, 'z') + "  ";
      std::string t = s;
      // Source and target are the same storage, so a character must be read before the shifted
      // text or the blank fill overwrites it.
      for_adjustl(t.data(), n32(t), t.data(), n32(t));
      std::string want = std::string(body, 'z');
      want.resize(s.size(), ' ');
      EXPECT_EQ(t, want) << lead << " " << body;
      // The string is already left-adjusted at this point, so this call moves the body across all
      // lead + 2 blanks.
      for_adjustr(t.data(), n32(t), t.data(), n32(t));
      EXPECT_EQ(t, std::string(s.size() - body, ' ') + std::string(body, 'z')) << lead << body;
      std::string u = s;
      // The source starts lead characters into the target and holds the body and two blanks. The
      // body moves down to the front over storage it may overlap, and its length is returned.
      EXPECT_EQ(for_trim(u.data(), n32(u), u.data() + lead, n32(u) - lead), body);
      EXPECT_EQ(u.substr(0, body), std::string(body, 'z'));
    }
  }
}

TEST(CharLexical, SixteenEntriesPadWithBlanksAndCompareUnsigned) {
  struct {
    std::string a, b;
    // The shorter operand counts as padded with blanks: "ab" is above "ab\t" because a blank
    // (0x20) is above a tab (0x09). "\x7F" is below "\x80" only when bytes compare as unsigned.
    int sign;  // a against b
  } const cases[] = {
      {"a", "a   ", 0},    {"ab", "a", 1},       {"abc", "abd", -1},   {"", "", 0},
      {"", "  ", 0},       {"", "!", -1},        {"ab", "ab\t", 1},    {"\xC8", "a", 1},
      {"a\xC8", "a", 1},   {"\x7F", "\x80", -1}, {"abc  x", "abc", 1}, {"abc", "abc \x01", 1},
      {"zzz", "zzza", -1}, {"same", "same", 0},
  };
  for (const auto& c : cases) {
    const char *a = c.a.data(), *b = c.b.data();
    const std::int32_t la = n32(c.a), lb = n32(c.b);
    const std::int32_t lt = c.sign<0, le = c.sign <= 0, gt = c.sign> 0, ge = c.sign >= 0;
    const std::string what = "'" + c.a + "' vs '" + c.b + "'";
    // This entry and the seven after it return -1 for true; the msf forms and the for_cpstr family
    // return 1. Hence the minus signs in the first two groups.
    EXPECT_EQ(for_llt(a, la, b, lb), -lt) << what;
    EXPECT_EQ(for_lle(a, la, b, lb), -le) << what;
    EXPECT_EQ(for_lgt(a, la, b, lb), -gt) << what;
    EXPECT_EQ(for_lge(a, la, b, lb), -ge) << what;
    EXPECT_EQ(for_llt_ssll(a, b, la, lb), -lt) << what;
    EXPECT_EQ(for_lle_ssll(a, b, la, lb), -le) << what;
    EXPECT_EQ(for_lgt_ssll(a, b, la, lb), -gt) << what;
    EXPECT_EQ(for_lge_ssll(a, b, la, lb), -ge) << what;
    EXPECT_EQ(for_llt_msf_slsl(a, la, b, lb), lt) << what;
    EXPECT_EQ(for_lle_msf_slsl(a, la, b, lb), le) << what;
    EXPECT_EQ(for_lgt_msf_slsl(a, la, b, lb), gt) << what;
    EXPECT_EQ(for_lge_msf_slsl(a, la, b, lb), ge) << what;
    EXPECT_EQ(for_llt_msf_ssll(a, b, la, lb), lt) << what;
    EXPECT_EQ(for_lle_msf_ssll(a, b, la, lb), le) << what;
    EXPECT_EQ(for_lgt_msf_ssll(a, b, la, lb), gt) << what;
    EXPECT_EQ(for_lge_msf_ssll(a, b, la, lb), ge) << what;

    // The relational operators order every pair the same way.
    EXPECT_EQ(for_cpstr_gt(a, la, b, lb), gt) << what;
    EXPECT_EQ(for_cpstr_lt(a, la, b, lb), lt) << what;
    EXPECT_EQ(for_cpstr_eq(a, la, b, lb), c.sign == 0) << what;
    EXPECT_EQ(for_cpstr_ne(a, la, b, lb), c.sign != 0) << what;
    EXPECT_EQ(for_cpstr_ge(a, la, b, lb), ge) << what;
    EXPECT_EQ(for_cpstr_le(a, la, b, lb), le) << what;
    // The order of this array is the meaning of the operation code: 0 is greater, 1 less, 2 equal,
    // 3 not equal, 4 greater or equal, 5 less or equal.
    const std::int32_t by_code[6] = {gt, lt, c.sign == 0, c.sign != 0, ge, le};
    for (int op = 0; op < 6; ++op) EXPECT_EQ(for_cpstr(a, la, b, lb, op), by_code[op]) << what;
  }
}

TEST(CharCompare, BadOperationCodeIsReported) {
  zrt::test::message_capture capture;
  // The codes 6 and -1 lie just outside the valid range 0 to 5. The result is 0 although the
  // operands are equal, and message 8 is issued.
  EXPECT_EQ(for_cpstr("a", 1, "a", 1, 6), 0);
  EXPECT_EQ(capture.last(), 8);
  // Without this reset the 8 from the first call would satisfy the second check.
  capture.last() = 0;
  EXPECT_EQ(for_cpstr("a", 1, "a", 1, -1), 0);
  EXPECT_EQ(capture.last(), 8);
}

TEST(CharAssign, PadsTruncatesAndOverlaps) {
  char t[8];
  std::memset(t, '#', sizeof t);
  // The last argument picks the filler: 0 pads with blanks, 1 with zero bytes. The '#' after the
  // field shows that nothing is written beyond the given length.
  for_cpystr(t, 5, "abc", 3, 0);
  EXPECT_EQ(std::string(t, 6), "abc  #");
  for_cpystr(t, 5, "abc", 3, 1);
  // The explicit length 6 keeps the zero bytes in the expected string, which would otherwise end
  // at the first of them.
  EXPECT_EQ(std::string(t, 6), std::string("abc\0\0#", 6));
  // Only three of the six characters fit; the two zero bytes behind them remain from the previous
  // call.
  for_cpystr(t, 3, "abcdef", 6, 0);
  EXPECT_EQ(std::string(t, 6), std::string("abc\0\0#", 6));
  for_cpystr(t, 1, "xyz", 3, 0);
  EXPECT_EQ(t[0], 'x');
  for_cpystr(t, 0, "xyz", 3, 0);
  EXPECT_EQ(t[0], 'x');

  // Overlapping in both directions.
  std::string s = "0123456789";
  // The target lies two above the source, so copying upwards byte by byte would repeat "01"
  // instead of moving "012345".
  for_cpystr(s.data() + 2, 6, s.data(), 6, 0);
  EXPECT_EQ(s, "0101234589");
  s = "0123456789";
  for_cpystr(s.data(), 6, s.data() + 2, 6, 0);
  EXPECT_EQ(s, "2345676789");
  s = "0123456789";
  // The padding falls on positions 4 to 7, which hold the source itself, so the text must be moved
  // before the blanks are stored.
  for_cpystr(s.data(), 8, s.data() + 4, 4, 0);
  EXPECT_EQ(s, "4567    89");
}

TEST(CharConcat, PiecesOverlapAndPadding) {
  // S = S(3:5) // 'xy' with S of length 5.
  std::string s = "abcde";
  // The first operand points into the target, so its characters "cde" must survive until they have
  // been placed at the front.
  for_concat_operand p1[] = {{s.data() + 2, 3}, {"xy", 2}};
  for_concat(p1, 2, s.data(), 5);
  EXPECT_EQ(s, "cdexy");

  char t[6] = "#####";
  for_concat_operand p2[] = {{"a", 1}, {"b", 1}};
  for_concat(p2, 2, t, 5);
  EXPECT_EQ(std::string(t, 5), "ab   ");
  std::memcpy(t, "#####", 5);
  // A target of one character is full after the first piece, and the second is dropped.
  for_concat(p2, 2, t, 1);
  EXPECT_EQ(std::string(t, 5), "a####");
  std::memcpy(t, "#####", 5);
  // With no operands the target is left alone rather than filled with blanks.
  for_concat(p2, 0, t, 5);
  EXPECT_EQ(std::string(t, 5), "#####");
  for_concat_operand p3[] = {{"abc", 3}, {"defg", 4}, {"h", 1}};
  // The cut falls inside the second piece: three characters of "abc" and then two of "defg".
  for_concat(p3, 3, t, 5);
  EXPECT_EQ(std::string(t, 5), "abcde");

  // A 300-byte target overlapping its operands: the heap temporary.
  std::string big(300, '.');
  for (int i = 0; i < 300; ++i) big[i] = static_cast<char>('a' + i % 26);
  // The expected value is built from this copy because the call overwrites its own operands.
  const std::string old = big;
  for_concat_operand p4[] = {{big.data() + 100, 150}, {"--", 2}, {big.data(), 200}};
  // The pieces add up to 352 characters, so the last one is cut to 300 - 150 - 2 = 148. It reads
  // the start of the target, where the first piece is stored.
  for_concat(p4, 3, big.data(), 300);
  EXPECT_EQ(big, old.substr(100, 150) + "--" + old.substr(0, 148));
  // Target inside an operand.
  std::string w = "0123456789";
  for_concat_operand p5[] = {{w.data(), 10}};
  // The first four characters "0123" go to positions 3 to 6, and the text on both sides stays as
  // it was.
  for_concat(p5, 1, w.data() + 3, 4);
  EXPECT_EQ(w, "0120123789");
}
