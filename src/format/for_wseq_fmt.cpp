// Formatted sequential WRITE, PRINT and TYPE: the statement entry, and the output direction
// of the formatted item loop (fmt_loop.h) that the direct-access and internal WRITEs and the
// formatted REWRITE share.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "format/fmt_loop.h"
#include "format/fmt_walk.h"
#include "format/fmt_write.h"
#include "format/format.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "records/child_io.h"
#include "records/fmt_record.h"
#include "records/io_stmt.h"
#include "records/records.h"
#include "units/units.h"
#include "zorbelrt/dope_vector.h"
#include "zorbelrt/fmt_write.h"

using namespace zrt::lub;
using namespace zrt::fmt;

namespace {

// Minimal-width fields up to this width are converted on the stack.
constexpr std::int32_t k_stack_field = 512;

for_fmt_state* state_of(const for_lub* u) { return static_cast<for_fmt_state*>(u->fmt_state); }

void clear_bits(std::uint8_t& byte, std::uint8_t mask) {
  byte = static_cast<std::uint8_t>(byte & ~mask);
}

// The record a nonadvancing WRITE of this unit left open.
bool record_pending(const for_lub* u) {
  const for_shared_file* s = u->shared_file;
  return s && s->marks[sf_nonadv_pending] && s->prompt_unit == u;
}
void set_pending(for_lub* u, bool on) {
  if (for_shared_file* s = u->shared_file) {
    s->marks[sf_nonadv_pending] = on ? 1 : 0;
    if (on) s->prompt_unit = u;
  }
}

// The records an unbuffered unit gathered in the statement go out in one write, at the end
// of the statement that gathers them (a child's records are its parent's); a record the
// statement leaves open stays in the buffer.
bool flush_gathered(for_lub* u) {
  if (!(u->stmt->marks & smark_gather_records) || u->child_depth > 0) return true;
  clear_bits(u->stmt->marks, smark_gather_records);
  if (!(u->io_flags & io_out_buffered)) return true;
  if (record_pending(u)) return zrt::records::write_held_keep_open(u) >= 0;
  return for__write_output(u, nullptr, 0) >= 0;
}

struct call : item_walk {
  const write_ops* ops;
  bool empty_met;  // a zero-size item was met in this call
  // The current descriptor's conversion of an element of type plan_type, while it holds.
  bool plan_ready;
  std::int32_t plan_type;
  std::int32_t plan_w;
  output_plan plan;
};

std::int32_t fail(call& c, int message) { return write_fail(c.u, *c.ops, message, message); }

// The type code of the next entry, a derived-type object's end entry stepped over.
[[gnu::always_inline]] inline int next_code(const std::uint8_t* d, const std::uint64_t* s) {
  while (d[0] == FOR_TYPE_DERIVED_END) {
    for_io_item skip;
    for_io_shape sh;
    if (for__next_io_item(&d, &s, &skip, &sh) != 0) return -1;
  }
  return d[0];
}

void set_lookahead(call& c) {
  clear_bits(c.st->stmt_flags, sf_call_items_end | sf_list_end_next);
  if (c.n > 1) return;
  const int code = next_code(c.desc, c.slots);
  if (code == FOR_TYPE_END_CALL) c.st->stmt_flags |= sf_call_items_end;
  if (code == FOR_TYPE_END_LIST) c.st->stmt_flags |= sf_list_end_next;
}

void raise_high(for_lub* u) {
  if (!u->output_high || u->output_high < u->cursor) u->output_high = u->cursor;
}

// Room for w more characters at the cursor; 0 or 66.
int fit(const call& c, std::int64_t w) {
  for_lub* u = c.u;
  if (u->cursor + w <= u->data_end) return 0;
  // Only sequential records grow.
  if (c.ops->kind != write_kind::sequential || u->unit == zrt::unit::internal)
    return zrt::err::record_too_long;
  const std::int64_t need = u->cursor + w - u->data_end;
  const auto g =
      std::max<std::uint64_t>({static_cast<std::uint64_t>(need), 512, u->record_size / 8});
  return for__extend_record_buffer(u, g) != 0 ? zrt::err::record_too_long : 0;
}

// Finishes the record and starts the next one ("/" and reversion), a nonadvancing record
// kept open across it.
int next_record(call& c) {
  const bool pending = record_pending(c.u);
  if (pending) set_pending(c.u, false);
  int r = c.ops->finish_record(c.u);
  if (r == 0) r = c.ops->start_record(c.u);
  if (pending) set_pending(c.u, true);
  return r;
}

// Whether the end of the list finishes the sequential record: a list that ended right after
// a reversion began a new record, or that met only zero-size items since, leaves it.
bool seq_finishes_last(call& c) {
  for_lub* u = c.u;
  const bool at_reversion = u->stmt->list_ended_at_reversion != 0;
  u->stmt->list_ended_at_reversion = 0;
  if (u->stmt->empty_item_pending == 0 && (!c.empty_met || u->stmt->reversion_done == 0))
    return !at_reversion;
  u->stmt->empty_item_pending = 0;
  if (u->stmt->xfer_flags & xfer_record_has_output) return true;
  if (u->stmt->reversion_done) return false;
  return !at_reversion;
}

bool nothing_read_ahead(const for_lub* u) {
  return !(u->record_flags & rec_streamed) && !(u->io_flags & io_read_ahead);
}

// The sequential record finished where it stays in the buffer, or goes out with the records
// the statement gathered, and the next one begun and blanked for the next statement to go on
// in (marked ready): 1 done, 0 declined with nothing changed but the cursor at the record's
// end (the general record step does it), or a failure's message number, negated.
int finish_held(for_lub* u) {
  // The record ends at its furthest character written: a trailing move adds nothing.
  if (u->output_high) u->cursor = u->output_high;
  if (!(u->stmt->marks & smark_gather_records)) {
    if (!nothing_read_ahead(u) || !zrt::records::put_held_fmt_record(u, true)) return 0;
  } else {
    if (!zrt::records::put_held_fmt_record(u, false)) return 0;
    if (!flush_gathered(u)) return -zrt::err::write_failed;
    if (const int r = zrt::records::begin_fmt_record(u, true, "for_wseq_fmt", __LINE__)) return -r;
    zrt::records::blank_fmt_record(u);
  }
  u->record_flags |= rec_area_ready;
  return 1;
}

// The end of the statement: the list ended, at the list's end code, a ":", a format end or a
// reversion.
std::int32_t end_statement(call& c) {
  for_lub* u = c.u;
  for_fmt_state* st = c.st;
  clear_bits(st->stmt_flags, sf_runtime_compiled);  // the release frees the format
  if (c.ops->kind == write_kind::sequential) {
    if (!record_pending(u) && u->child_depth == 0 && seq_finishes_last(c)) {
      const int held = finish_held(u);
      if (held < 0) return fail(c, -held);
      if (held == 0) {
        if (const int r = c.ops->finish_record(u)) return fail(c, r);
        if (!flush_gathered(u)) return fail(c, zrt::err::write_failed);
        // The finished record is counted and the next one placed and blanked now instead of
        // at the next statement's start, which then starts on it.
        if (const int r = zrt::records::begin_fmt_record(u, true, "for_wseq_fmt", __LINE__))
          return fail(c, r);
        zrt::records::blank_fmt_record(u);
        u->record_flags |= rec_area_ready;
      }
    }
  } else if (c.ops->kind == write_kind::direct) {
    if (u->stmt->list_ended_at_reversion) {
      u->stmt->list_ended_at_reversion = 0;
    } else {
      u->stmt->empty_item_pending = 0;
      if (const int r = c.ops->finish_record(u)) return fail(c, r);
    }
  }
  if (c.ops->on_end) {
    if (const int r = c.ops->on_end(u)) return fail(c, r);
  }
  if (!flush_gathered(u)) return fail(c, zrt::err::write_failed);
  if (st->deferred_error) return fail(c, static_cast<int>(st->deferred_error));
  clear_bits(u->return_flags, ret_err | ret_end | ret_eof_hit);
  clear_bits(u->mode_flags, mode_pending_tab);
  clear_bits(u->stmt->xfer_flags, xfer_dt_skip_pending | xfer_record_has_output);
  u->stmt->fmt_stmt_flags = 0;
  u->fmt_record_flags = 0;
  return zrt::io::end_statement(u, zrt::io::end_free_iomsg);
}

// A converter's result: 63 is kept for the end of the statement (dropped under IOMSG=).
bool converted(call& c, int r, std::int32_t* result) {
  if (r == 0) return true;
  if (r == zrt::err::output_conversion) {
    if (!(c.u->status_flags & st_iomsg_present)) c.st->deferred_error = zrt::err::output_conversion;
    return true;
  }
  *result = fail(c, r);
  return false;
}

// Edits one element with the current data edit descriptor (or Q).
bool edit_element(call& c, std::int32_t* result) {
  for_lub* u = c.u;
  for_fmt_state* st = c.st;
  if (c.plan_ready && c.plan_type == c.item.type_code) {
    // Another element under the same descriptor: settled already.
    const std::int32_t w = c.plan_w;
    if (const int r = fit(c, w)) {
      *result = fail(c, r);
      return false;
    }
    for_io_item it = c.item;
    it.address = c.elem;
    const int r = run_output(c.plan, &it, u->cursor);
    if (r == 0 || r == zrt::err::output_conversion) u->cursor += w;
    if (!converted(c, r, result)) return false;
    raise_high(u);
    return true;
  }
  const int base = st->base_opcode;
  for_io_item it = c.item;
  it.address = c.elem;
  if (u->stmt->fmt_stmt_flags & fstmt_remap_real) {
    if (const std::uint8_t* map = for_fmt_type_remap[base]) {
      if (it.type_code >= 0 && it.type_code < 72 && map[it.type_code])
        it.type_code = map[it.type_code];
    }
  }
  std::int32_t w = st->width;
  const std::int16_t d0 = st->digits, e0 = st->exp_digits;
  std::int16_t d = d0, e = e0;
  bool minimal = false, g0 = false;
  if (!default_width<false>(base, it.type_code, it.element_length, &w, &d, &e, &minimal, &g0)) {
    *result = fail(c, zrt::err::format_mismatch);
    return false;
  }
  if (w < 0) w = 0;
  st->digits = d;
  st->exp_digits = e;
  st->decimal_byte =
      static_cast<std::uint8_t>(g0 ? (st->decimal_byte | db_g0) : (st->decimal_byte & ~db_g0));
  auto restore = [&] {
    st->width = static_cast<std::int32_t>(st->saved_width);
    st->digits = d0;
    st->exp_digits = e0;
    clear_bits(st->round_byte, rb_minimal_width);
  };
  if (!minimal) {
    if (const int r = fit(c, w)) {
      restore();
      *result = fail(c, r);
      return false;
    }
    st->width = w;
    prepare_output(it.type_code, st, &c.plan);
    const int r = run_output(c.plan, &it, u->cursor);
    restore();
    // Numeric conversions depend on nothing of the element but its type.
    c.plan_ready = c.plan.numeric;
    c.plan_type = c.item.type_code;
    c.plan_w = w;
    if (r == 0 || r == zrt::err::output_conversion) u->cursor += w;
    if (!converted(c, r, result)) return false;
    raise_high(u);
    return true;
  }

  if (w > 0 && w < d) w = d + 1;
  char local[k_stack_field];
  char* field = local;
  void* heap = nullptr;
  if (w > k_stack_field) {
    if (for__vm_get(static_cast<std::uint64_t>(w), 0, &heap) != 0 || !heap) {
      restore();
      *result = fail(c, zrt::err::insufficient_memory);
      return false;
    }
    field = static_cast<char*>(heap);
  }
  std::memset(field, ' ', static_cast<std::size_t>(w));
  st->width = w;
  st->round_byte |= rb_minimal_width;
  const int r = for__format_output_item(&it, st, field);
  restore();
  bool ok = converted(c, r, result);
  if (ok) {
    std::int32_t b = 0;
    while (b < w && field[b] == ' ') ++b;
    const char* text = field + b;
    std::int32_t n = w - b;
    const std::int32_t sign = n > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (n >= 8 && n - sign >= 8 && std::memcmp(text + sign, "Infinity", 8) == 0) n = sign + 3;
    if (n == 0 && d == 0) {
      text = " ";
      n = 1;
    }
    if (n > 0) {
      std::int32_t len = 1;
      while (len < n && text[len] != ' ') ++len;
      if (const int f = fit(c, len)) {
        *result = fail(c, f);
        ok = false;
      } else {
        std::memcpy(u->cursor, text, static_cast<std::size_t>(len));
        u->cursor += len;
        raise_high(u);
      }
    }
  }
  if (heap) for__vm_free(heap);
  return ok;
}

// The literal of a format.
bool write_literal(call& c, std::int32_t* result) {
  for_lub* u = c.u;
  const std::int32_t w = c.st->width > 0 ? c.st->width : 0;
  if (const int r = fit(c, w)) {
    *result = fail(c, r);
    return false;
  }
  std::memcpy(u->cursor, c.st->literal, static_cast<std::size_t>(w));
  u->cursor += w;
  u->stmt->empty_item_pending = 0;
  raise_high(u);
  u->stmt->xfer_flags |= xfer_record_has_output;
  return true;
}

// Parses a DT v-list text ("1,-2,3") into a heap array; 0, 41, or 61 for a bad value.
int parse_vlist(const char* text, std::int64_t** values, std::uint64_t* count) {
  *values = nullptr;
  *count = 0;
  if (!text) return 0;
  std::uint64_t k = 1;
  for (const char* p = text; *p; ++p) k += *p == ',';
  void* mem = nullptr;
  if (for__vm_get(8 * k, 0, &mem) != 0 || !mem) return zrt::err::insufficient_memory;
  auto* v = static_cast<std::int64_t*>(mem);
  const char* p = text;
  for (std::uint64_t i = 0; i < k; ++i) {
    while (*p == ' ') ++p;
    const bool neg = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::uint64_t x = 0;
    while (*p >= '0' && *p <= '9') x = x * 10 + static_cast<std::uint64_t>(*p++ - '0');
    while (*p == ' ') ++p;
    if (*p == ',') ++p;
    v[i] = neg ? -static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
  }
  *values = v;
  *count = k;
  return 0;
}

// Runs the user-defined output procedure of a derived-type item under DT.
bool write_dt(call& c, std::int32_t* result) {
  for_lub* u = c.u;
  for_fmt_state* st = c.st;
  const char* io = st->dt_iotype ? st->dt_iotype : "";
  const std::size_t io_len = std::strlen(io);
  void* iotype = nullptr;
  if (for__vm_get(io_len + 3, 0, &iotype) != 0 || !iotype) {
    *result = fail(c, zrt::err::insufficient_memory);
    return false;
  }
  auto* iot = static_cast<char*>(iotype);
  iot[0] = 'D';
  iot[1] = 'T';
  std::memcpy(iot + 2, io, io_len + 1);
  std::int64_t* values = nullptr;
  std::uint64_t count = 0;
  if (const int r = parse_vlist(st->dt_vlist, &values, &count)) {
    for__vm_free(iotype);
    *result = fail(c, r);
    return false;
  }
  DOPE_VECTOR_N(1)
  vlist{values, count, 0, 0, 1, 0, {{static_cast<std::int64_t>(count), 8, 1}}};
  char* const high = u->output_high;
  std::int32_t msg = 0, iostat = 0;
  const bool leave =
      zrt::records::run_child_formatted(u, c.item, iot, static_cast<std::int64_t>(io_len + 2),
                                        values ? &vlist : nullptr, &msg, &iostat);
  // The child's fields belong to the record; moving left in it shortens nothing.
  if (high && (!u->output_high || u->output_high < high)) u->output_high = high;
  raise_high(u);
  u->stmt->empty_item_pending = 0;
  u->stmt->xfer_flags |= xfer_record_has_output;
  for__vm_free(iotype);
  if (values) for__vm_free(values);
  if (leave) {
    *result = write_fail(u, *c.ops, msg, iostat);
    return false;
  }
  u->stmt->xfer_flags |= xfer_dt_skip_pending;
  return true;
}

// What output does where the directions differ.
struct write_dir {
  using call = ::call;
  static std::int32_t fail(call& c, int message) { return ::fail(c, message); }
  static std::int32_t end_statement(call& c) { return ::end_statement(c); }
  static void set_lookahead(call& c) { ::set_lookahead(c); }
  [[gnu::always_inline]] static int next_code(const call& c) {
    return ::next_code(c.desc, c.slots);
  }
  static walk_rules rules(const call& c) { return {false, c.ops->kind == write_kind::direct}; }

