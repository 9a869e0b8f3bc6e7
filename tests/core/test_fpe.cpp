// The floating-point word on the hardware, the trap counters, the exception filter and the
// console control handler.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/fpe.h"
#include "core/runtime.h"
#include "platform/exceptions.h"
#include "support/child.h"
#include "zorbelrt/zorbelrt.h"

using zrt::test::child_options;
using zrt::test::lf_lines;
using zrt::test::run_child;
using zrt::test::visible_status;

namespace {

// Both defaults mask all six hardware exceptions and round to nearest. The expected values in the
// tables below can be read as these two numbers with single bits changed.
constexpr std::uint32_t k_default_mxcsr = 0x1F80;
constexpr std::uint16_t k_default_x87 = 0x037F;

// SSE and x87 keep separate exception masks in different bit layouts, so one word has to be
// checked in both registers.
struct hw_state {
  std::uint32_t mxcsr;
  std::uint16_t x87;
};

// Applies a word starting from a known state, reads the registers back and puts the
// defaults back before anything else computes.
hw_state apply(std::uint32_t start_mxcsr, std::uint32_t word, std::uint32_t* previous = nullptr) {
  // for_set_fpe_ also stores its argument in for_fpe_word, so the old value is kept here and put
  // back at the end. Otherwise each table row would leave its word behind for later tests in this
  // process.
  const std::uint32_t saved_word = for_fpe_word;
  zrt::fpe::write_mxcsr(start_mxcsr);
  zrt::fpe::write_x87(k_default_x87);
  const std::uint32_t prev = for_set_fpe_(&word);
  // Both registers are read before any other work, because the word may have unmasked traps.
  // Comparing and formatting wait until the defaults are back, so an inexact result there cannot
  // raise an exception.
  const hw_state s{zrt::fpe::read_mxcsr(), zrt::fpe::read_x87()};
  zrt::fpe::write_mxcsr(k_default_mxcsr);
  zrt::fpe::write_x87(k_default_x87);
  for_fpe_word = saved_word;
  if (previous) *previous = prev;
  return s;
}

}  // namespace

TEST(FpeWord, AppliedToMxcsrAndX87ControlWord) {
  struct row {
    std::uint32_t start;
    std::uint32_t word;
    std::uint32_t mxcsr;
    std::uint16_t x87;
  };
  // A set trap bit clears a mask bit. For 0x0000A, overflow (0x400) and invalid (0x80) leave
  // MXCSR, so 0x1F80 becomes 0x1B00, and bits 0x08 and 0x01 leave the x87 word, so 0x037F becomes
  // 0x0376. Bit 0x10000 adds 0x8000 and 0x0040 to MXCSR and has no x87 counterpart.
  const row rows[] = {
      {0x1F80, 0x00000, 0x1F80, 0x037F},
      {0x1F80, 0x0000A, 0x1B00, 0x0376},  // trap overflow and invalid
      {0x1F80, 0x1000A, 0x9B40, 0x0376},  // the same with flush-to-zero
      {0x1F80, 0x00001, 0x1780, 0x036F},  // underflow
      {0x1F80, 0x00002, 0x1B80, 0x0377},  // overflow
      {0x1F80, 0x00004, 0x1D80, 0x037B},  // divide-by-zero
      {0x1F80, 0x00008, 0x1F00, 0x037E},  // invalid
      {0x1F80, 0x00010, 0x0F80, 0x035F},  // inexact
      {0x1F80, 0x0001F, 0x0100, 0x0342},  // all five; denormal stays masked
      {0x1F80, 0x10000, 0x9FC0, 0x037F},
      {0x1F80, 0x01F00, 0x1F80, 0x037F},  // report bits only
      {0x9FC0, 0x00000, 0x1F80, 0x037F},  // flush cleared
      {0x7F80, 0x0000A, 0x7B00, 0x0376},  // rounding kept
      {0x1FA0, 0x00000, 0x1FA0, 0x037F},  // status flags kept
      {0x0000, 0x00000, 0x1F80, 0x037F},  // every mask set again
  };
  for (const auto& r : rows) {
    const hw_state s = apply(r.start, r.word);
    EXPECT_EQ(s.mxcsr, r.mxcsr) << std::hex << "word 0x" << r.word << " start 0x" << r.start;
    EXPECT_EQ(s.x87, r.x87) << std::hex << "word 0x" << r.word << " start 0x" << r.start;
  }
}

