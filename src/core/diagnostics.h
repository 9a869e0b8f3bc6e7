// The one diagnostic routine every subsystem reports through.
#pragma once

#include <cstdint>

#include "zorbelrt/config.h"

extern "C" {
// code: message number in the low 16 bits; count printf arguments follow.
ZRT_EXPORT void for__issue_diagnostic(std::uint32_t code, std::int32_t count, ...);
}
