// The last-error record written by errors on several threads at once and read meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/io_error.h"
#include "listio/list_support.h"
#include "zorbelrt/zorbelrt.h"

TEST(ErrorRecordThreads, EveryReadSeesOneWholeError) {
  for_errsns(nullptr, nullptr, nullptr, nullptr, nullptr);
  std::atomic<int> writers{2};
  // An I/O error taken by IOSTAT= on a unit that cannot be taken: {32, 0, 0, -100, 0}.
  std::thread io([&] {
    const std::int32_t value = 1;
    for (int i = 0; i < 3000; ++i) {
      zrt::test::call_items items;
      items.by_address(9, &value).end_list();
      for_iocb iocb{};
      for_write_seq_lis(&iocb, -100, 1, items.desc.data(), items.slots.data());
    }
    --writers;
  });
  std::thread load([&] {
    for (int i = 0; i < 3000; ++i) for_errsns_load(7, 70, 700, 7000, 70000);
    --writers;
  });
  int mixed = 0;
  while (writers.load() > 0) {
    std::int32_t n = 0, s = 0, st = 0, u = 0, c = 0;
    for_errsns(&n, &s, &st, &u, &c);
    const bool none = n == 0 && s == 0 && st == 0 && u == 0 && c == 0;
    const bool io_error = n == 32 && s == 0 && st == 0 && u == -100 && c == 0;
    const bool loaded = n == 7 && s == 70 && st == 700 && u == 7000 && c == 70000;
    if (!none && !io_error && !loaded) ++mixed;
  }
  io.join();
  load.join();
  EXPECT_EQ(mixed, 0);
  for_errsns(nullptr, nullptr, nullptr, nullptr, nullptr);
}