TEST(FpeWord, ReadBackAndPreviousWord) {
  struct row {
    std::uint32_t start;
    std::uint32_t word;
    std::uint32_t previous;
  };
  // The previous word is rebuilt from MXCSR and not taken from for_fpe_word. A start of 0x1F00 has
  // the invalid mask clear and so reads as 0x8, although nothing stored that word beforehand.
  const row rows[] = {
      {0x1F80, 0x8, 0x0},
      {0x1F00, 0x1000A, 0x8},
      {0x9B40, 0x0, 0x1000A},
      {0x8000 | 0x1F80, 0x0, 0x10000},  // flush results alone reads as the flush bit
      {0x0040 | 0x1F80, 0x0, 0x0},      // flush operands alone does not
  };
  for (const auto& r : rows) {
    std::uint32_t prev = 0;
    apply(r.start, r.word, &prev);
    EXPECT_EQ(prev, r.previous) << std::hex << r.start;
  }
  struct back_row {
    std::uint32_t word;
    std::uint32_t read;
  };
  // Only the five trap bits and the flush bit survive the trip through the registers, so 0x1F1F
  // reads back as 0x1F. The stored copy keeps all the bits it was given, which is how the report
  // bits are remembered.
  const back_row back[] = {{0x8, 0x8}, {0x10008, 0x10008}, {0x1F1F, 0x1F}, {0xFFFFFFFF, 0x1001F}};
  for (const auto& b : back) {
    const std::uint32_t saved = for_fpe_word;
    zrt::fpe::write_mxcsr(k_default_mxcsr);
    for_set_fpe_(&b.word);
    const std::uint32_t got = for_get_fpe_();
    const std::uint32_t stored = for_fpe_word;
    zrt::fpe::write_mxcsr(k_default_mxcsr);
    zrt::fpe::write_x87(k_default_x87);
    for_fpe_word = saved;
    EXPECT_EQ(got, b.read) << std::hex << b.word;
    EXPECT_EQ(stored, b.word);
  }
}

TEST(FpeWord, IeeeStoreFlagAndEnableUnderflow) {
  const std::uint32_t saved = for_fpe_word;
  // The first argument decides whether the word is applied. With 0 the registers and for_fpe_word
  // stay as they were and the pointer may be null; with 1 the word 0x8 takes effect. In both cases
  // the result is the word in force before the call.
  const std::uint32_t w = 0x8;
  zrt::fpe::write_mxcsr(k_default_mxcsr);
  for_fpe_word = 0x1234;
  const std::uint32_t r0 = for__set_fpe_ieee(0, 99, &w);
  const std::uint32_t mx0 = zrt::fpe::read_mxcsr();
  const std::uint32_t word0 = for_fpe_word;
  const std::uint32_t r1 = for__set_fpe_ieee(1, 99, &w);
  const std::uint32_t mx1 = zrt::fpe::read_mxcsr();
  // This call serves as a query, so it has to come before the registers are reset; afterwards it
  // would give 0 instead of 0x8.
  const std::uint32_t r2 = for__set_fpe_ieee(0, 0, nullptr);
  zrt::fpe::write_mxcsr(k_default_mxcsr);
  zrt::fpe::write_x87(k_default_x87);
  EXPECT_EQ(r0, 0u);
  EXPECT_EQ(mx0, k_default_mxcsr);
  EXPECT_EQ(word0, 0x1234u);
  EXPECT_EQ(r1, 0u);
  EXPECT_EQ(mx1, 0x1F00u);
  EXPECT_EQ(r2, 0x8u);
  // The call adds bits 0x10201 to the stored word and keeps what was there: 0x2 becomes 0x10203.
  // The registers change only when a word is applied.
  for_fpe_word = 0x2;
  for_enable_underflow();
  EXPECT_EQ(for_fpe_word, 0x10203u);
  EXPECT_EQ(zrt::fpe::read_mxcsr(), k_default_mxcsr);  // not applied
  for_fpe_word = saved;
}