  static void before_descriptor(call& c) {
    if (c.st->repeat_left >= 2) c.st->width = static_cast<std::int32_t>(c.st->saved_width);
  }

  static void on_element(call& c) {
    c.u->stmt->empty_item_pending = 0;
    c.u->stmt->xfer_flags |= xfer_record_has_output;
  }

  static void on_empty(call& c) {
    c.empty_met = true;
    if (!c.section && (c.u->option_flags & opt_pad_allowed)) c.u->stmt->empty_item_pending = 1;
  }

  // Array elements under a repeated descriptor that is settled for their type: the loop's
  // steps for each, in a row.  The marks of an element taken hold for the whole run, and
  // the record's furthest character is raised once, at its end or before a failure.
  static item_step repeat(call& c, std::int32_t* result) {
    for_lub* const u = c.u;
    for_fmt_state* const st = c.st;
    const auto saved = static_cast<std::int32_t>(st->saved_width);
    const std::int32_t w = c.plan_w;
    on_element(c);
    for_io_item it = c.item;
    std::int32_t left = st->repeat_left;
    std::uint64_t n = c.n;
    do {
      st->width = saved;
      st->repeat_left = --left;
      c.n = --n;
      next_item_element(c);
      if (const int r = fit(c, w)) {
        raise_high(u);
        *result = fail(c, r);
        return item_step::ret;
      }
      it.address = c.elem;
      const int r = run_output(c.plan, &it, u->cursor);
      if (r != 0 && r != zrt::err::output_conversion) {
        raise_high(u);
        *result = fail(c, r);
        return item_step::ret;
      }
      u->cursor += w;
      if (r != 0) (void)converted(c, r, result);
    } while (n >= 2 && left >= 2);
    raise_high(u);
    return item_step::go_on;
  }

