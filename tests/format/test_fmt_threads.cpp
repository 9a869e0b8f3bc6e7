// Per-statement process-wide state of formatted transfer belongs to the running thread.
#include <gtest/gtest.h>

#include <thread>

#include "units/units.h"

TEST(FormatThreads, InternalUnitStackIsPerThread) {
  for_lub mine{};
  for_lub* const saved = for__internal_lub_stack;
  for__internal_lub_stack = &mine;
  for_lub* seen = &mine;
  std::thread t([&] { seen = for__internal_lub_stack; });
  t.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(for__internal_lub_stack, &mine);
  for__internal_lub_stack = saved;
}
