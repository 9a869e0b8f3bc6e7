// The item converters: one decoded item to the text of one field and back, by base opcode
// and data type code, through the text conversions.
#include <cstring>

// The engine header first: it defines the rounding-field names the public header also has.
#include "convert/cvt_real.h"
#include "core/codes.h"
#include "format/format.h"
#include "zorbelrt/cvt.h"
#include "zorbelrt/cvt_real.h"

using namespace zrt::fmt;

namespace {

// Converts one item to field text, or field text to an item, in two stages. A prepare function
// takes a type code and the format state, looks the base opcode and type up in tables built at
// compile time, and fills a plan with a converter pointer and its arguments. That converter then
// works from the plan and the item. The plan holds copies of the state's settings, so it must be
// made first and made again when the state or the type changes. Errors come back as return codes,
// and a combination that cannot be edited becomes a converter returning a fixed code.
constexpr int kOutputError = 63;
constexpr std::uint32_t kLetterForm = 0x4000000u;
// Set for real conversions in both directions, even when the rounding field beside it is 0.
constexpr std::uint32_t kRoundValid = 0x80000000u;
constexpr std::uint64_t kOptLow = 4;
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
// Converter options with no public name: the LOGICAL converter's "any nonzero is true"
// (the bit of CVT_OPT_LIST_DIRECTED), and the list-directed output mark.
constexpr std::uint64_t kOptNonzeroTrue = bit(32);
constexpr std::uint64_t kOptListOutput = bit(37);

enum class kind { none, sint, uint, logical, real, character };

// The complex codes count as real because a converter call handles a single real value. The VAX
// codes are not listed and give none, so a real or G descriptor mismatches on them, while O, Z and
// B still work through the sizes in data_size.
constexpr kind kind_of(int t) {
  switch (t) {
    case FOR_TYPE_INT1:
    case FOR_TYPE_INT2:
    case FOR_TYPE_INT4:
    case FOR_TYPE_INT8:
      return kind::sint;
    case FOR_TYPE_UINT1:
    case FOR_TYPE_UINT2:
    case FOR_TYPE_UINT4:
    case FOR_TYPE_UINT8:
      return kind::uint;
    case FOR_TYPE_LOG4_ALT:
    case FOR_TYPE_LOG1:
    case FOR_TYPE_LOG2:
    case FOR_TYPE_LOG4:
    case FOR_TYPE_LOG8:
      return kind::logical;
    case FOR_TYPE_REAL4:
    case FOR_TYPE_COMPLEX4:
    case FOR_TYPE_COMPLEX4_ALT:
    case FOR_TYPE_COMPLEX8:
    case FOR_TYPE_COMPLEX8_ALT:
    case FOR_TYPE_REAL8:
    case FOR_TYPE_REAL16:
    case FOR_TYPE_COMPLEX16:
      return kind::real;
    case FOR_TYPE_CHARACTER:
      return kind::character;
    default:
      return kind::none;
  }
}

// A complex code gives the size of the one real value that is converted, not of a pair. The 0 for
// other types is relied on by data_size, which goes on to its next test when it sees it.
constexpr int real_size(int t) {
  switch (t) {
    case FOR_TYPE_REAL4:
    case FOR_TYPE_COMPLEX4:
    case FOR_TYPE_COMPLEX4_ALT:
      return 4;
    case FOR_TYPE_COMPLEX8:
    case FOR_TYPE_COMPLEX8_ALT:
    case FOR_TYPE_REAL8:
      return 8;
    case FOR_TYPE_REAL16:
    case FOR_TYPE_COMPLEX16:
      return 16;
    default:
      return 0;
  }
}

// Bytes that O, Z and B edit: the whole element of every type whose size is known.
std::int64_t data_size(const for_io_item* item) {
  // The size comes from the type code where that fixes it. The element length is used only when
  // both lookups return 0 and the code is not a VAX one, and a negative length counts as 0.
  const int t = item->type_code;
  if (int n = integer_bytes(t)) return n;
  if (int n = real_size(t)) return n;
  switch (t) {
    case FOR_TYPE_REAL4_VAXF:
    case FOR_TYPE_COMPLEX_VAXF:
      return 4;
    case FOR_TYPE_COMPLEX_VAXD:
    case FOR_TYPE_COMPLEX_VAXG:
    case FOR_TYPE_REAL8_VAXD:
    case FOR_TYPE_REAL8_VAXG:
      return 8;
    default:
      break;
  }
  return item->element_length > 0 ? item->element_length : 0;
}

// Copies through memcpy so that the address needs no alignment, then sign-extends: the byte 0xFF
// becomes -1. A size other than 1, 2 or 4 reads 8 bytes, so callers must pass a real integer size.
std::int64_t load_signed(const void* p, int size) {
  switch (size) {
    case 1: {
      std::int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case 2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}
std::uint64_t load_unsigned(const void* p, int size) {
  // The value starts at zero because only size bytes are overwritten. On a little-endian machine
  // they are the low ones, so the byte 0xFF gives 255 where load_signed gives -1.
  std::uint64_t v = 0;
  std::memcpy(&v, p, static_cast<std::size_t>(size));
  return v;
}

// Writing a NaN or an infinity is reported by its own status code but is a completed conversion,
// so it must not become an error.
bool status_ok(cvt_status s) {
  return s == CVT_SUCCESS || s == CVT_NAN_WRITTEN || s == CVT_INFINITY_WRITTEN;
}

// The engine's rounding field of the state's round byte.
constexpr std::uint32_t round_field_of(std::uint8_t r) {
  // The order matters when several bits are set: the first match wins. The results lie in bits 22
  // to 24, from 1 << 22 = 0x400000 to 6 << 22 = 0x1800000, clear of the other flags that the
  // prepare functions combine with them.
  if (r & rb_ru) return 4u << 22;
  if (r & rb_rd) return 2u << 22;
  if (r & rb_rz) return 1u << 22;
  if (r & rb_rc) return 6u << 22;
  return 0;
}
constexpr auto make_round_fields() {
  struct fields {
    std::uint32_t v[64];
  } f{};
  // The index is the round byte without its two low bits, so 64 entries cover all 256 byte values.
  // Entry 3, for example, is computed from byte 12 and serves bytes 12 to 15.
  for (int i = 0; i < 64; ++i) f.v[i] = round_field_of(static_cast<std::uint8_t>(i << 2));
  return f;
}
constexpr auto k_round_fields = make_round_fields();
std::uint32_t round_field(const for_fmt_state* st) { return k_round_fields.v[st->round_byte >> 2]; }

// The unit supplies the default, and the state's own bits override it. The db_dp test comes last,
// so it wins when both bits are set. A state without a unit starts from the decimal point.
bool decimal_comma(const for_fmt_state* st) {
  bool comma = st->lub && st->lub->decimal == 2;
  if (st->decimal_byte & db_dc) comma = true;
  if (st->decimal_byte & db_dp) comma = false;
  return comma;
}

constexpr bool is_real_opcode(int base) {
  return base == 20 || base == 21 || base == 22 || (base >= 30 && base <= 33) ||
         (base >= 46 && base <= 51);
}
constexpr bool is_g(int base) { return base == 23 || base == 34 || base == 35; }
constexpr bool is_int_opcode(int base) { return base == 24 || base == 36 || base == 37; }
constexpr bool is_l_opcode(int base) { return base == 25 || base == 38; }
constexpr int radix_of(int base) {
  switch (base) {
    case 26:
    case 39:
    case 40:
      return 8;
    case 27:
    case 41:
    case 42:
      return 16;
    case 43:
    case 44:
    case 45:
      return 2;
    default:
      return 0;
  }
}

// What a base opcode edits, and a type code is, looked up once for each plan.
enum class edit : std::uint8_t {
  not_data,
  mismatch,
  q,
  copy,
  integer,
  logical,
  general,
  radix,
  real
};
struct base_row {
  edit what;
  std::uint8_t radix;
  std::uint16_t real_form;  // the engine's form bits of a real descriptor (G adds its own)
};
// The 0x40 bit is added to another form for bases 32, 48 and 51: base 31 gives 0x1 and base 32
// gives 0x41. For G base opcodes prepare_output adds the same bit itself.
constexpr std::uint16_t real_form_of(int base) {
  switch (base) {
    case 22:
    case 33:
      return 0x2;
    case 21:
    case 31:
      return 0x1;
    case 20:
    case 30:
      return 0x5;
    case 32:
      return 0x41;
    case 46:
    case 47:
      return 0x200;
    case 48:
      return 0x240;
    case 49:
    case 50:
      return 0x400;
    case 51:
      return 0x440;
    default:
      return 0;
  }
}
constexpr base_row base_row_of(int base) {
  // Rejects the control opcodes before the specific tests. A base inside the accepted range that
  // no later test claims still ends as not_data at the bottom.
  if (base < 15 || base > 51 || (base >= 16 && base <= 18)) return {edit::not_data, 0, 0};
  if (base == FOR_FMT_Q) return {edit::q, 0, 0};
  if (base == FOR_FMT_A || base == FOR_FMT_LITERAL || base == FOR_FMT_AW)
    return {edit::copy, 0, 0};
  if (is_int_opcode(base)) return {edit::integer, 0, 0};
  if (is_l_opcode(base)) return {edit::logical, 0, 0};
  if (is_g(base)) return {edit::general, 0, 0};
  if (const int r = radix_of(base)) return {edit::radix, static_cast<std::uint8_t>(r), 0};
  if (is_real_opcode(base)) return {edit::real, 0, real_form_of(base)};
  return {edit::not_data, 0, 0};
}
// The byte counts are 0 when the type is not of that sort, so they mean something only after the
// kind has been checked.
struct type_row {
  kind k;
  std::int8_t int_bytes;
  std::int8_t real_bytes;
};
constexpr int k_rows = 72;
constexpr auto make_rows() {
  struct rows {
    base_row base[52];
    type_row type[k_rows];
  } r{};
  for (int b = 0; b < 52; ++b) r.base[b] = base_row_of(b);
  for (int t = 0; t < k_rows; ++t)
    r.type[t] = {kind_of(t), static_cast<std::int8_t>(integer_bytes(t)),
                 static_cast<std::int8_t>(real_size(t))};
  return r;
}
constexpr auto k_table = make_rows();
// An opcode outside the table uses row 0, which base_row_of makes not_data, so a bad opcode ends
// in an error code instead of a read past the array.
const base_row& base_of(int base) { return k_table.base[base >= 0 && base < 52 ? base : 0]; }
// Codes outside the table are worked out by the same functions that filled it, so the table size
// affects speed but not results.
type_row type_of(int t) {
  if (t >= 0 && t < k_rows) return k_table.type[t];
  return {kind_of(t), static_cast<std::int8_t>(integer_bytes(t)),
          static_cast<std::int8_t>(real_size(t))};
}

// What a descriptor does with an item of kind k: G edits as the item's type does, and a
// descriptor that cannot edit the item gives `mismatch`.
edit edit_for(const base_row& br, kind k) {
  const bool integral = k == kind::sint || k == kind::uint || k == kind::logical;
  switch (br.what) {
    case edit::general:
      if (k == kind::sint || k == kind::uint) return edit::integer;
      if (k == kind::logical) return edit::logical;
      if (k == kind::character) return edit::copy;
      return k == kind::real ? edit::real : edit::mismatch;
    case edit::integer:
    case edit::logical:
      return integral ? br.what : edit::mismatch;
    case edit::real:
      return k == kind::real ? edit::real : edit::mismatch;
    default:
      // Q, A, the radix descriptors and not_data ignore the kind. That is why an item of kind none
      // can still be copied or edited in octal, hexadecimal or binary.
      return br.what;
  }
}

// Right-justifies the item in the field. With w = 6 and 4 characters, two blanks come first; with
// w = 3 and 5 characters, only the first three are written. A zero or negative width writes
// nothing.
void copy_out(const for_io_item* item, std::int32_t w, char* field) {
  const auto len = item->element_length > 0 ? item->element_length : 0;
  const char* src = static_cast<const char*>(item->address);
  if (w > len) {
    std::memset(field, ' ', static_cast<std::size_t>(w - len));
    if (len) std::memcpy(field + (w - len), src, static_cast<std::size_t>(len));
  } else if (w > 0) {
    std::memcpy(field, src, static_cast<std::size_t>(w));
  }
}

}  // namespace

namespace {

// The converters of the routes, one each, chosen when the plan is made.
int out_fixed(const output_plan& p, const for_io_item*, char*) { return p.result; }
int out_copy(const output_plan& p, const for_io_item* item, char* field) {
  copy_out(item, p.w, field);
  return 0;
}
// A shortcut for the 4-byte signed case, which skips the size tests of out_signed and gives the
// same result.
int out_int4(const output_plan& p, const for_io_item* item, char* field) {
  std::int32_t v;
  std::memcpy(&v, item->address, 4);
  return status_ok(cvt_integer_to_text(v, p.w, p.digits, p.flags, field)) ? 0 : kOutputError;
}
int out_signed(const output_plan& p, const for_io_item* item, char* field) {
  const std::int64_t v = load_signed(item->address, p.size);
  const cvt_status s =
      p.size == 8 ? cvt_integer64_to_text(v, p.w, p.digits, p.flags, field)
                  : cvt_integer_to_text(static_cast<std::int32_t>(v), p.w, p.digits, p.flags, field);
  return status_ok(s) ? 0 : kOutputError;
}
// The plan's sign flag is not passed on, so a plus-sign mode has no effect on unsigned items.
int out_unsigned(const output_plan& p, const for_io_item* item, char* field) {
  const std::uint64_t v = load_unsigned(item->address, p.size);
  const cvt_status s =
      p.size == 8
          ? cvt_unsigned64_to_text(v, p.w, 10, p.digits, field)
          : cvt_unsigned_to_text(static_cast<std::uint32_t>(v), p.w, 10, p.digits, field);
  return status_ok(s) ? 0 : kOutputError;
}
int out_logical(const output_plan& p, const for_io_item* item, char* field) {
  const void* at = item->address;
  // Only the shorter form takes options, which is why prepare_output leaves the nonzero-is-true
  // option out for 8-byte items. Sign extension of a short item changes neither its lowest bit nor
  // whether it is zero.
  const cvt_status s =
      p.size == 8 ? cvt_boolean64_to_text(load_unsigned(at, 8), p.w, kLetterForm, field)
                  : cvt_boolean_to_text_ex(static_cast<std::int32_t>(load_signed(at, p.size)), p.w,
                                           kLetterForm, field, p.options);
  return status_ok(s) ? 0 : kOutputError;
}
// A CHARACTER item is its own bytes, none when its length is 0: never 4 bytes beyond it.
bool edits_own_bytes(const for_io_item* item, std::int64_t n) {
  // The upper bound lets both callers narrow n to 32 bits. When the test fails, for example for an
  // unknown type with element length 0, they handle exactly 4 bytes as an unsigned number instead.
  return (n > 0 || item->type_code == FOR_TYPE_CHARACTER) && n <= 2147483647;
}

// The size is taken from the item at conversion time, not from the plan, because the element
// length is unknown when the plan is made.
int out_radix(const output_plan& p, const for_io_item* item, char* field) {
  const std::int64_t n = data_size(item);
  cvt_status s;
  if (edits_own_bytes(item, n)) {
    s = cvt_data_to_text(static_cast<const std::uint8_t*>(item->address), p.w,
                         static_cast<std::int32_t>(n), p.radix, p.digits, field);
  } else {
    std::uint32_t v;
    std::memcpy(&v, item->address, 4);
    s = cvt_unsigned_to_text(v, p.w, p.radix, p.digits, field);
  }
  return status_ok(s) ? 0 : kOutputError;
}
// The real kinds, through the engine entry of each.
template <class T, auto to_text>
int out_real(const output_plan& p, const for_io_item* item, char* field) {
  // The pointer type T and the engine entry must describe the same format, since the item is read
  // through T without a check of its type code.
  return status_ok(to_text(static_cast<const T*>(item->address), p.w, p.scale, p.digits, p.limit,
                           p.exp_digits, p.flags, field, p.options))
             ? 0
             : kOutputError;
}
constexpr auto out_real4 = out_real<float, cvt_ieee_s_to_text_ex>;
constexpr auto out_real8 = out_real<double, cvt_ieee_t_to_text_ex>;
constexpr auto out_real16 = out_real<cvt_binary128, cvt_ieee_x_to_text_ex>;

}  // namespace

namespace zrt::fmt {

// The converter options of the state and its unit (the calling-program options bits 32 and
// up that the field converters read).
std::uint64_t output_options(const for_fmt_state* st) {
  const for_lub* lub = st->lub;
  // These bits go to the logical and real converters; the integer converters receive no options
  // word. The unit may be null, and its settings then count as off.
  std::uint64_t options = kOptLow;
  if (lub && (lub->conn_flags & conn_minus_zero)) options |= CVT_OPT_MINUS_ZERO;
  if (decimal_comma(st)) options |= CVT_OPT_DECIMAL_COMMA;
  if (st->round_byte & rb_minimal_width) options |= CVT_OPT_NO_LEAD_ZERO;
  if (st->decimal_byte & db_g0) options |= CVT_OPT_NO_LEAD_ZERO_EXP;
  if (st->stmt_flags & sf_list_output) options |= kOptListOutput;
  if (st->decimal_byte & db_minus_on_zero_round) options |= CVT_OPT_MINUS_ROUNDED;
  return options;
}

void prepare_output(int t, const for_fmt_state* st, output_plan* p) {
  *p = {};
  // Set first so that the early returns below need only store a result code and still leave a plan
  // that can be called.
  p->convert = out_fixed;
  p->w = st->width;
  p->digits = st->digits;
  const type_row tr = type_of(t);
  p->size = tr.int_bytes;
  const int base = st->base_opcode;
  const base_row& br = base_of(base);
  const kind k = tr.k;
  switch (edit_for(br, k)) {
    case edit::not_data:
      p->result = zrt::err::invalid_argument;
      return;
    case edit::mismatch:
      p->result = zrt::err::format_mismatch;
      return;
    case edit::q:
      // Q keeps the fixed converter and the result as reset, so the field is left untouched.
      return;
    case edit::copy:
      p->convert = out_copy;
      return;
    case edit::integer:
      p->convert = k == kind::uint ? out_unsigned : p->size == 4 ? out_int4 : out_signed;
      p->numeric = true;
      if (br.what == edit::general) p->digits = 1;
      p->flags = (st->edit_modes & mode_sp) ? CVT_SIGN_PLUS : 0;
      return;
    case edit::logical: {
      p->convert = out_logical;
      p->numeric = true;
      std::uint64_t options = output_options(st);
      if (p->size != 8 && st->lub && (st->lub->option_flags & opt_logical_true_one))
        options |= kOptNonzeroTrue;
      p->options = options;
      return;
    }
    case edit::radix:
      p->convert = out_radix;
      p->radix = static_cast<std::int8_t>(br.radix);
      return;
    default:  // real
      break;
  }

  const for_lub* lub = st->lub;
  std::uint64_t options = output_options(st);
  const std::int32_t w = st->width;
  // The three parts occupy separate bits, so they can be combined in one word. For a G opcode the
  // form part is 0 and the tests below add what G needs.
  std::uint32_t flags = kRoundValid | round_field(st) | br.real_form;
  std::int32_t limit = 0;
  std::int32_t e = st->exp_digits;
  // F passes the field width as the limit and no exponent digits. Descriptors that are neither F
  // nor G keep limit 0 and the state's exponent digits, and G uses both values.
  if (base == FOR_FMT_F || base == FOR_FMT_FWD) {
    limit = w;
    e = 0;
  } else if (br.what == edit::general) {
    limit = w;
    if (base == FOR_FMT_GWDE && !(st->decimal_byte & db_g0)) flags |= 0x40;
    // This test and the next cannot both succeed, because one needs the list-output flag clear and
    // the other needs it set.
    if (lub && (lub->option_flags & zrt::lub::opt_pad_allowed) &&
        !(st->stmt_flags & sf_list_output))
      flags |= 0x100000;
    if ((st->stmt_flags & sf_list_output) && lub && (lub->override_flags & ovr_list_g_alt))
      flags |= 0x4000;
    if (lub && (lub->option_flags & zrt::lub::opt_alt_list_widths))
      options |= CVT_OPT_LIST_DIRECTED;
  }
  if (st->edit_modes & mode_sp) flags |= CVT_SIGN_PLUS;
  // The mode is passed on only for bases 22 and 33 and for G; with other real descriptors it is
  // ignored.
  if ((st->edit_modes & mode_minimal_real) && (base == 22 || base == 33 || is_g(base)))
    flags |= 0x100;
  const int n = tr.real_bytes;
  // edit_for lets only real kinds reach this point, so the size is 4, 8 or 16 and the last choice
  // needs no test.
  p->convert = n == 4 ? out_real4 : n == 8 ? out_real8 : out_real16;
  p->numeric = true;
  p->flags = flags;
  p->options = options;
  p->scale = st->scale;
  p->limit = limit;
  p->exp_digits = e;
}

}  // namespace zrt::fmt

// Builds a new plan on each call, so it picks up the current state and the type of this item.
extern "C" int for__format_output_item(const for_io_item* item, for_fmt_state* st, char* field) {
  output_plan p;
  prepare_output(item->type_code, st, &p);
  return run_output(p, item, field);
}

namespace {

// Stores a converted integer into an item of n bytes; false when it does not fit.
bool store_int(void* dst, int n, std::int64_t v, bool is_unsigned) {
  bool fits = true;
  // Only 1 and 2 bytes need a range test, since callers pass 4-byte items values from 32-bit
  // converters. An unsigned 4294967295 keeps its bit pattern through the signed store.
  if (n == 1) fits = is_unsigned ? (v >= 0 && v <= 255) : (v >= -128 && v <= 127);
  if (n == 2) fits = is_unsigned ? (v >= 0 && v <= 65535) : (v >= -32768 && v <= 32767);
  // A value that does not fit still writes the item: 300 into a signed byte stores 0 and returns
  // false. A failed text conversion, by contrast, leaves the item as it was.
  if (!fits) v = 0;
  // Stores of the item's own size: a byte copy out of v would wait on v's store.
  switch (n) {
    case 1: {
      const auto b = static_cast<std::int8_t>(v);
      std::memcpy(dst, &b, 1);
      break;
    }
    case 2: {
      const auto h = static_cast<std::int16_t>(v);
      std::memcpy(dst, &h, 2);
      break;
    }
    case 4: {
      const auto w = static_cast<std::int32_t>(v);
      std::memcpy(dst, &w, 4);
      break;
    }
    default:
      std::memcpy(dst, &v, 8);
      break;
  }
  return fits;
}

// A field wider than the item keeps one end of the text. With w = 10 and a 4-character item the
// last four characters are taken, or the first four when leftmost is set. A shorter field is
// padded with blanks on the right.
void copy_in(const char* text, std::int32_t w, const for_io_item* item, bool leftmost) {
  const auto len = item->element_length > 0 ? item->element_length : 0;
  char* dst = static_cast<char*>(item->address);
  if (w < len) {
    if (w > 0) std::memcpy(dst, text, static_cast<std::size_t>(w));
    std::memset(dst + (w > 0 ? w : 0), ' ', static_cast<std::size_t>(len - (w > 0 ? w : 0)));
  } else if (len) {
    std::memcpy(dst, leftmost ? text : text + (w - len), static_cast<std::size_t>(len));
  }
}

int int_in(const char* text, std::int32_t w, const for_io_item* item, std::uint32_t flags,
           bool logical_text) {
  const int t = item->type_code;
  const int n = integer_bytes(t);
  cvt_status s;
  if (logical_text) {
    if (n == 8) {
      std::int64_t v = 0;
      s = cvt_text_to_boolean64(text, w, kLetterForm, &v);
      if (status_ok(s)) std::memcpy(item->address, &v, 8);
    } else {
      std::int32_t v = 0;
      s = cvt_text_to_boolean(text, w, kLetterForm, &v);
      // The range test in store_int would turn a large negative value into 0 and so change its
      // truth: -200 does not fit a byte. Replacing any negative with -1 keeps the item nonzero, so
      // the result of store_int can be ignored.
      if (status_ok(s)) store_int(item->address, n, v < 0 && n < 4 ? -1 : v, false);
    }
    return status_ok(s) ? 0 : zrt::err::input_conversion;
  }
  if (kind_of(t) == kind::uint) {
    if (n == 8) {
      std::uint64_t v = 0;
      s = cvt_text_to_unsigned64(text, w, 10, flags, &v);
      if (status_ok(s)) std::memcpy(item->address, &v, 8);
      return status_ok(s) ? 0 : zrt::err::input_conversion;
    }
    std::uint32_t v = 0;
    s = cvt_text_to_unsigned(text, w, 10, flags, &v);
    if (!status_ok(s)) return zrt::err::input_conversion;
    // The text was a valid number, but it may still be too large for the item; that is reported
    // with the same code as bad text.
    return store_int(item->address, n, v, true) ? 0 : zrt::err::input_conversion;
  }
  if (n == 8) {
    std::int64_t v = 0;
    s = cvt_text_to_integer64(text, w, flags, &v);
    if (status_ok(s)) std::memcpy(item->address, &v, 8);
    return status_ok(s) ? 0 : zrt::err::input_conversion;
  }
  std::int32_t v = 0;
  s = cvt_text_to_integer(text, w, flags, &v);
  if (!status_ok(s)) return zrt::err::input_conversion;
  return store_int(item->address, n, v, false) ? 0 : zrt::err::input_conversion;
}

int logical_in(const char* text, std::int32_t w, const for_io_item* item) {
  const int n = integer_bytes(item->type_code);
  cvt_status s;
  if (n == 8) {
    std::int64_t v = 0;
    s = cvt_text_to_boolean64(text, w, kLetterForm, &v);
    if (status_ok(s)) std::memcpy(item->address, &v, 8);
  } else {
    std::int32_t v = 0;
    s = cvt_text_to_boolean(text, w, kLetterForm, &v);
    // Copies the low n bytes on a little-endian machine without a range test, unlike the logical
    // branch of int_in, which goes through store_int.
    if (status_ok(s)) std::memcpy(item->address, &v, static_cast<std::size_t>(n));
  }
  return status_ok(s) ? 0 : zrt::err::input_conversion;
}

// The converters of the input routes, one each, chosen when the plan is made.
int in_fixed(const input_plan& p, const char*, std::int32_t, const for_io_item*) {
  return p.result;
}
int in_copy(const input_plan& p, const char* text, std::int32_t w, const for_io_item* item) {
  // List-directed logical text is taken from its left end, other text from its right.
  copy_in(text, w, item, p.logical_text);
  return 0;
}
int in_integer(const input_plan& p, const char* text, std::int32_t w, const for_io_item* item) {
  return int_in(text, w, item, p.flags, p.logical_text);
}
int in_int4(const input_plan& p, const char* text, std::int32_t w, const for_io_item* item) {
  std::int32_t v = 0;
  if (!status_ok(cvt_text_to_integer(text, w, p.flags, &v))) return zrt::err::input_conversion;
  std::memcpy(item->address, &v, 4);
  return 0;
}
int in_logical(const input_plan&, const char* text, std::int32_t w, const for_io_item* item) {
  return logical_in(text, w, item);
}
// Mirrors out_radix: the same size test decides between the item's own bytes and a 4-byte number,
// so both directions agree on how much memory an item covers.
int in_radix(const input_plan& p, const char* text, std::int32_t w, const for_io_item* item) {
  const std::int64_t n = data_size(item);
  cvt_status s;
  if (edits_own_bytes(item, n)) {
    s = cvt_text_to_data(text, w, static_cast<std::int32_t>(n), p.radix, p.flags,
                         static_cast<std::uint8_t*>(item->address));
  } else {
    std::uint32_t v = 0;
    s = cvt_text_to_unsigned(text, w, p.radix, p.flags, &v);
    if (status_ok(s)) std::memcpy(item->address, &v, 4);
  }
  return status_ok(s) ? 0 : zrt::err::input_conversion;
}
// A logical value read into a real: true is -1.0, false 0.0.
int in_real_from_logical(const input_plan&, const char* text, std::int32_t w,
                         const for_io_item* item) {
  // Only the first character is examined, so the text must begin with the letter itself. Any other
  // character, or an empty field, gives -1.0.
  const bool f = w > 0 && (text[0] == 'F' || text[0] == 'f');
  const int n = real_size(item->type_code);
  if (n == 4) {
    const float v = f ? 0.0f : -1.0f;
    std::memcpy(item->address, &v, 4);
  } else if (n == 8) {
    const double v = f ? 0.0 : -1.0;
    std::memcpy(item->address, &v, 8);
  } else {
    std::uint8_t v[16] = {};
    // The sign and exponent of a binary128 value are in its last two bytes in little-endian order;
    // the remaining fourteen stay zero.
    if (!f) v[15] = 0xBF, v[14] = 0xFF;  // binary128 -1.0
    std::memcpy(item->address, v, 16);
  }
  return 0;
}
template <class T, auto from_text>
int in_real(const input_plan& p, const char* text, std::int32_t w, const for_io_item* item) {
  return status_ok(from_text(text, w, p.scale, p.digits, p.flags, static_cast<T*>(item->address),
                             p.options))
             ? 0
             : zrt::err::input_conversion;
}
constexpr auto in_real4 = in_real<float, cvt_text_to_ieee_s_ex>;
constexpr auto in_real8 = in_real<double, cvt_text_to_ieee_t_ex>;
constexpr auto in_real16 = in_real<cvt_binary128, cvt_text_to_ieee_x_ex>;

}  // namespace

namespace zrt::fmt {

void prepare_input(int t, const for_fmt_state* st, input_plan* p) {
  *p = {};
  p->convert = in_fixed;
  const int base = st->base_opcode;
  if (base < 19) {  // Q and the control items read nothing
    p->result = zrt::err::invalid_argument;
    return;
  }
  const base_row& br = base_of(base);
  const type_row tr = type_of(t);
  const kind k = tr.k;
  const bool bz = st->edit_modes & mode_bz;
  // Integer and radix input always names one blank rule, with blanks ignored unless BZ is on. Real
  // input below sets a blank flag only for a mode that is on, so it may pass neither.
  const std::uint32_t int_flags = bz ? CVT_BLANKS_ZERO : CVT_BLANKS_IGNORED;
  const bool logical_text = st->stmt_flags & sf_list_logical_value;
  switch (edit_for(br, k)) {
    case edit::not_data:
    case edit::q:
      p->result = zrt::err::invalid_argument;
      return;
    case edit::mismatch:
      p->result = zrt::err::format_mismatch;
      return;
    case edit::copy:
      p->convert = in_copy;
      p->logical_text = logical_text;
      return;
    case edit::integer:
      p->flags = int_flags;
      // Unsigned items never take the logical route, because int_in tests logical_text before the
      // kind and would otherwise not reach its unsigned branch.
      p->logical_text = logical_text && k != kind::uint;
      // The shortcut has no logical branch, so it is chosen only for plain numeric text and a
      // 4-byte signed item.
      p->convert = !p->logical_text && k == kind::sint && tr.int_bytes == 4 ? in_int4 : in_integer;
      p->numeric = true;
      return;
    case edit::logical:
      p->convert = in_logical;
      p->numeric = true;
      return;
    case edit::radix:
      p->convert = in_radix;
      p->radix = static_cast<std::int8_t>(br.radix);
      p->flags = int_flags;
      return;
    default:  // real
      break;
  }
  // Must come before the real converters are chosen, since they would be handed a letter where
  // they expect a number.
  if (logical_text) {
    p->convert = in_real_from_logical;
    p->numeric = true;
    return;
  }
  const int n = tr.real_bytes;
  std::uint64_t options = kOptLow;
  if (decimal_comma(st)) options |= CVT_OPT_DECIMAL_COMMA;
  std::uint32_t flags = kRoundValid | round_field(st);
  if (st->edit_modes & mode_bn) flags |= CVT_BLANKS_IGNORED;
  if (bz) flags |= CVT_BLANKS_ZERO;
  p->convert = n == 4 ? in_real4 : n == 8 ? in_real8 : in_real16;
  p->numeric = true;
  p->flags = flags;
  p->options = options;
  p->scale = st->scale;
  p->digits = st->digits;
}

}  // namespace zrt::fmt

extern "C" int for__format_input_item(for_fmt_state* st, const char* text,
                                      const for_io_item* item) {
  input_plan p;
  prepare_input(item->type_code, st, &p);
  // The width is passed at run time and is not part of the input plan, whereas an output plan
  // stores it.
  return run_input(p, text, st->width, item);
}