  static item_step slash(call& c, std::int32_t* result) {
    if (const int r = next_record(c)) {
      *result = fail(c, r);
      return item_step::ret;
    }
    c.u->stmt->empty_item_pending = 0;
    return item_step::go_on;
  }

  static item_step literal(call& c, std::int32_t* result) {
    return write_literal(c, result) ? item_step::go_on : item_step::ret;
  }

  static void dollar(call& c) {
    if (c.ops->kind == write_kind::internal) return;
    if (c.ops->kind == write_kind::sequential && (c.u->option_flags & opt_alt_defaults))
      set_pending(c.u, true);
    else
      c.u->io_flags |= io_pending_prompt;
  }

  // Format end with items left: reversion to the last open group.
  static item_step format_end(call& c, bool at_end, std::int32_t* result) {
    for_lub* u = c.u;
    if (!at_end && !(c.st->seen_flags & seen_data_desc)) {
      if (!empty_format_excused(c)) {
        *result = fail(c, zrt::err::no_data_edit_descriptor);
        return item_step::ret;
      }
      if (next_code(c) == FOR_TYPE_END_CALL && c.n < 2) {
        c.st->repeat_left = 2;
        *result = 0;
        return item_step::ret;
      }
      return item_step::end;
    }
    const bool pending = record_pending(u);
    if (pending) set_pending(u, false);
    // A pass that met only zero-size items writes no further empty record; an internal file
    // always goes on to its next record.
    bool skip = false;
    if (c.ops->kind == write_kind::sequential)
      skip = u->stmt->empty_item_pending && !(u->stmt->xfer_flags & xfer_record_has_output) &&
             u->stmt->reversion_done;
    else if (c.ops->kind == write_kind::direct)
      skip = u->stmt->empty_item_pending && u->cursor == u->record_start;
    u->stmt->empty_item_pending = 0;
    if (!skip) {
      int r = c.ops->finish_record(u);
      if (r == 0) r = c.ops->start_record(u);
      if (r != 0) {
        if (pending) set_pending(u, true);
        *result = fail(c, r);
        return item_step::ret;
      }
      u->stmt->reversion_done = 1;
      clear_bits(u->stmt->xfer_flags, xfer_record_has_output);
    }
    if (pending) set_pending(u, true);
    u->output_high = u->cursor;
    if (for__skip_empty_io_items(&c.desc, &c.slots, static_cast<std::int64_t>(c.n)) == 1) {
      clear_bits(u->stmt->xfer_flags, xfer_record_has_output);
      u->stmt->list_ended_at_reversion = 1;
      return item_step::end;
    }
    return item_step::go_on;
  }

