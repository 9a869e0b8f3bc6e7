// The traceback on this test program's own stack: a ".trace" section in this module, filled
// at run time with records for routines below, TRACEBACKQQ in child processes, the terse
// column layout, the verbose form and the limits of the text area.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/traceback.h"
#include "core/diagnostics.h"
#include "platform/exceptions.h"
#include "platform/platform.h"
#include "platform/stackwalk.h"
#include "support/child.h"
#include "trace_builder.h"
#include "zorbelrt/zorbelrt.h"

#if defined(__clang__)
#define ZRT_TEST_FRAME [[gnu::noinline]]
#else
// The tests need a real frame and a fixed start address for these routines. GCC's noipa also rules
// out clones and other work across calls; Clang does not have that attribute.
#define ZRT_TEST_FRAME [[gnu::noinline, gnu::noipa]]
#endif

using zrt::test::bytes;
using zrt::test::child_options;
using zrt::test::program;
using zrt::test::record;
using zrt::test::run_child;
using zrt::test::visible_status;

// The section the lookup finds through this module's headers; zero bytes are padding, so
// until a test writes records here it names nothing.
alignas(16)
    __attribute__((section(".trace"), used)) std::uint8_t zrt_test_trace_section[8192] = {0};

namespace {

// The header is 88 bytes with its newline. Fields start at 0, 19, 37, 56 and 68, with two blanks
// between them, and parse_row relies on these offsets.
constexpr const char* terse_header =
    "Image              PC                Routine            Line        Source             \n";

// Placed after a call, the empty asm statement keeps that call from being the last act of the
// routine. As a tail call it would replace the caller's frame, and the routine would drop out of
// the traceback.
inline void keep_frame() { asm volatile("" ::: "memory"); }

std::uint64_t addr(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}
template <class F>
std::uint64_t fn_addr(F* f) {
  // Function pointers do not convert to const void*, so they need this template beside addr.
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(f));
}

void clear_section() { std::memset(zrt_test_trace_section, 0, sizeof zrt_test_trace_section); }

// Offset of the first free byte in the section. Records are laid end to end from 0, so it has to
// go back to 0 whenever the section is cleared.
std::size_t g_section_fill = 0;
void add_record(const bytes& rec) {
  // A failed ASSERT leaves just this helper; the caller carries on with a section that lacks the
  // record.
  ASSERT_LE(g_section_fill + rec.size(), sizeof zrt_test_trace_section);
  std::memcpy(zrt_test_trace_section + g_section_fill, rec.data(), rec.size());
  g_section_fill += rec.size();
}
void reset_section() {
  clear_section();
  g_section_fill = 0;
}

// Starts of the routines of this file that a record must not run into; filled below.
std::vector<std::uint64_t> g_known_starts;

// A record for a routine starting at `start`: line `before` up to `mark`, then `line` from
// there to the next known routine (at most 4096 bytes on), where the call that follows
// `mark` returns.
bytes routine_record(std::uint64_t start, std::uint64_t mark, const char* name, const char* file,
                     std::int32_t before, std::int32_t line) {
  // The range ends at the nearest known start above mark. With mark at 1000 and known starts 900,
  // 1500 and 3000 it ends at 1500; with none in reach it ends at 5096. A longer range would claim
  // addresses of the next routine.
  std::uint64_t end = mark + 4096;
  for (const std::uint64_t k : g_known_starts)
    if (k > mark && k < end) end = k;
  record r;
  r.address = start;
  r.size = static_cast<std::uint32_t>(end - start);
  r.files = {file};
  // The line counter starts from 0, so this first line step sets `before` itself; the later one
  // adds the difference, for example 42 - 40 = 2.
  r.prog.routine64(start, name).line32(before);
  // A step of n moves n + 1 bytes, hence the minus one. The two steps together cover exactly end -
  // start bytes, the size stored above. Without the guard, mark equal to start would wrap to a
  // huge step.
  if (mark > start) r.prog.step32(static_cast<std::uint32_t>(mark - start - 1));
  r.prog.line32(line - before).step32(static_cast<std::uint32_t>(end - mark - 1));
  return r.build();
}

