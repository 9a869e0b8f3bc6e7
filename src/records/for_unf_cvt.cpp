// Unformatted data conversion: byte order and the foreign floating-point formats of a
// connection, one element at a time.
#include <cstring>

#include "core/codes.h"
#include "records/unf_cvt.h"
#include "zorbelrt/cvt_foreign.h"

using namespace zrt::lub;

namespace {

using fp_routine = cvt_fp_status (*)(const void*, cvt_fp_options, void*);

// The memory format of a floating-point element.
enum row : int { row_none = -1, row_f, row_d, row_g, row_h, row_s, row_t, row_x, row_count };

// A COMPLEX code shares the row of its real type, because the table routines convert one real at a
// time; the two parts have to come in as separate elements.
row row_of(int t) {
  switch (t) {
    case FOR_TYPE_REAL4_VAXF:
    case FOR_TYPE_COMPLEX_VAXF:
      return row_f;
    case FOR_TYPE_REAL8_VAXD:
    case FOR_TYPE_COMPLEX_VAXD:
      return row_d;
    case FOR_TYPE_REAL8_VAXG:
    case FOR_TYPE_COMPLEX_VAXG:
      return row_g;
    case FOR_TYPE_REAL_VAXH:
    case FOR_TYPE_COMPLEX_VAXH:
      return row_h;
    case FOR_TYPE_REAL4:
    case FOR_TYPE_COMPLEX4:
    case FOR_TYPE_COMPLEX4_ALT:
      return row_s;
    case FOR_TYPE_REAL8:
    case FOR_TYPE_COMPLEX8:
    case FOR_TYPE_COMPLEX8_ALT:
      return row_t;
    case FOR_TYPE_REAL16:
    case FOR_TYPE_COMPLEX16:
      return row_x;
    default:
      return row_none;
  }
}

// Rests on the numeric order of the type codes. A code inside these ranges that row_of does not
// list is taken as floating-point and then ends as a failed conversion.
bool in_float_ranges(int t) {
  return (t >= FOR_TYPE_REAL4_VAXF && t <= FOR_TYPE_COMPLEX_VAXF) ||
         (t >= FOR_TYPE_COMPLEX8 && t <= FOR_TYPE_REAL8) ||
         (t >= FOR_TYPE_REAL16 && t <= FOR_TYPE_COMPLEX16);
}
bool is_int_or_logical(int t) { return t >= FOR_TYPE_INT1 && t <= FOR_TYPE_LOG8; }
// Row row_x has no routine in either table, so byte reversal is all that can change a 16-byte IEEE
// element.
bool is_binary128(int t) { return t == FOR_TYPE_REAL16 || t == FOR_TYPE_COMPLEX16; }

// File form to memory form, by row and conversion kind (0 none, 1 VAXG, 2 VAXD, 3 IBM,
// 4 CRAY, 5 FDX, 6 FGX).
constexpr fp_routine k_input[row_count][7] = {
    {cvt_ieee_single_to_vax_f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {cvt_ieee_double_to_vax_d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {cvt_ieee_double_to_vax_g, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, cvt_vax_f_to_ieee_single, cvt_vax_f_to_ieee_single, cvt_ibm_short_to_ieee_single,
     nullptr, cvt_vax_f_to_ieee_single, cvt_vax_f_to_ieee_single},
    {nullptr, cvt_vax_g_to_ieee_double, cvt_vax_d_to_ieee_double, cvt_ibm_long_to_ieee_double,
     cvt_cray_to_ieee_double, cvt_vax_d_to_ieee_double, cvt_vax_g_to_ieee_double},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Memory form to file form.
constexpr fp_routine k_output[row_count][7] = {
    {cvt_vax_f_to_ieee_single, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {cvt_vax_d_to_ieee_double, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {cvt_vax_g_to_ieee_double, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, cvt_ieee_single_to_vax_f, cvt_ieee_single_to_vax_f, cvt_ieee_single_to_ibm_short,
     nullptr, cvt_ieee_single_to_vax_f, cvt_ieee_single_to_vax_f},
    {nullptr, cvt_ieee_double_to_vax_g, cvt_ieee_double_to_vax_d, cvt_ieee_double_to_ibm_long,
     cvt_ieee_double_to_cray, cvt_ieee_double_to_vax_d, cvt_ieee_double_to_vax_g},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Null means that no routine applies and the bytes keep their format, as for REAL4 with kind 4.
// The row_none test also keeps -1 from being used as an index.
fp_routine lookup(const fp_routine (&table)[row_count][7], row r, const for_lub* u) {
  const int k = u->convert_kind;
  if (r == row_none || k < 0 || k > 6) return nullptr;
  return table[r][k];
}

// Lengths other than 4 and 8 count as 16, the size of the scratch buffers the converted element
// goes through.
std::size_t float_bytes(std::int64_t element_length) {
  return element_length == 4 ? 4 : element_length == 8 ? 8 : 16;
}

// n must be at least 1, since n - 1 is unsigned and wraps at 0. With n = 4 it swaps bytes 0 and 3,
// then 1 and 2, and stops at i = 2, j = 1.
void reverse(unsigned char* p, std::size_t n) {
  for (std::size_t i = 0, j = n - 1; i < j; ++i, --j) {
    const unsigned char c = p[i];
    p[i] = p[j];
    p[j] = c;
  }
}

}  // namespace

extern "C" {

bool for__unf_vax_or_rowless(int t) {
  const row r = row_of(t);
  return r == row_none || r == row_f || r == row_d || r == row_g || r == row_h;
}

// The answer is 0 or the unit's value for true, which may be -1, so test it against 0 and not for
// being positive.
int for__unf_item_needs_conversion(const for_io_item* item, const for_lub* u) {
  const int t = item->type_code;
  const int yes = (u->option_flags & opt_logical_true_one) ? 1 : -1;
  if (t == FOR_TYPE_CHARACTER || item->element_length < 2) return 0;
  const bool swap = (u->io_flags & io_byte_swap) != 0;
  if (is_int_or_logical(t)) return swap ? yes : 0;
  if (in_float_ranges(t)) {
    if (swap) return yes;
    const row r = row_of(t);
    // A type without a row is sent to the converters so that they report fp_conversion_failed,
    // instead of being moved as plain bytes.
    if (r == row_none) return yes;
    // The output table answers for READ as well: both tables have routines in the same places. A
    // routine added to one needs its counterpart in the other.
    return lookup(k_output, r, u) ? yes : 0;
  }
  return 0;
}

// Works in place on the one element at item->address, undoing for__convert_unf_output in the
// opposite order: bytes are reversed first, then the format is converted.
int for__convert_unf_input(const for_io_item* item, const for_lub* u, std::int64_t element_length) {
  const int t = item->type_code;
  auto* p = static_cast<unsigned char*>(item->address);
  const bool swap = (u->io_flags & io_byte_swap) != 0;
  if (is_int_or_logical(t)) {
    if (swap && element_length > 1) reverse(p, static_cast<std::size_t>(element_length));
    return 0;
  }
  if (!in_float_ranges(t)) return 0;
  const std::size_t n = float_bytes(element_length);
  // Foreign formats (kinds 1 to 6) reach their routine in file order even on a swapping unit; only
  // kind 0 and binary128 are reversed here.
  if (swap && (u->convert_kind == 0 || is_binary128(t))) reverse(p, n);
  const row r = row_of(t);
  if (r == row_none) return zrt::err::fp_conversion_failed;
  const fp_routine f = lookup(k_input, r, u);
  if (!f) return 0;
  alignas(16) unsigned char scratch[16] = {};
  // The routine writes to the scratch, so after any status but normal its result never reaches the
  // item.
  if (f(p, 0, scratch) != CVT_FP_NORMAL) return zrt::err::fp_conversion_failed;
  std::memcpy(p, scratch, n);
  return 0;
}

// The destination needs room for element_length bytes of an integer or logical, and up to 16 for
// the rest. The item's own memory is only read.
int for__convert_unf_output(const for_io_item* item, std::int64_t element_length, const for_lub* u,
                            void* destination) {
  const int t = item->type_code;
  auto* d = static_cast<unsigned char*>(destination);
  const bool swap = (u->io_flags & io_byte_swap) != 0;
  if (is_int_or_logical(t)) {
    const auto n = static_cast<std::size_t>(element_length);
    std::memcpy(d, item->address, n);
    if (swap && n > 1) reverse(d, n);
    return 0;
  }
  const row r = row_of(t);
  // Nothing has been written to the destination here; place_converted passes a zeroed scratch and
  // goes on, so the record gets zeros.
  if (r == row_none) return zrt::err::fp_conversion_failed;
  const std::size_t n = float_bytes(element_length);
  int result = 0;
  if (const fp_routine f = lookup(k_output, r, u)) {
    // A failure is only noted, so the routine's output still gets its byte order below and the
    // caller can place it in the record.
    if (f(item->address, 0, d) != CVT_FP_NORMAL) result = zrt::err::fp_conversion_failed;
  } else {
    std::memcpy(d, item->address, n);
  }
  // Reversal comes last because the routines work on unreversed bytes: a VAXF element with kind 0
  // becomes an IEEE single first, then its 4 bytes are turned round.
  if (swap && (u->convert_kind == 0 || is_binary128(t))) reverse(d, n);
  return result;
}

}  // extern "C"
