// The item converters: one decoded item to the text of one field and back, by base opcode
// and data type code, through the text conversions.
#include <cstring>

// The engine header first: it defines the rounding-field names the public header also has.
#include "convert/cvt_real.h"
#include "format/format.h"
#include "zorbelrt/cvt.h"
#include "zorbelrt/cvt_real.h"

using namespace zrt::fmt;

namespace {

constexpr int kNotData = 48;
constexpr int kMismatch = 61;
constexpr int kOutputError = 63;
constexpr int kInputError = 64;
constexpr std::uint32_t kLetterForm = 0x4000000u;
constexpr std::uint32_t kRoundValid = 0x80000000u;
constexpr std::uint64_t kOptLow = 4;
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

enum class kind { none, sint, uint, logical, real, character };

kind kind_of(int t) {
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

int int_size(int t) {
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

int real_size(int t) {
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
  const int t = item->type_code;
  if (int n = int_size(t)) return n;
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
  std::uint64_t v = 0;
  std::memcpy(&v, p, static_cast<std::size_t>(size));
  return v;
}

bool status_ok(cvt_status s) {
  return s == CVT_SUCCESS || s == CVT_NAN_WRITTEN || s == CVT_INFINITY_WRITTEN;
}

std::uint32_t round_field(const for_fmt_state* st) {
  const std::uint8_t r = st->round_byte;
  if (r & rb_ru) return 4u << 22;
  if (r & rb_rd) return 2u << 22;
  if (r & rb_rz) return 1u << 22;
  if (r & rb_rc) return 6u << 22;
  return 0;
}

bool decimal_comma(const for_fmt_state* st) {
  bool comma = st->lub && st->lub->decimal == 2;
  if (st->decimal_byte & db_dc) comma = true;
  if (st->decimal_byte & db_dp) comma = false;
  return comma;
}

bool is_real_opcode(int base) {
  return base == 20 || base == 21 || base == 22 || (base >= 30 && base <= 33) ||
         (base >= 46 && base <= 51);
}
bool is_g(int base) { return base == 23 || base == 34 || base == 35; }
bool is_int_opcode(int base) { return base == 24 || base == 36 || base == 37; }
bool is_l_opcode(int base) { return base == 25 || base == 38; }
int radix_of(int base) {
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

int int_out(const for_io_item* item, const for_fmt_state* st, std::int32_t w, std::int32_t m,
            char* field) {
  const int t = item->type_code;
  const int n = int_size(t);
  cvt_status s;
  if (kind_of(t) == kind::uint) {
    const std::uint64_t v = load_unsigned(item->address, n);
    s = n == 8 ? cvt_unsigned64_to_text(v, w, 10, m, field)
               : cvt_unsigned_to_text(static_cast<std::uint32_t>(v), w, 10, m, field);
  } else {
    const std::uint32_t flags = (st->edit_modes & mode_sp) ? CVT_SIGN_PLUS : 0;
    const std::int64_t v = load_signed(item->address, n);
    s = n == 8 ? cvt_integer64_to_text(v, w, m, flags, field)
               : cvt_integer_to_text(static_cast<std::int32_t>(v), w, m, flags, field);
  }
  return status_ok(s) ? 0 : kOutputError;
}

int logical_out(const for_io_item* item, const for_fmt_state* st, std::int32_t w,
                std::uint64_t options, char* field) {
  const int n = int_size(item->type_code);
  cvt_status s;
  if (n == 8) {
    s = cvt_boolean64_to_text(load_unsigned(item->address, 8), w, kLetterForm, field);
  } else {
    if (st->lub && (st->lub->option_flags & opt_logical_true_one)) options |= bit(32);
    s = cvt_boolean_to_text_ex(static_cast<std::int32_t>(load_signed(item->address, n)), w,
                               kLetterForm, field, options);
  }
  return status_ok(s) ? 0 : kOutputError;
}

}  // namespace

extern "C" int for__format_output_item(const for_io_item* item, for_fmt_state* st, char* field) {
  const for_lub* lub = st->lub;
  std::uint64_t options = kOptLow;
  if (lub && (lub->conn_flags & conn_minus_zero)) options |= bit(33);
  if (decimal_comma(st)) options |= bit(34);
  if (st->round_byte & rb_minimal_width) options |= bit(35);
  if (st->decimal_byte & db_g0) options |= bit(36);
  if (st->stmt_flags & sf_list_output) options |= bit(37);
  if (st->decimal_byte & db_minus_on_zero_round) options |= bit(38);

  const int base = st->base_opcode;
  if (base < 15 || base > 51) return kNotData;
  if (base == FOR_FMT_Q) return 0;
  if (base >= 16 && base <= 18) return kNotData;

  const std::int32_t w = st->width;
  const int t = item->type_code;
  const kind k = kind_of(t);

  if (base == FOR_FMT_A || base == FOR_FMT_LITERAL || base == FOR_FMT_AW) {
    copy_out(item, w, field);
    return 0;
  }
  if (is_int_opcode(base) || (is_g(base) && (k == kind::sint || k == kind::uint))) {
    if (k != kind::sint && k != kind::uint && k != kind::logical) return kMismatch;
    return int_out(item, st, w, is_g(base) ? 1 : st->digits, field);
  }
  if (is_l_opcode(base) || (is_g(base) && k == kind::logical)) {
    if (k != kind::sint && k != kind::uint && k != kind::logical) return kMismatch;
    return logical_out(item, st, w, options, field);
  }
  if (is_g(base) && k == kind::character) {
    copy_out(item, w, field);
    return 0;
  }
  if (const int radix = radix_of(base)) {
    const std::int64_t n = data_size(item);
    cvt_status s;
    if (n > 0 && n <= 2147483647) {
      s = cvt_data_to_text(static_cast<const std::uint8_t*>(item->address), w,
                           static_cast<std::int32_t>(n), radix, st->digits, field);
    } else {
      std::uint32_t v;
      std::memcpy(&v, item->address, 4);
      s = cvt_unsigned_to_text(v, w, radix, st->digits, field);
    }
    return status_ok(s) ? 0 : kOutputError;
  }
  if (!is_real_opcode(base) && !is_g(base)) return kNotData;
  if (k != kind::real) return kMismatch;

  std::uint32_t flags = kRoundValid | round_field(st);
  std::int32_t limit = 0;
  std::int32_t e = st->exp_digits;
  switch (base) {
    case 22:
    case 33:
      flags |= 0x2;
      limit = w;
      e = 0;
      break;
    case 21:
    case 31:
      flags |= 0x1;
      break;
    case 20:
    case 30:
      flags |= 0x5;
      break;
    case 32:
      flags |= 0x41;
      break;
    case 46:
    case 47:
      flags |= 0x200;
      break;
    case 48:
      flags |= 0x240;
      break;
    case 49:
    case 50:
      flags |= 0x400;
      break;
    case 51:
      flags |= 0x440;
      break;
    default:  // G
      limit = w;
      if (base == FOR_FMT_GWDE && !(st->decimal_byte & db_g0)) flags |= 0x40;
      if (lub && (lub->option_flags & zrt::lub::opt_pad_allowed) &&
          !(st->stmt_flags & sf_list_output))
        flags |= 0x100000;
      if ((st->stmt_flags & sf_list_output) && lub && (lub->override_flags & ovr_list_g_alt))
        flags |= 0x4000;
      if (lub && (lub->option_flags & zrt::lub::opt_alt_list_widths)) options |= bit(32);
      break;
  }
  if (st->edit_modes & mode_sp) flags |= CVT_SIGN_PLUS;
  if ((st->edit_modes & mode_minimal_real) && (base == 22 || base == 33 || is_g(base)))
    flags |= 0x100;

  cvt_status s;
  switch (real_size(t)) {
    case 4:
      s = cvt_ieee_s_to_text_ex(static_cast<const float*>(item->address), w, st->scale, st->digits,
                                limit, e, flags, field, options);
      break;
    case 8:
      s = cvt_ieee_t_to_text_ex(static_cast<const double*>(item->address), w, st->scale, st->digits,
                                limit, e, flags, field, options);
      break;
    default:
      s = cvt_ieee_x_to_text_ex(static_cast<const cvt_binary128*>(item->address), w, st->scale,
                                st->digits, limit, e, flags, field, options);
      break;
  }
  return status_ok(s) ? 0 : kOutputError;
}

namespace {

// Stores a converted integer into an item of n bytes; false when it does not fit.
bool store_int(void* dst, int n, std::int64_t v, bool is_unsigned) {
  bool fits = true;
  if (n == 1) fits = is_unsigned ? (v >= 0 && v <= 255) : (v >= -128 && v <= 127);
  if (n == 2) fits = is_unsigned ? (v >= 0 && v <= 65535) : (v >= -32768 && v <= 32767);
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
  const int n = int_size(t);
  cvt_status s;
  if (logical_text) {
    if (n == 8) {
      std::int64_t v = 0;
      s = cvt_text_to_boolean64(text, w, kLetterForm, &v);
      if (status_ok(s)) std::memcpy(item->address, &v, 8);
    } else {
      std::int32_t v = 0;
      s = cvt_text_to_boolean(text, w, kLetterForm, &v);
      if (status_ok(s)) store_int(item->address, n, v < 0 && n < 4 ? -1 : v, false);
    }
    return status_ok(s) ? 0 : kInputError;
  }
  if (kind_of(t) == kind::uint) {
    if (n == 8) {
      std::uint64_t v = 0;
      s = cvt_text_to_unsigned64(text, w, 10, flags, &v);
      if (status_ok(s)) std::memcpy(item->address, &v, 8);
      return status_ok(s) ? 0 : kInputError;
    }
    std::uint32_t v = 0;
    s = cvt_text_to_unsigned(text, w, 10, flags, &v);
    if (!status_ok(s)) return kInputError;
    return store_int(item->address, n, v, true) ? 0 : kInputError;
  }
  if (n == 8) {
    std::int64_t v = 0;
    s = cvt_text_to_integer64(text, w, flags, &v);
    if (status_ok(s)) std::memcpy(item->address, &v, 8);
    return status_ok(s) ? 0 : kInputError;
  }
  std::int32_t v = 0;
  s = cvt_text_to_integer(text, w, flags, &v);
  if (!status_ok(s)) return kInputError;
  return store_int(item->address, n, v, false) ? 0 : kInputError;
}

int logical_in(const char* text, std::int32_t w, const for_io_item* item) {
  const int n = int_size(item->type_code);
  cvt_status s;
  if (n == 8) {
    std::int64_t v = 0;
    s = cvt_text_to_boolean64(text, w, kLetterForm, &v);
    if (status_ok(s)) std::memcpy(item->address, &v, 8);
  } else {
    std::int32_t v = 0;
    s = cvt_text_to_boolean(text, w, kLetterForm, &v);
    if (status_ok(s)) std::memcpy(item->address, &v, static_cast<std::size_t>(n));
  }
  return status_ok(s) ? 0 : kInputError;
}

}  // namespace

extern "C" int for__format_input_item(for_fmt_state* st, const char* text,
                                      const for_io_item* item) {
  std::uint64_t options = kOptLow;
  if (decimal_comma(st)) options |= bit(34);
  const int base = st->base_opcode;
  if (base < 19 || base > 51) return kNotData;

  const std::int32_t w = st->width;
  const int t = item->type_code;
  const kind k = kind_of(t);
  const bool bz = st->edit_modes & mode_bz;
  const std::uint32_t int_flags = bz ? CVT_BLANKS_ZERO : CVT_BLANKS_IGNORED;
  const bool logical_text = st->stmt_flags & sf_list_logical_value;

  if (base == FOR_FMT_A || base == FOR_FMT_LITERAL || base == FOR_FMT_AW) {
    copy_in(text, w, item, logical_text);
    return 0;
  }
  if (is_int_opcode(base) || (is_g(base) && (k == kind::sint || k == kind::uint))) {
    if (k != kind::sint && k != kind::uint && k != kind::logical) return kMismatch;
    return int_in(text, w, item, int_flags, logical_text && k != kind::uint);
  }
  if (is_l_opcode(base) || (is_g(base) && k == kind::logical)) {
    if (k != kind::sint && k != kind::uint && k != kind::logical) return kMismatch;
    return logical_in(text, w, item);
  }
  if (is_g(base) && k == kind::character) {
    copy_in(text, w, item, logical_text);
    return 0;
  }
  if (const int radix = radix_of(base)) {
    const std::int64_t n = data_size(item);
    cvt_status s;
    if (n > 0 && n <= 2147483647) {
      s = cvt_text_to_data(text, w, static_cast<std::int32_t>(n), radix, int_flags,
                           static_cast<std::uint8_t*>(item->address));
    } else {
      std::uint32_t v = 0;
      s = cvt_text_to_unsigned(text, w, radix, int_flags, &v);
      if (status_ok(s)) std::memcpy(item->address, &v, 4);
    }
    return status_ok(s) ? 0 : kInputError;
  }
  if (!is_real_opcode(base) && !is_g(base)) return kNotData;
  if (k != kind::real) return kMismatch;

  const int n = real_size(t);
  if (logical_text) {
    // A logical value read into a real: true is -1.0, false 0.0.
    const bool f = w > 0 && (text[0] == 'F' || text[0] == 'f');
    if (n == 4) {
      const float v = f ? 0.0f : -1.0f;
      std::memcpy(item->address, &v, 4);
    } else if (n == 8) {
      const double v = f ? 0.0 : -1.0;
      std::memcpy(item->address, &v, 8);
    } else {
      std::uint8_t v[16] = {};
      if (!f) v[15] = 0xBF, v[14] = 0xFF;  // binary128 -1.0
      std::memcpy(item->address, v, 16);
    }
    return 0;
  }

  std::uint32_t flags = kRoundValid | round_field(st);
  if (st->edit_modes & mode_bn) flags |= CVT_BLANKS_IGNORED;
  if (bz) flags |= CVT_BLANKS_ZERO;
  cvt_status s;
  switch (n) {
    case 4:
      s = cvt_text_to_ieee_s_ex(text, w, st->scale, st->digits, flags,
                                static_cast<float*>(item->address), options);
      break;
    case 8:
      s = cvt_text_to_ieee_t_ex(text, w, st->scale, st->digits, flags,
                                static_cast<double*>(item->address), options);
      break;
    default:
      s = cvt_text_to_ieee_x_ex(text, w, st->scale, st->digits, flags,
                                static_cast<cvt_binary128*>(item->address), options);
      break;
  }
  return status_ok(s) ? 0 : kInputError;
}
