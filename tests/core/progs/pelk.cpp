// A stand-in coarray library that records the start-up hand-off.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PELK_API extern "C" __declspec(dllexport)
#else
#define PELK_API extern "C" __attribute__((visibility("default")))
#endif

namespace {
int g_calls = 0;
int64_t g_a1 = 0, g_a2 = 0;
void* g_diag = nullptr;
}  // namespace

PELK_API void for_rtl_PELK_INIT(int64_t a1, int64_t* a2, void* diag) {
  ++g_calls;
  g_a1 = a1;
  // The value behind a2 is copied during the call, so pelk_test_calls reports what the caller held
  // then, even if that variable changes later.
  g_a2 = *a2;
  g_diag = diag;
}

PELK_API int pelk_test_calls(int64_t* a1, int64_t* a2, void** diag) {
  *a1 = g_a1;
  *a2 = g_a2;
  *diag = g_diag;
  return g_calls;
}

namespace {
int g_image_calls = 0;
char g_abort_line[256];
// Both start at -1, so a finalize call that passes 0 can be told from no call at all.
int32_t g_fin_kind = -1, g_fin_code = -1;
}  // namespace

PELK_API int32_t for_rtl_THIS_IMAGE() {
  ++g_image_calls;
  return 4;
}

PELK_API void for_rtl_PELK_ABORT(const char* line) {
  std::size_t i = 0;
  // Copying stops at 255 characters, which leaves the last of the 256 bytes for the terminator; a
  // longer line is cut.
  for (; line[i] && i + 1 < sizeof g_abort_line; ++i) g_abort_line[i] = line[i];
  g_abort_line[i] = '\0';
}

PELK_API void for_rtl_PELK_FINALIZE(int32_t kind, int32_t code) {
  g_fin_kind = kind;
  g_fin_code = code;
}

PELK_API const char* pelk_test_state(int* image_calls, int32_t* kind, int32_t* code) {
  *image_calls = g_image_calls;
  *kind = g_fin_kind;
  *code = g_fin_code;
  return g_abort_line;
}
