// The formatted item loop that READ and WRITE share, and the width an edit descriptor
// written without one gets.  The loop is a template on a direction: what input and output
// do at "/", a literal, "$", the end of the format and an element is the direction's, and
// the compiler builds one loop for each, with no call through a pointer per item.
#pragma once

#include <algorithm>
#include <cstdint>

#include "format/fmt_walk.h"
#include "format/format.h"
#include "units/for_lub.h"

namespace zrt::fmt {

inline bool int_or_logical_type(int t) { return t >= 5 && t <= 17; }
inline bool real_kind_type(int t) { return t >= 25 && t <= 52; }

// Settles the width, digits and exponent digits of a descriptor of base opcode `base` for
// an element of type t and length len; false for a type the descriptor cannot edit.
// Output also widens the w = 0 forms (*minimal: the field is the shortest that holds the
// value) and marks G editing (*g0); input takes only the forms written without a width.
template <bool Input>
[[gnu::always_inline]] inline bool default_width(int base, int t, std::int64_t len, std::int32_t* w,
                                                 std::int16_t* d, std::int16_t* e, bool* minimal,
                                                 bool* g0) {
  if constexpr (Input) {
    if (!((base >= FOR_FMT_A && base <= FOR_FMT_Z) || base == FOR_FMT_B)) return true;
  }
  const auto& tab = for_fmt_default_widths;
  const int ti = t >= 0 && t < 72 ? t : 0;
  const for_fmt_real_defaults& rd = tab.real[ti];
  if (len < 0) len = 0;
  // Input knows CHARACTER alone; output edits the other character code alike.
  const bool chars = t == FOR_TYPE_CHARACTER || (!Input && t == 57);
  // The element's whole length, as output edits it; widths are 32-bit.
  auto clip = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, 0x7FFFFFFF));
  };
  auto oz = [&]() -> std::int64_t {
    return chars ? std::max<std::int64_t>(7, 3 * len) : tab.oz[ti];
  };
  auto bw = [&]() -> std::int64_t {
    return chars ? std::max<std::int64_t>(17, 8 * len) : tab.b[ti];
  };
  // Input's integer widths come with no digits.
  auto no_digits = [&] {
    if constexpr (Input) *d = *e = 0;
  };
  switch (base) {
    case FOR_FMT_A:
      *w = clip(len);
      return true;
    case FOR_FMT_D:
    case FOR_FMT_E:
    case FOR_FMT_F:
    case FOR_FMT_EN:
    case FOR_FMT_ES:
      if (!real_kind_type(t)) return false;
      *w = rd.w;
      *d = static_cast<std::int16_t>(base == FOR_FMT_EN ? rd.d - 1 : rd.d);
      *e = static_cast<std::int16_t>(rd.e);
      return true;
    case FOR_FMT_G:
      *g0 = true;
      if (real_kind_type(t)) {
        *w = rd.w;
        *d = static_cast<std::int16_t>(rd.d);
        *e = static_cast<std::int16_t>(rd.e);
      } else if (int_or_logical_type(t)) {
        *w = tab.i[ti];
        no_digits();
      } else if (chars) {
        *w = clip(len);
      } else {
        return false;
      }
      return true;
    case FOR_FMT_I:
    case FOR_FMT_L:
      if (!int_or_logical_type(t)) return false;
      *w = base == FOR_FMT_I ? tab.i[ti] : 2;
      no_digits();
      return true;
    case FOR_FMT_O:
    case FOR_FMT_Z:
      *w = clip(oz());
      no_digits();
      return true;
    case FOR_FMT_B:
      *w = clip(bw());
      no_digits();
      return true;
    default:
      break;
  }
  if constexpr (!Input) {
    switch (base) {
      case FOR_FMT_OW:
      case FOR_FMT_OWM:
      case FOR_FMT_ZW:
      case FOR_FMT_ZWM:
        if (*w == 0) *minimal = true, *w = clip(oz());
        break;
      case FOR_FMT_BW:
      case FOR_FMT_BWM:
        if (*w == 0) *minimal = true, *w = clip(bw());
        break;
      case FOR_FMT_IW:
      case FOR_FMT_IWM:
        if (*w == 0 && int_or_logical_type(t)) *minimal = true, *w = tab.i[ti];
        return true;
      case FOR_FMT_GWDE:
        if (*w != 0) return true;
        *g0 = true;
        if (real_kind_type(t)) {
          *minimal = true;
          *w = rd.w;
          if (*d == 0) *d = static_cast<std::int16_t>(rd.d);
          *e = static_cast<std::int16_t>(rd.e);
        } else if (int_or_logical_type(t)) {
          *minimal = true;
          *w = tab.i[ti];
        } else if (chars) {
          *w = clip(len);
        } else {
          return false;
        }
        return true;
      case FOR_FMT_GWD:
        if (*w != 0) return true;
        *g0 = true;
        if (int_or_logical_type(t)) {
          *minimal = true;
          *w = tab.i[ti];
        } else if (chars) {
          *w = clip(len);
        } else {
          *minimal = true;
          *w = rd.w0 + *d;
        }
        return true;
      case FOR_FMT_DWD:
      case FOR_FMT_EWD:
      case FOR_FMT_EWDE:
      case FOR_FMT_FWD:
      case FOR_FMT_ENWD:
      case FOR_FMT_ENWDE:
      case FOR_FMT_ESWD:
      case FOR_FMT_ESWDE:
        if (*w == 0) *minimal = true, *w = rd.w0 + *d;
        return true;
      default:
        return true;
    }
    // Ow.m, Zw.m and Bw.m widen to m.
    if (*w < *d) *w = *d;
  }
  return true;
}

