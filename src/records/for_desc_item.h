// Decoding of item-descriptor and specifier-list entries.
#pragma once

#include <cstdint>

extern "C" {

// One decoded item.
struct for_io_item {
  void* address;
  std::uint64_t byte_length;
  std::int32_t type_code;
  std::int64_t element_length;
};

// The shape of an array-section item.
struct for_io_shape {
  std::int32_t form;
  std::int32_t rank;
  void* base;
  struct {
    std::int64_t upper, lower, stride;
  } dim[31];
};

// Decodes the next 4-byte entry of a specifier list; advances both cursors.
// 0, or 48 for a bad type code or form.
int for__next_spec_item(const std::uint8_t** list, const std::uint64_t** values,
                        for_io_item* item, for_io_shape* shape, std::int32_t* code);
}
