// INUM, JNUM, KNUM, RNUM, DNUM, QNUM and SELECTED_CHAR_KIND on arbitrary text.  A user
// error handler takes the bad-text messages, so every text returns: only 545 or 547 may be
// reported, nothing is read past the text, and the integer kinds agree wherever the value
// fits the narrower one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbelrt/bits.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/intrinsics.h"

namespace {

std::uint32_t g_message = 0;

std::int32_t take(const std::uint32_t* message, const std::uint32_t*, const char*, std::intptr_t*,
                  std::uint32_t) {
  g_message = message[0];
  return 1;
}

void install_handler() {
  static bool done = false;
  if (done) return;
  const std::intptr_t context = 0;
  for__establish_user_error_handler(take, &context, nullptr, nullptr);
  done = true;
}

// The number of the message the call reported (0 when none); anything else than `allowed`
// is a fault.
template <class F>
std::uint32_t reported(std::uint32_t allowed, F&& call) {
  g_message = 0;
  call();
  if (g_message != 0 && g_message != allowed) std::abort();
  return g_message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  install_handler();
  // The text in a heap block of its exact length, so that any read past it is caught.
  std::vector<char> text(data, data + size);
  const char* t = size ? text.data() : nullptr;
  const auto n = static_cast<std::int64_t>(size);

  std::int32_t i2 = 0, i4 = 0;
  std::int64_t i8 = 0;
  const bool bad2 = reported(545, [&] { i2 = for_inum(t, n); }) != 0;
  const bool bad4 = reported(545, [&] { i4 = for_jnum(t, n); }) != 0;
  const bool bad8 = reported(545, [&] { i8 = for_knum(t, n); }) != 0;
  // INUM's result is an INTEGER(2), sign-extended.
  if (!bad2 && (i2 < INT16_MIN || i2 > INT16_MAX)) std::abort();
  // A text every integer kind reads gives one value; one a narrower kind reads a wider one
  // reads too.
  if (!bad2 && (bad4 || i4 != i2)) std::abort();
  if (!bad4 && (bad8 || i8 != i4)) std::abort();

  reported(547, [&] { (void)for_rnum(t, n); });
  reported(547, [&] { (void)for_dnum(t, n); });
  unsigned char q[32];
  std::memset(q, 0xA5, sizeof q);
  reported(547, [&] {
    if (for_qnum(q, t, n) != q) std::abort();
  });
  // Exactly the 16 bytes of the result are stored.
  for (std::size_t k = 16; k < sizeof q; ++k)
    if (q[k] != 0xA5) std::abort();

  const std::int32_t kind = for__selected_char_kind(t, static_cast<std::int32_t>(size));
  if (kind != 1 && kind != -1) std::abort();
  return 0;
}