TEST(FpeWord, TrapCountsCopied) {
  const std::uint32_t counts[5] = {11, 22, 33, 44, 55};
  zrt::fpe::set_trap_counts(counts);
  struct row {
    std::int32_t n;
    int copied;
  };
  // The count is limited to the range 0 to 5: 7 copies five values and -2 copies none. The buffer
  // has eight elements filled with a marker, so a write beyond the limit shows up as a changed
  // marker.
  for (const row r : {row{3, 3}, row{7, 5}, row{5, 5}, row{1, 1}, row{0, 0}, row{-2, 0}}) {
    std::uint32_t out[8];
    for (auto& o : out) o = 0xEEEEEEEE;
    for_get_fpe_counts_(r.n, out);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(out[i], i < r.copied ? counts[i] : 0xEEEEEEEEu) << "n " << r.n << " i " << i;
  }
  // The counters belong to the whole process, so the made-up values are cleared before other tests
  // run.
  const std::uint32_t zero[5] = {};
  zrt::fpe::set_trap_counts(zero);
}

// ---- the exception filter ----------------------------------------------------

namespace {

// Being volatile, the divisor is unknown to the compiler, which therefore cannot fold the division
// or warn about it.
volatile int g_zero = 0;

// The hardware division itself: a division by zero in C++ would be undefined behaviour.
int divide(int a) {
  int q = a;
  const int d = g_zero;
  // idivl divides the 64-bit value in edx:eax, so cltd first extends the sign of eax into edx.
  // That destroys edx, hence the clobber.
  __asm__ volatile("cltd\n\tidivl %1" : "+a"(q) : "r"(d) : "edx", "cc");
  return q;
}

// A synthetic exception as the system would present it to the compiled program's filter.
struct synthetic {
  // The record points at this object's own code bytes and ptrs points at its record, so an
  // instance must stay where it was built; a copy would still refer to the original.
  zrt::plat::exc_record rec{};
  zrt::plat::exc_pointers ptrs{};
  // Stands for the saved register area handed to the filter. The uninitialised-value test plants
  // its patterns here, and code holds the first bytes of the instruction that is said to have
  // faulted.
  alignas(16) unsigned char saved[64] = {};
  unsigned char code[4] = {};
  synthetic(std::uint32_t c, std::int64_t param = 0, int nparams = 0) {
    rec.code = c;
    rec.param_count = static_cast<std::uint32_t>(nparams);
    rec.params[0] = static_cast<std::uint64_t>(param);
    rec.address = code;
    ptrs.record = &rec;
  }
};

std::uint32_t hex(const char* s) {
  // Codes such as C0000005 do not fit in a signed 32-bit integer, so they are parsed as unsigned.
  return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 16));
}

}  // namespace

ZRT_CHILD(int_divide) {
  std::printf("%d\n", divide(7));
  // Reached only if the division does not end the run, so 99 in the parent means that no exception
  // was taken.
  return 99;
}

TEST(ExceptionFilter, IntegerDivideByZeroReportsItsMessage) {
  auto res = run_child("int_divide");
  EXPECT_EQ(res.status, visible_status(164));
  EXPECT_NE(
      lf_lines(res.err).find("forrtl: severe (164): Program Exception - integer divide by zero\n"),
      std::string::npos)
      << res.err;
}

// Calls the filter on a synthetic record: code, parameter; ends or returns 200 + result.
ZRT_CHILD(filter_code) {
  synthetic s(hex(argv[0]), std::atoll(argv[1]), argc > 1 ? 1 : 0);
  // The signal number and the handler start with values the filter would not produce by chance,
  // and both pointers are valid, as they would be in a real call.
  std::int32_t sig = -1;
  void* handler = &sig;
  const std::int32_t r = for__nt_signal_handler(s.saved, &s.ptrs, nullptr, &sig, &handler);
  std::fprintf(stdout, "status word %d\n", for__exit_status);
  // A filter that returns gives 200 or 201, which stays apart from the message numbers used as
  // statuses when the filter ends the run itself.
  return 200 + r;
}

