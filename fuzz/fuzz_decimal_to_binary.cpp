// Fuzz target: the decimal-to-binary engines and the NaN payload scanners on
// arbitrary fields and flag words. The field lives in an exact-size heap block
// so any read past it is caught; results are checked for the end pointer, against
// the full scanner and, for finite binary64 values, for a round trip through 17 digits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/cvt_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  cvt_engine_flags flags;
  std::memcpy(&flags, data, 4);
  int d = int(std::int8_t(data[4]));
  int k = int(std::int8_t(data[5]));
  const std::size_t n = size - 6;
  std::unique_ptr<char[]> field(new char[n ? n : 1]);
  if (n) std::memcpy(field.get(), data + 6, n);
  const char* text = field.get();
  const int len = int(n);

  // Each width also through the full scanner: the one-pass reader must give the same bits,
  // status and end.
  const char* end = nullptr;
  const char* end2 = nullptr;
  int status = 0, status2 = 0;
  double t = cvt__decimal_to_binary_t(text, len, flags, d, k, &end, &status, ';');
  if (len > 0 && (end < text || end > text + len)) std::abort();
  double t2 = cvt__decimal_to_binary_full_t(text, len, flags, d, k, &end2, &status2, ';');
  if (std::memcmp(&t, &t2, 8) != 0 || status != status2 || end != end2) std::abort();
  float s = cvt__decimal_to_binary_s(text, len, flags, d, k, &end, &status, ';');
  if (len > 0 && (end < text || end > text + len)) std::abort();
  float s2 = cvt__decimal_to_binary_full_s(text, len, flags, d, k, &end2, &status2, ';');
  if (std::memcmp(&s, &s2, 4) != 0 || status != status2 || end != end2) std::abort();
  cvt_binary128 x, x2;
  cvt__decimal_to_binary_x(&x, text, len, flags, d, k, &end, &status, ';');
  if (len > 0 && (end < text || end > text + len)) std::abort();
  cvt__decimal_to_binary_full_x(&x2, text, len, flags, d, k, &end2, &status2, ';');
  if (x.lo != x2.lo || x.hi != x2.hi || status != status2 || end != end2) std::abort();

  cvt_nan_scan_result_t nr;
  cvt__scan_nan_payload_t(&nr, text, len);
  if (nr.count < 0 || nr.count > len) std::abort();

  // 17 significant digits read back under nearest-even give the same binary64.
  std::uint64_t bits;
  std::memcpy(&bits, &t, 8);
  if (((bits >> 52) & 0x7FF) != 0x7FF && t != 0) {
    char buf[40];
    int first, e, dexp, cls, st;
    cvt__binary_to_decimal_t(t, 17, 0, CVT_OPTIONS_VALID, buf, &first, &e, &dexp, &cls, &st);
    char again[64];
    int m = 0;
    again[m++] = t < 0 ? '-' : '+';
    again[m++] = '.';
    std::memcpy(again + m, buf + first, size_t(e - first));
    m += e - first;
    m += std::snprintf(again + m, sizeof again - size_t(m), "e%d", dexp);
    double back = cvt__decimal_to_binary_t(again, m, CVT_OPTIONS_VALID, 0, 0, nullptr, &st, 0);
    if (std::memcmp(&back, &t, 8) != 0) std::abort();
  }
  return 0;
}