// The return address of this call: a point inside the caller just before its next call.
ZRT_TEST_FRAME std::uint64_t here() {
  // This has to be a call of its own: inlined, the builtin would give the return address of the
  // caller and not a point inside it.
  const std::uint64_t a = addr(__builtin_return_address(0));
  keep_frame();
  return a;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline, so a text that ends in one gives no empty last line, while empty
  // lines in the middle are kept.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct row {
  std::string image, pc, routine, line, source;
};
// Splits a terse table row by its columns.
bool parse_row(const std::string& l, row* r) {
  // 68 is the offset of the source column, so a row with an empty source still passes.
  if (l.size() < 68) return false;
  // The four gaps must be blank. This rejects most other text and also a row in which an overlong
  // field has pushed the later columns to the right.
  if (l.substr(17, 2) != "  " || l.substr(35, 2) != "  " || l.substr(54, 2) != "  " ||
      l.substr(66, 2) != "  ")
    return false;
  // Blanks go from both ends because the line number is right-justified: "        42" becomes
  // "42".
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
  };
  r->image = trim(l.substr(0, 17));
  // The PC is not trimmed, so a padded one would fail the later check that its 16 characters are
  // hex digits.
  r->pc = l.substr(19, 16);
  r->routine = trim(l.substr(37, 17));
  r->line = trim(l.substr(56, 10));
  r->source = l.substr(68);
  return true;
}

std::vector<row> table_rows(const std::string& err) {
  std::vector<row> rows;
  // Lines above the header are ignored even when they would pass as rows. After it, lines that do
  // not parse are skipped and the search goes on to the end of the text.
  bool in_table = false;
  for (const auto& l : lines_of(zrt::test::lf_lines(err))) {
    if (l + "\n" == terse_header) {
      in_table = true;
      continue;
    }
    row r;
    if (in_table && parse_row(l, &r)) rows.push_back(r);
  }
  return rows;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches would count too.
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string own_image() {
#ifdef _WIN32
  return "test_core.exe";
#else
  return "test_core";
#endif
}

// ---- routines whose frames the children's tracebacks show -------------------------------

std::int32_t g_exit_code = 0;
const std::int32_t* g_exit_arg = nullptr;
// A nonzero start value makes a stored 0 visible; tbk_go_on sets 55 and expects 0 afterwards.
std::int32_t g_status = 77;
const char* g_text = nullptr;
// Points to an integer that holds the address of an exc_pointers; null means that there is no
// exception.
const std::int64_t* g_eptr = nullptr;

ZRT_TEST_FRAME void tbk_sub() {
  add_record(routine_record(fn_addr(&tbk_sub), here(), "TBK_SUB", "C:\\src\\prog.f90", 40, 42));
  // Without a text the length has to be 0, as strlen must not be given null.
  TRACEBACKQQ(g_text, g_exit_arg, &g_status, g_eptr,
              g_text ? static_cast<std::int32_t>(std::strlen(g_text)) : 0);
  keep_frame();
}

ZRT_TEST_FRAME void tbk_continue_sub() {
  add_record(routine_record(fn_addr(&tbk_continue_sub), here(), "TBK_HOST", "/src/host.f90", 8, 9));
  for__continue_traceback();
  keep_frame();
}

std::uint32_t g_message = 0;

ZRT_TEST_FRAME void tbk_diag_sub() {
  add_record(
      routine_record(fn_addr(&tbk_diag_sub), here(), "TBK_DIAG", "C:\\src\\diag.f90", 20, 23));
  // Comes back for message 65 but not for 41, which ends the process.
  for__issue_diagnostic(g_message, 0);
  keep_frame();
}

// Declared here because run_sub needs it, while its list takes addresses of routines that are
// declared further down.
void note_known_starts();

ZRT_TEST_FRAME int run_sub(void (*sub)()) {
  // The order matters: empty the section first, then collect the starts that routine_record cuts
  // its ranges with, then add this routine's record. The routine called through sub adds its own
  // after that.
  reset_section();
  note_known_starts();
  add_record(routine_record(fn_addr(&run_sub), here(), "TBK_RUN", "C:\\src\\main.f90", 70, 77));
  sub();
  keep_frame();
  return 0;
}

}  // namespace

// ---- children -------------------------------------------------------------------------

ZRT_CHILD(tbk_exit_code) {
  g_text = "boom";
  g_exit_code = 3;
  // An exit code other than -1 ends the process with that value, here 3.
  g_exit_arg = &g_exit_code;
  run_sub(tbk_sub);
  return 99;  // not reached
}

ZRT_CHILD(tbk_no_code) {
  g_text = "quiet";
  // No exit code at all also ends the process, with status 0, so 99 would mean that TRACEBACKQQ
  // came back.
  g_exit_arg = nullptr;
  run_sub(tbk_sub);
  return 99;
}

