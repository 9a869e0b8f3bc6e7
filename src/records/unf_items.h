// The item walk shared by the unformatted transfers: how an item is cut into pieces, how a
// piece travels (as it is, byte-reversed, or converted element by element), and the copy
// that reverses elements on the way.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/codes.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"

namespace zrt::records {

enum class unf_mode { plain, swap, convert };

// How the pieces of `item` travel on `unit`.
unf_mode unf_mode_of(const for_lub* unit, const for_io_item& item);

// Copies n bytes, reversing every element of `elem` bytes (below 2: a plain copy).
void unf_copy(void* dest, const void* src, std::uint64_t n, std::uint32_t elem);

// Reverses every element of `elem` bytes of the n bytes at p in place.
void unf_reverse(void* p, std::uint64_t n, std::uint32_t elem);

// The n bytes of a piece just read at p as the program holds them: reversed in place unless
// that happened while copying (`reversed`), or converted element by element (a failed
// conversion is shown as message 95 and the transfer goes on).
void unf_from_file_form(const for_lub* unit, const for_io_item& item, unf_mode mode,
                        unsigned char* p, std::uint64_t n, bool reversed);

// True when an array section's elements lie one after another in memory order.
bool unf_section_contiguous(const for_io_shape& shape, std::int64_t element_size);

// The common items read straight from their descriptor entry, without the general decoder:
// a scalar (forms 1, 3, 10) or a whole array (form 5) of an INTEGER, LOGICAL, REAL or
// COMPLEX type.  Such an item is one run of `bytes` bytes at `at` (none for an empty
// array).  False for any other entry, which is left where it is.
struct unf_run_item {
  unsigned char* at;
  std::uint64_t bytes;
};
inline bool unf_lean_item(const std::uint8_t*& desc, const std::uint64_t*& args,
                          unf_run_item* out) {
  const unsigned type = desc[0];
  const unsigned form = desc[1];
  if (type > FOR_TYPE_LAST) return false;
  // The codes with a size of their own are exactly the INTEGER, LOGICAL, REAL and COMPLEX
  // ones (a test holds the table to that).
  const for_type_size ts = for_type_size_table[type];
  if (ts.size <= 0) return false;
  if (form == FOR_FORM_ARRAY) {
    out->bytes = args[0];
    out->at = reinterpret_cast<unsigned char*>(args[1]);
    args += 2;
  } else if (form == FOR_FORM_ADDRESS || form == FOR_FORM_ADDRESS_ALT) {
    out->at = reinterpret_cast<unsigned char*>(args[0]);
    out->bytes = static_cast<std::uint64_t>(ts.size);
    args += 1;
  } else if (form == FOR_FORM_VALUE) {
    out->at = reinterpret_cast<unsigned char*>(const_cast<std::uint64_t*>(args));
    out->bytes = static_cast<std::uint64_t>(ts.size);
    args += ts.slots ? ts.slots : 1;
  } else {
    return false;
  }
  desc += 2;
  return true;
}

// A copy of n bytes that spends no call on the usual element sizes.
inline void unf_move(void* dest, const void* src, std::uint64_t n) {
  switch (n) {
    case 4:
      std::memcpy(dest, src, 4);
      return;
    case 8:
      std::memcpy(dest, src, 8);
      return;
    default:
      std::memcpy(dest, src, static_cast<std::size_t>(n));
  }
}

// True when the unit's items travel as they are in memory: no byte reversal, no conversion.
inline bool unf_native(const for_lub* u) {
  return !(u->io_flags & (zrt::lub::io_byte_swap | zrt::lub::io_convert_given));
}

// Cuts one item into pieces: `run(at, bytes)` for whole elements in memory order (an array,
// a contiguous section, a scalar; a COMPLEX scalar is a run of its two parts) and
// `element(at, length, last)` for each part of a section element visited by the odometer.
// Codes that carry no data are passed over.  The first nonzero result ends the walk.
template <class Run, class Element>
int unf_walk_item(const for_io_item& it, const for_io_shape& shape, int form, Run&& run,
                  Element&& element) {
  const int type = it.type_code;
  if (type == FOR_TYPE_BYTES || type == FOR_TYPE_NO_DATA) return 0;
  const std::int64_t el = it.element_length;
  const bool cplx = zrt::type::is_complex(type);
  const std::int64_t element_size = cplx ? 2 * el : el;
  if (form == FOR_FORM_SECTION || form == FOR_FORM_SECTION_LENGTH) {
    if (el <= 0 || it.byte_length < static_cast<std::uint64_t>(el)) return 0;
    if (unf_section_contiguous(shape, element_size))
      return run(static_cast<unsigned char*>(shape.base), it.byte_length);
    std::int64_t index[31];
    for (int d = 0; d < shape.rank; ++d) index[d] = shape.dim[d].lower;
    const std::uint64_t count = it.byte_length / static_cast<std::uint64_t>(element_size);
    for (std::uint64_t k = 0; k < count; ++k) {
      auto* at = static_cast<unsigned char*>(shape.base);
      for (int d = 0; d < shape.rank; ++d)
        at += (index[d] - shape.dim[d].lower) * shape.dim[d].stride;
      const bool last = k + 1 == count;
      if (const int r = element(at, el, last && !cplx)) return r;
      if (cplx)
        if (const int r = element(at + el, el, last)) return r;
      for__next_element_index(0, index, &shape);
    }
    return 0;
  }
  if (it.byte_length == 0) return 0;
  return run(static_cast<unsigned char*>(it.address), it.byte_length);
}

}  // namespace zrt::records
