// The working copy of an internal file.
#include "records/internal_file.h"

#include <algorithm>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"

namespace zrt::records {

namespace {
bool array_form(std::uint8_t form) {
  return form >= FOR_FORM_ARRAY && form <= FOR_FORM_SECTION_LENGTH;
}
std::uint64_t length_of(std::int64_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }
void set_bit(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// The copy takes the bytes from the first element on: a section must be one run of them.
bool contiguous(const for_io_item& file, std::uint8_t form, const for_io_shape& s) {
  if (form != FOR_FORM_SECTION && form != FOR_FORM_SECTION_LENGTH) return true;
  // Strides are compared in bytes. With 8-byte elements and extents 3 and 2, the strides must be 8
  // and then 24, since each dimension has to begin where the one before it ends.
  std::int64_t step = static_cast<std::int64_t>(length_of(file.element_length));
  for (int d = 0; d < s.rank; ++d) {
    const std::int64_t extent =
        s.dim[d].upper >= s.dim[d].lower ? s.dim[d].upper - s.dim[d].lower + 1 : 0;
    if (extent == 0) return true;  // empty: nothing lies between its elements
    // A dimension of extent 1 is never stepped along, so its stride may hold any value.
    if (extent > 1 && s.dim[d].stride != step) return false;
    step *= extent;
  }
  return true;
}
}  // namespace

void internal_base_options(for_lub* u, std::uint64_t flags) {
  using namespace zrt::lub;
  flags = zrt::valid_flags(flags);
  set_bit(u->option_flags, opt_cc_fortran_tty, flags & FOR_SF_CC_FORTRAN_TTY);
  set_bit(u->option_flags, opt_pad_allowed, flags & FOR_SF_PAD_ALLOWED);
  set_bit(u->option_flags, opt_alt_defaults, flags & FOR_SF_ALT_DEFAULTS);
}

internal_layout internal_layout_of(const for_io_item& file, std::uint8_t form, bool counted) {
  internal_layout l{};
  l.total = static_cast<std::int64_t>(file.byte_length) < 0 ? 0 : file.byte_length;
  l.element = length_of(file.element_length);
  l.array = !counted && array_form(form);
  // The cap keeps the first record inside the copy when the element length exceeds the bytes
  // given.
  l.first = counted ? l.total : std::min(l.element, l.total);
  // Division drops a partial element: 10 bytes of 4-byte elements give 2 records. An element
  // length of 0 gives none instead of dividing by zero.
  l.records = l.array ? (l.element ? l.total / l.element : 0) : 1;
  return l;
}

std::uint64_t internal_record_count(const for_io_item& file, std::uint8_t form) {
  return internal_layout_of(file, form, false).records;
}

int internal_copy_begin(for_lub* u, const for_io_item& file, std::uint8_t form,
                        const for_io_shape& shape, bool counted) {
  if (!contiguous(file, form, shape)) return zrt::err::invalid_argument;
  const internal_layout l = internal_layout_of(file, form, counted);
  // A file of no characters may come at no address; the end still needs somewhere to put
  // the unit's pointers back, or the copy would look like nobody's and never be freed.
  static char no_characters[1];
  char* const home = file.address ? static_cast<char*>(file.address)
                     : l.total    ? nullptr
                                  : no_characters;
  if (!home) return zrt::err::invalid_argument;
  void* mem = nullptr;
  if (const int r = for__vm_get(l.total ? l.total : 1, 0, &mem); r != 0 || !mem)
    return zrt::err::insufficient_memory;
  char* const copy = static_cast<char*>(mem);
  if (l.total) std::memcpy(copy, file.address, static_cast<std::size_t>(l.total));
  // Set only once the block is held, so a failed start leaves the unit as it was.
  // internal_copy_end takes this address both as the place to store back to and as the sign that a
  // copy exists.
  u->saved_buf_start = home;
  u->internal_len = l.total;
  u->buffer = u->cursor = u->record_start = u->output_high = copy;
  u->record_size = l.first;
  u->data_end = copy + l.first;
  // internal_next_record steps by recl. The other forms have one record, so it returns before
  // reading it.
  if (l.array) u->recl = l.element;
  u->max_record = l.records;
  return 0;
}

bool internal_next_record(for_lub* u) {
  if (u->max_record <= 1 || !u->buffer) return false;
  char* const end = u->buffer + u->internal_len;
  const std::uint64_t step = u->recl;
  // The first test keeps the difference positive before the unsigned cast. With 12 bytes in
  // records of 4, data_end goes 4, 8, 12 and then stops.
  if (u->data_end >= end || step == 0 || static_cast<std::uint64_t>(end - u->data_end) < step)
    return false;
  // The old end is the new start, so it must be read before data_end advances.
  u->cursor = u->record_start = u->data_end;
  u->data_end += step;
  --u->max_record;
  return true;
}

void internal_copy_end(for_lub* u, bool store_back) {
  char* const copy = u->buffer;
  char* const file = u->saved_buf_start;
  if (u->child_depth != 0) return;
  if (!copy || !file) {
    u->saved_buf_start = nullptr;
    return;
  }
  if (store_back && u->internal_len)
    std::memcpy(file, copy, static_cast<std::size_t>(u->internal_len));
  // Null stays null. Offsets are measured from the copy, so this must run before the block is
  // freed.
  auto move = [&](char*& p) {
    if (p) p = file + (p - copy);
  };
  move(u->cursor);
  move(u->record_start);
  move(u->data_end);
  move(u->output_high);
  u->buffer = file;
  // With this cleared, a second call returns early and does not free the file's own storage, which
  // buffer now points to.
  u->saved_buf_start = nullptr;
  for__vm_free(copy);
}

}  // namespace zrt::records
