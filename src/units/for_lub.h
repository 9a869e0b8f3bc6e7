// The logical unit block: one per unit number in use.  Laid out by the library; every
// I/O layer reads and moves its fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "units/for_stmt.h"
#include "zorbelrt/iocb.h"

extern "C" {

struct for_unit_lock;
struct for_shared_file;

struct for_lub {
  for_unit_lock* lock;      // lock record of an ASYNCHRONOUS='YES' unit, else null
  for_lub* thread_next;     // next block in the same thread-index bucket
  std::int32_t thread_key;  // unit number under which the block is filed there
  std::uint8_t busy;        // bit 0: held by a statement; bit 1: the at-once flush has it;
                            // bit 2: an INQUIRE by file has it
  std::uint8_t pad0[3];
  std::uint32_t owner_thread;  // thread that took the unit last; 0 when released
  std::uint32_t pad1;
  for_lub* chain_next;           // hash chain; for internal units the block below on the stack
  char* buffer;                  // start of the record buffer
  char* cursor;                  // current position in the record buffer
  char* buffered_end;            // end of complete output records not yet written (null: none)
  char* data_end;                // end of the data in the buffer
  char* record_start;            // start of the current record
  char* output_high;             // highest position written in the current output record
  char* next_record;             // start of the next record in the buffer
  char* read_ahead_end;          // end of the valid read-ahead
  void* associate_var;           // ASSOCIATEVARIABLE= variable
  void* fmt_state;               // formatted-transfer state
  void* lis_state;               // list-directed state: the same memory as fmt_state
  char* file_name;               // full name, NUL-terminated, room for its length plus 10
  for_stmt* stmt;                // the running statement (see for_stmt.h); never null
  char* conflict_name;           // conflicting OPEN specifier (messages 103, 104)
  void* nml_saved_buffer;        // buffer start saved by an internal namelist write
  for_shared_file* shared_file;  // open-file registry entry
  std::uint64_t record_length;
  std::int64_t record_number;  // INT32_MIN: unknown (after positioning by byte)
  std::int64_t window_first;
  std::int64_t window_end;
  std::int64_t pos_request;
  std::int64_t current_pos;
  std::int64_t file_pos;
  std::uint64_t max_record;
  void* handle;            // OS handle of the file or console
  std::uint32_t os_error;  // last OS error code of the unit
  std::uint32_t pad2;
  std::uint64_t buffer_size;
  std::uint64_t record_size;  // record size including control bytes
  std::uint64_t recl;
  std::int32_t unit;
  std::uint32_t pad3;
  std::uint64_t pending_skip;
  std::uint64_t record_file_pos;
  std::uint64_t subrecord_bytes;
  std::uint32_t access_class;
  std::uint32_t pad4;
  std::uint64_t block_size;
  std::int64_t
      std_handle_kind;  // -1 file, 0 console input, 1 console output, 2 stderr, -2..-4 devices
  std::uint64_t subrecord_room;
  std::uint64_t subrecord_count;
  std::uint64_t subrecord_left;
  std::uint64_t buffering_threshold;
  std::uint16_t line_width;
  std::int16_t name_length;
  std::uint16_t child_depth;
  std::uint8_t record_type;  // for_rec_type
  std::uint8_t organization;
  std::uint8_t carriage_control;  // 1 FORTRAN, 2 LIST, 3 NONE
  std::uint8_t associate_type;
  std::int8_t convert_kind;  // for_convert_kind
  std::uint8_t delim;
  std::uint8_t delim_conn;
  std::uint8_t stmt_kind;  // for_stmt_kind of the statement that took the unit last
  std::uint8_t last_control;
  std::uint8_t round;
  std::uint8_t round_conn;
  std::uint8_t decimal;
  std::uint8_t decimal_conn;
  std::uint8_t sign;
  std::uint8_t sign_conn;
  std::uint8_t encoding;
  std::uint8_t option_flags;
  std::uint8_t conn_flags;
  std::uint8_t open_flags;
  std::uint8_t access_flags;
  std::uint8_t return_flags;
  std::uint8_t io_flags;
  std::uint8_t mode_flags;
  std::uint8_t status_flags;
  std::uint8_t format_flags;
  std::uint8_t naming_flags;
  std::uint8_t stmt_flags;
  std::uint8_t override_flags;
  std::uint8_t buffer_flags;
  std::uint8_t table_flags;
  std::int32_t c_descriptor;  // C runtime descriptor, -1 none

  // Working words of the record and portability layers; created zero.
  std::uint8_t record_flags;      // marks of the record layer (zrt::lub::rec_*)
  std::uint8_t fmt_record_flags;  // marks a formatted statement leaves on the record (frec_*)
  std::uint8_t pad5[6];
  char* saved_buf_start;  // internal file while the buffer points at its working copy
  std::uint64_t internal_len;
};

// The open-file registry entry, one per distinct file name in use.
struct for_shared_file {
  for_shared_file* next;
  for_shared_file* prev;
  char* name;
  for_lub* prompt_unit;  // unit whose output record waits on this file as a prompt
  for_lub* line_unit;    // unit whose last line here was left without its terminator
  std::int32_t bucket;
  std::int32_t references;
  // [0], [1] unterminated-output marks; [2] pending-prompt mark; [3] input-side
  // pending-prompt mark; [4] mark of the formatted record writer.
  std::uint8_t marks[5];
};

}  // extern "C"