// What a direction's step tells the loop.
enum class item_step {
  go_on,
  end,  // the statement ends: the direction's end of statement
  ret,  // the call returns *result
};

// The item loop over one call's items.  Dir supplies, as static members:
//   call                       the working set, an item_walk with the plan fields
//   fail(c, message)           the error exit
//   end_statement(c)           the end of the statement
//   set_lookahead(c)           the interpreter's look-ahead flags
//   next_code(c)               the type code of the next entry, for ":" and the format end
//   rules(c)                   the entries the walk takes
//   repeat(c, &result)         elements in a row under a repeated, settled descriptor
//   before_descriptor(c)       runs before the next descriptor is made current
//   slash, literal, dollar     "/", a literal, "$"
//   format_end(c, &result)     the end of the format with items left: reversion
//   on_element(c), on_empty(c) an element taken; an array of no elements met
//   transfer(c, base, &result) the element under a data edit descriptor, Q or DT
template <class Dir>
std::int32_t item_loop(typename Dir::call& c) {
  for_lub* const u = c.u;
  for_stmt* const stm = u->stmt;
  for_fmt_state* const st = c.st;
  for (;;) {
    if (c.plan_ready && c.n >= 2 && st->repeat_left >= 2 && c.plan_type == c.item.type_code &&
        !(stm->xfer_flags & zrt::lub::xfer_dt_skip_pending) && !waiting_for_items(st)) {
      std::int32_t result = 0;
      switch (Dir::repeat(c, &result)) {
        case item_step::go_on:
          continue;
        case item_step::end:
          return Dir::end_statement(c);
        case item_step::ret:
          return result;
      }
    }
    if (stm->xfer_flags & zrt::lub::xfer_dt_skip_pending) {
      if (const int r = skip_object(c)) return r > 0 ? Dir::fail(c, r) : 0;
    }
    Dir::before_descriptor(c);
    int e = 0;
    switch (next_descriptor(
        c, [](typename Dir::call& w) { Dir::set_lookahead(w); }, &e)) {
      case descriptor_step::go_on:
        break;
      case descriptor_step::wait:
        return 0;
      case descriptor_step::failed:
        return Dir::fail(c, e);
      case descriptor_step::reported:
        return e;
    }

    const int base = st->base_opcode;
    std::int32_t result = 0;
    item_step s = item_step::go_on;
    switch (base) {
      case FOR_FMT_SLASH:
        s = Dir::slash(c, &result);
        break;
      case FOR_FMT_LITERAL:
        s = Dir::literal(c, &result);
        break;
      case FOR_FMT_DOLLAR:
        Dir::dollar(c);
        continue;
      case FOR_FMT_COLON:
        if (c.n >= 2) continue;
        switch (at_colon(c, Dir::next_code(c))) {
          case colon_step::go_on:
            continue;
          case colon_step::end:
            return Dir::end_statement(c);
          case colon_step::wait:
            return 0;
        }
        continue;
      case FOR_FMT_END: {
        const int code = Dir::next_code(c);
        const bool at_end = code == FOR_TYPE_END_LIST || code == FOR_TYPE_END_CALL;
        if (at_end && c.n < 2) {
          if (code == FOR_TYPE_END_LIST) return Dir::end_statement(c);
          st->repeat_left = 2;
          return 0;
        }
        s = Dir::format_end(c, at_end, &result);
        break;
      }
      default: {
        // Q, a data edit descriptor or DT: the next list element.
        int error = 0;
        switch (next_element(c, base, Dir::rules(c), &error)) {
          case walk_step::element:
            Dir::on_element(c);
            break;
          case walk_step::call_end:
            return 0;
          case walk_step::list_end:
            return Dir::end_statement(c);
          case walk_step::empty:
            // The descriptor waits for the next item.
            Dir::on_empty(c);
            continue;
          case walk_step::failed:
            return Dir::fail(c, error);
        }
        s = Dir::transfer(c, base, &result);
        break;
      }
    }
    if (s == item_step::go_on) continue;
    if (s == item_step::end) return Dir::end_statement(c);
    return result;
  }
}

}  // namespace zrt::fmt
