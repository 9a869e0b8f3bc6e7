// The command-line splitter on arbitrary text: never writes past its block, and every
// argument is a NUL-terminated piece of the text's characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the command line ends at its first NUL
  zrt::release_argument_vector();
  zrt::build_argument_vector(text.c_str());
  std::size_t total = 0;
  for (int i = 0; i < for__argc; ++i) total += std::strlen(for__argv[i]) + 1;
  if (total > text.size() + 1) std::abort();
  zrt::release_argument_vector();
  return 0;
}