  static item_step transfer(call& c, int base, std::int32_t* result) {
    if (base == FOR_FMT_DT) {
      const int t = c.item.type_code;
      if (c.ops->kind == write_kind::direct) {
        *result = fail(c, zrt::err::invalid_argument);
        return item_step::ret;
      }
      if (t != FOR_TYPE_DERIVED_OBJECT && t != FOR_TYPE_DERIVED_DT) {
        *result = fail(c, zrt::err::format_mismatch);
        return item_step::ret;
      }
      c.n = 1;
      return write_dt(c, result) ? item_step::go_on : item_step::ret;
    }
    return edit_element(c, result) ? item_step::go_on : item_step::ret;
  }
};

// The one data edit descriptor of a compiled format that holds nothing else, "(ES24.15E3)"
// or "(10I12)", as the interpreter loads it.
struct lone_descriptor {
  int base;
  std::int32_t repeat;
  std::int32_t w;
  std::int16_t d;
  std::int16_t e;
};
bool lone_descriptor_of(const std::uint8_t* p, lone_descriptor* out) {
  for_fmt_opcode_info_row row;
  if (!item_info(p, &row) || row.base != FOR_FMT_START) return false;
  p += row.size;
  if (!item_info(p, &row)) return false;
  const int base = row.base;
  if (!((base >= FOR_FMT_A && base <= FOR_FMT_Z) || (base >= FOR_FMT_AW && base <= FOR_FMT_ESWDE)))
    return false;
  lone_descriptor& l = *out;
  l.base = base;
  switch (row.item_class) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      if (p[1] != 0) return false;  // variable format expressions
      l.repeat = static_cast<std::int32_t>(get32(p + 4));
      l.w = static_cast<std::int32_t>(get32(p + 8));
      l.d = p[3];
      l.e = p[2];
      break;
    case 7:
      l.repeat = get16(p + 2);
      l.w = 0;
      l.d = l.e = 0;
      break;
    case 9:
      l.repeat = p[1];
      l.w = get16(p + 2);
      l.d = l.e = 0;
      break;
    case 10:
      l.repeat = p[1];
      l.w = p[2];
      l.d = p[3];
      l.e = 0;
      break;
    default:
      return false;
  }
  switch (base) {
    case FOR_FMT_I:
    case FOR_FMT_L:
    case FOR_FMT_O:
    case FOR_FMT_Z:
    case FOR_FMT_IW:
    case FOR_FMT_OW:
    case FOR_FMT_ZW:
    case FOR_FMT_B:
    case FOR_FMT_BW:
      l.d = 1;
      break;
    case FOR_FMT_GWDE:
      if (l.w == 0) return false;  // G0.dEe is refused by the interpreter
      break;
    default:
      break;
  }
  for_fmt_opcode_info_row end;
  return item_info(p + row.size, &end) && end.base == FOR_FMT_END;
}

