// The built library exports exactly the declared entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "support/child.h"
#include "support/tmpdir.h"

namespace {

// Copying with memcpy allows fields at unaligned offsets. A field that does not fit inside the
// image reads as zero, so a truncated file yields zero counts and offsets. Bytes are taken in the
// machine's own order.
template <class T>
T at(const std::string& img, std::size_t off) {
  T v{};
  if (off + sizeof(T) <= img.size()) std::memcpy(&v, img.data() + off, sizeof(T));
  return v;
}

// The string's own terminator bounds a name that runs to the end of the image; an offset outside
// it gives an empty name.
std::string cstr(const std::string& img, std::size_t off) {
  if (off >= img.size()) return {};
  return std::string(img.c_str() + off);
}

[[maybe_unused]]  // Global, defined symbols of an ELF64 shared object's dynamic symbol table.
std::set<std::string>
elf_exports(const std::string& img) {
  std::set<std::string> names;
  const auto shoff = at<std::uint64_t>(img, 0x28);
  const auto shentsize = at<std::uint16_t>(img, 0x3A);
  const auto shnum = at<std::uint16_t>(img, 0x3C);
  for (unsigned i = 0; i < shnum; ++i) {
    const std::size_t sh = shoff + i * shentsize;
    if (at<std::uint32_t>(img, sh + 4) != 11) continue;  // SHT_DYNSYM
    const auto off = at<std::uint64_t>(img, sh + 0x18);
    const auto size = at<std::uint64_t>(img, sh + 0x20);
    const auto link = at<std::uint32_t>(img, sh + 0x28);
    const auto entsize = at<std::uint64_t>(img, sh + 0x38);
    // A symbol table's link field is the section index of its string table, and the name offsets
    // in the symbols count from the start of that table.
    const std::size_t strsh = shoff + link * shentsize;
    const auto stroff = at<std::uint64_t>(img, strsh + 0x18);
    for (std::uint64_t s = off; s + entsize <= off + size; s += entsize) {
      const auto name = at<std::uint32_t>(img, s);
      const auto info = at<std::uint8_t>(img, s + 4);
      const auto other = at<std::uint8_t>(img, s + 5);
      const auto shndx = at<std::uint16_t>(img, s + 6);
      const int bind = info >> 4;
      // Section index 0 marks a symbol imported from elsewhere. Binding sits in the high four bits
      // of info, so 0x12 is binding 1 (global), and 2 is weak. The low two bits of other must be
      // 0, default visibility, which drops hidden names.
      if (shndx == 0 || (bind != 1 && bind != 2) || (other & 3) != 0) continue;
      names.insert(cstr(img, stroff + name));
    }
  }
  return names;
}

// Names in a PE32+ image's export directory.
[[maybe_unused]] std::set<std::string> pe_exports(const std::string& img) {
  std::set<std::string> names;
  // The word at 0x3C locates the PE signature. The file header follows its four bytes, which puts
  // the section count at +6, the optional header's size at +20 and the optional header itself at
  // +24.
  const auto pe = at<std::uint32_t>(img, 0x3C);
  const auto nsect = at<std::uint16_t>(img, pe + 6);
  const auto optsize = at<std::uint16_t>(img, pe + 20);
  const std::size_t opt = pe + 24;
  // In PE32+ the data directories start 112 bytes into the optional header, and the export
  // directory is the first.
  const auto export_rva = at<std::uint32_t>(img, opt + 112);
  const std::size_t sects = opt + optsize;
  // Addresses in the image are relative to where it is loaded, while the file packs sections
  // differently. With a section at 0x2000 stored at 0x600, address 0x2010 becomes offset 0x610. An
  // address in no section maps to the image's end, where reads give zero or an empty name.
  auto to_off = [&](std::uint32_t rva) -> std::size_t {
    for (unsigned i = 0; i < nsect; ++i) {
      const std::size_t s = sects + i * 40;
      const auto va = at<std::uint32_t>(img, s + 12);
      const auto vsize = std::max(at<std::uint32_t>(img, s + 8), at<std::uint32_t>(img, s + 16));
      const auto raw = at<std::uint32_t>(img, s + 20);
      if (rva >= va && rva < va + vsize) return raw + (rva - va);
    }
    return img.size();
  };
  if (!export_rva) return names;
  const std::size_t dir = to_off(export_rva);
  const auto count = at<std::uint32_t>(img, dir + 24);
  const auto names_rva = at<std::uint32_t>(img, dir + 32);
  // The name table holds 4-byte addresses, not text, so each entry needs a second translation
  // before its string can be read.
  for (std::uint32_t i = 0; i < count; ++i)
    names.insert(cstr(img, to_off(at<std::uint32_t>(img, to_off(names_rva) + 4 * i))));
  return names;
}

// The names this library's image exports.
std::set<std::string> library_exports() {
  const std::string img = zrt::test::read_file(zrt::test::program_path_of_module("zorbelrt"));
  if (img.size() < 1024) return {};
#if defined(_WIN32)
  return pe_exports(img);
#else
  return elf_exports(img);
#endif
}

}  // namespace

TEST(Exports, TableMatchesTheDeclaredList) {
  std::set<std::string> declared;
  std::istringstream list(zrt::test::read_file(zrt::test::bin_dir() + "/exports.sorted"));
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) declared.insert(line);
  // An empty or wrong list must stop the test here, before the comparisons.
  ASSERT_FALSE(declared.empty());
  ASSERT_TRUE(declared.count("for_rtl_init_"));
#if defined(_WIN32)
  const std::string img = zrt::test::read_file(zrt::test::program_path_of_module("zorbelrt"));
  ASSERT_GT(img.size(), 1024u);
  ASSERT_EQ(img.substr(0, 2), "MZ");
  const auto actual = pe_exports(img);
#else
  // The image is read directly, not through library_exports, so that a short or wrong file fails
  // on its size or magic bytes instead of giving an empty set.
  const std::string img = zrt::test::read_file(zrt::test::program_path_of_module("zorbelrt"));
  ASSERT_GT(img.size(), 1024u);
  ASSERT_EQ(img.substr(0, 4),
            "\x7f"
            "ELF");
  const auto actual = elf_exports(img);
#endif
  // Both directions are needed: the first loop finds missing entry points, the second finds names
  // that leak out.
  for (const auto& n : declared) EXPECT_TRUE(actual.count(n)) << "declared but not exported: " << n;
  for (const auto& n : actual) EXPECT_TRUE(declared.count(n)) << "exported but not declared: " << n;
}

// The companion math library is built in: none of its names (C library names, written
// additions, the binary128 forms) leaves the image.
TEST(Exports, CompanionMathNamesStayHidden) {
  const auto actual = library_exports();
  // This name must be present first; with an empty set, every absence check below would pass
  // without proving anything.
  ASSERT_TRUE(actual.count("for_r_sin_a"));
  for (const char* n :
       {"sin",      "sinf",         "acosd",   "acosdf",   "sind",      "cotd",    "cot",
        "cotf",     "exp10",        "exp10f",  "cexp10",   "cexp10f",   "lround",  "lroundf",
        "j0f",      "creal",        "cabs",    "__acosq",  "__sqrtq",   "__powiq", "__powkq",
        "__cotdq",  "__atand2q",    "__nintq", "__gammaq", "__cexp10q", "exp10q",  "__isinf",
        "__isinff", "fetestexcept", "fegetenv"})
    EXPECT_FALSE(actual.count(n)) << n;
  for (const auto& n : actual) EXPECT_EQ(n.find("sorva"), std::string::npos) << n;
}