TEST(ExceptionFilter, CodesAndTrapSubCodes) {
  struct row {
    const char* code;
    const char* param;
    int message;
    const char* text;  // a piece of the message line
  };
  // An empty text matches any output, so those rows check only the number and the status. Code AA
  // selects its message by the sub-code in the parameter, and sub-codes without a message of their
  // own, such as 7, -50 and -100, fall to 156 with the value printed in hex and as a signed
  // decimal.
  const row rows[] = {
      {"C0000005", "0", 157, ""},
      {"C0000094", "0", 164, "integer divide by zero\n"},
      {"C0000095", "0", 165, ""},
      {"C00000FD", "0", 170, ""},
      {"C000001D", "0", 168, ""},
      {"80000002", "0", 158, ""},
      {"C0000096", "0", 166, ""},
      // Only the compiler's own code is matched on its low 16 bits.
      {"12340094", "0", 172, ""},
      {"E06D7363", "0", 172, "exception code = 0xe06d7363 (-529697949)\n"},
      {"000000AA", "-1", 70, ""},
      {"000000AA", "-2", 71, ""},
      {"200000AA", "-17", 150, ""},
      {"000000AA", "-18", 154, ""},
      {"000000AA", "-20", 155, "array index out of bounds for index 2\n"},
      {"000000AA", "-49", 155, ""},
      {"000000AA", "-50", 156, ""},
      {"000000AA", "7", 156, "GENTRAP code = 0x7 (7)\n"},
      {"000000AA", "-100", 156, "GENTRAP code = 0xffffff9c (-100)\n"},
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.code, r.param};
    auto res = run_child("filter_code", o);
    // The parentheses and colon keep a number from matching inside another one, such as 70 within
    // 170.
    const std::string tag = "(" + std::to_string(r.message) + "): ";
    EXPECT_NE(res.err.find(tag), std::string::npos) << r.code << " " << r.param << ": " << res.err;
    EXPECT_NE(lf_lines(res.err).find(r.text), std::string::npos) << r.code << ": " << res.err;
    EXPECT_EQ(res.status, visible_status(r.message)) << r.code << " " << r.param;
  }
}

TEST(ExceptionFilter, FloatingCodesReturnToTheProgramsHandler) {
  struct row {
    const char* code;
    const char* param;
    int message;
    int status_word;  // the sub-codes leave it alone
  };
  const row rows[] = {
      {"C000008E", "0", 73, 73}, {"C0000091", "0", 72, 72}, {"C000008F", "0", 140, 140},
      {"C0000090", "0", 65, 65}, {"C00002B4", "0", 65, 65}, {"C00002B5", "0", 65, 65},
      {"000000AA", "-3", 72, 0}, {"000000AA", "-4", 73, 0}, {"000000AA", "-6", 65, 0},
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.code, r.param};
    auto res = run_child("filter_code", o);
    // 201 means that the filter printed its message and returned 1, leaving the decision to the
    // program's handler instead of ending the run.
    EXPECT_EQ(res.status, 201) << r.code << " " << r.param << ": " << res.err;
    EXPECT_EQ(lf_lines(res.out), "status word " + std::to_string(r.status_word) + "\n") << r.code;
    EXPECT_NE(res.err.find("(" + std::to_string(r.message) + "): "), std::string::npos)
        << r.code << " " << r.param << ": " << res.err;
  }
}

// With a debugger: the first floating exception is reported and passed on, a repeated one
// only records its status; a breakpoint goes to the program's handler without a message.
ZRT_CHILD(filter_debugger) {
  synthetic s(0xC000008Eu);
  const std::int32_t r1 = for__nt_signal_handler(nullptr, &s.ptrs, nullptr, nullptr, nullptr);
  // The separator splits the error output into what came before and after the first call. The
  // flushes keep the order right should the library write to the handle directly.
  std::fflush(stderr);
  std::fprintf(stderr, "--\n");
  std::fflush(stderr);
  // Clearing the status makes the second call's effect visible: the 73 printed at the end can only
  // have been recorded again by that call.
  for__exit_status = 0;
  const std::int32_t r2 = for__nt_signal_handler(nullptr, &s.ptrs, nullptr, nullptr, nullptr);
  synthetic b(0x80000003u);
  const std::int32_t r3 = for__nt_signal_handler(nullptr, &b.ptrs, nullptr, nullptr, nullptr);
  std::printf("%d %d %d %d %u\n", r1, r2, r3, for__exit_status,
              for__exc_context ? for__exc_context->debugger_told : 9u);
  return 0;
}