// A statement whose compiled format is one data edit descriptor and whose list is one scalar
// or contiguous array of no more numeric elements than the descriptor's repeat count: the
// fields the item loop would write, edited in a row under the descriptor settled once (or
// kept from an earlier statement of the same descriptor, type and modes), then the end of
// the statement.  False, with nothing changed, for any other statement.
bool lone_descriptor_statement(call& c, std::int32_t* result) {
  if (!zrt::records::short_paths) return false;
  for_lub* const u = c.u;
  for_fmt_state* const st = c.st;
  lone_descriptor l;
  if (!lone_descriptor_of(st->fmt_cur, &l)) return false;
  const std::uint8_t* desc = c.desc;
  const std::uint64_t* slots = c.slots;
  const std::uint8_t form = desc[1];
  for_io_item it;
  if (!next_plain_item(&desc, &slots, &it) || desc[0] != FOR_TYPE_END_LIST) return false;
  std::uint64_t n = zrt::type::is_complex(it.type_code) ? 2 : 1;
  if (form == FOR_FORM_ARRAY)
    n = it.element_length > 0 ? it.byte_length / static_cast<std::uint64_t>(it.element_length) : 0;
  if (n == 0 || l.repeat < 1 || n > static_cast<std::uint64_t>(l.repeat)) return false;

  int t = it.type_code;
  if (u->stmt->fmt_stmt_flags & fstmt_remap_real) {
    if (const std::uint8_t* map = for_fmt_type_remap[l.base]) {
      if (map[t]) t = map[t];  // t is at most FOR_TYPE_LAST: next_plain_item took it
    }
  }
  std::int32_t w = l.w;
  std::int16_t d = l.d, e = l.e;
  bool minimal = false, g0 = false;
  if (!default_width<false>(l.base, t, it.element_length, &w, &d, &e, &minimal, &g0) || minimal)
    return false;
  if (w < 0) w = 0;
  const auto decimal_byte =
      static_cast<std::uint8_t>(g0 ? (st->decimal_byte | db_g0) : (st->decimal_byte & ~db_g0));

  // What the conversion depends on: the settled descriptor, the type, the modes of the fresh
  // state (its scale and statement flags are zero) and the unit's options.
  const std::uint64_t key0 = static_cast<std::uint64_t>(static_cast<std::uint32_t>(w)) |
                             static_cast<std::uint64_t>(static_cast<std::uint16_t>(d)) << 32 |
                             static_cast<std::uint64_t>(static_cast<std::uint16_t>(e)) << 48;
  const std::uint64_t key1 =
      static_cast<std::uint64_t>(t) | static_cast<std::uint64_t>(l.base) << 8 |
      static_cast<std::uint64_t>(st->edit_modes) << 16 |
      static_cast<std::uint64_t>(st->round_byte) << 24 |
      static_cast<std::uint64_t>(decimal_byte |
                                 ((u->conn_flags & zrt::lub::conn_minus_zero) ? 0x80 : 0))
          << 32 |
      static_cast<std::uint64_t>(u->decimal) << 40 |
      static_cast<std::uint64_t>(u->option_flags) << 48;
  // The statement object's bytes hold a kept_plan: every write of them is a copy.
  auto kept = [u] { return std::launder(reinterpret_cast<const kept_plan*>(u->stmt->kept_plan)); };
  if (kept()->key[0] != key0 || kept()->key[1] != key1) {
    for_fmt_state probe = *st;
    probe.base_opcode = static_cast<std::uint8_t>(l.base);
    probe.width = w;
    probe.digits = d;
    probe.exp_digits = e;
    probe.decimal_byte = decimal_byte;
    kept_plan made;
    prepare_output(t, &probe, &made.plan);
    if (!made.plan.numeric) return false;
    made.key[0] = key0;
    made.key[1] = key1;
    std::memcpy(u->stmt->kept_plan, &made, sizeof made);
  }
  const output_plan& plan = kept()->plan;

  write_dir::on_element(c);
  it.type_code = t;
  char* elem = static_cast<char*>(it.address);
  for (std::uint64_t i = 0; i < n; ++i, elem += it.element_length) {
    // A failure after the first field leaves the record's furthest character raised.
    if (const int r = fit(c, w)) {
      if (i) raise_high(u);
      *result = fail(c, r);
      return true;
    }
    it.address = elem;
    const int r = run_output(plan, &it, u->cursor);
    if (r != 0 && r != zrt::err::output_conversion) {
      if (i) raise_high(u);
      *result = fail(c, r);
      return true;
    }
    u->cursor += w;
    if (r != 0) (void)converted(c, r, result);
  }
  raise_high(u);
  *result = end_statement(c);
  return true;
}

