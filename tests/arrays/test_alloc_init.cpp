// ALLOCATE with a value and filling an array with one value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/child.h"
#include "zorbelrt/arrays.h"
#include "zorbelrt/diagnostics.h"

namespace {

// Checks two ways of filling storage with one value: for_alloc_and_init, which takes a size in
// bytes and allocates first, and for_array_initialize, which takes storage that exists and a count
// of elements. The main test runs a table of cases through both, with marked bytes to show where
// the fill stops. Tests that expect a message, or expect none, hold a count_messages object, whose
// handler leaves its findings in g_messages and g_last. The remaining tests cover odd counts, odd
// element sizes, failed allocations and a size beyond 32 bits.
int g_messages = 0;
std::uint32_t g_last = 0;
// Returning 1 lets the entry that issued the message go on, so the test can look at what it did
// afterwards.
std::int32_t counting_handler(const std::uint32_t* message, const std::uint32_t*, const char*,
                              std::intptr_t*, std::uint32_t) {
  ++g_messages;
  g_last = message[0];
  return 1;
}
// Lives for the scope of one test: construction clears the count and installs the handler,
// destruction puts the earlier handler and its context back, even when an ASSERT leaves the test
// early.
struct count_messages {
  for_user_error_handler old_handler = nullptr;
  std::intptr_t old_context = 0;
  count_messages() {
    g_messages = 0;
    const std::intptr_t context = 0;
    for__establish_user_error_handler(counting_handler, &context, &old_handler, &old_context);
  }
  ~count_messages() {
    for__establish_user_error_handler(old_handler, &old_context, nullptr, nullptr);
  }
};

// The size need not be a multiple of the element: 44 bytes of 8-byte elements give filled = 5 and
// a tail of 4 bytes.
struct fill_case {
  const char* what;
  std::uint64_t size;
  std::int32_t element;
  std::vector<unsigned char> value;
  std::size_t filled;  // whole elements
};

// Takes the first n bytes of v as it lies in memory, so on a little-endian machine 0xBEEF with n =
// 2 gives EF BE. Past 8 bytes the rest stays zero.
std::vector<unsigned char> bytes_of(std::uint64_t v, std::size_t n) {
  std::vector<unsigned char> b(n);
  std::memcpy(b.data(), &v, n < 8 ? n : 8);
  return b;
}

TEST(AllocInit, FillsEveryWholeElement) {
  std::vector<unsigned char> neg_zero16(16, 0);
  neg_zero16[15] = 0x80;  // sign bit of the high half
  std::vector<unsigned char> v32(32);
  // The bytes run from 1 to 32 without a repeat, so halves stored in the wrong order would show.
  for (int i = 0; i < 32; ++i) v32[i] = static_cast<unsigned char>(i + 1);
  const fill_case cases[] = {
      {"40 bytes of 8-byte sevens", 40, 8, bytes_of(7, 8), 5},
      {"10 bytes of 4-byte elements fills two", 10, 4, bytes_of(0x01020304, 4), 2},
      {"8-byte zero is a block clear of exactly n elements", 44, 8, bytes_of(0, 8), 5},
      {"2-byte value", 14, 2, bytes_of(0xBEEF, 2), 7},
      {"1-byte value", 33, 1, bytes_of(0x5A, 1), 33},
      {"16-byte value with only the high sign bit is stored", 48, 16, neg_zero16, 3},
      {"16-byte zero", 48, 16, std::vector<unsigned char>(16, 0), 3},
      {"32-byte value", 100, 32, v32, 3},
      {"32-byte zero", 64, 32, std::vector<unsigned char>(32, 0), 2},
  };
  for (const auto& c : cases) {
    for (const bool allocatable : {false, true}) {
      void* p = nullptr;
      ASSERT_EQ(
          for_alloc_and_init(c.size, &p, FOR_ALLOC_STAT, c.element, c.value.data(), allocatable), 0)
          << c.what;
      ASSERT_NE(p, nullptr);
      auto* b = static_cast<unsigned char*>(p);
      for (std::size_t i = 0; i < c.filled; ++i)
        EXPECT_EQ(std::memcmp(b + i * c.element, c.value.data(), c.value.size()), 0)
            << c.what << " element " << i;
      // Over marked storage the same fill leaves the bytes past the whole elements alone.
      std::memset(b, 0xEE, c.size);
      EXPECT_EQ(
          for_array_initialize(b, c.element, static_cast<std::int32_t>(c.filled), c.value.data()),
          0);
      for (std::size_t i = 0; i < c.filled; ++i)
        EXPECT_EQ(std::memcmp(b + i * c.element, c.value.data(), c.value.size()), 0)
            << c.what << " element " << i;
      // With 44 bytes of 8-byte elements, bytes 40 to 43 must still hold the mark.
      for (std::size_t i = c.filled * c.element; i < c.size; ++i)
        EXPECT_EQ(b[i], 0xEE) << c.what << " byte " << i;
      EXPECT_EQ(for_deallocate(p, 0), 0);
    }
  }
}

TEST(AllocInit, CountOfZeroOrLessWritesNothing) {
  unsigned char buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  const std::uint32_t v = 0;
  // A negative count taken as unsigned would run far past the 16 bytes of buf.
  EXPECT_EQ(for_array_initialize(buf, 4, 0, &v), 0);
  EXPECT_EQ(for_array_initialize(buf, 4, -3, &v), 0);
  for (unsigned char c : buf) EXPECT_EQ(c, 0xEE);
}

TEST(AllocInit, ElementSizeZeroAllocatesAndFillsNothing) {
  count_messages counting;
  void* p = nullptr;
  const char v = 'x';
  // No whole-element count can be worked out by dividing 16 by 0, so this size has to be caught
  // before any division.
  EXPECT_EQ(for_alloc_and_init(16, &p, 0, 0, &v, 0), 0);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(g_messages, 0);
  for_deallocate(p, 0);
}

TEST(AllocInit, UnknownElementSizeReports48AndKeepsTheStorage) {
  count_messages counting;
  void* p = nullptr;
  const unsigned char v[12] = {1};
  // With STAT= too: the size is the caller's fault, not the allocation's.
  EXPECT_EQ(for_alloc_and_init(24, &p, FOR_ALLOC_STAT, 12, v, 0), 0);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(g_messages, 1);
  EXPECT_EQ(g_last, 48u);
  unsigned char buf[24] = {};
  EXPECT_EQ(for_array_initialize(buf, 12, 2, v), 0);
  EXPECT_EQ(g_messages, 2);
  // The value starts with 1 and buf with 0, so a 0 here shows that nothing was stored.
  EXPECT_EQ(buf[0], 0);
  for_deallocate(p, 0);
}

TEST(AllocInit, AllocationErrorsAreReturnedWithoutAFill) {
  // Any non-null slot counts as allocated here; the address is only compared, never read.
  void* p = reinterpret_cast<void*>(std::uintptr_t{0x40});
  const std::uint64_t v = 9;
  EXPECT_EQ(for_alloc_and_init(8, &p, FOR_ALLOC_STAT, 8, &v, 1), 151);
  EXPECT_EQ(p, reinterpret_cast<void*>(std::uintptr_t{0x40}));
  p = nullptr;
  EXPECT_EQ(for_alloc_and_init(std::uint64_t{1} << 62, &p, FOR_ALLOC_STAT, 8, &v, 0), 41);
  EXPECT_EQ(p, nullptr);
  // A handler that lets 41 go on leaves nothing to fill.
  count_messages counting;
  // The status is 0 although there is no block, so without STAT= only the slot tells the two
  // outcomes apart.
  EXPECT_EQ(for_alloc_and_init(std::uint64_t{1} << 62, &p, 0, 8, &v, 0), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_last, 41u);
}

TEST(AllocInit, CountAbove2To31FillsEveryByte) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "2 GiB filled under ThreadSanitizer needs several times that in shadow memory";
#endif
  // Just over 2^31 one-byte elements: more than a 32-bit count can hold.
  constexpr std::uint64_t size = (std::uint64_t{1} << 31) + 4096;
  void* p = nullptr;
  const unsigned char v = 0xA7;
  ASSERT_EQ(for_alloc_and_init(size, &p, FOR_ALLOC_STAT, 1, &v, 0), 0);
  const auto* b = static_cast<const unsigned char*>(p);
  EXPECT_EQ(b[0], 0xA7);
  // Index 2^31 is the first that a signed 32-bit integer cannot hold; a count cut to 32 bits would
  // turn negative for this size.
  EXPECT_EQ(b[std::uint64_t{1} << 31], 0xA7);
  EXPECT_EQ(b[size - 1], 0xA7);
  for_deallocate(p, 0);
}

}  // namespace
