// Formats and formatted transfer: the format compiler, the interpreter, the formatted-transfer
// state and the item converters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/codes.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"
#include "zorbelrt/fmt.h"

extern "C" {

// The per-unit formatted-transfer state.  The same memory serves as the list-directed state.
struct for_fmt_state {
  for_lub* lub;
  const std::uint8_t* fmt_start;  // format-start item
  const std::uint8_t* fmt_cur;    // next item to interpret (null: no formatted statement)
  const char* dt_iotype;
  const char* dt_vlist;
  std::int32_t repeat_left;      // uses left of the current descriptor, the current one included
  std::uint32_t deferred_error;  // warning kept to the end of the statement (output)
  std::int32_t group_repeat[9];  // by depth 1..8
  std::uint16_t group_body[9];   // offset of the first item inside the group, by depth
  std::uint32_t saved_width;     // width as the item gave it, before defaults
  std::uint32_t saved_minimal;
  std::int32_t width;
  const char* literal;
  std::int16_t digits;
  std::int16_t exp_digits;
  std::int8_t scale;
  std::int8_t depth;
  std::int16_t reversion;  // offset where reversion restarts
  std::uint8_t base_opcode;
  std::uint8_t edit_modes;       // zrt::fmt::mode_*
  std::uint8_t seen_flags;       // bit 0 data_desc_seen
  std::uint8_t stmt_flags;       // zrt::fmt::sf_*
  std::uint8_t round_byte;       // bit 1 minimal_width, bits 2-7 RU RD RZ RN RC RP
  std::uint8_t decimal_byte;     // bits 0-1 DC DP, bit 2 g0_editing, bit 3 minus_on_zero_round
  std::uint8_t group_unlimited;  // bit depth-1: the open group at that depth is "*("
  std::uint8_t pad;
};
// Room of the transfer-state block a unit gets; the list-directed state shares it.
constexpr std::size_t for_fmt_state_size = sizeof(for_fmt_state);

// Row by opcode 0..116.
extern const for_fmt_opcode_info_row for_fmt_opcode_info[FOR_FMT_OPCODE_COUNT];

// Default widths of data edit descriptors written without a width, by data type code.
struct for_fmt_real_defaults {
  std::int16_t w;
  std::uint16_t w0;
  std::uint16_t d;
  std::uint16_t e;
};
struct for_fmt_default_width_tables {
  std::int8_t i[72];
  std::int8_t oz[72];
  std::int16_t b[72];
  for_fmt_real_defaults real[72];
};
extern const for_fmt_default_width_tables for_fmt_default_widths;
// Type remap under remap_real_on_int, by base opcode (null: none); entries 0 keep the type.
extern const std::uint8_t* const for_fmt_type_remap[FOR_FMT_OPCODE_COUNT];

// The list-directed edit table, normal [0] and alternate [1] variants.
struct for_list_edit_entry {
  std::uint8_t w;  // 255: the item's own length; 0: not allowed
  std::uint8_t d;
  std::uint8_t e;
  std::uint8_t opcode;
};
extern const for_list_edit_entry for_list_edit_table[2][72];

// Run-time format text.
struct for_fmt_text {
  std::int32_t length;
  const char* text;
};

// Compiles `text` into an item stream on the heap; 0, 62, 181 or 41.
int for__compile_format(const for_fmt_text* text, std::uint8_t** out, std::int32_t diagnose);
// Frees a stream of the compiler with the texts of its DT items.
void for__free_format(std::uint8_t* stream);
// Compiles the format text of the statement running on `lub` and keeps the stream until the
// unit is released (at the end of the statement, or by the error exit); 0 or as above.
int for__compile_statement_format(for_lub* lub, const for_fmt_text* text, std::uint8_t** out,
                                  std::int32_t diagnose);
// Frees the formats compiled for statements on `lub` at its current child depth and deeper.
void for__end_format_statement(for_lub* lub);

// Walks the unit's format to the next item that needs the item loop; 0 or an error number.
int for__interpret_format(for_lub* lub);

// One item to the text of one field and back.  0, 48, 61, 63 (output) or 64 (input).
int for__format_output_item(const for_io_item* item, for_fmt_state* state, char* field);
int for__format_input_item(for_fmt_state* state, const char* text, const for_io_item* item);
}