// The connection checks the shared start does not make: a direct-access connection is
// written sequentially under the alternate defaults only without FORTRAN carriage control.
bool direct_refused(const for_lub* u) {
  return (u->access_flags & acc_direct) && u->carriage_control == zrt::cc::fortran &&
         u->child_depth == 0;
}

constexpr zrt::fmt::write_ops k_seq_ops = {write_kind::sequential, zrt::fmt::seq_finish_record,
                                           zrt::fmt::seq_start_record, nullptr, nullptr};

// A child transfer of an internal parent writes into the parent's internal file.
const zrt::fmt::write_ops& ops_of(const for_lub* u) {
  return u->unit == zrt::unit::internal ? zrt::fmt::internal_write_ops : k_seq_ops;
}

constexpr for_stmt_desc k_wseq_fmt = {
    .kind = for_kind_write_seq,
    .access = 1,  // SEQUENTIAL
    .status = 4,  // UNKNOWN
    .form = 1,    // FORMATTED
    .formatted = true,
    .eor = false,
    .internal_file = false,
    .option_scopes = 0,
    .checks = stmt_check_writable | stmt_check_formatted | stmt_check_sequential,
    .source = "for_wseq_fmt",
    .on_acquired = zrt::records::fmt_write_acquired,
    .on_connected = nullptr,
    .keeps_ready_area = true,
};

}  // namespace

