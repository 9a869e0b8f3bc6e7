// The run-time format compiler: texts to item streams and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmt_support.h"
#include "support/child.h"

using zrt::test::compile_text;

namespace {

struct compile_case {
  const char* text;
  const char* stream;  // words of show_stream, or "error N"
};

// clang-format off
const compile_case kCases[] = {
    {"(I5)", "start 37{1,5,1,0} end"},
    {"  (3I2,'ab''c',2X)", "start 37{3,2,1,0} 'ab'' 'c' 11{2,0,0,0} end"},
    {"(i5)", "start 37{1,5,1,0} end"},
    {"(I5.3,I5.)", "start 37{1,5,3,0} 37{1,5,0,0} end"},
    {"(F10)", "error 62"},
    {"(F10.2)", "start 33{1,10,2,0} end"},
    {"(G0)", "start 35{1,0,0,0} end"},
    {"(G0.3)", "start 35{1,0,3,0} end"},
    {"(G0.3E2)", "start 35{1,0,3,2} end"},
    {"(E0.3)", "error 62"},
    {"(F0.3,I0,Z0,O0.2,B0)", "start 33{1,0,3,0} 37{1,0,1,0} 42{1,0,1,0} 40{1,0,2,0} 45{1,0,1,0} end"},
    {"(0I5)", "error 62"},
    {"(0X)", "error 62"},
    {"(0(I5))", "start 3{1,0,0,0} 37{1,5,1,0} ) end"},
    {"(2(I3,1X),A)", "start 3{2,0,0,0} 37{1,3,1,0} 11{1,0,0,0} ) 19{1,0,0,0} end"},
    // "*(" carries a mark of its own: a count of 2147483647 written as digits is a count.
    {"(*(I5))", "start 3{2147483647,1,0,0} 37{1,5,1,0} ) end"},
    {"(2147483647(I5))", "start 3{2147483647,0,0,0} 37{1,5,1,0} ) end"},
    {"(I5,*())", "error 181"},
    {"(*())", "error 181"},
    {"(*(1X))", "error 181"},
    {"(*(I5),A)", "error 62"},
    {"(* (I5))", "error 62"},
    {"(I5", "error 62"},
    {"('abc", "error 62"},
    {"(5Habc", "error 62"},
    {"(5Habcde)", "start 'abcde' end"},
    {"(2HI5,I2)", "start 'I5' 37{1,2,1,0} end"},
    {"('')", "error 62"},
    {"('it''s')", "start 'it'' 's' end"},
    {"('a''')", "start 'a'' '' end"},
    {"(\"x'y\")", "start 'x'y' end"},
    {"(DT'list'(10,-2))", "start DT[list|10,-2]*1 end"},
    {"(2DT, DT ( 1 , 2 ))", "start DT[-|-]*2 DT[-|1,2]*1 end"},
    {"(DT(1;2))", "error 62"},
    {"(3$I4)", "start 16{0,0,0,0} 37{3,4,1,0} end"},
    {"(3$,I4)", "error 62"},
    {"(I5,3)", "error 62"},
    {"(1 2X)", "start 11{12,0,0,0} end"},
    {"(2/,I5/)", "start 18{2,0,0,0} 37{1,5,1,0} 18{0,0,0,0} end"},
    {"(-2P,F8.3,1PE12.4E3,+3P)",
     "start 10{0,-2,0,0} 33{1,8,3,0} 10{0,1,0,0} 32{1,12,4,3} 10{0,3,0,0} end"},
    {"(P)", "start 10{0,0,0,0} end"},
    {"(-P)", "error 62"},
    {"(SP,SS,S,BN,BZ,Q,:,\\)",
     "start 7{0,0,0,0} 8{0,0,0,0} 9{0,0,0,0} 5{0,0,0,0} 6{0,0,0,0} 15{0,0,0,0} 17{0,0,0,0} "
     "16{0,0,0,0} end"},
    {"(RU,RD,RZ,RN,RC,RP,DC,DP)",
     "start 108{0,0,0,0} 109{0,0,0,0} 110{0,0,0,0} 111{0,0,0,0} 112{0,0,0,0} 113{0,0,0,0} "
     "114{0,0,0,0} 115{0,0,0,0} end"},
    {"(RX)", "error 62"},
    {"(T5,TL3,TR2)", "start 12{0,5,0,0} 13{0,3,0,0} 14{0,2,0,0} end"},
    {"(T)", "error 62"},
    {"(T5X)", "error 62"},
    {"(EN12.3,ES12.3E3,EN,ES)", "start 47{1,12,3,0} 51{1,12,3,3} 46{1,0,0,0} 49{1,0,0,0} end"},
    {"(B8.4,Z4,O6,L2,A,A5,L,D,E,F,G,I,O,Z,B)",
     "start 45{1,8,4,0} 42{1,4,1,0} 40{1,6,1,0} 38{1,2,0,0} 19{1,0,0,0} 29{1,5,0,0} 25{1,0,0,0} "
     "20{1,0,0,0} 21{1,0,0,0} 22{1,0,0,0} 23{1,0,0,0} 24{1,0,1,0} 26{1,0,1,0} 27{1,0,1,0} "
     "43{1,0,1,0} end"},
    {"(A5.2)", "error 62"},
    {"(L2.1)", "error 62"},
    {"(E10.3E2E)", "error 62"},
    {"(I5E2)", "error 62"},
    {"(I5,K3)", "error 62"},
    {"x(I5)", "error 62"},
    {"", "error 62"},
    {"(I5) trailing text is not read", "start 37{1,5,1,0} end"},
    {"(,,I5,,)", "start 37{1,5,1,0} end"},
    {"(I5,-)", "error 62"},
    {"(+(I5))", "error 62"},
    {"(+(1PF5.1))", "start 3{1,0,0,0} 10{0,1,0,0} 33{1,5,1,0} ) end"},
    // Values that the compiled form cannot hold.
    {"(E10.3E256)", "error 62"},
    {"(E10.3E255)", "start 32{1,10,3,255} end"},
    {"(F40.256)", "error 62"},
    {"(I5.256)", "error 62"},
    {"(I2147483648)", "error 62"},
    {"(2147483647X)", "start 11{2147483647,0,0,0} end"},
    {"(2147483648X)", "error 62"},
    // Widths and positions are 32-bit.
    {"(I32767)", "start 37{1,32767,1,0} end"},
    {"(A40000,I32768)", "start 29{1,40000,0,0} 37{1,32768,1,0} end"},
    {"(T40000,TL2147483647,TR65536)", "start 12{0,40000,0,0} 13{0,2147483647,0,0} 14{0,65536,0,0} end"},
    {"(F2147483647.2)", "start 33{1,2147483647,2,0} end"},
    {"(A2147483648)", "error 62"},
    {"(T2147483648)", "error 62"},
    {"(128P)", "error 62"},
    {"(-129P)", "error 62"},
    {"(127P,-128P)", "start 10{0,127,0,0} 10{0,-128,0,0} end"},
    // DT: one iotype and one v-list, each value an optional minus and digits within 64 bits.
    {"(DT'a''b')", "error 62"},
    {"(DT(1)(2))", "error 62"},
    {"(DT())", "error 62"},
    {"(DT(-))", "error 62"},
    {"(DT(1,,2))", "error 62"},
    {"(DT(1-2))", "error 62"},
    {"(DT(9223372036854775807,-9223372036854775808))",
     "start DT[-|9223372036854775807,-9223372036854775808]*1 end"},
    {"(DT(9223372036854775808))", "error 62"},
    {"(DT(-9223372036854775809))", "error 62"},
    {"(DT'x)", "error 62"},
    {"(DT", "error 62"},
    {"(0DT)", "error 62"},
    {"(DT(1)'x')", "start DT[x|1]*1 end"},
    {"(DT(1,2", "error 62"},
    {"(DT(1,2)", "error 62"},
    {"(DTx)", "error 62"},
    {"(-DT)", "error 62"},
    {"(I5DT)", "error 62"},
    // What each character may follow.
    {"\t(I5)", "error 62"},
    {"(I5,{)", "error 62"},
    {"(I5,\xe9)", "error 62"},
    {"(B N)", "error 62"},
    {"(R", "error 62"},
    {"(+-1P)", "error 62"},
    {"(1-P)", "error 62"},
    {"(-(I5))", "error 62"},
    {"(-,I5)", "error 62"},
    {"(-/)", "error 62"},
    {"(-$)", "error 62"},
    {"(.5)", "error 62"},
    {"(F10.2.3)", "error 62"},
    {"(T5.3)", "error 62"},
    {"(D0.3)", "error 62"},
    {"(F10.)", "error 62"},
    {"(F10. 2)", "start 33{1,10,2,0} end"},
    {"(F10.3E2)", "error 62"},
    {"(-'a')", "error 62"},
    {"(3'a')", "error 62"},
    {"(-1Ha)", "error 62"},
    {"(I5Ha)", "error 62"},
    {"(*(*(I5)))", "error 62"},
    {"(2*(I5))", "error 62"},
    {"(I5*(I5))", "error 62"},
    {"(-X)", "error 62"},
    {"(I5X)", "error 62"},
    {"(2BN)", "error 62"},
    {"(2DC)", "error 62"},
    {"(2T5)", "error 62"},
    {"(-I5)", "error 62"},
    {"(I5I5)", "error 62"},
};
// clang-format on

TEST(FormatCompiler, TextsToStreams) {
  for (const auto& c : kCases) EXPECT_EQ(compile_text(c.text), c.stream) << c.text;
}

TEST(FormatCompiler, SizesOfItems) {
  std::size_t n = 0;
  EXPECT_EQ(compile_text("(I5)", 0, &n), "start 37{1,5,1,0} end");
  EXPECT_EQ(n, 36u);
  // Literals of length 0, 4 and 5 take 4, 8 and 12 bytes.
  compile_text("('abcd')", 0, &n);
  EXPECT_EQ(n, 24u + 8u);
  compile_text("('abcde')", 0, &n);
  EXPECT_EQ(n, 24u + 12u);
  compile_text("(0H)", 0, &n);
  EXPECT_EQ(n, 24u + 4u);
  EXPECT_EQ(compile_text("(0HI5)"), "start '' 37{1,5,1,0} end");
}

TEST(FormatCompiler, NestingDepth) {
  // Eight levels with the outer parentheses are accepted, nine are not.
  EXPECT_NE(compile_text("(((((((( I5 ))))))))").rfind("error", 0), 0u);
  EXPECT_EQ(compile_text("((((((((( I5 )))))))))"), "error 62");
}

TEST(FormatCompiler, LongTextsAreRefused) {
  std::string lit(65535, 'x');
  EXPECT_EQ(compile_text("('" + lit + "x')"), "error 62");  // literal over 65535
  EXPECT_EQ(compile_text("(65536H" + lit + "x)"), "error 62");
  // The stream grows in 512-byte blocks, and stops at 32767 bytes.
  std::string many = "(";
  for (int i = 0; i < 3000; ++i) many += "I5,";
  many += "I5)";
  EXPECT_TRUE(compile_text(many) == "error 62");
  std::string fits = "(";
  for (int i = 0; i < 1000; ++i) fits += "I5,";
  fits += "I5)";
  std::size_t n = 0;
  EXPECT_TRUE(compile_text(fits, 0, &n).rfind("error", 0) != 0);
  EXPECT_EQ(n, 12u * 1003u);
}

TEST(FormatCompiler, LongVlists) {
  // A v-list longer than the compiler's first buffer, blanks left out.
  std::string values, spaced;
  for (int i = 0; i < 200; ++i) {
    values += (i ? "," : "") + std::to_string(-i);
    spaced += (i ? " , " : "") + std::to_string(-i);
  }
  EXPECT_EQ(compile_text("(DT'x'(" + spaced + "))"), "start DT[x|" + values + "]*1 end");
  EXPECT_EQ(compile_text("(DT(" + spaced + ";1))"), "error 62");
  EXPECT_EQ(compile_text("(DT(" + spaced), "error 62");
}

TEST(FormatCompiler, NeverReadsPastTheText) {
  // The text is not terminated: only `length` characters count.
  const char text[] = "(I5)";
  for_fmt_text t{3, text};
  std::uint8_t* s = nullptr;
  EXPECT_EQ(for__compile_format(&t, &s, 0), 62);
}

ZRT_CHILD(fmt_note_58) {
  const std::string text = argv[0];
  for_fmt_text t{static_cast<std::int32_t>(text.size()), text.data()};
  std::uint8_t* s = nullptr;
  return for__compile_format(&t, &s, 1);
}

TEST(FormatCompiler, SyntaxNote) {
  auto r = zrt::test::run_child("fmt_note_58", {.args = {"(I5,K3)"}});
  EXPECT_EQ(r.status, 62);
  EXPECT_NE(
      zrt::test::lf_lines(r.err).find("forrtl: info (58): format syntax error at or near K3)"),
      std::string::npos)
      << r.err;
  r = zrt::test::run_child("fmt_note_58", {.args = {"(I5,3)"}});
  EXPECT_EQ(r.status, 62);
  EXPECT_EQ(r.err.find("(58)"), std::string::npos) << r.err;
  r = zrt::test::run_child("fmt_note_58", {.args = {"(*())"}});
  EXPECT_EQ(r.status, 181);
  EXPECT_EQ(r.err.find("(58)"), std::string::npos) << r.err;
  r = zrt::test::run_child("fmt_note_58", {.args = {"(F10)"}});  // completed by ")"
  EXPECT_EQ(r.status, 62);
  EXPECT_NE(r.err.find("at or near )"), std::string::npos) << r.err;
}

// Where the note shows the text from: the character at fault, at most 80 of them.
struct note_case {
  const char* text;
  const char* shown;
};
const note_case kNotes[] = {
    {"  x(I5)", "x(I5)"},
    {"(I2147483648)", "8)"},
    {"(T5.3)", ".3)"},
    {"(F10.)", ")"},
    {"(F10. x)", "x)"},
    {"(B N)", "N)"},
    {"(5Habc", "Habc"},
    {"(*(I5),A)", ",A)"},
    {"((((((((( I5 )))))))))", "( I5 )))))))))"},
    {"('a''b", ""},
    {"(DTx)", "x)"},
    {"(DT'x", ""},
    {"(DT(1;2))", ";2))"},
    {"(DT(1-2))", "(1-2))"},
    {"(DT(1,2", ""},
    {"(I5,K3456789012345678901234567890123456789012345678901234567890123456789012345678901234)",
     "K3456789012345678901234567890123456789012345678901234567890123456789012345678901"},
};

TEST(FormatCompiler, SyntaxNotePlaces) {
  for (const auto& c : kNotes) {
    auto r = zrt::test::run_child("fmt_note_58", {.args = {c.text}});
    EXPECT_EQ(r.status, 62) << c.text;
    const std::string line =
        std::string("forrtl: info (58): format syntax error at or near ") + c.shown + "\n";
    EXPECT_NE(zrt::test::lf_lines(r.err).find(line), std::string::npos) << c.text << "\n" << r.err;
  }
}

}  // namespace
