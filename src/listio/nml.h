// Namelist transfer: the group as compiled code passes it, and what namelist WRITE and
// namelist READ share in walking it.
//
// A group is one item list (records/for_desc_item.h), in order:
//   1. internal form only: the internal file;
//   2. the group name (CHARACTER);
//   3. per object: its name (CHARACTER), then either
//        - one value item of any type and form,
//        - a derived-type object: an item of type 56 (address, element length = one
//          element, byte length = the whole object, a shape for an array), a type-60 marker
//          whose element length counts the entries of the component list (the 60 and 61
//          markers included), per component its name and its own items, a type-61 marker,
//        - an object with user-defined output: one type-63 item of form 11;
//   4. type code 1.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"

extern "C" {

struct for_nml_group {
  const std::uint8_t* desc;  // the next 2-byte entry
  const std::uint64_t* args;  // its first argument slot
};

// Writes the current record of an external unit and starts the next one; 0 or an error.
std::int32_t for__wseq_nml_next_record(for_lub* lub);
// Starts a record in place without writing one (an internal file: blanks from the position
// to the record end); 0 or an error.
std::int32_t for__wseq_nml_restart_record(for_lub* lub);

// Walks the elements of an item: a shaped section (forms 7 and 8) by its shape, first
// subscript fastest, anything else one element after the other.
struct for_nml_elements {
  char* address;  // the current element
  const for_io_shape* shape;  // null: consecutive elements of `size` bytes
  std::int64_t size;
  std::int64_t index[31];
  void start(char* first, const for_io_shape* section, std::int64_t element_size);
  void step();
};

// The number of equal elements from the current one (*run), of the *count_left values left;
// the walk moves to the last element of the run and *count_left drops by the values passed
// over (two per COMPLEX element).  0, or 48 for a type it cannot compare (run 0).
std::int32_t for__nml_count_repeats(const for_io_item* item, for_nml_elements* walk,
                                    std::int64_t* count_left, std::int32_t* run);
}

namespace zrt::listio::nml {

// The item converter namelist output calls (tests put a failing one in its place).
extern int (*output_converter)(const for_io_item* item, for_fmt_state* state, char* field);

// Size of a derived-type designator buffer's growth step.
constexpr std::uint64_t designator_step = 5000;

// Type code of the next entry, without moving.
inline int peek(const for_nml_group& g) { return g.desc[0]; }

// Decodes the next item; 0 or 48.
inline int next(for_nml_group& g, for_io_item* item, for_io_shape* shape) {
  shape->rank = 0;
  return for__next_io_item(&g.desc, &g.args, item, shape);
}

// True when the entry after the next one is a type-60 marker: the next item is a
// derived-type object with a component list.
bool has_components(const for_nml_group& g);

// Passes over a component list that starts at its type-60 marker; 0 or 48.
int skip_components(for_nml_group& g);

// Element size by type code for comparing elements; 0 for a type that has none.
std::int64_t compare_size(int type, std::int64_t element_length);

// Where a walk over a list stands before its next entry.  A list ends at an entry of type
// `end_type` (FOR_TYPE_NO_DATA for a component list, FOR_TYPE_END_LIST for the group); an
// end code that comes before it is a broken list, never a reason to read past it.
enum class list_at { entry, end, broken };
list_at at_entry(const for_nml_group& g, int end_type);

// What a statement checks of its connection before any transfer: 259 (IOSTAT 31) for
// direct access outside a child transfer, then the position of a stream connection (POS=).
// 0 or the message, its IOSTAT value in *iostat.
std::int32_t check_connection(for_lub* u, bool internal, bool child, std::int32_t* iostat);

// A namelist statement works on whole records of the internal file: after the work copy is
// made (records/internal_file.h) and u->record_size set, the records end `used` bytes into
// the copy, and the first record at most there.
void limit_internal(for_lub* u, std::uint64_t used);

// The end of a statement that succeeded: the unit's end and error marks cleared, a
// library-owned IOMSG copy freed, the unit released; the release's result.
std::int32_t end_statement(for_iocb* iocb, for_lub* u);

}  // namespace zrt::listio::nml
