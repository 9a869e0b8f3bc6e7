// Floating-point control and console events.
#pragma once

#include <cstdint>

namespace zrt {
// The console control handler; 0 when the event is not handled.
int console_ctrl_event(std::uint32_t event);
}  // namespace zrt
