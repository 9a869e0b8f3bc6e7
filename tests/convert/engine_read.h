// Reading a text with the decimal-to-binary engine of one width, for the engine tests.
#pragma once

#include <cstring>
#include <string>

#include "convert/cvt_engine.h"
#include "engine_ref.h"

namespace d2b_test {

enum Width { S, T, X };

struct Read {
  ref::u128 bits = 0;
  int status = -1;
  long end = -1;
};

// Each result is right-aligned in r.bits, so values of all three widths compare as one integer
// type. A negative len takes the whole string; an explicit len, including 0, replaces its size.
// r.end is the offset of the stop pointer from the start of s, or -1 if that pointer is still null
// after the call.
inline Read read(Width w, const std::string& s, cvt_engine_flags flags, int d = 0, int k = 0,
                 char sep = 0, int len = -1) {
  Read r;
  const char* e = nullptr;
  int L = len < 0 ? int(s.size()) : len;
  if (w == S) {
    float f = cvt__decimal_to_binary_s(s.data(), L, flags, d, k, &e, &r.status, sep);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    r.bits = b;
  } else if (w == T) {
    double f = cvt__decimal_to_binary_t(s.data(), L, flags, d, k, &e, &r.status, sep);
    std::uint64_t b;
    std::memcpy(&b, &f, 8);
    r.bits = b;
  } else {
    cvt_binary128 v;
    cvt__decimal_to_binary_x(&v, s.data(), L, flags, d, k, &e, &r.status, sep);
    r.bits = (ref::u128(v.hi) << 64) | v.lo;
  }
  r.end = e ? long(e - s.data()) : -1;
  return r;
}

}  // namespace d2b_test
