// Command-line quoting shared by both backends.
#include "platform/platform.h"

namespace zrt::plat {

// Inside a quoted stretch a run of three quotes yields one literal quote and keeps the
// stretch open, so every quote of the argument becomes three.
std::size_t quote_argument(const char* arg, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < cap) out[n++] = c;
  };
  bool plain = arg[0] != '\0';
  for (const char* p = arg; *p; ++p)
    if (*p == ' ' || *p == '\t' || *p == '"') plain = false;
  if (plain) {
    for (const char* p = arg; *p; ++p) put(*p);
  } else {
    put('"');
    for (const char* p = arg; *p; ++p) {
      if (*p == '"') {
        put('"');
        put('"');
      }
      put(*p);
    }
    put('"');
  }
  out[n] = '\0';
  return n;
}

}  // namespace zrt::plat
