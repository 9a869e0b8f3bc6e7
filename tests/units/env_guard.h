// Sets environment variables for one test and puts the old values back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zrt::test {

class env_guard {
 public:
  env_guard() = default;
  env_guard(const env_guard&) = delete;
  env_guard& operator=(const env_guard&) = delete;
  ~env_guard() {
    // Undone newest first, so a name set twice ends at its oldest value: with X unset, set to "1"
    // and then "2", the steps back are "1", then unset.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      zrt::plat::env_set(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }
  void set(const std::string& name, const char* value) {
    char buf[4096];
    const long n = zrt::plat::env_get(name.c_str(), buf, sizeof buf);
    std::optional<std::string> old;
    if (n >= 0 && n < static_cast<long>(sizeof buf))
      old = std::string(buf, static_cast<std::size_t>(n));
    // The old value is recorded before the change below; an empty optional makes the destructor
    // pass null, as unset does.
    saved_.emplace_back(name, old);
    zrt::plat::env_set(name.c_str(), value);
  }
  void unset(const std::string& name) { set(name, nullptr); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zrt::test
