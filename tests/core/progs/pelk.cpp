// A stand-in coarray library that records the start-up hand-off.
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
  g_a2 = *a2;
  g_diag = diag;
}

PELK_API int pelk_test_calls(int64_t* a1, int64_t* a2, void** diag) {
  *a1 = g_a1;
  *a2 = g_a2;
  *diag = g_diag;
  return g_calls;
}
