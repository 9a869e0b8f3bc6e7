// ALLOCATE and DEALLOCATE: placement and alignment by flags, the status protocol and its
// messages, the size-product checks, and the FASTMEM policy from the environment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arrays/arrays.h"
#include "platform/memory.h"
#include "support/child.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/zorbelrt.h"

namespace {

// Drives the allocation entries through tables of flags, sizes and expected results, and looks
// into the runtime's record of large blocks to see whether a block came from the heap or from the
// system. Calls with FOR_ALLOC_STAT hand errors back as a status; calls without it issue a
// message, which a test either captures in g_issued and continues from, or lets end a child
// process. Child processes also serve the FASTMEM tests, because that policy is settled at
// start-up from the environment. The multiply checks stand apart and need no storage.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// Taken from the runtime itself, so the cases on either side of the limit move with it if it
// changes.
constexpr std::uint64_t large = zrt::arrays::large_block_threshold;

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Captures the messages issued and lets the entry go on.
struct issued {
  std::vector<std::uint32_t> numbers;
  std::vector<std::string> lines;
};
issued g_issued;
// Copies each line into a string, so the checks made after the calls do not depend on the
// runtime's buffer. The return value 1 means go on.
std::int32_t continuing_handler(const std::uint32_t* message, const std::uint32_t*,
                                const char* line, std::intptr_t*, std::uint32_t) {
  g_issued.numbers.push_back(message[0]);
  g_issued.lines.emplace_back(line);
  return 1;
}
// Must be declared before the first call that may issue a message. It empties g_issued, so the
// captured list holds only what its own scope produced, and the destructor reinstates the earlier
// handler.
struct continue_after_messages {
  for_user_error_handler old_handler = nullptr;
  std::intptr_t old_context = 0;
  continue_after_messages() {
    g_issued = {};
    const std::intptr_t context = 0;
    for__establish_user_error_handler(continuing_handler, &context, &old_handler, &old_context);
  }
  ~continue_after_messages() {
    for__establish_user_error_handler(old_handler, &old_context, nullptr, nullptr);
  }
};

// The page size is known only at run time, so a table entry writes 0 and the loop puts the real
// value in. Alignment is checked as a remainder, which means a block aligned more strictly than
// asked also passes.
struct placement_case {
  const char* what;
  std::uint64_t size;
  std::uint32_t flags;
  std::uint64_t alignment;  // 0: the page size
  bool large_block;
};

TEST(Allocate, FlagsGivePlacementAndAlignment) {
  const std::uint64_t page = zrt::plat::page_size();
  const placement_case cases[] = {
      {"no request: 16 bytes", 100, 0, 16, false},
      {"log2 field below 16 is raised", 100, FOR_ALLOC_ALIGN_LOG2(2), 16, false},
      {"bit 7 alone: 32 bytes", 100, FOR_ALLOC_ALIGN32, 32, false},
      {"bit 7 and log2 6: 64 bytes", 100, FOR_ALLOC_ALIGN32 | FOR_ALLOC_ALIGN_LOG2(6), 64, false},
      {"log2 12", 100, FOR_ALLOC_ALIGN_LOG2(12), 4096, false},
      {"page bit", 100, FOR_ALLOC_PAGE_ALIGN, 0, false},
      {"page bit with bit 7 and log2 5", 100,
       FOR_ALLOC_PAGE_ALIGN | FOR_ALLOC_ALIGN32 | FOR_ALLOC_ALIGN_LOG2(5), 0, false},
      {"page bit never lowers log2 16", 100, FOR_ALLOC_PAGE_ALIGN | FOR_ALLOC_ALIGN_LOG2(16), 65536,
       false},
      {"high-bandwidth request is served like any other", 100, FOR_ALLOC_HBW | FOR_ALLOC_ALIGN32,
       32, false},
      {"one byte below the threshold stays on the heap", large - 1, 0, 16, false},
      {"exactly the threshold comes from the system", large, 0, 16, true},
      {"large block with bit 7", large, FOR_ALLOC_ALIGN32, 32, true},
      {"large block with the page bit", large + 1, FOR_ALLOC_PAGE_ALIGN, 0, true},
      {"large block aligned to 2 MiB", large, FOR_ALLOC_ALIGN_LOG2(21), 2 * MiB, true},
      {"large block aligned to 64 MiB", 300 * MiB, FOR_ALLOC_ALIGN_LOG2(26), 64 * MiB, true},
  };
  for (const auto& c : cases) {
    void* p = nullptr;
    // FOR_ALLOC_STAT is added to every case, so a failure comes back as a number beside the case's
    // name instead of ending the test program.
    ASSERT_EQ(for_allocate(c.size, &p, c.flags | FOR_ALLOC_STAT), 0) << c.what;
    ASSERT_NE(p, nullptr) << c.what;
    const std::uint64_t want = c.alignment ? c.alignment : page;
    EXPECT_EQ(addr(p) % want, 0u) << c.what;
    EXPECT_EQ(zrt::arrays::large_block_recorded(p), c.large_block) << c.what;
    auto* bytes = static_cast<unsigned char*>(p);
    // Touching the first and last byte shows that the whole size is usable, including the end of
    // an aligned system block. The sizes in the table are all at least 100, so the index c.size -
    // 1 is valid.
    bytes[0] = 1;
    bytes[c.size - 1] = 2;
    EXPECT_EQ(for_deallocate(p, FOR_ALLOC_STAT), 0) << c.what;
    // The record is looked up by address, so one left behind would make a later block at the same
    // address look like a system block.
    EXPECT_FALSE(zrt::arrays::large_block_recorded(p)) << c.what;
  }
}

TEST(Allocate, AllocatableEntriesPlaceTheSameWay) {
  // The slot has to start as null: the allocatable entry answers 151 for a slot that already holds
  // an address.
  void* p = nullptr;
  ASSERT_EQ(for_alloc_allocatable(large, &p, FOR_ALLOC_STAT | FOR_ALLOC_ALIGN_LOG2(22)), 0);
  EXPECT_EQ(addr(p) % (4 * MiB), 0u);
  EXPECT_TRUE(zrt::arrays::large_block_recorded(p));
  EXPECT_EQ(for_dealloc_allocatable(p, FOR_ALLOC_STAT), 0);
  EXPECT_FALSE(zrt::arrays::large_block_recorded(p));
}

TEST(Allocate, ZeroSizeGivesDistinctBlocks) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(for_allocate(0, &a, 0), 0);
  ASSERT_EQ(for_alloc_allocatable(0, &b, 0), 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  // Two zero-size objects that are alive together must differ in address, so one shared dummy
  // block would not do.
  EXPECT_NE(a, b);
  // Both are released (a leak would show under the address sanitizer).
  EXPECT_EQ(for_deallocate(a, 0), 0);
  EXPECT_EQ(for_dealloc_allocatable(b, 0), 0);
}

TEST(Allocate, LargeBlocksOnOneSlotStayApart) {
  // Two addresses 2^40 apart share a table slot; both stay recognisable.
  auto* a = reinterpret_cast<void*>(std::uintptr_t{0x3A5} << 28);
  auto* b = reinterpret_cast<void*>(addr(a) + (std::uintptr_t{1} << 40));
  auto* c = reinterpret_cast<void*>(addr(a) + (std::uintptr_t{2} << 40));
  // These addresses are made up and never read. The sizes 1, 2 and 3 serve as labels that show
  // which record a later take hands back.
  const zrt::plat::os_reservation ra{a, 1}, rb{b, 2}, rc{c, 3};
  ASSERT_TRUE(zrt::arrays::large_block_record(a, ra));
  ASSERT_TRUE(zrt::arrays::large_block_record(b, rb));
  ASSERT_TRUE(zrt::arrays::large_block_record(c, rc));
  zrt::plat::os_reservation got;
  // Only the exact start address matches; an address 16 bytes into the block finds nothing.
  EXPECT_FALSE(zrt::arrays::large_block_take(reinterpret_cast<void*>(addr(a) + 16), &got));
  // Taking a first, then c, then b removes records from different places in the shared slot, and
  // after each step the ones not yet taken must still be found.
  ASSERT_TRUE(zrt::arrays::large_block_take(a, &got));
  EXPECT_EQ(got.size, 1u);
  EXPECT_FALSE(zrt::arrays::large_block_recorded(a));
  EXPECT_TRUE(zrt::arrays::large_block_recorded(b));
  EXPECT_TRUE(zrt::arrays::large_block_recorded(c));
  ASSERT_TRUE(zrt::arrays::large_block_take(c, &got));
  EXPECT_EQ(got.size, 3u);
  ASSERT_TRUE(zrt::arrays::large_block_take(b, &got));
  EXPECT_EQ(got.size, 2u);
  // A second take of the same address fails. By now all three made-up records are gone, so later
  // tests find no trace of them.
  EXPECT_FALSE(zrt::arrays::large_block_take(b, &got));
}

struct status_case {
  const char* what;
  std::int32_t (*run)(void** slot);
  std::int32_t status;
};

// A non-null address that no allocation returned. It stands for an allocated slot, and it also
// shows whether a call wrote to the slot.
void* const k_marker = reinterpret_cast<void*>(std::uintptr_t{0x1230});

TEST(Allocate, StatusValuesAndMessages) {
  const status_case cases[] = {
      {"already allocated",
       [](void** s) {
         *s = k_marker;
         return for_alloc_allocatable(8, s, FOR_ALLOC_STAT);
       },
       151},
      {"size overflow",
       [](void** s) { return for_allocate(8, s, FOR_ALLOC_STAT | FOR_ALLOC_SIZE_OVERFLOW); }, 179},
      {"not allocated", [](void**) { return for_dealloc_allocatable(nullptr, FOR_ALLOC_STAT); },
       153},
      {"cannot be deallocated comes first",
       [](void**) {
         // Both errors apply here, a null address (153) and an object that may not be freed (173);
         // the expected 173 fixes which one is tested first.
         return for_dealloc_allocatable(nullptr, FOR_ALLOC_STAT | FOR_ALLOC_NO_DEALLOC);
       },
       173},
      {"plain DEALLOCATE of a fixed object",
       [](void**) { return for_deallocate(k_marker, FOR_ALLOC_STAT | FOR_ALLOC_NO_DEALLOC); }, 173},
      {"no memory",
       [](void** s) { return for_allocate(std::uint64_t{1} << 62, s, FOR_ALLOC_STAT); }, 41},
  };
  for (const auto& c : cases) {
    // Each case starts with the marker in its slot, so a call that fails and still stores
    // something is noticed.
    void* slot = k_marker;
    EXPECT_EQ(c.run(&slot), c.status) << c.what;
    // Nothing allocated: the slot is as it was, or null after 41.
    EXPECT_EQ(slot, c.status == 41 ? nullptr : k_marker) << c.what;
  }
}

TEST(Allocate, WithoutStatTheMessageIsIssuedAndTheEntryGoesOn) {
  continue_after_messages handler;
  // 179: allocates with the size given.
  void* p = nullptr;
  EXPECT_EQ(for_allocate(24, &p, FOR_ALLOC_SIZE_OVERFLOW), 0);
  EXPECT_NE(p, nullptr);
  // 151: a new block overwrites the slot.
  void* q = p;
  // q starts as a copy of p, which makes the slot look allocated. The old block stays reachable
  // through p and is released at the end.
  EXPECT_EQ(for_alloc_allocatable(24, &q, 0), 0);
  EXPECT_NE(q, nullptr);
  EXPECT_NE(q, p);
  // 173: the block is freed all the same.
  EXPECT_EQ(for_dealloc_allocatable(q, FOR_ALLOC_NO_DEALLOC), 0);
  // 153: the null address frees nothing.
  EXPECT_EQ(for_dealloc_allocatable(nullptr, 0), 0);
  // 41: status 0 with null in the slot.
  void* r = k_marker;
  EXPECT_EQ(for_allocate(std::uint64_t{1} << 62, &r, 0), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(for_deallocate(p, 0), 0);
  // The order follows the calls above; the plain release of p adds no message, so five numbers are
  // expected.
  const std::vector<std::uint32_t> want{179, 151, 173, 153, 41};
  EXPECT_EQ(g_issued.numbers, want);
  const char* texts[] = {
      "Cannot allocate array - overflow on array size calculation.",
      "allocatable array is already allocated",
      "A pointer passed to DEALLOCATE points to an object that cannot be deallocated",
      "allocatable array or pointer is not allocated", "insufficient virtual memory"};
  // The bound on the captured lines matters because a wrong number of messages does not stop the
  // test, and indexing past the end would then be undefined.
  for (std::size_t i = 0; i < g_issued.lines.size() && i < 5; ++i) {
    const std::string head = "forrtl: severe (" + std::to_string(want[i]) + "): " + texts[i] + "\n";
    // Only the beginning is compared, up to and including the first newline, so whatever follows
    // the message text is left open.
    EXPECT_EQ(g_issued.lines[i].substr(0, head.size()), head);
  }
}

// Runs in a process of its own, with no handler installed, since the second call is expected to
// end it. The first call fills the slot, and that makes the second one fail with 151. Status 0
// comes back only if the program survives.
ZRT_CHILD(allocate_twice) {
  void* p = nullptr;
  for_alloc_allocatable(8, &p, 0);
  for_alloc_allocatable(8, &p, 0);
  return 0;
}

TEST(Allocate, SevereMessageEndsTheProgram) {
  const auto r = zrt::test::run_child("allocate_twice");
  EXPECT_EQ(r.status, zrt::test::visible_status(151));
  EXPECT_NE(r.err.find("forrtl: severe (151): allocatable array is already allocated"),
            std::string::npos)
      << r.err;
}

TEST(Allocate, MultiplyOverflow32) {
  // The result starts at 7, so a stored value of 7 in the table means that an overflow left it
  // alone.
  struct mult_case {
    std::int32_t result;
    std::uint32_t stored;
    std::int32_t (*run)(std::uint32_t*);
  };
  // The limit lies between the first two cases: 65536 * 65536 is 2^32 and overflows, while 65535 *
  // 65537 is 2^32 - 1 and fits. Factors are multiplied from left to right, so 70000 * 70000 * 0
  // overflows before the zero is reached, but 70000 * 0 * 70000 gives 0. With no factors the
  // stored product is 0, not 1.
  const mult_case cases[] = {
      {1, 7, [](std::uint32_t* r) { return for_check_mult_overflow(r, 2, 65536u, 65536u); }},
      {0, 4294967295u,
       [](std::uint32_t* r) { return for_check_mult_overflow(r, 2, 65535u, 65537u); }},
      {1, 7, [](std::uint32_t* r) { return for_check_mult_overflow(r, 3, 70000u, 70000u, 0u); }},
      {0, 0, [](std::uint32_t* r) { return for_check_mult_overflow(r, 3, 70000u, 0u, 70000u); }},
      {0, 42, [](std::uint32_t* r) { return for_check_mult_overflow(r, 1, 42u); }},
      {0, 0, [](std::uint32_t* r) { return for_check_mult_overflow(r, 0); }},
      // A negative count reads no factor.
      {0, 0, [](std::uint32_t* r) { return for_check_mult_overflow(r, -2); }},
      {0, 24, [](std::uint32_t* r) { return for_check_mult_overflow(r, 3, 2u, 3u, 4u); }},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::uint32_t r = 7;
    EXPECT_EQ(c.run(&r), c.result) << "case " << i;
    EXPECT_EQ(r, c.stored) << "case " << i;
    ++i;
  }
}

TEST(Allocate, MultiplyOverflow64) {
  constexpr std::uint64_t two32 = std::uint64_t{1} << 32;
  std::uint64_t r = 7;
  EXPECT_EQ(for_check_mult_overflow64(&r, 2, two32, two32), 1);
  EXPECT_EQ(r, 7u);
  // 2^32 * (2^32 - 1) is 2^64 - 2^32, which still fits.
  EXPECT_EQ(for_check_mult_overflow64(&r, 2, two32, two32 - 1), 0);
  EXPECT_EQ(r, two32 * (two32 - 1));
  EXPECT_EQ(for_check_mult_overflow64(&r, 3, two32, two32, std::uint64_t{0}), 1);
  // The factors come through a variable argument list, where nothing converts a plain 1000 to 64
  // bits, so each one needs its explicit type.
  EXPECT_EQ(for_check_mult_overflow64(&r, 3, std::uint64_t{1000}, std::uint64_t{1000},
                                      std::uint64_t{1000}),
            0);
  EXPECT_EQ(r, 1000000000u);
  EXPECT_EQ(for_check_mult_overflow64(&r, -1), 0);
  EXPECT_EQ(r, 0u);
}

// Prints the FASTMEM policy that start-up left.
ZRT_CHILD(fastmem_policy) {
  // Start-up has to run before the policy is read, since it is what turns the environment
  // variables into a policy.
  for_rtl_init_(0, 0);
  // The setter returns the policy that was in force before the call, so it doubles as the way to
  // read it.
  std::printf("%d %d\n", for_set_fastmem_policy(2), for_get_hbw_availability());
  return 0;
}

TEST(Allocate, FastmemPolicyFromTheEnvironment) {
  struct env_case {
    std::vector<std::string> env;
    const char* want;
  };
  // When several variables are true, FOR_FASTMEM_RETRY wins over FOR_FASTMEM_RETRY_WARN, which
  // wins over FOR_FASTMEM_NORETRY. A false value counts the same as an unset variable and leaves
  // policy 1.
  const env_case cases[] = {
      {{}, "1 3\n"},
      {{"FOR_FASTMEM_NORETRY=TRUE"}, "1 3\n"},
      {{"FOR_FASTMEM_RETRY_WARN=yes"}, "2 3\n"},
      {{"FOR_FASTMEM_RETRY=1"}, "3 3\n"},
      {{"FOR_FASTMEM_RETRY_WARN=T", "FOR_FASTMEM_NORETRY=T"}, "2 3\n"},
      {{"FOR_FASTMEM_RETRY=T", "FOR_FASTMEM_RETRY_WARN=T", "FOR_FASTMEM_NORETRY=T"}, "3 3\n"},
      {{"FOR_FASTMEM_RETRY=F"}, "1 3\n"},
  };
  for (const auto& c : cases) {
    zrt::test::child_options o;
    o.env_set = c.env;
    // All three names start out as removed, so settings in the environment of whoever runs the
    // tests cannot change a result.
    o.env_unset = {"FOR_FASTMEM_NORETRY", "FOR_FASTMEM_RETRY_WARN", "FOR_FASTMEM_RETRY"};
    for (const auto& e : c.env) {
      const std::string name = e.substr(0, e.find('='));
      // A variable the case sets must leave the removal list, or the same name would be both set
      // and removed for the child.
      std::erase(o.env_unset, name);
    }
    const auto r = zrt::test::run_child("fastmem_policy", o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(zrt::test::lf_lines(r.out), c.want) << (c.env.empty() ? "none" : c.env[0]);
  }
}

TEST(Allocate, PolicyEntryKeepsOutOfRangeValues) {
  // The value 0 lies outside 1 to 3 and changes nothing, so this call only reads the current
  // policy. The two calls after it show that neither 0 nor 4 was stored.
  const std::int32_t now = for_set_fastmem_policy(0);
  EXPECT_EQ(for_set_fastmem_policy(4), now);
  EXPECT_EQ(for_set_fastmem_policy(now), now);
}

}  // namespace