ZRT_CHILD(tbk_go_on) {
  g_text = nullptr;
  // -1 asks TRACEBACKQQ to come back, so the printf that follows is reached.
  g_exit_code = -1;
  g_exit_arg = &g_exit_code;
  g_status = 55;
  run_sub(tbk_sub);
  std::printf("after status=%d\n", g_status);
  std::fflush(stdout);
  return 0;
}

ZRT_CHILD(tbk_with_context) {
  alignas(16) static unsigned char context[4096];
  // 98 reports a failed setup: either the context would not fit in the 4096 bytes or it could not
  // be captured.
  if (zrt::plat::context_size() > sizeof context || !zrt::plat::capture_context(context)) return 98;
  static zrt::plat::exc_record rec{};
  // The codes used go above the range of int, so they are read with strtoul and not with atoi.
  rec.code = static_cast<std::uint32_t>(std::strtoul(argv[0], nullptr, 10));
  static zrt::plat::exc_pointers ptrs{&rec, context};
  // The chain is g_eptr, eptr, ptrs, then the record and the context. The links are static, so the
  // addresses kept in the global pointer stay valid.
  static std::int64_t eptr = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&ptrs));
  g_eptr = &eptr;
  g_text = "with context";
  g_exit_code = -1;
  g_exit_arg = &g_exit_code;
  run_sub(tbk_sub);
  return 0;
}

ZRT_CHILD(tbk_host) {
  run_sub(tbk_continue_sub);
  return 0;
}

ZRT_CHILD(tbk_diag) {
  g_message = static_cast<std::uint32_t>(std::strtoul(argv[0], nullptr, 10));
  run_sub(tbk_diag_sub);
  std::printf("back\n");
  std::fflush(stdout);
  return 0;
}

// ---- tests ----------------------------------------------------------------------------

TEST(Traceback, SevereAndErrorMessagesCarryTheTable) {
  struct diag_case {
    const char* number;
    const char* line;
    int status;
    bool returns;
  } cases[] = {
      {"41", "forrtl: severe (41): insufficient virtual memory\n", 41, false},
      {"65", "forrtl: error (65): floating invalid\n", 0, true},
  };
  for (const auto& c : cases) {
    child_options o;
    o.args = {c.number};
    // Settings inherited from the parent could suppress the table or change its form, so they are
    // removed before the default is tested.
    o.env_unset = {"FOR_DISABLE_STACK_TRACE", "FOR_FORCE_STACK_TRACE",
                   "TBK_ENABLE_VERBOSE_STACK_TRACE"};
    const auto r = run_child("tbk_diag", o);
    EXPECT_EQ(r.status, visible_status(c.status)) << r.err;
    EXPECT_EQ(zrt::test::lf_lines(r.out), c.returns ? "back\n" : "");
    const std::string err = zrt::test::lf_lines(r.err);
    // rfind with position 0 looks at the very start alone, so a result of 0 means that the text
    // begins with the message and the header follows at once.
    ASSERT_EQ(err.rfind(std::string(c.line) + terse_header, 0), 0u) << err;
    const auto rows = table_rows(err);
    // ASSERT is needed here because the rows are indexed below; EXPECT would go on and read past
    // the end.
    ASSERT_GE(rows.size(), 2u) << err;
    // The first frame is the routine that raised the diagnostic, with its own line.
    EXPECT_EQ(rows[0].routine, "TBK_DIAG") << err;
    EXPECT_EQ(rows[0].line, "23");
    EXPECT_EQ(rows[0].source, "diag.f90");
    EXPECT_EQ(rows[0].image, own_image());
    EXPECT_EQ(rows[1].routine, "TBK_RUN") << err;
    EXPECT_EQ(rows[1].line, "77");
  }
  // Disabled: the line alone.
  child_options o;
  o.args = {"41"};
  o.env_set = {"FOR_DISABLE_STACK_TRACE=1"};
  const auto r = run_child("tbk_diag", o);
  EXPECT_EQ(zrt::test::lf_lines(r.err), "forrtl: severe (41): insufficient virtual memory\n");
}

