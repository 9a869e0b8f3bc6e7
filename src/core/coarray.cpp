// The coarray library is never loaded here: each call asks whether it is already in the
// process and looks its entry up by name.
#include "core/coarray.h"

#include "platform/platform.h"

// Forwards initialisation, the image query, abort and finalize to entry points resolved by name,
// and quietly does nothing, or answers image 0, when the module or the entry is absent. Only the
// image number is kept between calls.
extern "C" void for__issue_diagnostic(unsigned int code, int count, ...);

namespace zrt {

namespace {
void* entry(const char* name) {
  void* module = plat::module_if_loaded(coarray_module_name());
  return module ? plat::module_symbol(module, name) : nullptr;
}
bool g_image_known = false;
std::int32_t g_image = 0;
}  // namespace

const char* coarray_module_name() {
#if defined(_WIN32)
  return "libpelk.dll";
#else
  return "libpelk.so";
#endif
}

void coarray_init(std::int64_t a1, std::int64_t a2) {
  if (a1 == 0 && a2 == 0) return;
  using init_fn = void (*)(std::int64_t, std::int64_t*, void*);
  auto fn = reinterpret_cast<init_fn>(entry("for_rtl_PELK_INIT"));
  if (!fn) return;
  // The entry takes its second argument by address, so it gets a local copy that lives only until
  // this function returns.
  std::int64_t copy = a2;
  fn(a1, &copy, reinterpret_cast<void*>(&for__issue_diagnostic));
}

std::int32_t coarray_this_image() {
  if (!g_image_known) {
    using fn_t = std::int32_t (*)();
    auto fn = reinterpret_cast<fn_t>(entry("for_rtl_THIS_IMAGE"));
    // A missing library is cached as image 0 too, so one loaded later goes unnoticed until
    // coarray_forget_image.
    g_image = fn ? fn() : 0;
    g_image_known = true;
  }
  return g_image;
}

void coarray_forget_image() {
  g_image_known = false;
  g_image = 0;
}

void coarray_abort(const char* line) {
  using fn_t = void (*)(const char*);
  if (auto fn = reinterpret_cast<fn_t>(entry("for_rtl_PELK_ABORT"))) fn(line);
}

void coarray_finalize(std::int32_t kind, std::int32_t code) {
  using fn_t = void (*)(std::int32_t, std::int32_t);
  if (auto fn = reinterpret_cast<fn_t>(entry("for_rtl_PELK_FINALIZE"))) fn(kind, code);
}

}  // namespace zrt
