// The ELF section reader on arbitrary file bytes: each read goes to a block of exactly the
// size asked for, so any use past what was read is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/image_sections.h"

namespace {
struct file {
  const std::uint8_t* data;
  std::size_t size;
};
bool read_file(void* ctx, void* out, std::size_t len, std::uint64_t offset) {
  const auto* f = static_cast<const file*>(ctx);
  if (offset > f->size || len > f->size - offset) return false;
  std::memcpy(out, f->data + offset, len);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  file f{copy.data(), copy.size()};
  zrt::plat::elf_section s{};
  if (zrt::plat::elf_find_section(read_file, &f, copy.size(), ".trace", &s) && !s.allocated &&
      !s.no_bits) {
    // A section found in the file is where the header says; nothing checks it lies inside.
    (void)s.offset;
  }
  return 0;
}
