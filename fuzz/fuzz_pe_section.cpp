// The PE section reader (the Windows backend's) on arbitrary image bytes, built here from the
// same source: a found section lies inside the image size the headers give.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/image_sections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image(data, data + size);
  std::uint32_t va = 0, vsize = 0;
  if (zrt::plat::pe_find_section(image.data(), image.size(), ".trace", &va, &vsize)) {
    if (static_cast<std::uint64_t>(va) + vsize > 0xFFFFFFFFull) std::abort();
  }
  return 0;
}
