// A user error handler that takes every message and keeps its number, so that a severe
// message returns to the test.
#pragma once

#include <cstdint>

#include "zorbelrt/diagnostics.h"

namespace zrt::test {

struct message_capture {
  message_capture() {
    const std::intptr_t context = 0;
    last() = 0;
    for__establish_user_error_handler(take, &context, &old, &old_context);
  }
  ~message_capture() { for__establish_user_error_handler(old, &old_context, nullptr, nullptr); }
  message_capture(const message_capture&) = delete;
  message_capture& operator=(const message_capture&) = delete;

  // The number of the last message taken, 0 when none.
  static std::int32_t& last() {
    static std::int32_t number = 0;
    return number;
  }

 private:
  static std::int32_t take(const std::uint32_t* message, const std::uint32_t*, const char*,
                           std::intptr_t*, std::uint32_t) {
    last() = static_cast<std::int32_t>(message[0]);
    return 1;
  }
  for_user_error_handler old = nullptr;
  std::intptr_t old_context = 0;
};

}  // namespace zrt::test
