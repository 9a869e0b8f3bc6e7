// Section lookup in ELF files and PE images built here, including damaged tables whose
// names or entries run to the very end of what was read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image_sections.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void put16(bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An ELF file: header, the name table at 64, then three section headers (null, the name
// table, one named section whose name starts at `name_at` of the table).
bytes elf_file(const std::string& names, std::uint32_t name_at, std::uint64_t flags) {
  const std::size_t shoff = 64 + ((names.size() + 7) & ~std::size_t{7});
  bytes f(shoff + 3 * 64, 0);
  std::memcpy(f.data(),
              "\x7f"
              "ELF",
              4);
  f[4] = 2;
  f[5] = 1;
  put64(f, 40, shoff);
  put16(f, 58, 64);
  put16(f, 60, 3);
  put16(f, 62, 1);
  std::memcpy(f.data() + 64, names.data(), names.size());
  const std::size_t strs = shoff + 64;
  put32(f, strs + 4, 3);
  put64(f, strs + 24, 64);
  put64(f, strs + 32, names.size());
  const std::size_t sec = shoff + 128;
  put32(f, sec, name_at);
  put32(f, sec + 4, 1);
  put64(f, sec + 8, flags);
  put64(f, sec + 16, 0x4000);
  put64(f, sec + 24, 0x100);
  put64(f, sec + 32, 0x20);
  return f;
}

// Each read goes to a heap block of exactly the bytes asked for, so the reader's use of
// them past their end is caught.
struct file_view {
  const bytes* b;
};
bool read_view(void* ctx, void* out, std::size_t len, std::uint64_t offset) {
  const bytes& b = *static_cast<file_view*>(ctx)->b;
  if (offset > b.size() || len > b.size() - offset) return false;
  std::memcpy(out, b.data() + offset, len);
  return true;
}

bool find_elf(const bytes& f, zrt::plat::elf_section* s) {
  file_view v{&f};
  return zrt::plat::elf_find_section(read_view, &v, f.size(), ".trace", s);
}

TEST(ImageSections, ElfSectionFoundByName) {
  const std::string names = std::string("\0.shstrtab\0.trace\0", 18);
  zrt::plat::elf_section s{};
  ASSERT_TRUE(find_elf(elf_file(names, 11, 2), &s));
  EXPECT_EQ(s.addr, 0x4000u);
  EXPECT_EQ(s.offset, 0x100u);
  EXPECT_EQ(s.size, 0x20u);
  EXPECT_TRUE(s.allocated);
  EXPECT_FALSE(s.no_bits);
}

TEST(ImageSections, ElfNameAtTheTableEndIsNotReadPast) {
  // Names that start in the last bytes of the table: too short to be ".trace", and the
  // comparison must not look beyond the table for the rest.
  struct {
    std::string names;
    std::uint32_t at;
  } cases[] = {
      {std::string("\0.shstrtab\0.", 12), 11},
      {std::string("\0.shstrtab\0.trac", 16), 11},
      {std::string("\0.shstrtab\0.trace", 17), 11},  // no NUL of its own
      {std::string("\0.shstrtab\0", 11), 10},
  };
  for (const auto& c : cases) {
    const bytes f = elf_file(c.names, c.at, 0);
    // The name table alone in a block of its own size.
    struct exact {
      const bytes* f;
      std::size_t names_len;
    } e{&f, c.names.size()};
    auto reader = [](void* ctx, void* out, std::size_t len, std::uint64_t offset) {
      auto* x = static_cast<exact*>(ctx);
      if (offset > x->f->size() || len > x->f->size() - offset) return false;
      std::memcpy(out, x->f->data() + offset, len);
      return true;
    };
    zrt::plat::elf_section s{};
    EXPECT_FALSE(zrt::plat::elf_find_section(reader, &e, f.size(), ".trace", &s)) << c.names.size();
  }
}

TEST(ImageSections, ElfDamagedHeadersFail) {
  const std::string names = std::string("\0.shstrtab\0.trace\0", 18);
  const bytes good = elf_file(names, 11, 0);
  zrt::plat::elf_section s{};
  ASSERT_TRUE(find_elf(good, &s));
  bytes b = good;
  b[4] = 1;  // 32-bit
  EXPECT_FALSE(find_elf(b, &s));
  b = good;
  put64(b, 40, good.size());  // headers past the end
  EXPECT_FALSE(find_elf(b, &s));
  b = good;
  put16(b, 62, 3);  // name table index out of range
  EXPECT_FALSE(find_elf(b, &s));
  b = good;
  put64(b, good.size() - 128 + 32, 1u << 30);  // name table larger than the file
  EXPECT_FALSE(find_elf(b, &s));
  b = good;
  put32(b, good.size() - 64, 1000);  // name offset outside the table
  EXPECT_FALSE(find_elf(b, &s));
  EXPECT_FALSE(find_elf(bytes(good.begin(), good.begin() + 70), &s));
}

bytes pe_image(const char* name, std::uint32_t va, std::uint32_t vsize, std::uint32_t image_size) {
  bytes b(0x200, 0);
  put16(b, 0, 0x5A4D);
  put32(b, 0x3C, 0x80);
  put32(b, 0x80, 0x4550);
  put16(b, 0x84 + 2, 2);     // two sections
  put16(b, 0x84 + 16, 240);  // optional header size
  put32(b, 0x98 + 56, image_size);
  const std::size_t sec = 0x98 + 240;
  std::memcpy(b.data() + sec, ".text", 5);
  put32(b, sec + 8, 0x100);
  put32(b, sec + 12, 0x1000);
  std::memcpy(b.data() + sec + 40, name, std::strlen(name));
  put32(b, sec + 48, vsize);
  put32(b, sec + 52, va);
  return b;
}

TEST(ImageSections, PeSectionFoundAndChecked) {
  std::uint32_t va = 0, vsize = 0;
  const bytes good = pe_image(".trace", 0x3000, 0x80, 0x4000);
  ASSERT_TRUE(zrt::plat::pe_find_section(good.data(), good.size(), ".trace", &va, &vsize));
  EXPECT_EQ(va, 0x3000u);
  EXPECT_EQ(vsize, 0x80u);
  const bytes big = pe_image(".trace", 0x3000, 0x1001, 0x4000);
  EXPECT_FALSE(zrt::plat::pe_find_section(big.data(), big.size(), ".trace", &va, &vsize));
  const bytes other = pe_image(".traced", 0x3000, 0x80, 0x4000);
  EXPECT_FALSE(zrt::plat::pe_find_section(other.data(), other.size(), ".trace", &va, &vsize));
  // The section table must lie inside what may be read.
  EXPECT_FALSE(zrt::plat::pe_find_section(good.data(), 0x98 + 240 + 60, ".trace", &va, &vsize));
  bytes far = good;
  put32(far, 0x3C, 0x1F0);
  EXPECT_FALSE(zrt::plat::pe_find_section(far.data(), far.size(), ".trace", &va, &vsize));
}

}  // namespace