namespace zrt::fmt {

// Words of a compiled format stream, which keeps them unaligned.
inline std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint16_t get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

constexpr std::uint8_t mode_bn = 0x01;
constexpr std::uint8_t mode_bz = 0x02;
constexpr std::uint8_t mode_sp = 0x04;
constexpr std::uint8_t mode_ss = 0x08;
constexpr std::uint8_t mode_s = 0x10;
constexpr std::uint8_t mode_minimal_real = 0x40;

constexpr std::uint8_t seen_data_desc = 0x01;

// The run-time compiler's group item for "*(": repeat 2147483647 and this width, which
// groups otherwise leave 0, so that a count of 2147483647 written as digits stays a count.
// In compiled code's formats the repeat count alone tells "*(".
constexpr std::uint32_t group_unlimited_width = 1;
constexpr std::int32_t group_unlimited_repeat = 2147483647;

constexpr std::uint8_t sf_runtime_compiled = 0x02;
constexpr std::uint8_t sf_list_logical_value = 0x04;
constexpr std::uint8_t sf_list_output = 0x08;
constexpr std::uint8_t sf_vfe_seen = 0x10;
constexpr std::uint8_t sf_call_items_end = 0x20;
constexpr std::uint8_t sf_list_end_next = 0x40;
constexpr std::uint8_t sf_empty_format = 0x80;

constexpr std::uint8_t rb_minimal_width = 0x02;
constexpr std::uint8_t rb_ru = 0x04;
constexpr std::uint8_t rb_rd = 0x08;
constexpr std::uint8_t rb_rz = 0x10;
constexpr std::uint8_t rb_rn = 0x20;
constexpr std::uint8_t rb_rc = 0x40;
constexpr std::uint8_t rb_rp = 0x80;
constexpr std::uint8_t rb_round_mask = 0xFC;

constexpr std::uint8_t db_dc = 0x01;
constexpr std::uint8_t db_dp = 0x02;
constexpr std::uint8_t db_g0 = 0x04;
constexpr std::uint8_t db_minus_on_zero_round = 0x08;

// Calling-program options of the unit block the converters read.
constexpr std::uint8_t opt_logical_true_one = zrt::lub::opt_logical_true_one;
constexpr std::uint8_t conn_minus_zero = zrt::lub::conn_minus_zero;
constexpr std::uint8_t ovr_list_g_alt = zrt::lub::ovr_list_g_alt;

// Bytes of an INTEGER, unsigned or LOGICAL type code; 0 for any other.
constexpr int integer_bytes(int t) {
  switch (t) {
    case FOR_TYPE_INT1:
    case FOR_TYPE_UINT1:
    case FOR_TYPE_LOG1:
      return 1;
    case FOR_TYPE_INT2:
    case FOR_TYPE_UINT2:
    case FOR_TYPE_LOG2:
      return 2;
    case FOR_TYPE_INT4:
    case FOR_TYPE_UINT4:
    case FOR_TYPE_LOG4_ALT:
    case FOR_TYPE_LOG4:
      return 4;
    case FOR_TYPE_INT8:
    case FOR_TYPE_UINT8:
    case FOR_TYPE_LOG8:
      return 8;
    default:
      return 0;
  }
}

// Size, class and base opcode of the item at `p`; false for an opcode beyond the table.
inline bool item_info(const std::uint8_t* p, for_fmt_opcode_info_row* row) {
  if (*p >= FOR_FMT_OPCODE_COUNT) return false;
  *row = for_fmt_opcode_info[*p];
  return true;
}

// One item's conversion as the current descriptor and modes settle it, so that the
// elements after the first of the same type convert without settling it again.  It holds
// until the format state changes (the interpreter runs).
struct output_plan {
  int (*convert)(const output_plan& plan, const for_io_item* item, char* field);
  bool numeric;      // depends on nothing of the item but its type and address
  std::int8_t size;  // integer and logical bytes
  std::int8_t radix;
  std::int32_t result;
  std::int32_t w;
  std::int32_t digits;
  std::int32_t scale;
  std::int32_t limit;
  std::int32_t exp_digits;
  std::uint32_t flags;
  std::uint64_t options;
};
struct input_plan {
  int (*convert)(const input_plan& plan, const char* text, std::int32_t w, const for_io_item* item);
  bool numeric;  // depends on nothing of the item but its type and address
  bool logical_text;
  std::int8_t radix;
  std::int32_t result;
  std::int32_t scale;
  std::int32_t digits;
  std::uint32_t flags;
  std::uint64_t options;
};
// The conversion of an item of type `t` under the state's descriptor, width and modes.
void prepare_output(int t, const for_fmt_state* st, output_plan* plan);
void prepare_input(int t, const for_fmt_state* st, input_plan* plan);
// Converts the item (its address; its type and length where the converter reads them):
// 0, 48, 61, 63 (output) or 64 (input), as for__format_output_item / for__format_input_item.
inline int run_output(const output_plan& plan, const for_io_item* item, char* field) {
  return plan.convert(plan, item, field);
}
inline int run_input(const input_plan& plan, const char* text, std::int32_t w,
                     const for_io_item* item) {
  return plan.convert(plan, text, w, item);
}

// Decodes an item entry of a scalar (by value or by address) or a contiguous array of a
// type of fixed size, the common entries, as for__next_io_item does (the shape is not
// filled: these forms have none); false for every other entry, nothing consumed.
inline bool next_plain_item(const std::uint8_t** desc, const std::uint64_t** slots,
                            for_io_item* item) {
  const std::uint8_t* e = *desc;
  const std::uint8_t type = e[0];
  const std::uint8_t form = e[1];
  if (type > FOR_TYPE_LAST) return false;
  const for_type_size ts = for_type_size_table[type];
  if (ts.size <= 0) return false;
  const std::uint64_t* v = *slots;
  item->type_code = type;
  item->element_length = zrt::type::is_complex(type) ? ts.size / 2 : ts.size;
  switch (form) {
    case 1:
      item->address = const_cast<std::uint64_t*>(v);
      item->byte_length = static_cast<std::uint64_t>(ts.size);
      v += ts.slots ? ts.slots : 1;
      break;
    case 3:
    case 10:
      item->address = reinterpret_cast<void*>(v[0]);
      item->byte_length = static_cast<std::uint64_t>(ts.size);
      v += 1;
      break;
    case 5:
      item->byte_length = v[0];
      item->address = reinterpret_cast<void*>(v[1]);
      v += 2;
      break;
    default:
      return false;
  }
  *slots = v;
  *desc = e + 2;
  return true;
}

// The next element of a section item (see next_item_element).
template <class Walk>
[[gnu::noinline]] void next_section_element(Walk& c) {
  if (zrt::type::is_complex(c.item.type_code) && c.first_part) {
    c.elem += c.item.element_length;
    c.first_part = false;
    return;
  }
  for__next_element_index(0, c.index, &c.shape);
  char* a = static_cast<char*>(c.shape.base);
  for (int d = 0; d < c.shape.rank; ++d)
    a += (c.index[d] - c.shape.dim[d].lower) * c.shape.dim[d].stride;
  c.elem = a;
  c.first_part = true;
}

// Moves an item walk (its item, shape, index, elem, section and first_part) to the next element
// of the current item; a COMPLEX element of a section gives its two parts in turn.  Contiguous
// elements, the common case, take one add in the caller.
template <class Walk>
[[gnu::always_inline]] inline void next_item_element(Walk& c) {
  if (!c.section) {
    c.elem += c.item.element_length;
    return;
  }
  next_section_element(c);
}
}  // namespace zrt::fmt