// Bits of the flag bytes, bit 0 the least significant.
namespace zrt::lub {
constexpr std::uint8_t bit(int n) { return static_cast<std::uint8_t>(1u << n); }

// busy (taken and given back atomically: see zrt::units::take_busy)
constexpr std::uint8_t busy_held = bit(0);
// The at-once flush writes the unit out; a statement waits for it to finish.
constexpr std::uint8_t busy_flushing = bit(1);
// Set with busy_held: an INQUIRE by file on another thread looks at the unit; a statement
// waits for it to finish instead of taking it for recursive I/O.
constexpr std::uint8_t busy_inquiry = bit(2);

// option_flags
// Statement bit 7: FORTRAN carriage control on a terminal; clear, a unit named on the command
// line skips the FOR_READ, FOR_ACCEPT, FOR_TYPE and FOR_PRINT names.
constexpr std::uint8_t opt_cc_fortran_tty = bit(0);
constexpr std::uint8_t opt_pad_allowed = bit(1);     // bit 18
constexpr std::uint8_t opt_alt_defaults = bit(2);    // bit 27: strict OPEN
constexpr std::uint8_t opt_no_separator = bit(3);  // bit 26: no blank before undelimited text
constexpr std::uint8_t opt_logical_true_one = bit(4);    // bit 30: .TRUE. is 1, any nonzero is true
constexpr std::uint8_t opt_specific_open_msgs = bit(5);  // bit 27
constexpr std::uint8_t opt_alt_list_widths = bit(6);     // bit 29: alternate edit table
constexpr std::uint8_t opt_byte_blocked = bit(7);  // bit 29: FORM='UNFORMATTED' is byte-blocked

// conn_flags
constexpr std::uint8_t conn_minus_zero = bit(0);  // bit 32: '-' before a negative zero
constexpr int conn_cc_shift = 1;  // 2 bits: 1 FORTRAN, 2 LIST, 3 NONE
constexpr std::uint8_t conn_cc_mask = 0x06;
constexpr int conn_precon_shift = 3;  // 2 bits: 0 ordinary, 1 default, 2 redirected
constexpr std::uint8_t conn_precon_mask = 0x18;
constexpr std::uint8_t conn_connected = bit(5);
constexpr std::uint8_t conn_readonly = bit(6);

// open_flags
constexpr std::uint8_t open_shared = bit(0);
constexpr std::uint8_t open_old = bit(1);
constexpr std::uint8_t open_scratch = bit(2);
constexpr std::uint8_t open_delete = bit(3);
constexpr std::uint8_t open_print = bit(4);
constexpr std::uint8_t open_submit = bit(5);
constexpr std::uint8_t open_formatted = bit(6);
constexpr std::uint8_t open_unformatted = bit(7);

// access_flags
constexpr std::uint8_t acc_append = bit(0);
constexpr std::uint8_t acc_sequential = bit(1);
constexpr std::uint8_t acc_stream = bit(2);
constexpr std::uint8_t acc_direct = bit(3);
constexpr std::uint8_t acc_keyed = bit(4);
constexpr std::uint8_t acc_blank_null = bit(5);
constexpr std::uint8_t acc_blank_null_conn = bit(6);
constexpr std::uint8_t acc_buf_growable = bit(7);

// return_flags
constexpr std::uint8_t ret_err = bit(0);  // ERR= or IOSTAT=
constexpr std::uint8_t ret_end = bit(1);
constexpr std::uint8_t ret_eor = bit(2);
constexpr std::uint8_t ret_seekable_disk = bit(3);
constexpr std::uint8_t ret_define_file = bit(4);
constexpr std::uint8_t ret_eof_hit = bit(5);
constexpr std::uint8_t ret_endfile_last = bit(6);  // second end-of-file mark

// io_flags
constexpr std::uint8_t io_read_ahead = bit(0);
constexpr std::uint8_t io_output_pending = bit(1);
constexpr std::uint8_t io_out_buffered = bit(2);
constexpr std::uint8_t io_truncate_pending = bit(3);
constexpr std::uint8_t io_convert_given = bit(4);
constexpr std::uint8_t io_byte_swap = bit(5);
constexpr std::uint8_t io_pending_prompt = bit(6);  // suppress_record_end
constexpr std::uint8_t io_teardown = bit(7);

// mode_flags
constexpr std::uint8_t mode_write_only = bit(0);
constexpr std::uint8_t mode_pad_yes = bit(1);
constexpr std::uint8_t mode_pad_yes_conn = bit(2);
constexpr std::uint8_t mode_pending_tab = bit(3);

// status_flags
constexpr std::uint8_t st_position_unknown = bit(1);
constexpr std::uint8_t st_position_asis = bit(2);
constexpr std::uint8_t st_iomsg_present = bit(3);
constexpr std::uint8_t st_readonly_given = bit(4);
constexpr std::uint8_t st_large_item = bit(5);
// A record cut short by a failed write could not be taken out of the file again: the unit
// writes nothing more behind it.
constexpr std::uint8_t st_torn_record = bit(6);

// format_flags
constexpr std::uint8_t fmt_byte_blocked = bit(0);
constexpr std::uint8_t fmt_binary = bit(1);
constexpr std::uint8_t fmt_share_denynone = bit(2);
constexpr std::uint8_t fmt_share_denyrd = bit(3);
constexpr std::uint8_t fmt_share_denyrw = bit(4);
constexpr std::uint8_t fmt_share_denywr = bit(5);
constexpr std::uint8_t fmt_at_file_start = bit(6);
constexpr std::uint8_t fmt_no_handle = bit(7);

// naming_flags
constexpr std::uint8_t name_reopen_close = bit(1);
constexpr std::uint8_t name_cmdline = bit(2);
constexpr std::uint8_t name_relative = bit(3);
constexpr std::uint8_t name_flush_needed = bit(4);
constexpr std::uint8_t name_buffered_default = bit(5);
constexpr std::uint8_t name_buffered = bit(6);

// stmt_flags
constexpr std::uint8_t stmt_console = bit(0);
constexpr std::uint8_t stmt_last_rewind = bit(1);
constexpr std::uint8_t stmt_precon_closed = bit(2);
constexpr std::uint8_t stmt_report_position = bit(3);
// Cleared with stmt_report_position whenever a statement takes the unit; nothing sets it.
constexpr std::uint8_t stmt_cleared_on_take = bit(4);

// override_flags
constexpr std::uint8_t ovr_blank = bit(0);
constexpr std::uint8_t ovr_decimal = bit(1);
constexpr std::uint8_t ovr_delim = bit(2);
constexpr std::uint8_t ovr_pad = bit(3);
constexpr std::uint8_t ovr_round = bit(4);
constexpr std::uint8_t ovr_sign = bit(5);
constexpr std::uint8_t ovr_list_input_alt = bit(6);  // bit 37 (set by a statement, kept)
constexpr std::uint8_t ovr_list_g_alt = bit(7);      // bit 39: compact list output, alternate G

// buffer_flags
constexpr std::uint8_t buf_buffered_file = bit(2);
constexpr std::uint8_t buf_buffer_stdout = bit(3);
constexpr std::uint8_t buf_no_wrap_margin = bit(4);
constexpr std::uint8_t buf_threshold_set = bit(6);

// table_flags
constexpr std::uint8_t tbl_owner_recorded = bit(1);
constexpr std::uint8_t tbl_deleted = bit(2);
constexpr std::uint8_t tbl_udio_ran = bit(3);

// for_stmt::xfer_flags (transfer layers)
constexpr std::uint8_t xfer_iomsg_owned = bit(0);
constexpr std::uint8_t xfer_size_given = bit(1);
constexpr std::uint8_t xfer_eor_pending = bit(2);
constexpr std::uint8_t xfer_items_transferred = bit(3);
constexpr std::uint8_t xfer_dt_skip_pending = bit(4);
constexpr std::uint8_t xfer_record_has_output = bit(5);
constexpr std::uint8_t xfer_value_seen = bit(6);
constexpr std::uint8_t xfer_strip_trailing_cr = bit(7);

// for_stmt::fmt_stmt_flags (formatted transfers)
constexpr std::uint8_t fstmt_remap_real = bit(0);    // statement-flags bit 24
constexpr std::uint8_t fstmt_nonadvancing = bit(1);  // ADVANCE='NO'

// fmt_record_flags (the unit's record, formatted transfers)
// A nonadvancing READ left the record of a unit without a registry entry part read.
constexpr std::uint8_t frec_partial_record = bit(2);
// The room after the cursor may hold old bytes: a list-directed WRITE, which writes every
// column itself, began the record without blanking it.  It counts with rec_area_ready, and in
// the list-directed WRITE that starts on that record; a statement that starts on a ready record
// and needs blanks blanks it first.  Left set over a blank room it costs a second blanking.
constexpr std::uint8_t frec_room_unblanked = bit(3);

// for_stmt::marks
// The running statement's records are held in the buffer of an unbuffered unit and go
// out in one write when the statement ends.
constexpr std::uint8_t smark_gather_records = bit(5);

// record_flags (record layer)
constexpr std::uint8_t rec_first_piece_pending = bit(0);
constexpr std::uint8_t rec_from_item = bit(1);
constexpr std::uint8_t rec_written_through = bit(2);
constexpr std::uint8_t rec_header_final = bit(3);
constexpr std::uint8_t rec_streamed = bit(4);
constexpr std::uint8_t rec_subrec_continued = bit(5);
constexpr std::uint8_t rec_trailer_pending = bit(6);  // a streamed record's trailing word is unread
// A list-directed WRITE ended with the next record begun and its room blank, and nothing has
// touched the unit since: the next such statement starts on it as it is.
constexpr std::uint8_t rec_area_ready = bit(7);

// Names the record and transfer layers use for bits listed above.
constexpr std::uint8_t name_own_file_position = name_buffered_default;  // statement bit 33

// The five marks of the open-file registry entry, by index into for_shared_file::marks.
// prompt_unit is the unit whose record is pending; line_unit the last FORTRAN writer.
constexpr int sf_line_owed = 0;            // the last FORTRAN record ended with CR
constexpr int sf_line_open = 1;            // the last record ended without a line end
constexpr int sf_nonadv_pending = 2;       // an output record is left open (a prompt)
constexpr int sf_nonadv_read_pending = 3;  // a nonadvancing READ left its record part read
constexpr int sf_prompt_shown = 4;         // the prompt is on the console without a line end

// A unit block for a statement's own use (a temporary or a copy), with a statement object
// of its own.
struct local_lub {
  for_lub lub{};
  for_stmt stmt{};
  local_lub() { lub.stmt = &stmt; }
  local_lub(const local_lub&) = delete;
  local_lub& operator=(const local_lub&) = delete;
};

inline int precon_state(const for_lub* b) {
  return (b->conn_flags & conn_precon_mask) >> conn_precon_shift;
}
inline void set_precon_state(for_lub* b, int state) {
  b->conn_flags = static_cast<std::uint8_t>((b->conn_flags & ~conn_precon_mask) |
                                            ((state << conn_precon_shift) & conn_precon_mask));
}
}  // namespace zrt::lub
