// The walk over a call's items that the formatted item loop (fmt_loop.h) takes: the
// next element for the current descriptor, the pass over a derived-type object's
// components, and the marks that keep a descriptor across a call boundary.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"

namespace zrt::fmt {

// Where a loop's call stands in its items.
struct item_walk {
  for_lub* u;
  for_fmt_state* st;
  const std::uint8_t* desc;
  const std::uint64_t* slots;
  for_io_item item;
  for_io_shape shape;  // filled for sections only
  std::int64_t index[31];
  char* elem;
  std::uint64_t n;  // elements of the current item still to transfer, the current one included
  bool section;
  bool first_part;  // a COMPLEX element of a section: its first part is next
};

// A walk at the start of a call's items (the shape and index vector are filled when an
// item needs them: not zeroed here).
inline void start_walk(item_walk& w, for_lub* u, const std::uint8_t* desc,
                       const std::uint64_t* slots) {
  w.u = u;
  w.st = static_cast<for_fmt_state*>(u->fmt_state);
  w.desc = desc;
  w.slots = slots;
  w.elem = nullptr;
  w.n = 0;
  w.section = false;
  w.first_part = true;
}

// The descriptor waits for the next item (in this call or the next one).
inline void keep_descriptor(for_fmt_state* st) {
  st->repeat_left = st->repeat_left == 0 ? 2 : st->repeat_left + 1;
}

// A variable format expression waits for items the next call brings.
inline bool waiting_for_items(const for_fmt_state* st) {
  return (st->stmt_flags & sf_vfe_seen) && (st->stmt_flags & sf_call_items_end);
}

enum class walk_step {
  element,   // the next element is at w.elem
  call_end,  // this call's items are used up; the descriptor is kept
  list_end,
  empty,   // an array of no elements: it takes no descriptor, which is kept
  failed,  // *error holds the message number
};

// How the directions differ in the entries they take.
struct walk_rules {
  bool input;   // entries without data are passed over; other transfers' objects refused
  bool direct;  // direct-access output: no derived-type objects at all
};

// Moves the walk to the next element of the list for a descriptor of base opcode `base`.
template <class Walk>
walk_step next_element(Walk& w, int base, walk_rules rules, int* error) {
  if (w.n >= 2) {
    --w.n;
    next_item_element(w);
    return walk_step::element;
  }
  for (;;) {
    const std::uint8_t form = w.desc[1];
    if (!next_plain_item(&w.desc, &w.slots, &w.item)) {
      w.shape.form = 0;
      w.shape.rank = 0;
      if (const int r = for__next_io_item(&w.desc, &w.slots, &w.item, &w.shape)) {
        *error = r;
        return walk_step::failed;
      }
    }
    const int t = w.item.type_code;
    if (t == FOR_TYPE_END_CALL) {
      keep_descriptor(w.st);
      return walk_step::call_end;
    }
    if (t == FOR_TYPE_END_LIST) return walk_step::list_end;
    if (rules.direct &&
        (t == FOR_TYPE_DERIVED_OBJECT || t == FOR_TYPE_DERIVED_END || t == FOR_TYPE_DERIVED_DT)) {
      *error = zrt::err::invalid_argument;  // no user-defined output on direct access
      return walk_step::failed;
    }
    if (t == FOR_TYPE_DERIVED_END) continue;
    if (rules.input) {
      // Entries without data take no descriptor; derived-type entries of other transfer
      // kinds have no meaning here.
      if (t == FOR_TYPE_BYTES || t == FOR_TYPE_NO_DATA) continue;
      if (t == FOR_TYPE_DERIVED_FIRST || t == FOR_TYPE_UDIO) {
        *error = zrt::err::invalid_argument;
        return walk_step::failed;
      }
    }
    // An object edited without DT: its components follow as ordinary items.
    if (t == FOR_TYPE_DERIVED_OBJECT && base != FOR_FMT_DT) continue;
    if (t == FOR_TYPE_DERIVED_DT && base != FOR_FMT_DT) {
      *error = zrt::err::dt_edit_required;
      return walk_step::failed;
    }
    w.section = form == FOR_FORM_SECTION || form == FOR_FORM_SECTION_LENGTH;
    w.elem = static_cast<char*>(w.item.address);
    w.first_part = true;
    if (w.section || form == FOR_FORM_ARRAY || form == FOR_FORM_ARRAY_LENGTH) {
      // An empty array takes no descriptor, and nothing outside it is transferred.
      w.n = w.item.element_length > 0
                ? w.item.byte_length / static_cast<std::uint64_t>(w.item.element_length)
                : 0;
      if (w.n == 0) {
        keep_descriptor(w.st);
        return walk_step::empty;
      }
    } else {
      w.n = zrt::type::is_complex(t) ? 2 : 1;
    }
    if (w.section)
      for (int d = 0; d < w.shape.rank; ++d) w.index[d] = w.shape.dim[d].lower;
    return walk_step::element;
  }
}

// Passes over the component entries of a derived-type object that a user-defined procedure
// transferred; 0 when done, -1 when this call's items end first (the pass goes on in the
// next call), or a decoding failure.
inline int skip_object(item_walk& w) {
  int depth = 1;
  while (depth >= 1) {
    const int t = w.desc[0];
    if (t == FOR_TYPE_END_CALL) return -1;
    if (t == FOR_TYPE_END_LIST) break;
    for_io_item skip;
    for_io_shape sh;
    if (const int r = for__next_io_item(&w.desc, &w.slots, &skip, &sh)) return r;
    if (t == 64 || t == FOR_TYPE_DERIVED_DT || t == FOR_TYPE_UDIO) ++depth;
    if (t == 65) --depth;
  }
  w.u->stmt->xfer_flags =
      static_cast<std::uint8_t>(w.u->stmt->xfer_flags & ~zrt::lub::xfer_dt_skip_pending);
  return 0;
}

enum class descriptor_step {
  go_on,
  wait,      // a variable format expression waits for the items of the next call
  failed,    // *error holds the interpreter's failure
  reported,  // the interpreter reported *error itself and released the unit
};

// Makes the next descriptor current: the current one again while its repeat count lasts,
// else the interpreter's next; `set_lookahead` marks what the items hold next for it.
template <class Walk, class Lookahead>
descriptor_step next_descriptor(Walk& c, Lookahead set_lookahead, int* error) {
  for_fmt_state* st = c.st;
  const bool repeat = st->repeat_left >= 2;
  std::int32_t left = 0;
  if (repeat) {
    --st->repeat_left;
    if (!waiting_for_items(st)) return descriptor_step::go_on;
    left = st->repeat_left;
  }
  set_lookahead(c);
  c.plan_ready = false;
  if (const int e = for__interpret_format(c.u)) {
    *error = e;
    return c.u->stmt->iocb ? descriptor_step::failed : descriptor_step::reported;
  }
  if (repeat) {
    if (waiting_for_items(st)) {
      st->repeat_left = left + 1;
      return descriptor_step::wait;
    }
    st->repeat_left = left;
    st->stmt_flags |= sf_call_items_end;
    return descriptor_step::go_on;
  }
  if (waiting_for_items(st)) {
    if (st->repeat_left > 0) ++st->repeat_left;
    return descriptor_step::wait;
  }
  return descriptor_step::go_on;
}

enum class colon_step { go_on, end, wait };

// ":" ends the statement when the list holds no element any more, and waits for the next
// call's items at the end of this call's; `next` is the type code of the next entry.
template <class Walk>
colon_step at_colon(Walk& c, int next) {
  if (c.n >= 2) return colon_step::go_on;
  if (next == FOR_TYPE_END_LIST) return colon_step::end;
  if (next != FOR_TYPE_END_CALL) {
    const int s = for__skip_empty_io_items(&c.desc, &c.slots, static_cast<std::int64_t>(c.n));
    if (s == 1) return colon_step::end;
    if (s != 2) return colon_step::go_on;
  }
  c.st->repeat_left = 2;
  return colon_step::wait;
}

// A format without data descriptors met with items left: excused under the pad option
// when the items left hold no element.
template <class Walk>
bool empty_format_excused(const Walk& c) {
  if (!(c.u->option_flags & zrt::lub::opt_pad_allowed) || !(c.st->stmt_flags & sf_empty_format))
    return false;
  const std::uint8_t* d = c.desc;
  const std::uint64_t* s = c.slots;
  for_io_item probe;
  for_io_shape sh;
  return for__next_fmt_io_item(&d, &s, &probe, &sh, static_cast<std::int64_t>(c.n)) == 1;
}

// Begins the format state of a formatted statement on a held unit: zeroed, with the unit's
// rounding mode, and the format (compiled code's, or `text` compiled for the statement).
// 0 or a message number.
int begin_state(for_lub* u, const void* format, bool text, bool diagnose);

// Upper-cased ADVANCE= value without trailing blanks: 1 YES, 0 NO, -1 anything else.
int advance_value(const for_io_item& it);

}  // namespace zrt::fmt
