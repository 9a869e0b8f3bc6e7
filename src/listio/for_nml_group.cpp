// Walking a namelist group's item list: component lists, element comparison.
#include <cstdint>
#include <cstring>

#include "core/codes.h"
#include "records/child_io.h"
#include "records/io_stmt.h"
#include "units/units.h"

#include "listio/nml.h"

using namespace zrt::lub;

namespace zrt::listio::nml {

// The lookahead runs on a copy of the cursor, so g stays where it was; a failed next counts as no
// components.
bool has_components(const for_nml_group& g) {
  if (peek(g) != FOR_TYPE_CHARACTER) return false;
  for_nml_group c = g;
  for_io_item it;
  for_io_shape sh;
  if (next(c, &it, &sh) != 0) return false;
  return peek(c) == FOR_TYPE_BYTES;
}

// Consumes the marker and the entries it counts: a count of 4 reads three more after the marker.
// An end code met before then is an error, and g is left where the walk stopped.
int skip_components(for_nml_group& g) {
  for_io_item it;
  for_io_shape sh;
  if (const int r = next(g, &it, &sh)) return r;
  if (it.type_code != FOR_TYPE_BYTES) return zrt::err::invalid_argument;
  // The count names every entry of the list, this marker included.
  const std::int64_t count = it.element_length;
  for (std::int64_t k = 1; k < count; ++k) {
    if (at_entry(g, -1) != list_at::entry) return zrt::err::invalid_argument;
    if (const int r = next(g, &it, &sh)) return r;
  }
  return 0;
}

// The result has two special cases: 0 makes for__nml_count_repeats fail with invalid_argument, and
// -1 makes it skip the byte comparison.
std::int64_t compare_size(int type, std::int64_t element_length) {
  switch (type) {
    case 5: case 6: case 14:
      return 1;
    case 7: case 8: case 15:
      return 2;
    case 9: case 10: case 13: case 16: case 25: case 26:
      return 4;
    case 11: case 12: case 17: case 28: case 29: case 31: case 45: case 46: case 48:
      return 8;
    case 40: case 42: case 43: case 44: case 50:
      return 16;
    case 52:
      return 32;
    case FOR_TYPE_CHARACTER:
      return element_length > 0 ? element_length : -1;
    default:
      return 0;
  }
}

list_at at_entry(const for_nml_group& g, int end_type) {
  const int t = peek(g);
  // Tested before the end codes, so a caller may name one of them as its own proper end.
  if (t == end_type) return list_at::end;
  if (t == FOR_TYPE_END_LIST || t == FOR_TYPE_END_CALL) return list_at::broken;
  return list_at::entry;
}

std::int32_t check_connection(for_lub* u, bool internal, bool child, std::int32_t* iostat) {
  *iostat = 0;
  // Here the iostat value and the returned message differ; a stream positioning failure below
  // gives the same code for both.
  if (!internal && !child && (u->access_flags & acc_direct)) {
    *iostat = zrt::err::mixed_access;
    return zrt::err::sequential_on_direct;
  }
  if (!internal && (u->access_flags & acc_stream)) {
    const std::int32_t r = for__stream_position(u);
    *iostat = r;
    return r;
  }
  return 0;
}

// The length can only shrink. data_end covers at most one record: with record_size 80, used 200
// puts it at buffer + 80, used 30 at buffer + 30.
void limit_internal(for_lub* u, std::uint64_t used) {
  if (used > u->internal_len) used = u->internal_len;
  u->internal_len = used;
  u->buffer_size = used;
  u->data_end = u->buffer + (u->record_size < used ? u->record_size : used);
}

std::int32_t end_statement(for_iocb* iocb, for_lub* u) {
  return zrt::io::end_statement(u, iocb, zrt::io::end_clear_marks | zrt::io::end_free_iomsg);
}

}  // namespace zrt::listio::nml

extern "C" {

// For a section, first is ignored and the walk begins at the shape's base with each index at its
// lower bound. The shape is kept by pointer, so it must outlive the walk.
void for_nml_elements::start(char* first, const for_io_shape* section, std::int64_t element_size) {
  shape = section && (section->form == FOR_FORM_SECTION || section->form == FOR_FORM_SECTION_LENGTH)
              ? section
              : nullptr;
  size = element_size;
  address = first;
  if (!shape) return;
  address = static_cast<char*>(shape->base);
  for (int d = 0; d < shape->rank; ++d) index[d] = shape->dim[d].lower;
}

void for_nml_elements::step() {
  if (!shape) {
    address += size;
    return;
  }
  std::int64_t before[31];
  for (int d = 0; d < shape->rank; ++d) before[d] = index[d];
  for__next_element_index(0, index, shape);
  // Moves by the change in every index, wraparound included: going from (3,1) to (1,2) with
  // strides 4 and 20 adds -8 + 20 = 12.
  for (int d = 0; d < shape->rank; ++d) address += (index[d] - before[d]) * shape->dim[d].stride;
}

// On success walk rests on the last element of the run, which count_left still includes. For 5 5 5
// 7 with count_left 4, run becomes 3 and count_left 2. A COMPLEX element counts as two.
std::int32_t for__nml_count_repeats(const for_io_item* item, for_nml_elements* walk,
                                    std::int64_t* count_left, std::int32_t* run) {
  const int t = item->type_code;
  const bool cplx = zrt::type::is_complex(t);
  const std::int64_t elements = cplx ? *count_left / 2 : *count_left;
  if (elements <= 1) {
    *run = 1;
    return 0;
  }
  const std::int64_t size = zrt::listio::nml::compare_size(t, item->element_length);
  if (size == 0) {
    *run = 0;
    return zrt::err::invalid_argument;
  }
  const char* first = walk->address;
  for_nml_elements probe = *walk;
  std::int64_t r = 1;
  // A CHARACTER length of 0 or less makes all elements equal.
  while (r < elements && r < INT32_MAX) {
    // The probe steps ahead alone, so a mismatch leaves walk on the last equal element.
    probe.step();
    // Equality is by bytes, so 0.0 and -0.0 end a run.
    if (size > 0 && std::memcmp(first, probe.address, static_cast<std::size_t>(size)) != 0) break;
    ++r;
    *walk = probe;
  }
  *count_left -= cplx ? 2 * (r - 1) : r - 1;
  *run = static_cast<std::int32_t>(r);
  return 0;
}

}  // extern "C"