TEST(Traceback, TracebackqqShowsTheCallersOwnRoutineAndLine) {
  const auto r = run_child("tbk_exit_code");
  EXPECT_EQ(r.status, visible_status(3));
  const std::string err = zrt::test::lf_lines(r.err);
  ASSERT_EQ(err.rfind(std::string("boom\n") + terse_header, 0), 0u) << err;
  const auto rows = table_rows(err);
  ASSERT_GE(rows.size(), 3u) << err;
  // TRACEBACKQQ itself first (no line table covers the library), then its caller.
  EXPECT_EQ(rows[0].routine, "Unknown") << err;
  EXPECT_EQ(rows[0].line, "Unknown");
  EXPECT_EQ(rows[0].source, "Unknown");
  EXPECT_EQ(rows[1].routine, "TBK_SUB") << err;
  EXPECT_EQ(rows[1].line, "42");
  EXPECT_EQ(rows[1].source, "prog.f90");
  EXPECT_EQ(rows[2].routine, "TBK_RUN") << err;
  EXPECT_EQ(rows[2].line, "77");
  EXPECT_EQ(rows[2].source, "main.f90");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].image, own_image());
    // Uppercase digits only, so lowercase hex or a blank would fail.
    EXPECT_EQ(rows[i].pc.find_first_not_of("0123456789ABCDEF"), std::string::npos) << rows[i].pc;
  }
}

TEST(Traceback, TerseLayoutColumns) {
  const auto r = run_child("tbk_exit_code");
  const auto lines = lines_of(zrt::test::lf_lines(r.err));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1] + "\n", terse_header);
  EXPECT_EQ(std::strlen(terse_header), 88u);
  // The TBK_SUB row: image in 17, PC in 16, routine in 17, line right-justified in 10.
  const std::string& l = lines[3];
  // 68 characters come before the source, and lines_of has removed the newline, so the row is 68 +
  // 8 = 76 long.
  ASSERT_EQ(l.size(), 69u - 1 + std::strlen("prog.f90")) << l;
  EXPECT_EQ(l.substr(0, 17), own_image() + std::string(17 - own_image().size(), ' '));
  EXPECT_EQ(l.substr(37, 17), "TBK_SUB          ");
  EXPECT_EQ(l.substr(56, 10), "        42");
  EXPECT_EQ(l.substr(68), "prog.f90");
}

TEST(Traceback, TracebackqqWithoutExitCodeEndsWithZero) {
  const auto r = run_child("tbk_no_code");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zrt::test::lf_lines(r.err).rfind("quiet\n", 0), 0u);
}

TEST(Traceback, TracebackqqMinusOneGoesOn) {
  const auto r = run_child("tbk_go_on");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zrt::test::lf_lines(r.out), "after status=0\n");
  const std::string err = zrt::test::lf_lines(r.err);
  // There is no message text, so the header itself must come first, without an empty line before
  // it.
  EXPECT_EQ(err.rfind(terse_header, 0), 0u) << err;
  const auto rows = table_rows(err);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1].routine, "TBK_SUB");
}

TEST(Traceback, DisableAndForceSwitches) {
  // The values 1 and yes switch the table off, 0 does not, and the force switch wins when both are
  // set.
  struct sw_case {
    std::vector<std::string> env;
    bool table;
  } cases[] = {
      {{}, true},
      {{"FOR_DISABLE_STACK_TRACE=1"}, false},
      {{"FOR_DISABLE_STACK_TRACE=yes", "FOR_FORCE_STACK_TRACE=T"}, true},
      {{"FOR_DISABLE_STACK_TRACE=0"}, true},
  };
  for (const auto& c : cases) {
    child_options o;
    o.env_set = c.env;
    // The same names may be in both lists. The rows work only if run_child removes the variables
    // before it sets the new ones.
    o.env_unset = {"FOR_DISABLE_STACK_TRACE", "FOR_FORCE_STACK_TRACE"};
    const auto r = run_child("tbk_exit_code", o);
    const std::string err = zrt::test::lf_lines(r.err);
    EXPECT_EQ(r.status, visible_status(3));
    if (c.table)
      EXPECT_EQ(err.rfind(std::string("boom\n") + terse_header, 0), 0u) << err;
    else
      EXPECT_EQ(err, "boom\n");
  }
}