namespace zrt::fmt {

// Upper-cased ADVANCE= value without trailing blanks: 1 YES, 0 NO, -1 anything else.
int advance_value(const for_io_item& it) {
  const char* s = static_cast<const char*>(it.address);
  std::uint64_t n = it.byte_length;
  while (n > 1 && s[n - 1] == ' ') --n;
  auto is = [&](const char* word) {
    const std::size_t k = std::strlen(word);
    if (n != k) return false;
    for (std::size_t i = 0; i < k; ++i) {
      char ch = s[i];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (ch != word[i]) return false;
    }
    return true;
  };
  if (s && is("YES")) return 1;
  if (s && is("NO")) return 0;
  return -1;
}

int begin_state(for_lub* u, const void* format, bool text, bool diagnose) {
  auto* st = static_cast<for_fmt_state*>(u->fmt_state);
  // Copied from a zero state: a fixed-size copy is a few vector stores.
  static constexpr for_fmt_state k_zero{};
  std::memcpy(st, &k_zero, sizeof k_zero);
  st->lub = u;
  static constexpr std::uint8_t rounds[6] = {0, rb_ru, rb_rd, rb_rz, rb_rn, rb_rc};
  if (u->round >= 1 && u->round <= 5) st->round_byte = rounds[u->round];
  if (!text) {
    st->fmt_cur = static_cast<const std::uint8_t*>(format);
    return 0;
  }
  std::uint8_t* stream = nullptr;
  if (const int r = for__compile_statement_format(u, static_cast<const for_fmt_text*>(format),
                                                  &stream, diagnose ? 1 : 0))
    return r;
  st->fmt_cur = stream;
  st->stmt_flags |= sf_runtime_compiled;
  return 0;
}

int write_begin(for_lub* u, std::uint64_t flags, const void* format, bool text, bool diagnose) {
  const int r = begin_state(u, format, text, diagnose);
  for_fmt_state* st = state_of(u);
  switch (u->sign) {
    case 1:
      st->edit_modes = mode_s;
      break;
    case 2:
      st->edit_modes = mode_sp;
      break;
    case 3:
      st->edit_modes = mode_ss;
      break;
    default:
      break;
  }
  if (flags & FOR_SF_MINUS_ON_ZERO_ROUND) st->decimal_byte = db_minus_on_zero_round;
  return r;
}

std::int32_t write_items(for_iocb* iocb, const std::uint8_t* desc, const std::uint64_t* slots,
                         const write_ops& ops) {
  if (!iocb || !iocb->lub) return 0;
  call c;
  start_walk(c, iocb->lub, desc, slots);
  c.ops = &ops;
  c.empty_met = false;
  c.plan_ready = false;
  return item_loop<write_dir>(c);
}

std::int32_t write_fail(for_lub* u, const write_ops& ops, std::int32_t message,
                        std::int32_t iostat) {
  if (ops.on_error) ops.on_error(u);
  // What the statement wrote is on the file before it reports; a failure there is the
  // statement's own error's to report.
  (void)flush_gathered(u);
  clear_bits(u->stmt->xfer_flags, xfer_dt_skip_pending | xfer_record_has_output);
  u->stmt->fmt_stmt_flags = 0;
  u->fmt_record_flags = 0;
  return zrt::io::fail_statement(u, 1, message, iostat,
                                 zrt::io::fail_free_iomsg | zrt::io::fail_forget_iomsg);
}

int seq_finish_record(for_lub* u) {
  if ((u->io_flags & io_pending_prompt) && u->carriage_control == zrt::cc::fortran) {
    char* cc = zrt::records::fmt_record_area(u);
    if (u->record_type == zrt::rt::variable || u->record_type == zrt::rt::variable_split) cc += 4;
    if (*cc == ' ')
      *cc = '$';
    else if (*cc == '+')
      *cc = '\0';
    clear_bits(u->io_flags, io_pending_prompt);
  }
  // The record ends at its furthest character written: a trailing move adds nothing.
  if (u->output_high) u->cursor = u->output_high;
  return for__put_fmt_seq_record(u);
}

int seq_start_record(for_lub* u) {
  if (for__discard_read_ahead(u, 0) != 0) return zrt::err::write_failed;
  if (const int r = zrt::records::begin_fmt_record(u, true, "for_wseq_fmt", __LINE__)) return r;
  zrt::records::blank_fmt_record(u);
  u->output_high = u->cursor;
  return 0;
}

}  // namespace zrt::fmt

