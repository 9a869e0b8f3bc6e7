// The text-to-real field drivers on arbitrary fields, and what they read written back
// through the real-to-text drivers in a field chosen by the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/cvt_real.h"
#include "zorbelrt/cvt_real.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  std::uint32_t flags;
  std::memcpy(&flags, data, 4);
  const int k = static_cast<std::int8_t>(data[4]) % 12;
  const int d = data[5] % 40;
  const std::uint64_t options = (static_cast<std::uint64_t>(data[6]) << 32) | 4;
  const std::uint32_t out_flags =
      0x80000000u | (static_cast<std::uint32_t>(data[7]) << 22 & 0x1C00000u) | (data[8] & 0x57u) |
      (static_cast<std::uint32_t>(data[9] & 0x7) << 8) | ((data[9] & 0x8) ? 0x4000u : 0u) |
      ((data[9] & 0x10) ? 0x100000u : 0u);
  const int w = data[10] % 64;
  const int e = data[11] % 6;
  // The field in a heap block of its exact length, so that any read past it is caught.
  const std::size_t len = size - 12;
  std::vector<char> field(data + 12, data + size);
  const char* text = len ? field.data() : nullptr;
  const auto n = static_cast<std::int32_t>(len);

  double t = 0;
  const cvt_status st = cvt_text_to_ieee_t_ex(text, n, k, d, flags, &t, options);
  if (st != 0 && st != 1) std::abort();
  float s = 0;
  const cvt_status ss = cvt_text_to_ieee_s_ex(text, n, k, d, flags, &s, options);
  if (ss != 0 && ss != 1) std::abort();
  cvt_binary128 x{0, 0};
  const cvt_status sx = cvt_text_to_ieee_x_ex(text, n, k, d, flags, &x, options);
  if (sx != 0 && sx != 1) std::abort();

  // Whatever was read, written into a field of exactly w bytes.
  std::vector<char> out(static_cast<std::size_t>(w) + 1);
  char* p = w ? out.data() : nullptr;
  const int ilimit = (out_flags & 0x3) == 0x2 || !(out_flags & 0x603) ? w : 0;
  for (int i = 0; i < 3; ++i) {
    cvt_status o;
    if (i == 0)
      o = cvt_ieee_t_to_text_ex(&t, w, k, d, ilimit, e, out_flags, p, options);
    else if (i == 1)
      o = cvt_ieee_s_to_text_ex(&s, w, k, d, ilimit, e, out_flags, p, options);
    else
      o = cvt_ieee_x_to_text_ex(&x, w, k, d, ilimit, e, out_flags, p, options);
    if (o != 0 && o != 2 && o != 10 && o != 12) std::abort();
  }

  // A finite binary64 value written with 17 significant digits reads back exactly.
  if (st == 0 && std::isfinite(t) && t != 0) {
    char buf[26];
    if (cvt_ieee_t_to_text_ex(&t, 26, 0, 17, 0, 0, 0x80000001u, buf, 0) != 0) std::abort();
    double r = 0;
    if (cvt_text_to_ieee_t_ex(buf, 26, 0, 0, 0x80000002u, &r, 0) != 0 || r != t) std::abort();
  }
  return 0;
}
