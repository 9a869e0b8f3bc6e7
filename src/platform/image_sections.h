// Section lookup in executable images, shared by both backends so that the one reader is
// exercised on either system: ELF section headers read from a file, and the section table
// of a PE image as mapped in memory.  Every offset and length is checked against what was
// read before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zrt::plat {

// Reads `len` bytes at `offset` of the file into `out`; false when they cannot all be read.
using image_read_fn = bool (*)(void* ctx, void* out, std::size_t len, std::uint64_t offset);

struct elf_section {
  std::uint64_t addr;    // address in the image (allocated sections)
  std::uint64_t offset;  // place in the file
  std::uint64_t size;
  bool allocated;  // mapped with the image
  bool no_bits;    // occupies no file space
};

// Memory for the tables read: a caller in a fault report passes memory that takes no heap lock.
using image_alloc_fn = void* (*)(std::size_t n);
using image_free_fn = void (*)(void* p);

// Finds the section called `name` in a 64-bit little-endian ELF file of `file_size` bytes.
bool elf_find_section(image_read_fn read, void* ctx, std::uint64_t file_size, const char* name,
                      elf_section* out, image_alloc_fn alloc = std::malloc,
                      image_free_fn release = std::free);

// Finds the section called `name` (at most 8 characters) of a mapped PE32+ image whose first
// `readable` bytes may be read; *va and *vsize receive its place, checked against the size
// of the image.
bool pe_find_section(const std::uint8_t* image, std::size_t readable, const char* name,
                     std::uint32_t* va, std::uint32_t* vsize);

}  // namespace zrt::plat
