// NaN payload scanners: "(...)" after the word NaN. The payload's characters
// are checked but not used; the result always carries the width's default NaN.
#include "convert/cvt_engine.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_payload_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Characters consumed by a complete payload, else 0. Never reads past len.
std::int64_t scan_payload(const char* text, std::int32_t len) {
  if (!text || len < 1 || text[0] == 0) return 0;
  bool inside = false;
  std::int64_t count = 0;
  while (len > 0) {
    char c = text[count];
    if (is_blank(c)) {
      if (inside) return 0;
    } else if (c == '(') {
      if (inside) return 0;
      inside = true;
    } else if (c == ')') {
      if (!inside) return 0;
      return count + 1;
    } else if (is_payload_char(c)) {
      if (!inside) return 0;
    } else {
      return 0;
    }
    ++count;
    --len;
    // A NUL as the next character ends the scan (only while characters remain).
    if (len > 0 && text[count] == 0) return 0;
  }
  return 0;
}

}  // namespace

extern "C" void cvt__scan_nan_payload_s(cvt_nan_scan_result_s* result, const char* text,
                                        std::int32_t len) {
  result->count = scan_payload(text, len);
  result->nan = CVT_DEFAULT_NAN_S;
}

extern "C" void cvt__scan_nan_payload_t(cvt_nan_scan_result_t* result, const char* text,
                                        std::int32_t len) {
  result->count = scan_payload(text, len);
  result->nan = CVT_DEFAULT_NAN_T;
}

extern "C" void cvt__scan_nan_payload_x(cvt_nan_scan_result_x* result, const char* text,
                                        std::int32_t len) {
  result->count = scan_payload(text, len);
  result->nan.lo = 0;
  result->nan.hi = CVT_DEFAULT_NAN_X_HI;
}