extern "C" {

std::int32_t for_write_seq_fmt(for_iocb* iocb, std::int32_t unit, for_stmt_flags flags,
                               const for_item_desc* items, const std::uint64_t* args,
                               const void* format, ...) {
  flags = zrt::valid_flags(flags);
  ZRT_STMT_KEYWORDS(flags, format, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r = for__start_io_statement(&k_wseq_fmt, iocb, unit, flags, kw, kwv, &u))
    return r;
  const write_ops& ops = ops_of(u);
  if (!u->fmt_state)
    return write_fail(u, ops, zrt::err::formatted_on_unformatted, zrt::err::mixed_access);
  if (direct_refused(u))
    return write_fail(u, ops, zrt::err::sequential_on_direct, zrt::err::mixed_access);
  const bool child = u->child_depth > 0;
  u->stmt->empty_item_pending = 0;
  u->stmt->reversion_done = 0;
  u->stmt->fmt_stmt_flags = (flags & FOR_SF_REMAP_REAL) ? fstmt_remap_real : 0;
  u->fmt_record_flags = 0;
  clear_bits(u->stmt->xfer_flags, xfer_dt_skip_pending | xfer_record_has_output);

  const bool diagnose = !(u->return_flags & (ret_err | ret_end | ret_eor));
  if (const int r = write_begin(u, flags, format, (flags & FOR_SF_FMT_TEXT) != 0, diagnose))
    return write_fail(u, ops, r, r);

  if (u->access_flags & acc_stream) {
    if (const int r = for__stream_position(u)) return write_fail(u, ops, r, r);
    // Every formatted WRITE on a stream connection ends the file after its last record.
    u->io_flags |= io_truncate_pending;
  }

  for_shared_file* s = u->shared_file;
  // A WRITE after a nonadvancing READ on a disk file starts at the rest of the record read
  // in part.
  const bool after_partial_read =
      s && s->marks[sf_nonadv_read_pending] &&
      zrt::plat::handle_file_type(u->handle) != zrt::plat::file_type_char;
  // The record the last WRITE on the unit began and blanked for this statement; the mark is
  // this statement's alone.
  const bool ready =
      (u->record_flags & rec_area_ready) && !after_partial_read && nothing_read_ahead(u);
  clear_bits(u->record_flags, rec_area_ready);
  if (record_pending(u)) {
    // Going on with the record a nonadvancing WRITE left: T counts from here.
    u->record_start = u->cursor;
  } else if (!child) {
    if (!ready) {
      if ((after_partial_read ? zrt::records::give_back_partial_record(u)
                              : for__discard_read_ahead(u, 0)) != 0)
        return write_fail(u, ops, zrt::err::write_failed, zrt::err::write_failed);
      if (const int r = zrt::records::begin_fmt_record(u, false, "for_wseq_fmt", __LINE__))
        return write_fail(u, ops, r, r);
      zrt::records::blank_fmt_record(u);
    }
    u->output_high = u->cursor;
  } else {
    // A child goes on in its parent's record; the parent's furthest character stays.
    raise_high(u);
  }
  if (after_partial_read) {
    s->marks[sf_nonadv_read_pending] = 0;
    (void)for__discard_read_ahead(u, 0);
  }

  const auto* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint64_t* slots = args;
  if (flags & FOR_SF_ADVANCE) {
    for_io_item it;
    for_io_shape sh;
    if (const int r = for__next_io_item(&desc, &slots, &it, &sh)) return write_fail(u, ops, r, r);
    const int advance = advance_value(it);
    if (advance < 0)
      return write_fail(u, ops, zrt::err::invalid_argument, zrt::err::invalid_argument);
    set_pending(u, advance == 0);
  } else if (!child) {
    set_pending(u, false);
  }
  // An unbuffered file that no other unit shares gets the statement's records in one write.
  if (!child && !(u->naming_flags & name_buffered) &&
      u->access_class == zrt::ac::formatted_sequential &&
      (!s || zrt::units::registry_references(s) == 1))
    u->stmt->marks |= smark_gather_records;
  call c;
  start_walk(c, u, desc, slots);
  c.ops = &ops;
  c.empty_met = false;
  c.plan_ready = false;
  if (!(flags & FOR_SF_FMT_TEXT)) {
    std::int32_t result = 0;
    if (lone_descriptor_statement(c, &result)) return result;
  }
  return item_loop<write_dir>(c);
}

std::int32_t for_write_seq_fmt_xmit(for_iocb* iocb, const for_item_desc* items,
                                    const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return zrt::fmt::write_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args,
                               ops_of(iocb->lub));
}

}  // extern "C"
