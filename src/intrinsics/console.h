// The windowed-console mode and its stubs.  Nothing in the library turns the mode on: every
// program is a console application, and each stub reports message 655 (severe) and returns
// its value only when a user error handler lets the program go on.
#pragma once

#include <cstdint>

extern "C" {
// 0: a console application.  Read by the subsystems that would drive windows.
extern std::int32_t for__tessera_mode;

std::int64_t for__tessera_stub_m1();
std::int32_t for__tessera_stub_m1_i4();
std::int32_t for__tessera_stub_0();
std::int32_t for__tessera_stub();
std::int32_t for__tessera_stub_tail();

// Before a raw keyboard read: unit 5 connected and a line owed on its console ended.
// 0, or -1 with the failure in the last-error record.
std::int32_t for__prepare_console_input();
}
