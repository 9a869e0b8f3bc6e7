// Decoding of item-descriptor and specifier-list entries, the array-section odometer,
// and the steps every READ and WRITE entry takes at its start.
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

// The keyword walk of a READ or WRITE statement (flag bits 31 and 36): IOMSG=, POS=,
// BLANK=, DECIMAL=, DELIM=, PAD=, ROUND=, SIGN= in that order.  0, or a message number
// with *iostat the value the statement returns for it.
int for__apply_io_keywords(for_lub* unit, std::uint64_t flags, const std::uint8_t* list,
                           const std::uint64_t* values, std::int32_t* iostat);
// Copies the calling program's options of the flags word into a unit not yet connected.
// 0, or 48 for a conversion kind above 6.
int for__copy_unit_options(for_lub* unit, std::uint64_t flags, bool unformatted);
// The statement-level return modes and IOMSG= state of a READ or WRITE entry.
void for__set_return_modes(for_lub* unit, std::uint64_t flags, bool eor);
// The one error exit of a data-transfer statement, chosen by the unit's lock record.
std::int32_t for__stmt_error(for_lub* unit, std::int32_t mode, std::int32_t message,
                             std::int32_t iostat);
// A failed acquire: reports (without ERR=/IOSTAT=) or returns the statement's result.
std::int32_t for__acquire_failed(std::int32_t unit, std::int32_t code, std::uint64_t flags,
                                 const std::uint8_t* kw_list, const std::uint64_t* kw_values);
}

extern "C" {
// The start every READ and WRITE entry shares: takes the unit, sets the return modes,
// walks the keyword list, copies the calling program's options into a unit that is not
// yet connected and connects it by default (access, status, form: the value-table codes).
// 0 with *out the held unit; otherwise the value the entry returns, with *out null.
std::int32_t for__start_io_statement(std::int32_t unit, for_iocb* iocb, std::int32_t kind,
                                     std::uint64_t flags, const std::uint8_t* kw_list,
                                     const std::uint64_t* kw_values, bool unformatted, bool eor,
                                     std::int32_t access, std::int32_t status, std::int32_t form,
                                     for_lub** out);
}
