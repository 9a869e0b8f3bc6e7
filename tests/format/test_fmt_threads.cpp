// Per-statement process-wide state of formatted transfer belongs to the running thread.
#include <gtest/gtest.h>

#include <thread>

#include "format/format.h"
#include "units/units.h"

TEST(FormatThreads, InternalUnitStackIsPerThread) {
  zrt::lub::local_lub mine_block;
  for_lub& mine = mine_block.lub;
  for_lub* const saved = for__internal_lub_stack;
  for__internal_lub_stack = &mine;
  for_lub* seen = &mine;
  std::thread t([&] { seen = for__internal_lub_stack; });
  t.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(for__internal_lub_stack, &mine);
  for__internal_lub_stack = saved;
}

TEST(FormatStatements, CompiledTextsEndWithTheirStatement) {
  // Formats compiled for a statement are freed when its unit is released (the leak checker
  // of the sanitizer build sees any that stays).
  for_iocb iocb{};
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(-5, &b, &iocb, for_kind_write), 0);
  const char text[] = "(DT'x'(1,2),I5)";
  for_fmt_text t{static_cast<std::int32_t>(sizeof text - 1), text};
  std::uint8_t* s = nullptr;
  ASSERT_EQ(for__compile_statement_format(b, &t, &s, 0), 0);
  EXPECT_EQ(s[0], FOR_FMT_START);
  const char bad[] = "(I5,";
  for_fmt_text tb{4, bad};
  EXPECT_EQ(for__compile_statement_format(b, &tb, &s, 0), 62);
  EXPECT_EQ(for__release_lub(-5), 0);

  // A child statement's format goes at the child's end, the parent's at the parent's.
  zrt::lub::local_lub parent_block;
  for_lub& parent = parent_block.lub;
  std::uint8_t* ps = nullptr;
  std::uint8_t* cs = nullptr;
  ASSERT_EQ(for__compile_statement_format(&parent, &t, &ps, 0), 0);
  parent.child_depth = 1;
  ASSERT_EQ(for__compile_statement_format(&parent, &t, &cs, 0), 0);
  for__end_format_statement(&parent);
  parent.child_depth = 0;
  EXPECT_EQ(ps[0], FOR_FMT_START);  // still there
  for__end_format_statement(&parent);
}
