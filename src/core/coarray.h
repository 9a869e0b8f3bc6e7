// Calls into the coarray library, made only when the program has already loaded it.
#pragma once

#include <cstdint>

namespace zrt {
void coarray_init(std::int64_t a1, std::int64_t a2);
std::int32_t coarray_this_image();
// Forgets the cached image number so the next call asks again (tests only).
void coarray_forget_image();
void coarray_abort(const char* line);
void coarray_finalize(std::int32_t kind, std::int32_t code);
// The module name the coarray library is looked for under on this platform.
const char* coarray_module_name();
}  // namespace zrt
