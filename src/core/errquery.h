// Error queries inside the library.
#pragma once

#include <cstdint>

extern "C" {
// The text of the last run-time error into out (length bytes, strncpy rules: NUL-filled
// when shorter, not terminated when it fills the area).
void for__last_error_text(char* out, std::int32_t length);
}
