// C descriptors, exercised by C callers: each case of the table is a C function.
#include <gtest/gtest.h>

#include "arrays/cfi_callers.h"

TEST(CDescriptor, CasesFromC) {
  ASSERT_GT(cfi_case_count, 0);
  for (int i = 0; i < cfi_case_count; ++i)
    EXPECT_EQ(cfi_cases[i].run(), 0) << cfi_cases[i].name << " failed at the line shown";
}
