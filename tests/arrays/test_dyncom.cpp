// Dynamic COMMON as compiled code drives it: one record per procedure entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/child.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/dyncom.h"

using zrt::test::child_options;
using zrt::test::lf_lines;
using zrt::test::run_child;

namespace {

// One procedure's call: its blocks and the slots compiled code reads the addresses from.
struct procedure_call {
  // There is room for four entries, so a test may pass at most four blocks. The entries point into
  // slots of this same object, which therefore must not be copied or moved between construction
  // and run().
  FOR_DYNCOM_BLOCK_N(4) rec{};
  void* slots[4] = {};
  procedure_call(const char* procedure, std::vector<std::pair<const char*, std::int64_t>> blocks,
                 std::int64_t flags = 0) {
    rec.count = static_cast<std::int64_t>(blocks.size());
    rec.procedure = procedure;
    rec.flags = flags;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      rec.entries[i] = {blocks[i].first, &slots[i], blocks[i].second};
  }
  // Gives the first block's address; the others are read from slots. A slot that f90_dyncom does
  // not fill stays null, and the empty-record test relies on that.
  void* run() {
    f90_dyncom(reinterpret_cast<const for_dyncom_block*>(&rec));
    return slots[0];
  }
};

// A block outlives the call that created it and is found again by name, so each test in this
// process uses block names of its own.
TEST(DynamicCommon, FirstMentionCreatesLaterOnesShare) {
  procedure_call sub1("SUB1", {{"DC_SHARE", 12}, {"DC_OTHER", 8}});
  void* a = sub1.run();
  ASSERT_NE(a, nullptr);
  EXPECT_NE(sub1.slots[1], nullptr);
  EXPECT_NE(sub1.slots[1], a);
  // 12 bytes were rounded to 16: 16 shares silently, as does anything smaller.
  procedure_call sub2("SUB2", {{"DC_SHARE", 16}});
  EXPECT_EQ(sub2.run(), a);
  procedure_call sub3("SUB3", {{"DC_SHARE", 1}, {"DC_OTHER", 8}});
  EXPECT_EQ(sub3.run(), a);
  EXPECT_EQ(sub3.slots[1], sub1.slots[1]);
  std::memset(a, 0x11, 16);  // the storage is really 16 bytes
}

TEST(DynamicCommon, NamesAreCaseSensitiveAndTrailingBlanksCount) {
  // The names differ only in letter case or by one trailing blank. They are compared exactly, so
  // each gets separate storage.
  procedure_call upper("P", {{"DC_ABC", 8}, {"dc_abc", 8}, {"DC_ABC ", 8}});
  upper.run();
  EXPECT_NE(upper.slots[0], upper.slots[1]);
  EXPECT_NE(upper.slots[0], upper.slots[2]);
  EXPECT_NE(upper.slots[1], upper.slots[2]);
}

TEST(DynamicCommon, EmptyRecordDoesNothing) {
  procedure_call none("P", {});
  none.rec.count = 0;
  EXPECT_EQ(none.run(), nullptr);
  // The count is signed, so a negative value must be treated as empty and not as a huge number of
  // entries.
  none.rec.count = -3;
  EXPECT_EQ(none.run(), nullptr);
}

TEST(DynamicCommon, FillOnlyNewStorage) {
  procedure_call first("P1", {{"DC_FILL", 20}}, FOR_DYNCOM_FILL);
  auto* p = static_cast<unsigned char*>(first.run());
  ASSERT_NE(p, nullptr);
  // 20 bytes are rounded up to 24 and the fill covers the rounded size, so bytes 20 to 23 hold
  // 0x81 too.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], 0x81) << i;
  // The second call also asks for a fill, so the 7 survives only if an existing block is left
  // alone.
  p[0] = 7;
  procedure_call second("P2", {{"DC_FILL", 20}}, FOR_DYNCOM_FILL);
  EXPECT_EQ(second.run(), p);
  EXPECT_EQ(p[0], 7);
}

std::vector<std::pair<std::string, std::int64_t>> g_hook_calls;
alignas(16) unsigned char g_hook_storage[256];

// Leaving *size unchanged tells the caller that the full request was met; shrinking_hook lowers it
// to report less.
void recording_hook(void** address, std::int64_t* size, const char* name) {
  g_hook_calls.emplace_back(name, *size);
  *address = g_hook_storage;
}

TEST(DynamicCommon, UserHookGetsTheRoundedSizeAndTheName) {
  g_hook_calls.clear();
  EXPECT_EQ(for__set_ftn_alloc(recording_hook), nullptr);
  procedure_call p("P", {{"DC_HOOKED", 13}});
  EXPECT_EQ(p.run(), g_hook_storage);
  // Only new blocks reach the hook.
  procedure_call again("Q", {{"DC_HOOKED", 13}});
  EXPECT_EQ(again.run(), g_hook_storage);
  // Setting a hook returns the previous one. It has to be removed here, or blocks created later in
  // this process would all receive g_hook_storage.
  EXPECT_EQ(for__set_ftn_alloc(nullptr), recording_hook);
  ASSERT_EQ(g_hook_calls.size(), 1u);
  EXPECT_EQ(g_hook_calls[0].first, "DC_HOOKED");
  EXPECT_EQ(g_hook_calls[0].second, 16);
  procedure_call heap("P", {{"DC_AFTER_HOOK", 8}});
  EXPECT_NE(heap.run(), g_hook_storage);
  EXPECT_EQ(g_hook_calls.size(), 1u);
}

// Each failure, in a child: the report lines on standard error and exit status 585.
void shrinking_hook(void** address, std::int64_t* size, const char*) {
  *address = g_hook_storage;
  *size = 8;
}
void failing_hook(void** address, std::int64_t*, const char*) { *address = nullptr; }

// argv[0] selects one failure. A separate process is needed because the error ends the program,
// and it also lets several cases use the name WORK afresh. If f90_dyncom returned after all, the
// status would be 0 and the parent's check would fail.
ZRT_CHILD(dyncom_failure) {
  const std::string which = argv[0];
  if (which == "mismatch") {
    procedure_call("SUB1", {{"WORK", 16}}).run();
    procedure_call("SUB2", {{"WORK", 24}}).run();
  } else if (which == "rounded") {
    procedure_call("SUB1", {{"WORK", 12}}).run();
    // The first block was rounded from 12 to 16, so 17 is the smallest size that no longer fits.
    // The report quotes the 17 as declared, not a rounded size.
    procedure_call("SUB2", {{"WORK", 17}}).run();
  } else if (which == "zero") {
    procedure_call("SUB0", {{"EMPTY", 0}}).run();
  } else if (which == "shrink") {
    for__set_ftn_alloc(shrinking_hook);
    procedure_call("SUBH", {{"BIG", 100}}).run();
  } else if (which == "null") {
    for__set_ftn_alloc(failing_hook);
    procedure_call("SUBN", {{"NONE", 8}}).run();
  } else if (which == "huge") {
    // This size cannot be rounded up to a multiple of 8 within the signed range, so it must be
    // refused and not wrap around.
    procedure_call("SUBX", {{"HUGE", INT64_MAX}}).run();
  }
  return 0;
}

TEST(DynamicCommon, FailuresAreReportedAndEndTheProgram) {
  struct row {
    const char* which;
    const char* lines;
  } rows[] = {
      {"mismatch",
       "\nforrtl: Allocate Dynamic Common Error - Inconsistent Common Size\n"
       " The current size of dynamic common WORK is 16\n"
       " The declared size in procedure SUB2 is 24 bytes\n"},
      {"rounded",
       "\nforrtl: Allocate Dynamic Common Error - Inconsistent Common Size\n"
       " The current size of dynamic common WORK is 16\n"
       " The declared size in procedure SUB2 is 17 bytes\n"},
      {"zero",
       "\nforrtl: Allocate Dynamic Common Error - Allocation Failure\n"
       " The allocation of dynamic common EMPTY of size 0 in procedure SUB0 failed\n"},
      {"shrink",
       "\nforrtl: Allocate Dynamic Common Error - Allocation Failure\n"
       " The allocation of dynamic common BIG of size 100 in procedure SUBH failed\n"},
      {"null",
       "\nforrtl: Allocate Dynamic Common Error - Allocation Failure\n"
       " The allocation of dynamic common NONE of size 8 in procedure SUBN failed\n"},
      {"huge",
       "\nforrtl: Allocate Dynamic Common Error - Allocation Failure\n"
       " The allocation of dynamic common HUGE of size 9223372036854775807 in procedure SUBX "
       "failed\n"},
  };
  for (const row& r : rows) {
    child_options o;
    o.args = {r.which};
    o.env_set = {"FOR_DISABLE_STACK_TRACE=1"};
    auto res = run_child("dyncom_failure", o);
    // On POSIX a parent sees only the low eight bits of an exit status, 585 - 512 = 73, hence the
    // comparison through visible_status.
    EXPECT_EQ(res.status, zrt::test::visible_status(585)) << r.which;
    const std::string err = lf_lines(res.err);
    // Only the beginning is compared, so the report must come first, while the text after it may
    // vary.
    EXPECT_EQ(err.substr(0, std::strlen(r.lines)), r.lines) << r.which;
    EXPECT_NE(err.find("forrtl: severe (585): array not allocated"), std::string::npos) << err;
  }
}

// Holds the number from the latest error the handler received. It is set back to 0 before a step
// so that 0 afterwards means no error was raised.
std::int32_t g_taken = 0;
// The first message word is the error number, and returning 1 lets the program continue.
std::int32_t go_on(const std::uint32_t* message, const std::uint32_t*, const char*, std::intptr_t*,
                   std::uint32_t) {
  g_taken = static_cast<std::int32_t>(message[0]);
  return 1;
}

// When a user handler lets the program go on, the entry is resolved anyway.
ZRT_CHILD(dyncom_go_on) {
  const std::intptr_t context = 0;
  for__establish_user_error_handler(go_on, &context, nullptr, nullptr);
  void* a = procedure_call("SUB1", {{"WORK", 16}}).run();
  void* b = procedure_call("SUB2", {{"WORK", 24}}).run();
  // After the mismatch the second procedure still gets the existing 16-byte block, although it
  // declared 24. The different return values tell the parent which step failed.
  if (g_taken != 585 || a == nullptr || b != a) return 2;
  for__set_ftn_alloc(shrinking_hook);
  g_taken = 0;
  void* c = procedure_call("SUBH", {{"BIG", 100}}).run();
  if (g_taken != 585 || c != g_hook_storage) return 3;
  // The block was made with what the allocator gave; a fitting declaration shares it.
  g_taken = 0;
  if (procedure_call("SUBI", {{"BIG", 8}}).run() != g_hook_storage || g_taken != 0) return 4;
  return 0;
}

TEST(DynamicCommon, UserHandlerLetsTheEntryResolve) {
  auto res = run_child("dyncom_go_on");
  EXPECT_EQ(res.status, 0) << res.err;
}

// A long name is cut in the report, never written past a buffer.
ZRT_CHILD(dyncom_long_name) {
  // Both calls must use the same name: the second one finds the 8-byte block, and its 64 bytes
  // force the report that has to carry all 600 characters or cut them.
  const std::string name(600, 'N');
  procedure_call("SUB1", {{name.c_str(), 8}}).run();
  procedure_call("SUB2", {{name.c_str(), 64}}).run();
  return 0;
}

TEST(DynamicCommon, LongNamesAreCutInTheReport) {
  child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=1"};
  auto res = run_child("dyncom_long_name", o);
  // This status shows that the process reached its regular error exit instead of crashing while it
  // formatted the name.
  EXPECT_EQ(res.status, zrt::test::visible_status(585));
  EXPECT_NE(res.err.find(" The current size of dynamic common NNNN"), std::string::npos);
}

}  // namespace