TEST(ExceptionFilter, DebuggerPresent) {
  child_options o;
  o.env_set = {"FOR__IS_DEBUGGER_PRESENT=1"};
  auto res = run_child("filter_debugger", o);
  EXPECT_EQ(res.status, 0) << res.err;
  // In order: both floating exceptions return 0, the breakpoint returns 1, the status is 73 and
  // debugger_told is 1.
  EXPECT_EQ(lf_lines(res.out), "0 0 1 73 1\n");
  const std::string err = lf_lines(res.err);
  const auto sep = err.find("--\n");
  ASSERT_NE(sep, std::string::npos) << err;
  EXPECT_NE(err.find("(73): floating divide by zero"), std::string::npos) << err;
  // Nothing may follow the separator, which shows that neither the repeated exception nor the
  // breakpoint printed a message.
  EXPECT_EQ(err.substr(sep), "--\n");
}

TEST(ExceptionFilter, IgnoredWhenAsked) {
  child_options o;
  o.args = {"C0000094", "0"};
  o.env_set = {"FOR_IGNORE_EXCEPTIONS=yes"};
  auto res = run_child("filter_code", o);
  // 200 is a filter result of 0. The same code without the variable ends the run with message 164.
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.err, "");
  // Signal number and handler words are cleared.
  synthetic s(0xC0000094u);
  std::int32_t sig = -1;
  void* handler = &sig;
  // This part runs in the test process itself, which works only because the filter returns here.
  // The variable is removed straight after the call so that later tests see normal filtering.
  zrt::plat::env_set("FOR_IGNORE_EXCEPTIONS", "1");
  EXPECT_EQ(for__nt_signal_handler(nullptr, &s.ptrs, nullptr, &sig, &handler), 0);
  zrt::plat::env_set("FOR_IGNORE_EXCEPTIONS", nullptr);
  EXPECT_EQ(sig, 0);
  EXPECT_EQ(handler, nullptr);
}

// A floating invalid operation on a value that compiled code filled as uninitialised.
ZRT_CHILD(filter_uninit) {
  synthetic s(0xC0000090u);
  // The first instruction byte tells the operand size: F3 (243) is the prefix of scalar single and
  // F2 (242) of scalar double instructions. The planted pattern follows it, four bytes or eight,
  // and must fit in the 64-byte area at the given offset.
  s.code[0] = static_cast<unsigned char>(std::atoi(argv[0]));
  const int off = std::atoi(argv[1]);
  if (s.code[0] == 0xF3) {
    const std::uint32_t v = 0x7FBADDADu;
    std::memcpy(s.saved + off, &v, sizeof v);
  } else {
    const std::uint64_t v = 0x7FF7BADDADBADDADull;
    std::memcpy(s.saved + off, &v, sizeof v);
  }
  const std::int32_t r = for__nt_signal_handler(s.saved, &s.ptrs, nullptr, nullptr, nullptr);
  if (r != 1) return 90;
  // With the result already known to be 1, the exit code is free to carry the recorded status, 182
  // or 65.
  return for__exit_status;
}

TEST(ExceptionFilter, UninitialisedRealGetsItsOwnMessage) {
  struct row {
    const char* first;
    const char* offset;
    int message;
  };
  // The last two rows are the negative cases. At offset 24 the pattern lies where the filter does
  // not look for it, and with first byte 15 (0F) the instruction has neither prefix; both give the
  // ordinary message 65.
  const row rows[] = {
      {"243", "16", 182}, {"243", "48", 182}, {"242", "16", 182},
      {"242", "48", 182}, {"243", "24", 65},  {"15", "16", 65},
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.first, r.offset};
    auto res = run_child("filter_uninit", o);
    EXPECT_EQ(res.status, r.message) << r.first << " " << r.offset;
    const std::string text =
        r.message == 182 ? "floating invalid - possible uninitialized real/complex variable."
                         : "floating invalid";
    EXPECT_NE(res.err.find("(" + std::to_string(r.message) + "): " + text), std::string::npos)
        << r.first << " " << r.offset << ": " << res.err;
  }
}

namespace {
volatile std::sig_atomic_t g_fpe_seen = 0;
void on_fpe(int) { g_fpe_seen = 1; }
}  // namespace

