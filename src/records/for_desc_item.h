// Decoding of item-descriptor and specifier-list entries and the array-section odometer.
#pragma once

#include <cstdint>

#include "units/for_lub.h"
#include "zorbelrt/iocb.h"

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

// Element size and inline slot count per data type code.
extern const for_type_size for_type_size_table[68];

// Decodes the next 2-byte item entry; end codes are left unconsumed.  0, or 48 for a type
// code above 67, a form of 0 or above 11, or a rank above 31.
int for__next_io_item(const std::uint8_t** desc, const std::uint64_t** slots, for_io_item* item,
                      for_io_shape* shape);
// Decodes the next 4-byte entry of a specifier list; advances both cursors.
// 0, or 48 for a bad type code or form.
int for__next_spec_item(const std::uint8_t** list, const std::uint64_t** values, for_io_item* item,
                        for_io_shape* shape, std::int32_t* code);
// Looks past empty items without moving the cursors: 2 at the end of the call's items,
// 1 at the end of the list (when fewer than 2 elements are left) or a bad entry, else 0.
int for__skip_empty_io_items(const std::uint8_t* const* desc, const std::uint64_t* const* slots,
                             std::int64_t elements_left);
// Decodes the next item that is not empty: 0 with the item, 1 at an end code.
int for__next_fmt_io_item(const std::uint8_t** desc, const std::uint64_t** slots, for_io_item* item,
                          for_io_shape* shape, std::int64_t elements_left);
// Steps the index vector of an array section to its next element, first subscript fastest.
void for__next_element_index(std::int32_t first_dim, std::int64_t* index,
                             const for_io_shape* shape);
}

#include "records/io_stmt.h"
