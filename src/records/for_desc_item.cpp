// Item decoding: descriptor entries to items, the passes over empty items, the
// array-section odometer, and the steps every READ and WRITE entry shares.
#include "core/codes.h"
#include "records/for_desc_item.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/io_error.h"
#include "units/for_aio.h"
#include "units/for_keyword_value.h"
#include "units/units.h"

using namespace zrt::lub;

// Indexed by an entry's type byte. A positive size is the item's byte count, with the number of
// 8-byte slots it fills when passed by value. Size 0 ends a list, -3 is refused with a diagnostic,
// -4 bypasses the form byte, and -1 and -2 give no fixed size, so the length must come from the
// slots.
extern "C" const for_type_size for_type_size_table[68] = {
    {-3, 0}, {0, 0},  {0, 0},  {-3, 0}, {-3, 0}, {1, 1},  {1, 1},  {2, 1},  {2, 1},  {4, 1},
    {4, 1},  {8, 1},  {8, 1},  {4, 1},  {1, 1},  {2, 1},  {4, 1},  {8, 1},  {-3, 0}, {-3, 0},
    {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {4, 1},  {4, 1},  {-3, 0}, {8, 1},  {8, 1},
    {-3, 0}, {8, 1},  {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0}, {-3, 0},
    {16, 2}, {-3, 0}, {16, 2}, {16, 2}, {16, 2}, {8, 1},  {8, 1},  {-3, 0}, {8, 1},  {-3, 0},
    {16, 2}, {-3, 0}, {32, 4}, {-3, 0}, {-3, 0}, {-3, 0}, {-1, 0}, {-3, 0}, {-3, 0}, {-3, 0},
    {-4, 1}, {-4, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-2, 0}, {0, 0}};

namespace {

using zrt::type::is_complex;

bool empty_form(int form) { return form >= FOR_FORM_ARRAY && form <= 9; }

enum class decoded { item, end, bad };

// Decodes one entry of `width` bytes (2 item lists, 4 specifier lists).  On `end` nothing
// is consumed; otherwise both cursors move past the entry.
decoded decode(const std::uint8_t** desc, const std::uint64_t** slots, int width, for_io_item* item,
               for_io_shape* shape, int* error) {
  // The cursors are stored back only once an entry is accepted, so a bad entry leaves both where
  // they were, though item and shape may be partly filled. The error stays 48 on an end entry too,
  // so it counts only with a bad result.
  const std::uint8_t* e = *desc;
  const unsigned type = e[0];
  const unsigned form = e[1];
  *error = 48;
  if (type > FOR_TYPE_LAST) return decoded::bad;
  if (shape) shape->form = static_cast<std::int32_t>(form);
  item->type_code = static_cast<std::int32_t>(type);
  item->address = nullptr;
  item->byte_length = 0;
  const for_type_size ts = for_type_size_table[type];
  if (ts.size == 0) {
    item->element_length = 0;
    return decoded::end;
  }
  if (ts.size == -3) {
    for__issue_diagnostic(8, 2, "for_desc_item", __LINE__);
    return decoded::bad;
  }
  const std::uint64_t* v = *slots;
  if (ts.size == -4) {
    item->element_length = 0;
    // Such a type takes two slots here, a byte count and a signed 32-bit element length; the other
    // takes none.
    if (type == FOR_TYPE_BYTES) {
      item->byte_length = v[0];
      item->element_length = static_cast<std::int32_t>(v[1]);
      v += 2;
    }
    *slots = v;
    *desc = e + width;
    return decoded::item;
  }
  const std::int64_t size = ts.size;
  // A complex item's element is one of its two parts: with size 16, element_length is 8 while
  // byte_length stays 16.
  item->element_length = is_complex(static_cast<int>(type)) ? size / 2 : size;
  const std::uint64_t fixed = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  switch (form) {
    case FOR_FORM_VALUE:
      // The address points into the slot array itself, so the slots must outlive the item.
      item->address = const_cast<std::uint64_t*>(v);
      item->byte_length = fixed;
      v += ts.slots ? ts.slots : 1;
      break;
    case FOR_FORM_ADDRESS:
    case FOR_FORM_ADDRESS_ALT:
      item->address = reinterpret_cast<void*>(v[0]);
      item->byte_length = fixed;
      v += 1;
      break;
    case FOR_FORM_CHARACTER:
      // In a specifier list only the low 32 bits of the length slot count.
      item->byte_length = width == 4 ? static_cast<std::uint32_t>(v[0]) : v[0];
      item->element_length = static_cast<std::int64_t>(item->byte_length);
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    case FOR_FORM_ARRAY:
      item->byte_length = v[0];
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    case FOR_FORM_ARRAY_LENGTH:
      item->byte_length = v[0];
      item->address = reinterpret_cast<void*>(v[1]);
      item->element_length = static_cast<std::int64_t>(v[2]);
      v += 3;
      break;
    case FOR_FORM_LENGTH_ADDRESS:
      item->element_length = static_cast<std::int64_t>(v[0]);
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    case FOR_FORM_SECTION:
    case 8: {
      const std::uint64_t rank = v[0];
      // Checked before the loop below, since the rank decides how many dimensions are written and
      // how many slots are read.
      if (rank > 31) return decoded::bad;
      for_io_shape local;
      for_io_shape* s = shape ? shape : &local;
      s->form = static_cast<std::int32_t>(form);
      s->rank = static_cast<std::int32_t>(rank);
      s->base = reinterpret_cast<void*>(v[1]);
      item->address = s->base;
      v += 2;
      std::int64_t esize = size;
      // This form has one more slot, the element length, between the base and the bounds.
      if (form == FOR_FORM_SECTION_LENGTH) {
        esize = static_cast<std::int64_t>(v[0]);
        item->element_length = esize;
        ++v;
      }
      std::uint64_t count = 1;
      for (std::uint64_t d = 0; d < rank; ++d) {
        const auto lo = static_cast<std::int64_t>(v[0]);
        const auto hi = static_cast<std::int64_t>(v[1]);
        // The slots hold the lower bound first, the shape the upper. The third value is kept for
        // the caller and does not enter the count.
        s->dim[d] = {hi, lo, static_cast<std::int64_t>(v[2])};
        // An empty dimension makes the whole section empty.
        const std::uint64_t extent =
            hi >= lo ? static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1 : 0;
        count *= extent;
        v += 3;
      }
      // Bounds 1:3 and 2:5 with 8-byte elements give 3 * 4 * 8 = 96. An element length below 1
      // counts as 1, so the product is 0 only when a dimension is empty, not when the elements
      // have no length.
      item->byte_length = count * static_cast<std::uint64_t>(esize < 1 ? 1 : esize);
      break;
    }
    case 2:
    case 9:
      for__issue_diagnostic(8, 2, "for_desc_item", __LINE__);
      return decoded::bad;
    default:
      return decoded::bad;
  }
  *slots = v;
  *desc = e + width;
  *error = 0;
  return decoded::item;
}

// The form must be tested too: byte_length is also 0 for an item passed by address whose type has
// no fixed size.
bool is_empty(int form, const for_io_item& it) { return empty_form(form) && it.byte_length == 0; }

}  // namespace

extern "C" {

// An end entry also returns 0 and is not consumed, so the caller must look at item->type_code to
// tell it from data.
int for__next_io_item(const std::uint8_t** desc, const std::uint64_t** slots, for_io_item* item,
                      for_io_shape* shape) {
  int err = 0;
  return decode(desc, slots, 2, item, shape, &err) == decoded::bad ? err : 0;
}

int for__next_spec_item(const std::uint8_t** list, const std::uint64_t** values, for_io_item* item,
                        for_io_shape* shape, std::int32_t* code) {
  int err = 0;
  const std::uint8_t* e = *list;
  switch (decode(list, values, 4, item, shape, &err)) {
    case decoded::bad:
      return err;
    // An end entry is stepped over here by 2 bytes, not the 4 of an item, and its code is its type
    // byte; an item's code is its third byte.
    case decoded::end:
      *code = e[0];
      *list = e + 2;
      return 0;
    case decoded::item:
      *code = e[2];
      return 0;
  }
  return 0;
}

// Looks ahead on copies of the cursors, so the caller's position never changes. 2 means the call's
// list ended with nothing but empty items before it; 1 means a bad entry, or the end of the whole
// list with fewer than two elements left.
int for__skip_empty_io_items(const std::uint8_t* const* desc, const std::uint64_t* const* slots,
                             std::int64_t elements_left) {
  const std::uint8_t* d = *desc;
  const std::uint64_t* s = *slots;
  for (;;) {
    for_io_item it;
    for_io_shape sh;
    const int form = d[1];
    int err = 0;
    switch (decode(&d, &s, 2, &it, &sh, &err)) {
      case decoded::bad:
        return 1;
      case decoded::end:
        if (it.type_code == FOR_TYPE_END_CALL) return 2;
        if (it.type_code == FOR_TYPE_END_LIST) return elements_left < 2 ? 1 : 0;
        return 0;
      case decoded::item:
        if (!is_empty(form, it)) return 0;
        break;
    }
  }
}

// Unlike the look-ahead above, this consumes the empty items it passes. A result of 0 may still
// leave an end entry in item, for instance the list's end with 3 elements left; 1 covers a bad
// entry as well as an end.
int for__next_fmt_io_item(const std::uint8_t** desc, const std::uint64_t** slots, for_io_item* item,
                          for_io_shape* shape, std::int64_t elements_left) {
  for (;;) {
    const int form = (*desc)[1];
    int err = 0;
    switch (decode(desc, slots, 2, item, shape, &err)) {
      case decoded::bad:
        return 1;
      case decoded::end:
        if (item->type_code == FOR_TYPE_END_CALL) return 1;
        if (item->type_code == FOR_TYPE_END_LIST) return elements_left < 2 ? 1 : 0;
        return 0;
      case decoded::item:
        if (!is_empty(form, *item)) return 0;
        break;
    }
  }
}

// Steps the index like an odometer, lowest dimension fastest, leaving those below first_dim alone.
// With bounds 1:2 and 1:3, (2,1) becomes (1,2). The last element (2,3) wraps to (1,1) with no
// signal, so the caller must count the elements itself.
void for__next_element_index(std::int32_t first_dim, std::int64_t* index,
                             const for_io_shape* shape) {
  for (std::int32_t d = first_dim; d < shape->rank; ++d) {
    if (index[d] < shape->dim[d].upper) {
      ++index[d];
      return;
    }
    if (index[d] == shape->dim[d].upper) index[d] = shape->dim[d].lower;
  }
}

}  // extern "C"