ZRT_CHILD(filter_program_handler) {
  std::signal(SIGFPE, on_fpe);
  synthetic s(0xC000008Eu);
  std::int32_t sig = -1;
  void* handler = nullptr;
  const std::int32_t r = for__nt_signal_handler(nullptr, &s.ptrs, nullptr, &sig, &handler);
  if (r != 0) return 90;
  // 8 is SIGFPE. The filter does not call the handler itself but returns 0 and hands out the
  // number and the address, so that its caller can make the call.
  if (sig != 8) return 91;
  if (handler != reinterpret_cast<void*>(&on_fpe)) return 92;
  return 0;
}

TEST(ExceptionFilter, ProgramSignalHandlerTakesFloatingExceptions) {
  auto res = run_child("filter_program_handler");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.err, "");
}

TEST(ExceptionFilter, NoExceptionPointersOutsideAnException) {
  EXPECT_EQ(GETEXCEPTIONPTRSQQ(), nullptr);
}

namespace {
// The host function returns the address of a slot, not the pointer itself, so the library has to
// read through one more level to reach the marker.
void* g_fake_slot = nullptr;
void** fake_pxcptinfoptrs() { return &g_fake_slot; }
}  // namespace

TEST(ExceptionFilter, ExceptionPointersThroughTheHostRuntime) {
  const auto saved = for__host_pxcptinfoptrs;
  for__host_pxcptinfoptrs = fake_pxcptinfoptrs;
  int marker = 0;
  g_fake_slot = &marker;
  void* got = GETEXCEPTIONPTRSQQ();
  // The hook is restored before the check, so later tests use the real one.
  for__host_pxcptinfoptrs = saved;
  EXPECT_EQ(got, &marker);
}

namespace {
volatile int g_depth_sink = 0;
int recurse(int n) {
  // A page-sized volatile array gives each call a large frame that cannot be dropped, and adding
  // pad[0] after the inner call keeps the recursion from becoming a loop.
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  g_depth_sink = pad[0];
  if (n < 0) return 0;
  return recurse(n + 1) + pad[0];
}
}  // namespace

ZRT_CHILD(stack_overflow) { return recurse(0); }

ZRT_CHILD(access_violation) {
  // The volatile target keeps the load from being optimised away.
  volatile int* p = nullptr;
  return *p;
}

TEST(ExceptionFilter, MemoryFaults) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer takes memory faults and stack overflows itself";
#else
  struct row {
    const char* child;
    int message;
    const char* text;
  };
  const row rows[] = {
      {"access_violation", 157, "access violation"},
      {"stack_overflow", 170, "stack overflow"},
  };
  for (const auto& r : rows) {
    auto res = run_child(r.child);
    EXPECT_EQ(res.status, visible_status(r.message)) << r.child << ": " << res.err;
    EXPECT_NE(res.err.find("(" + std::to_string(r.message) + "): "), std::string::npos)
        << r.child << ": " << res.err;
    EXPECT_NE(res.err.find(r.text), std::string::npos) << res.err;
  }
#endif
}

namespace {
// The square would be 1e-600, far below the smallest double (about 4.9e-324), so it underflows.
// Volatile makes the multiplication happen at run time, after the word is set.
volatile double g_tiny = 1e-300;
}

// Underflow trapped with flush-to-zero: dismissed, and the operation completes flushed.
ZRT_CHILD(underflow_dismissed) {
  // Bit 0x1 traps underflow and 0x10000 asks for flush-to-zero; together they make the filter
  // resume the multiplication with a zero result.
  const std::uint32_t w = 0x10001;
  for_set_fpe_(&w);
  const double r = g_tiny * g_tiny;
  const std::uint32_t off = 0;
  // Traps are switched off before printing, so arithmetic inside printf cannot set one off.
  for_set_fpe_(&off);
  std::printf("result %g\n", r);
  return r == 0.0 ? 0 : 91;
}

TEST(ExceptionFilter, DismissedUnderflowContinues) {
  auto res = run_child("underflow_dismissed");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(lf_lines(res.out), "result 0\n");
  EXPECT_EQ(res.err, "");
}

