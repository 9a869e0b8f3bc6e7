// Child data transfers: a derived-type item whose input or output is done by a user
// procedure.  The procedure's own READ and WRITE statements run on the parent statement's
// unit and record while the parent waits; this header is the one frame every transfer kind
// uses for that (unformatted, formatted DT, list-directed and namelist; READ and WRITE).
//
// What the frame guarantees:
//   - child_depth is raised for the length of the call, so the procedure's statements are
//     admitted on the busy unit (an internal parent is reached as unit -6) and start, end and
//     skip no record of their own;
//   - the child's statements run on a statement object of the frame's, a copy of the
//     parent's taken at the call, so the parent's statement words (IOMSG=, control block,
//     item-data word, namelist words, SIZE= count) are not touched; only the characters a
//     child READ transfers are added to the parent's SIZE= count;
//   - the unit's words the child may change (return modes, connection modes it may
//     override, the unit claim) are saved in the frame and restored when the procedure
//     returns;
//   - with `fresh_state`, the unit's transfer-state block (fmt_state / lis_state) is
//     swapped for a zeroed one owned by the frame, so the child formats or scans with its
//     own state and the parent's block is not touched at all;
//   - the position in the record (cursor, record bounds) and the record layer's progress on
//     the record (written-through parts, subrecord counts, records the child finished and
//     the buffer holds) are NOT restored: the child's data belong to the parent's record;
//   - the procedure gets the statement's IOMSG= variable, or, without one, a 200-character
//     local buffer that starts empty; after a failure its text becomes the statement's
//     message (a library-owned copy, freed at the statement's end by free_owned_iomsg).
//
// Typical use by an item loop (the whole sequence in one call):
//
//   if (it.type_code == FOR_TYPE_UDIO) {
//     std::int32_t msg = 0, iostat = 0;
//     if (zrt::records::run_child_unformatted(u, it, &msg, &iostat))
//       return for__stmt_error(u, 1, msg, iostat);   // the statement's error exit
//     continue;
//   }
//
// Formatted kinds pass the iotype ("LISTDIRECTED", "NAMELIST", or "DT" + the descriptor's
// text) and the v-list descriptor (null: the empty one) to run_child_formatted.  A loop
// that needs more control uses child_begin / child_end and child_iomsg / child_outcome.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"

extern "C" {

// What a child transfer must give back to its parent: the unit's words the child may change
// and the parent must find as it left them, taken and put back whole.  The statement's own
// words need no saving: the child runs on a statement object of its own.
struct for_child_parent {
  void* nml_saved_buffer;
  void* fmt_state;  // the parent's transfer-state block while the child uses its own
  void* lis_state;
  // The parent's format position (when it has a transfer-state block).
  const std::uint8_t* fmt_start;
  const std::uint8_t* fmt_cur;
  std::int32_t repeat_left;
  std::uint32_t owner_thread;
  std::uint8_t record_type, organization, carriage_control;
  std::uint8_t delim, delim_conn, sign, sign_conn, decimal, decimal_conn;
  std::uint8_t conn_flags, access_flags, mode_flags, return_flags, status_flags, io_flags;
  std::uint8_t override_flags, busy, record_flags;
  bool runtime_compiled;  // the parent's format was compiled at run time
};

// One per nesting level, chained to the statement objects through child_save_first /
// child_save_last.  While the child runs, the unit's statement object is `stmt`, which
// starts as a copy of the parent's; the parent's (`parent_stmt`) is left as it was, except
// for what a child hands to its parent on purpose (the characters it read, for SIZE=).
struct for_child_save {
  for_child_save* next;
  for_child_save* prev;  // the enclosing level's frame
  for_stmt* parent_stmt;
  for_child_parent parent;
  for_stmt stmt;  // the child's statement object
  bool fresh_state;
  alignas(16) unsigned char state[for_fmt_state_size];  // the child's own transfer state
};
using for_child_io_frame = for_child_save;

// A user-defined formatted procedure (DT, list-directed, namelist), READ or WRITE alike.
using for_udio_formatted_proc = void (*)(void* object, std::int32_t* unit, const char* iotype,
                                         void* v_list, std::int32_t* iostat, char* iomsg,
                                         std::int64_t iotype_length, std::int64_t iomsg_length);
using for_udio_write_proc = for_udio_formatted_proc;
// A user-defined unformatted procedure, READ or WRITE alike.
using for_udio_unformatted_proc = void (*)(void* object, std::int32_t* unit,
                                           std::int32_t* iostat, char* iomsg,
                                           std::int64_t iomsg_length);
}

namespace zrt::records {

// Length of the local message buffer a procedure gets when the statement has no IOMSG=.
constexpr std::int64_t child_iomsg_local_length = 200;

// The message buffer handed to the procedure.
struct child_iomsg {
  char local[child_iomsg_local_length];
  char* text;
  std::int64_t length;
  bool statement_variable;  // text is the statement's IOMSG= variable
};

// Pushes a frame on the unit and saves the parent's state; 0, or 41 with nothing changed.
int child_begin(for_lub* lub, bool fresh_state, for_child_save** frame);
// Restores the parent's state, unchains and frees the frame; 0, or the heap's message
// (the parent's state is restored in any case).
int child_end(for_lub* lub, for_child_save* frame);
// The unit number the procedure is given: the unit's own, -6 for an internal file.
std::int32_t child_unit_number(const for_lub* lub);
// The procedure of a derived-type item: the item carries its address in element_length.
inline void* child_procedure(const for_io_item& item) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(item.element_length));
}

// Chooses the message buffer: IOMSG= of the statement, else the empty local buffer.
void child_iomsg_open(const for_lub* lub, child_iomsg* m);
// What the procedure's IOSTAT means for the parent.  0: go on.  Otherwise the procedure's
// text becomes the statement's message when it had no IOMSG=; a negative value other than
// -1 and -2 still lets the parent go on; any other makes this return true with
// *message = 127 and *iostat = the procedure's value (or 41 when no copy could be made).
bool child_outcome(for_lub* lub, const child_iomsg& m, std::int32_t iostat,
                   std::int32_t* message, std::int32_t* iostat_out);
// Frees a message copy the library made for the statement (no-op otherwise).
void free_iomsg_copy(for_stmt* s);
inline void free_owned_iomsg(for_lub* lub) {
  if (lub->stmt->xfer_flags & zrt::lub::xfer_iomsg_owned) free_iomsg_copy(lub->stmt);
}

// The whole child transfer of an unformatted derived-type item; true when the statement
// must leave through its error exit with *message and *iostat.
bool run_child_unformatted(for_lub* lub, const for_io_item& item, std::int32_t* message,
                           std::int32_t* iostat);
// The whole child transfer of a formatted kind.  `v_list` null: no v-list (the empty
// descriptor).
bool run_child_formatted(for_lub* lub, const for_io_item& item, const char* iotype,
                         std::int64_t iotype_length, void* v_list, std::int32_t* message,
                         std::int32_t* iostat);

}  // namespace zrt::records
