// Test main: runs a registered child body when asked to, else the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/child.h"

namespace zrt::test {
std::map<std::string, child_body>& child_registry();
extern std::string g_self_path;
}  // namespace zrt::test

int main(int argc, char** argv) {
  zrt::test::g_self_path = std::filesystem::absolute(argv[0]).string();
  if (argc > 1 && std::strncmp(argv[1], "--zrt-child=", 12) == 0) {
    auto& reg = zrt::test::child_registry();
    auto it = reg.find(argv[1] + 12);
    if (it == reg.end()) return 250;
    return it->second(argc - 2, argv + 2);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