// Underflow trapped without flush: counted, reported at the end of the run.
ZRT_CHILD(underflow_counted) {
  // Bit 0x1 traps underflow and 0x200 is one of the report bits. Without the flush bit the trap
  // ends the run with status 74, so the 91 below is not reached.
  const std::uint32_t w = 0x201;
  for_set_fpe_(&w);
  const double r = g_tiny * g_tiny;
  std::printf("result %g\n", r);
  return 91;
}

TEST(ExceptionFilter, UnderflowTrapCountedAndReported) {
  auto res = run_child("underflow_counted");
  EXPECT_EQ(res.status, visible_status(74));
  const std::string err = lf_lines(res.err);
  const auto msg = err.find("forrtl: error (74): floating underflow\n");
  const auto report = err.find("forrtl: info (300): 1 floating underflow traps\n");
  EXPECT_NE(msg, std::string::npos) << err;
  EXPECT_NE(report, std::string::npos) << err;
  // The order matters too: the message for the trap comes first, the summary of the counters
  // follows at the end of the run.
  EXPECT_LT(msg, report);
}

// ---- console events -------------------------------------------------------------

TEST(ConsoleEvents, OtherEventsAreNotHandled) {
  // These events return 0 without ending the process, which is why the test can call the function
  // directly instead of in a child.
  EXPECT_EQ(zrt::console_ctrl_event(5), 0);
  EXPECT_EQ(zrt::console_ctrl_event(6), 0);
}

ZRT_CHILD(console_event) {
  zrt::console_ctrl_event(static_cast<std::uint32_t>(std::atoi(argv[0])));
  return 90;
}

TEST(ConsoleEvents, EventEndsTheRunWithTheInterruptStatus) {
  struct row {
    const char* event;
    const char* text;
  };
  for (const row r : {row{"0", "control-C"}, row{"1", "control-BREAK"}, row{"2", "window-CLOSE"}}) {
    child_options o;
    o.args = {r.event};
    auto res = run_child("console_event", o);
    const int want =
        zrt::plat::console_event_status(static_cast<std::uint32_t>(std::atoi(r.event)));
    // Without this check, a status of zero on both sides would let the next comparison pass.
    EXPECT_NE(want, 0);
    EXPECT_EQ(res.status, visible_status(want)) << r.event;
    EXPECT_NE(res.err.find(std::string("(200): program aborting due to ") + r.text + " event"),
              std::string::npos)
        << res.err;
  }
}

ZRT_CHILD(control_c) {
  std::raise(SIGINT);
  // The watcher thread ends the run.
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 90;
}

namespace {
volatile std::sig_atomic_t g_int_seen = 0;
void on_int(int) { g_int_seen = 1; }
}  // namespace

ZRT_CHILD(control_c_own_handler) {
  // Installing a handler replaces the library's own for this signal, so the program goes on
  // running and chooses its exit status, 7.
  std::signal(SIGINT, on_int);
  std::raise(SIGINT);
  for (int i = 0; i < 100 && !g_int_seen; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return g_int_seen ? 7 : 90;
}

TEST(ConsoleEvents, ControlCInAChild) {
#if defined(_WIN32)
  GTEST_SKIP() << "control-C comes from the console (GenerateConsoleCtrlEvent), which a test "
                  "child without a console of its own does not get reliably under Wine";
#else
  auto res = run_child("control_c");
  // 130 is 128 plus SIGINT (2), the usual shell convention for an interrupted program. Here the
  // library exits with it as an ordinary status.
  EXPECT_EQ(res.status, 130);
  EXPECT_NE(
      lf_lines(res.err).find("forrtl: error (200): program aborting due to control-C event\n"),
      std::string::npos)
      << res.err;
  auto own = run_child("control_c_own_handler");
  EXPECT_EQ(own.status, 7);
  EXPECT_EQ(own.err, "");
  // Without the library's handler the system's default action ends the child.
  child_options o;
  o.env_set = {"FOR_DISABLE_CONSOLE_CTRL_HANDLER=yes"};
  auto plain = run_child("control_c", o);
  // A negative status stands for a child killed by that signal, as opposed to the 130 of an
  // orderly exit.
  EXPECT_EQ(plain.status, -SIGINT);
  EXPECT_EQ(plain.err, "");
#endif
}
