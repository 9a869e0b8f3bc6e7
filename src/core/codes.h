// The codes the library compares against, named once: record types, carriage control,
// data type classes, the internal units and the message numbers the code names.
#pragma once

#include <cstdint>

#include "zorbelrt/iocb.h"

namespace zrt {

// The upper half of a statement flags word counts only with FOR_SF_UPPER_VALID.
constexpr std::uint64_t valid_flags(std::uint64_t flags) {
  return (flags & FOR_SF_UPPER_VALID) ? flags : flags & 0xFFFFFFFFu;
}

// Record types of a connection (`record_type`).
namespace rt {
constexpr std::uint8_t none = 0;
constexpr std::uint8_t fixed = 1;
constexpr std::uint8_t variable = 2;
constexpr std::uint8_t segmented = 3;
constexpr std::uint8_t variable_split = 4;  // VARIABLE that may be split into subrecords
constexpr std::uint8_t stream = 5;
constexpr std::uint8_t stream_lf = 6;
constexpr std::uint8_t stream_cr = 7;
constexpr std::uint8_t stream_crlf = 8;
// A record type that ends each record with terminator bytes.
constexpr bool terminated(std::uint8_t t) { return t >= stream_lf && t <= stream_crlf; }
}  // namespace rt

// Carriage control of a connection (`carriage_control`).
namespace cc {
constexpr std::uint8_t none_given = 0;
constexpr std::uint8_t fortran = 1;
constexpr std::uint8_t list = 2;
constexpr std::uint8_t none = 3;
}  // namespace cc

// Access classes of a connection (`access_class`): the transfer form the record layer takes.
namespace ac {
constexpr std::uint32_t terminal = 1;  // formatted sequential on a console or device
constexpr std::uint32_t formatted_direct = 2;
constexpr std::uint32_t formatted_sequential = 3;
constexpr std::uint32_t binary_direct = 4;
constexpr std::uint32_t binary_sequential = 5;
constexpr std::uint32_t unformatted_direct = 6;  // also byte-blocked direct
constexpr std::uint32_t byte_blocked = 7;        // byte-blocked sequential
constexpr std::uint32_t formatted_keyed = 8;
constexpr std::uint32_t unformatted_keyed = 9;
constexpr std::uint32_t binary_keyed = 10;
constexpr std::uint32_t unformatted_sequential = 11;

// The class of a connection from its form and access (sequential, stream and append count
// as sequential).
enum class form_kind { formatted, unformatted, byte_blocked, binary };
constexpr std::uint32_t of(form_kind f, bool direct, bool keyed) {
  switch (f) {
    case form_kind::formatted:
      return direct ? formatted_direct : keyed ? formatted_keyed : formatted_sequential;
    case form_kind::binary:
      return direct ? binary_direct : keyed ? binary_keyed : binary_sequential;
    case form_kind::byte_blocked:
      return direct ? unformatted_direct : keyed ? unformatted_keyed : byte_blocked;
    case form_kind::unformatted:
      break;
  }
  return direct ? unformatted_direct : keyed ? unformatted_keyed : unformatted_sequential;
}
}  // namespace ac

// Unit numbers with a meaning of their own.
namespace unit {
constexpr std::int32_t internal = -5;      // an internal file
constexpr std::int32_t child_parent = -6;  // the internal file a child transfer writes into
}  // namespace unit

// Classes of data type codes.
namespace type {
constexpr bool is_integer(int t) { return t >= FOR_TYPE_INT1 && t <= FOR_TYPE_UINT8; }
constexpr bool is_logical(int t) { return t >= FOR_TYPE_LOG4_ALT && t <= FOR_TYPE_LOG8; }
constexpr bool is_real(int t) {
  return t == FOR_TYPE_REAL4_VAXF || t == FOR_TYPE_REAL4 || t == FOR_TYPE_REAL8_VAXD ||
         t == FOR_TYPE_REAL8_VAXG || t == FOR_TYPE_REAL8 || t == FOR_TYPE_REAL16;
}
// Only the codes that are COMPLEX: the invalid codes between them are not.
constexpr bool is_complex(int t) {
  return t == FOR_TYPE_COMPLEX4 || t == FOR_TYPE_COMPLEX4_ALT || t == FOR_TYPE_COMPLEX_VAXF ||
         t == FOR_TYPE_COMPLEX8 || t == FOR_TYPE_COMPLEX_VAXD || t == FOR_TYPE_COMPLEX_VAXG ||
         t == FOR_TYPE_COMPLEX8_ALT || t == FOR_TYPE_COMPLEX16;
}
}  // namespace type

// Run-time error numbers (IOSTAT values) that the code names.
namespace err {
constexpr int internal_failure = 8;
constexpr int input_record_too_long = 22;
constexpr int end_of_file = 24;
constexpr int nonexistent_record = 36;
constexpr int inconsistent_record_type = 44;
constexpr int segmented_format = 35;
constexpr int write_failed = 38;
constexpr int read_failed = 39;
constexpr int too_much_data = 67;
// List-directed and namelist input.
constexpr int namelist_syntax = 17;
constexpr int namelist_too_many_values = 18;
constexpr int namelist_bad_reference = 19;
constexpr int list_syntax = 59;
constexpr int blocked_structure = 605;  // a byte-blocked file out of its form
constexpr int blocked_end_mark = 613;   // the end mark of a byte-blocked file
constexpr int blocked_overread = 620;   // more bytes asked of a byte-blocked record than it has
constexpr int record_out_of_range = 25;
constexpr int insufficient_memory = 41;
constexpr int invalid_unit = 32;
constexpr int recursive_io = 40;
constexpr int inconsistent_parameters = 46;  // inconsistent OPEN/CLOSE parameters
constexpr int invalid_argument = 48;
constexpr int format_mismatch = 61;  // format/variable-type mismatch
constexpr int format_syntax = 62;
constexpr int format_syntax_note = 58;      // (info) the text where a format syntax error lies
constexpr int empty_unlimited_group = 181;  // "*(" around no format item
constexpr int input_conversion = 64;
constexpr int no_data_edit_descriptor = 105;  // no data-edit descriptor for an item
constexpr int nonadvancing_read_after_write = 126;
constexpr int end_of_record = 268;
constexpr int output_conversion = 63;
constexpr int fp_conversion_failed = 95;
constexpr int no_buffer_memory = 98;  // no memory for the file buffer
constexpr int record_too_long = 66;
constexpr int pointer_not_associated = 122;
constexpr int scalar_to_unallocated = 123;
constexpr int already_allocated = 151;
constexpr int run_once_reentered = 152;
constexpr int not_allocated = 153;
constexpr int source_not_allocated = 190;
constexpr int cannot_deallocate = 173;
constexpr int size_overflow = 179;
constexpr int uninitialised_pointer = 659;
constexpr int temporary_memory = 718;
constexpr int shape_mismatch = 747;
constexpr int star_read_off_image_one = 781;  // READ from unit * on an image other than 1
constexpr int too_many_records = 27;  // past the last record of an internal file
constexpr int mixed_access = 31;      // mixed file access modes
constexpr int readonly_write = 47;    // write to a READONLY file
constexpr int no_current_record = 53;
constexpr int dt_edit_required = 125;  // a derived-type item that needs DT
constexpr int formatted_on_unformatted = 257;
constexpr int direct_on_keyed = 258;  // direct-access I/O on a keyed connection
constexpr int sequential_on_direct = 259;
constexpr int direct_inconsistent = 554;  // direct I/O not consistent with OPEN options
// OPEN, CLOSE and the connection.
constexpr int duplicate_file_spec = 21;
constexpr int open_failure = 30;
constexpr int open_keyword_value = 45;
constexpr int inconsistent_organization = 51;
constexpr int stream_unopened_unit = 109;
constexpr int stream_not_allowed = 110;
constexpr int stream_recl = 112;
constexpr int recl_too_large = 118;
constexpr int buffering_threshold_syntax = 119;
constexpr int blocksize_syntax = 106;
constexpr int buffercount_syntax = 107;
constexpr int seek_required = 120;
constexpr int terminal_options = 553;
constexpr int open_parameter_mismatch = 560;
constexpr int iofocus_not_window = 562;
constexpr int title_not_window = 564;
constexpr int bad_status_value = 570;
constexpr int bad_mode_value = 571;
constexpr int bad_access_value = 572;
constexpr int bad_blank_value = 573;
constexpr int bad_form_value = 574;
constexpr int bad_share_value = 575;
constexpr int bad_recl_value = 581;
constexpr int bad_position_value = 748;
constexpr int bad_action_value = 749;
constexpr int delim_unformatted = 750;
constexpr int bad_delim_value = 751;
constexpr int pad_unformatted = 752;
constexpr int bad_pad_value = 753;
constexpr int bad_carriagecontrol_value = 754;
constexpr int disposition_modified = 5;  // file not deleted
constexpr int close_error = 28;
constexpr int async_not_allowed = 101;
constexpr int async_id_range = 102;
constexpr int reopen_specifier = 103;        // a specifier a connected file cannot take
constexpr int reopen_specifier_value = 104;  // a value a connected file cannot take
constexpr int newunit_needs_file = 117;
constexpr int integer_overflow = 550;
constexpr int inconsistent_record_length = 37;
constexpr int fmt_recl_syntax = 99;    // FORT_FMT_RECL
constexpr int ufmt_recl_syntax = 100;  // FORT_UFMT_RECL
constexpr int bad_record_number = 577;
constexpr int bad_pos_value = 111;
constexpr int close_keyword_value = 115;
constexpr int io_keyword_value = 116;
}  // namespace err

}  // namespace zrt