TEST(Traceback, VerboseFormShowsEveryFrame) {
  // Either variable alone turns on the long form.
  for (const char* var : {"TBK_ENABLE_VERBOSE_STACK_TRACE=1", "FOR_ENABLE_VERBOSE_STACK_TRACE=y"}) {
    child_options o;
    o.env_set = {var};
    const auto r = run_child("tbk_exit_code", o);
    const std::string err = zrt::test::lf_lines(r.err);
    EXPECT_EQ(r.status, visible_status(3));
    ASSERT_EQ(err.rfind("boom\n\n\nTraceback symbolic or hex stack dump follows:\n\n", 0), 0u)
        << err;
    const std::size_t frames = count_of(err, "--------- Frame # ");
    ASSERT_GE(frames, 3u) << err;
    // Frames numbered from 0 without a gap, each block complete.
    for (std::size_t i = 0; i < frames; ++i)
      EXPECT_NE(err.find("--------- Frame # " + std::to_string(i) + " ----"), std::string::npos)
          << i;
    // As many parameter and StackFrame lines as frame headings shows that no block was cut short.
    EXPECT_EQ(count_of(err, "Params[2]:       "), frames);
    EXPECT_EQ(count_of(err, "Info from StackFrame is:\n\n"), frames);
    // The long form gives the full source path, while the terse row for the same record shows just
    // prog.f90.
    EXPECT_NE(
        err.find("Routine name:  TBK_SUB\nSource file:   C:\\src\\prog.f90\nLine number:   42\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("PC.Mode:       AddrModeFlat"), std::string::npos);
    // This child passes no exception, so there are no registers to dump.
    EXPECT_EQ(err.find("Hex Dump"), std::string::npos);
  }
}

TEST(Traceback, RegisterDumpOnlyForAnExceptionWithACode) {
  // A dump needs both a nonzero code and the long form; the second and third rows each take away
  // one of the two.
  struct dump_case {
    const char* code;
    bool verbose;
    bool dump;
  } cases[] = {{"3221225477", true, true}, {"0", true, false}, {"3221225477", false, false}};
  for (const auto& c : cases) {
    child_options o;
    o.args = {c.code};
    if (c.verbose)
      o.env_set = {"TBK_ENABLE_VERBOSE_STACK_TRACE=1"};
    else
      o.env_unset = {"TBK_ENABLE_VERBOSE_STACK_TRACE", "FOR_ENABLE_VERBOSE_STACK_TRACE"};
    const auto r = run_child("tbk_with_context", o);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string err = zrt::test::lf_lines(r.err);
    ASSERT_EQ(err.rfind("with context\n", 0), 0u) << err;
    if (c.dump) {
      const std::size_t at = err.find("\nHex Dump Of Exception Record Context Information:\n\n");
      // The dump must start straight after the 13 characters of "with context\n", with nothing in
      // between.
      EXPECT_EQ(at, std::string("with context\n").size()) << err;
      EXPECT_NE(
          err.find("Exception Context:  Processor Control and Status Registers.\n\nEFlags:  "),
          std::string::npos);
      EXPECT_NE(err.find("Exception Context:  Processor Integer Registers.\n\nRAX: "),
                std::string::npos);
      EXPECT_NE(err.find("\nR14: "), std::string::npos);
      EXPECT_NE(err.find("Exception Context:  Processor XMM Registers.\n\nXmm0:  "),
                std::string::npos);
      EXPECT_NE(err.find("  Xmm15: "), std::string::npos);
      // The frame text follows the dump.
      EXPECT_GT(err.find("Traceback symbolic or hex stack dump follows"), at);
    } else {
      EXPECT_EQ(err.find("Hex Dump"), std::string::npos) << err;
    }
  }
}

TEST(Traceback, ContinueTracebackOnHostSide) {
  const auto r = run_child("tbk_host");
  EXPECT_EQ(r.status, 0);
  const std::string err = zrt::test::lf_lines(r.err);
  ASSERT_EQ(err.rfind(std::string("...Traceback continuing on host side:\n") + terse_header, 0), 0u)
      << err;
  const auto rows = table_rows(err);
  ASSERT_GE(rows.size(), 2u) << err;
  // Skip count 5: the first frame is the caller of for__continue_traceback.
  EXPECT_EQ(rows[0].routine, "TBK_HOST") << err;
  EXPECT_EQ(rows[0].line, "9");
  EXPECT_EQ(rows[0].source, "host.f90");
  EXPECT_EQ(rows[1].routine, "TBK_RUN");
}

// ---- in-process: lookup in this module, limits of the text area ------------------------

namespace {
// Its address is what counts: the in-process tests write records for it and look addresses near it
// up, mostly without running it.
ZRT_TEST_FRAME int known_fn(int x) { return x * 3 + 1; }

void note_known_starts() {
  // A routine of this file that lies behind a marked one and is missing here could fall inside
  // that record's range and be reported under the wrong name. New routines should be added to the
  // list.
  g_known_starts = {fn_addr(&here),
                    fn_addr(&tbk_sub),
                    fn_addr(&tbk_continue_sub),
                    fn_addr(&run_sub),
                    fn_addr(&known_fn),
                    fn_addr(&routine_record),
                    fn_addr(&add_record),
                    fn_addr(&reset_section),
                    fn_addr(&clear_section),
                    fn_addr(&lines_of),
                    fn_addr(&parse_row),
                    fn_addr(&table_rows),
                    fn_addr(&count_of),
                    fn_addr(&own_image),
                    fn_addr(&note_known_starts),
                    fn_addr(&zrt_child_tbk_exit_code),
                    fn_addr(&zrt_child_tbk_no_code),
                    fn_addr(&zrt_child_tbk_go_on),
                    fn_addr(&zrt_child_tbk_with_context),
                    fn_addr(&zrt_child_tbk_host),
                    fn_addr(&tbk_diag_sub),
                    fn_addr(&zrt_child_tbk_diag)};
}

class TracebackHere : public ::testing::Test {
 protected:
  // These tests run inside the test program itself and share its section and environment with one
  // another, so both are reset before and after. A verbose switch set from outside would also
  // change the text they expect.
  void SetUp() override {
    reset_section();
    zrt::plat::env_set("TBK_ENABLE_VERBOSE_STACK_TRACE", nullptr);
    zrt::plat::env_set("FOR_ENABLE_VERBOSE_STACK_TRACE", nullptr);
  }
  void TearDown() override {
    reset_section();
    zrt::plat::env_set("TBK_ENABLE_VERBOSE_STACK_TRACE", nullptr);
  }
};

// Depth 400 puts 401 frames on the stack. A terse row without line data takes at least 76 bytes,
// so they need over 30000 and overflow the 16384. Adding 1 after the inner call keeps the
// recursion from becoming a loop.
ZRT_TEST_FRAME std::uint64_t recurse(int depth, char* buffer) {
  if (depth == 0) {
    tbk_append_traceback(nullptr, buffer, 1);
    keep_frame();
    return 0;
  }
  const std::uint64_t r = recurse(depth - 1, buffer) + 1;
  keep_frame();
  return r;
}
}  // namespace

TEST_F(TracebackHere, LooksUpThisModulesSection) {
  record r;
  r.address = fn_addr(&known_fn);
  r.size = 16;
  r.files = {"D:\\work\\known.f90"};
  r.prog.routine64(r.address, "KNOWN_FN").line32(7).step8(7).line8(1).step8(7);
  // The three zero bytes check that the lookup skips padding before a record.
  add_record(bytes(3, 0));
  add_record(r.build());
  tbk_lookup_result res;
  tbk_lookup_trace_section(&res, r.address + 4);
  EXPECT_STREQ(res.routine, "KNOWN_FN");
  EXPECT_STREQ(res.source, "D:\\work\\known.f90");
  EXPECT_STREQ(res.line, "7");
  // The end address still counts as part of the routine, since a return address may lie just past
  // its last call. One byte further is outside, as the next lookup shows.
  tbk_lookup_trace_section(&res, r.address + 16);
  EXPECT_STREQ(res.line, "8");
  tbk_lookup_trace_section(&res, r.address + 17);
  EXPECT_STREQ(res.routine, "Unknown");
  EXPECT_EQ(known_fn(1), 4);

  // A module without the section: the C library.
#ifdef _WIN32
  void* lib = zrt::plat::module_if_loaded("kernel32.dll");
  void* sym = zrt::plat::module_symbol(lib, "GetTickCount");
#else
  void* lib = zrt::plat::module_load("libc.so.6");
  void* sym = zrt::plat::module_symbol(lib, "strlen");
#endif
  ASSERT_NE(sym, nullptr);
  tbk_lookup_trace_section(&res, addr(sym));
  EXPECT_STREQ(res.routine, "Unknown");
  EXPECT_STREQ(res.source, "Unknown");
  EXPECT_STREQ(res.line, "Unknown");
  char image[512];
  tbk_module_file_name(addr(sym), image, sizeof image);
  EXPECT_NE(image[0], '\0');
  // The image name must come without its directory, whichever separator the platform uses.
  EXPECT_EQ(std::strchr(image, '/'), nullptr);
  EXPECT_EQ(std::strchr(image, '\\'), nullptr);
  tbk_module_file_name(fn_addr(&known_fn), image, sizeof image);
  EXPECT_EQ(image, own_image());
}

TEST_F(TracebackHere, DamagedSectionInThisModuleGivesUnknown) {
  const std::uint64_t pc = fn_addr(&known_fn) + 4;
  // The address looked up lies inside the routine, so it is the length alone that makes the record
  // unusable. 100000 reaches far beyond the 8192 bytes of the section.
  struct damage {
    const char* what;
    std::uint32_t length;
  } cases[] = {
      {"zero length", 0}, {"length past the section end", 100000}, {"shorter than the header", 10}};
  for (const auto& c : cases) {
    reset_section();
    record r;
    r.address = fn_addr(&known_fn);
    r.size = 16;
    r.files = {"x.f90"};
    r.prog.routine64(r.address, "KNOWN_FN").line8(1).step8(15);
    // The builder stores the length given here instead of the real one.
    r.fake_length = true;
    r.length = c.length;
    add_record(r.build());
    tbk_lookup_result res;
    tbk_lookup_trace_section(&res, pc);
    EXPECT_STREQ(res.routine, "Unknown") << c.what;
    EXPECT_STREQ(res.line, "Unknown") << c.what;
  }
}

TEST_F(TracebackHere, FrameLineCutsLongFields) {
  record r;
  r.address = fn_addr(&known_fn);
  r.size = 16;
  r.files = {"C:\\very\\deep\\dir\\a_source_file_with_a_long_name.f90"};
  // A line step of -1 from 0 wraps around to 18446744073709551615, which has twice as many digits
  // as the line column can hold.
  r.prog.routine64(r.address, "A_ROUTINE_NAME_LONGER_THAN_SEVENTEEN").line8(-1).step8(15);
  add_record(r.build());
  char out[512] = {};
  // The frame count starts at 1 so that no header is written before the row; after one frame it is
  // 2.
  tbk_frame_state st{out, sizeof out, 0, 0, 1};  // header already written
  tbk_frame f{};
  f.pc = {r.address + 4, 0, 3};
  ASSERT_EQ(tbk_format_frame(&f, &st, 0), 0);
  // The last character is the newline, which parse_row would otherwise take as part of the source.
  row parsed;
  ASSERT_TRUE(parse_row(std::string(out, std::strlen(out) - 1), &parsed)) << out;
  EXPECT_EQ(parsed.routine, "A_ROUTINE_NAME_LO");
  // The first ten digits of the wrapped line number are kept and the rest is cut.
  EXPECT_EQ(parsed.line, "1844674407");
  EXPECT_EQ(parsed.source, "a_source_file_with_a_long_name.f90");
  EXPECT_EQ(st.used, std::strlen(out));
  EXPECT_EQ(st.frames, 2u);
  // Skipped frames write nothing; a PC of 0 ends the walk.
  EXPECT_EQ(tbk_format_frame(&f, &st, 1), 0);
  EXPECT_EQ(st.frames, 2u);
  f.pc.offset = 0;
  EXPECT_EQ(tbk_format_frame(&f, &st, 0), -1);
}

TEST_F(TracebackHere, FormatStackNeverWritesPastTheRoom) {
  std::vector<char> area(20000);
  for (int terse = 0; terse <= 1; ++terse) {
    // Around the end-text reserve (56 + 1), the 88-byte header after it, and the first rows.
    for (const std::uint64_t room : {0,   1,   2,   30,  55,  56,  57,  58,  59,  60, 100,
                                     145, 146, 147, 148, 149, 200, 240, 300, 450, 699}) {
      std::fill(area.begin(), area.end(), 'Z');
      area[0] = '\0';
      // Both forms are tried with the same rooms, since each has its own text to cut.
      const std::uint64_t got = tbk_format_stack(nullptr, area.data(), room, terse, 1, 0);
      EXPECT_LE(got, room) << room;
      // With room 0 the check starts at byte 1, because byte 0 holds the terminator written above
      // and is tested separately.
      for (std::size_t i = room ? room : 1; i < area.size(); ++i)
        ASSERT_EQ(area[i], 'Z') << "room " << room << " byte " << i;
      if (room == 0) {
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(area[0], '\0');  // untouched
      } else {
        // A length below room proves that the terminator lies inside the room.
        EXPECT_LT(strnlen(area.data(), room), room);
      }
    }
  }
  // A room just above the reserve holds only a cut header and the overflow text.
  std::fill(area.begin(), area.end(), 'Z');
  area[0] = '\0';
  // Of the 120 bytes, 57 are kept for the overflow text and its terminator. That leaves 63 for the
  // 88-byte header, so the header is cut and no row fits.
  tbk_format_stack(nullptr, area.data(), 120, 1, 1, 0);
  const std::string text(area.data());
  EXPECT_EQ(text.substr(0, 20), std::string(terse_header).substr(0, 20));
  const std::string tail = "\nStack trace buffer overflow; further frames not shown.\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(TracebackHere, AppendKeepsTheSixteenKilobyteLimit) {
  std::vector<char> area(20000, 'Z');
  for (std::size_t pre : {std::size_t(0), std::size_t(16000), std::size_t(16300),
                          std::size_t(16383), std::size_t(16384), std::size_t(17000)}) {
    std::fill(area.begin(), area.end(), 'Z');
    std::memset(area.data(), 'A', pre);
    area[pre] = '\0';
    tbk_append_traceback(nullptr, area.data(), 1);
    // With a prefix below the limit, writing may go up to byte 16383. With a longer one not even
    // that is allowed, and the first untouched filler comes after the prefix's own terminator.
    for (std::size_t i = pre < 16384 ? 16384 : pre + 1; i < area.size(); ++i)
      ASSERT_EQ(area[i], 'Z') << "prefix " << pre << " byte " << i;
    if (pre < 16384) {
      EXPECT_LT(std::strlen(area.data()), 16384u);
    } else {
      // A text already at or over the limit is left as it was, neither extended nor cut.
      EXPECT_EQ(area[pre], '\0');
    }
  }
}

TEST_F(TracebackHere, FullBufferEndsWithTheOverflowText) {
  for (const bool verbose : {false, true}) {
    zrt::plat::env_set("TBK_ENABLE_VERBOSE_STACK_TRACE", verbose ? "1" : nullptr);
    std::vector<char> area(20000, 'Z');
    area[0] = '\0';
    recurse(400, area.data());
    const std::string text(area.data());
    EXPECT_LT(text.size(), 16384u);
    const std::string tail = "\nStack trace buffer overflow; further frames not shown.\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << verbose;
    for (std::size_t i = 16384; i < area.size(); ++i) ASSERT_EQ(area[i], 'Z');
    if (verbose) {
      // Every block before the cut one is whole.
      const std::size_t frames = count_of(text, "--------- Frame # ");
      EXPECT_GT(frames, 5u);
      // Just the last block may be incomplete, so at most one heading lacks its parameter line.
      EXPECT_GE(count_of(text, "Params[2]:       "), frames - 1);
    } else {
      EXPECT_GT(count_of(text, "\n"), 150u);
    }
  }
}

TEST_F(TracebackHere, NestedRequestIsDropped) {
  char area[256] = "line\n";
  // Pretends that a traceback is already under way. It has to be cleared by hand afterwards, or
  // the later tests would have their requests dropped as well.
  tbk_busy = 1;
  tbk_append_traceback(nullptr, area, 1);
  tbk_busy = 0;
  EXPECT_STREQ(area, "line\n");
}

TEST_F(TracebackHere, RegisterDumpStaysInTheArea) {
  alignas(16) static unsigned char context[4096];
  ASSERT_LE(zrt::plat::context_size(), sizeof context);
  ASSERT_TRUE(zrt::plat::capture_context(context));
  std::vector<char> area(20000, 'Z');
  // The prefix leaves 384 bytes, less than a whole dump needs, so the dump must be cut and still
  // end with a terminator.
  std::memset(area.data(), 'A', 16000);
  area[16000] = '\0';
  tbk_dump_context(context, area.data());
  EXPECT_LT(std::strlen(area.data()), 16384u);
  EXPECT_EQ(std::string(area.data() + 16000, 10), "\nHex Dump ");
  for (std::size_t i = 16384; i < area.size(); ++i) ASSERT_EQ(area[i], 'Z');
  area[0] = '\0';
  tbk_dump_context(context, area.data());
  const std::string text(area.data());
  EXPECT_EQ(text.rfind("\nHex Dump Of Exception Record Context Information:\n\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // One label for each of Xmm0 to Xmm15. The heading is spelled XMM in capitals and so does not
  // count.
  EXPECT_EQ(count_of(text, "Xmm"), 16u);
}
