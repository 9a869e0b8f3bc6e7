// The statement-option table: which bit of the flags word goes into which unit field.
#include "core/codes.h"
#include "units/stmt_options.h"

#include <iterator>
#include <utility>

using namespace zrt::lub;

namespace {

struct option_row {
  std::uint8_t bit;    // statement flags bit (the lowest one of a field of several bits)
  std::uint8_t scope;  // 0: every statement; else a for_option_scope
  std::uint8_t for_lub::*field;
  std::uint8_t mask;  // the unit bits; a mask of several bits takes a field of that width
  bool set_only;      // the bit only ever sets the unit bit
};

constexpr option_row k_rows[] = {
    {7, 0, &for_lub::option_flags, opt_cc_fortran_tty, false},
    {16, option_scope_conversion, &for_lub::io_flags, io_byte_swap, false},
    {18, 0, &for_lub::option_flags, opt_pad_allowed, false},
    {26, option_scope_no_separator, &for_lub::option_flags, opt_no_separator, false},
    {27, 0, &for_lub::option_flags, opt_alt_defaults, false},
    {27, 0, &for_lub::option_flags, opt_specific_open_msgs, false},
    {27, 0, &for_lub::naming_flags, name_relative, false},
    {28, 0, &for_lub::naming_flags, name_cmdline, false},
    {29, 0, &for_lub::option_flags, opt_alt_list_widths, false},
    {29, 0, &for_lub::option_flags, opt_byte_blocked, false},
    {30, 0, &for_lub::option_flags, opt_logical_true_one, false},
    {32, 0, &for_lub::conn_flags, conn_minus_zero, false},
    {33, 0, &for_lub::naming_flags, name_own_file_position, false},
    {34, 0, &for_lub::conn_flags, conn_cc_mask, false},
    {39, 0, &for_lub::override_flags, ovr_list_g_alt, false},
    {41, 0, &for_lub::buffer_flags, buf_buffer_stdout, false},
    {42, 0, &for_lub::buffer_flags, buf_no_wrap_margin, true},
};

constexpr int lowest_bit(std::uint8_t m) {
  int n = 0;
  while (!(m & 1)) {
    m >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

namespace zrt::units {

// One row, folded at compile time: the table is walked by index so that every row's
// field, shift and mask are constants.
template <std::size_t I>
[[gnu::always_inline]] inline void copy_row(for_lub* u, std::uint64_t flags, std::uint8_t scopes) {
  constexpr option_row r = k_rows[I];
  if constexpr (r.scope != 0)
    if (!(scopes & r.scope)) return;
  std::uint8_t& field = u->*r.field;
  constexpr int shift = lowest_bit(r.mask);
  constexpr auto width_mask = static_cast<std::uint64_t>(r.mask >> shift);
  const auto value = static_cast<std::uint8_t>(((flags >> r.bit) & width_mask) << shift);
  if constexpr (r.set_only)
    field = static_cast<std::uint8_t>(field | value);
  else
    field = static_cast<std::uint8_t>((field & ~r.mask) | value);
}

template <std::size_t... I>
[[gnu::always_inline]] inline void copy_rows(for_lub* u, std::uint64_t flags, std::uint8_t scopes,
                                             std::index_sequence<I...>) {
  (copy_row<I>(u, flags, scopes), ...);
}

void copy_statement_options(for_lub* u, std::uint64_t flags, std::uint8_t scopes) {
  flags = zrt::valid_flags(flags);
  copy_rows(u, flags, scopes, std::make_index_sequence<std::size(k_rows)>{});
  if (scopes & option_scope_conversion) {
    unsigned kind = 0;
    const bool has_kind = conversion_kind(flags, &kind);
    if ((flags & FOR_SF_BIG_ENDIAN) || has_kind) {
      u->io_flags |= io_convert_given;
      // Big-endian alone names no kind: 0, which INQUIRE answers as BIG_ENDIAN.  Kinds past
      // the last were refused by the statement already.
      u->convert_kind =
          static_cast<std::int8_t>(has_kind && kind <= max_conversion_kind ? kind : 0);
    }
  }
}

}  // namespace zrt::units
