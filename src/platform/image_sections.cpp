// Section lookup in ELF files and PE images.
#include "platform/image_sections.h"

#include <cstdlib>
#include <cstring>

namespace zrt::plat {

namespace {

// Finds one named section, either in a 64-bit little-endian ELF file read through a callback or in
// a PE image already in memory. Both searches follow the same path: check the file header, locate
// the section table, prove that the table fits in the available bytes, then compare names until
// the first match. The small readers assemble little-endian numbers byte by byte, so fields need
// no alignment. The results are written only on success; on false the caller's outputs are
// unchanged.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

constexpr std::size_t elf_header_size = 64;
constexpr std::size_t elf_shdr_size = 64;
constexpr std::uint32_t sht_nobits = 8;
constexpr std::uint64_t shf_alloc = 2;
constexpr std::uint64_t shn_xindex = 0xFFFF;
// Real images stay far below these; a damaged header must not make us read gigabytes.
constexpr std::uint64_t max_sections = 1u << 20;
// Together with the section limit this bounds the two allocations: at most 64 MiB of headers (2^20
// entries of 64 bytes) and 16 MiB of names.
constexpr std::uint64_t max_names = 16u << 20;

struct shdr {
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t flags, addr, offset, size;
  std::uint32_t link;
};

shdr decode(const std::uint8_t* p) {
  return {u32(p), u32(p + 4), u64(p + 8), u64(p + 16), u64(p + 24), u64(p + 32), u32(p + 40)};
}

}  // namespace

bool elf_find_section(image_read_fn read, void* ctx, std::uint64_t file_size, const char* name,
                      elf_section* out, image_alloc_fn alloc, image_free_fn release) {
  std::uint8_t eh[elf_header_size];
  if (file_size < sizeof eh || !read(ctx, eh, sizeof eh, 0)) return false;
  // The literal is split because E is a hex digit and would otherwise extend the \x7f escape. Byte
  // 4 must say 64-bit and byte 5 little-endian, the only layout the fixed offsets below fit.
  if (std::memcmp(eh,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      eh[4] != 2 || eh[5] != 1)
    return false;
  const std::uint64_t shoff = u64(eh + 40);
  if (shoff == 0 || u16(eh + 58) != elf_shdr_size) return false;
  std::uint64_t count = u16(eh + 60);
  std::uint64_t strndx = u16(eh + 62);
  // Testing shoff first keeps the subtraction from wrapping. One whole entry must fit, as entry 0
  // may be read before the count is known.
  if (shoff > file_size || file_size - shoff < elf_shdr_size) return false;
  // Extended numbering: values too large for the 16-bit header fields are kept in section entry 0,
  // the count in its size and the name-table index in its link.
  if (count == 0 || strndx == shn_xindex) {
    std::uint8_t first[elf_shdr_size];
    if (!read(ctx, first, sizeof first, shoff)) return false;
    const shdr f = decode(first);
    if (count == 0) count = f.size;
    if (strndx == shn_xindex) strndx = f.link;
  }
  if (count == 0 || count > max_sections || strndx >= count) return false;
  // Dividing avoids an overflowing product. With 200 bytes left after shoff, 200 / 64 allows 3
  // entries, so a count of 4 is refused.
  if (count > (file_size - shoff) / elf_shdr_size) return false;
  const std::size_t table_len = static_cast<std::size_t>(count * elf_shdr_size);
  auto* table = static_cast<std::uint8_t*>(alloc(table_len));
  if (!table) return false;
  bool ok = false;
  char* names = nullptr;
  // Runs once; every break leads to the common release code below, so neither buffer leaks on a
  // failed read.
  do {
    if (!read(ctx, table, table_len, shoff)) break;
    const shdr strs = decode(table + strndx * elf_shdr_size);
    if (strs.size == 0 || strs.size > max_names || strs.offset > file_size ||
        strs.size > file_size - strs.offset)
      break;
    names = static_cast<char*>(alloc(static_cast<std::size_t>(strs.size)));
    if (!names || !read(ctx, names, static_cast<std::size_t>(strs.size), strs.offset)) break;
    // The wanted name with its NUL must lie wholly inside the name table before it is compared.
    const std::size_t want = std::strlen(name) + 1;
    for (std::uint64_t i = 0; i < count; ++i) {
      const shdr s = decode(table + i * elf_shdr_size);
      // Bounds the comparison. With a 100-byte name table and a 6-character name, want is 7, so an
      // entry whose name starts at 94 is skipped because only 6 bytes remain.
      if (s.name >= strs.size || strs.size - s.name < want) continue;
      // The comparison includes the NUL, so .text does not match .text.hot.
      if (std::memcmp(names + s.name, name, want) != 0) continue;
      *out = {s.addr, s.offset, s.size, (s.flags & shf_alloc) != 0, s.type == sht_nobits};
      ok = true;
      break;
    }
  } while (false);
  if (names) release(names);
  release(table);
  return ok;
}

bool pe_find_section(const std::uint8_t* image, std::size_t readable, const char* name,
                     std::uint32_t* va, std::uint32_t* vsize) {
  // An optional header of at least 60 bytes is required because the image size is read from its
  // bytes 56 to 59.
  constexpr std::size_t file_header = 20, section_entry = 40, min_optional = 60;
  if (!image || readable < 0x40 || u16(image) != 0x5A4D) return false;  // "MZ"
  const std::uint32_t nt = u32(image + 0x3C);
  // Leaves room for the 4-byte signature and the 20-byte file header, both read next without
  // further checks.
  if (nt == 0 || nt > readable || readable - nt < 4 + file_header) return false;
  if (u32(image + nt) != 0x00004550) return false;  // "PE\0\0"
  const std::uint8_t* fh = image + nt + 4;
  const unsigned count = u16(fh + 2);
  const std::size_t optional = u16(fh + 16);
  if (count == 0 || optional < min_optional) return false;
  const std::size_t opt_at = nt + 4 + file_header;
  if (readable - opt_at < optional) return false;
  const std::uint32_t image_size = u32(image + opt_at + 56);
  const std::size_t sec_at = opt_at + optional;
  if ((readable - sec_at) / section_entry < count) return false;
  // Section names fill 8 bytes padded with zeros, and a full 8-character name has no NUL. Padding
  // the wanted name alike lets all 8 bytes be compared.
  char want[8] = {};
  const std::size_t n = std::strlen(name);
  if (n > sizeof want) return false;
  std::memcpy(want, name, n);
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* s = image + sec_at + i * section_entry;
    if (std::memcmp(s, want, sizeof want) != 0) continue;
    const std::uint32_t v = u32(s + 12);
    const std::uint32_t len = u32(s + 8);
    // Written as a subtraction so that v + len cannot wrap: with an image size of 0x6000 and v
    // 0x5000, a length of 0x2000 exceeds the remaining 0x1000. A matching section with a bad
    // extent ends the search.
    if (v > image_size || len > image_size - v) return false;
    *va = v;
    *vsize = len;
    return true;
  }
  return false;
}

}  // namespace zrt::plat
