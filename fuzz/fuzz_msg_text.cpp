// Texts from a translated-message library on arbitrary bytes: the conversion comparison is
// reflexive and symmetric, the formatter count stays inside its area, and the library path
// is always terminated inside its area.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "platform/diag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = raw.find('\0');
  const std::string a = raw.substr(0, cut);
  const std::string b =
      cut == std::string::npos ? std::string() : std::string(raw.c_str() + cut + 1);
  if (!zrt::diag::same_conversions(a.c_str(), a.c_str())) std::abort();
  if (zrt::diag::same_conversions(a.c_str(), b.c_str()) !=
      zrt::diag::same_conversions(b.c_str(), a.c_str()))
    std::abort();
  if (zrt::plat::format_message_count(a.c_str(), 393) >= 393) std::abort();
  char path[261];
  std::memset(path, 'x', sizeof path);
  if (zrt::diag::message_library_path(a.c_str(), 1033, '\\', path, sizeof path) &&
      std::memchr(path, '\0', sizeof path) == nullptr)
    std::abort();
  return 0;
}
