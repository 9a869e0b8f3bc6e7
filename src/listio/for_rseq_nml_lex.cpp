// The namelist input lexer: characters through the ring, one token per call.
#include <cctype>
#include <cstring>

#include "convert/cvt_short_decimal.h"
#include "core/codes.h"
#include "core/runtime.h"
#include "listio/lis_input.h"
#include "listio/lis_values.h"
#include "listio/nml_read.h"
#include "records/for_desc_item.h"
#include "records/for_get.h"

using namespace zrt::lub;

namespace zrt::listio::nml {

namespace {

constexpr int k_lf = 10;

bool is_name_char(int c) { return std::isalnum(c) || c == '_' || c == '$'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
int upper(int c) { return c >= 0 ? std::toupper(c) : c; }

bool value_state(int s) { return s == NS_EQUALS || s == NS_VALUES; }
bool outside_group(int s) { return s == NS_BEFORE_GROUP || s == NS_GROUP_DELIM; }

// The next record of the input becomes current; the character that stands for the end of
// the one before it.
int next_record(lexer& lx) {
  for_lub* u = lx.u;
  if (lx.internal) {
    if (u->data_end >= u->buffer + u->internal_len) return k_eof;
    u->record_start = u->cursor = u->data_end;
    u->data_end = u->cursor + u->record_size;
    return k_lf;
  }
  const int r = for__get_seq_record(u, nullptr, nullptr);
  if (r == err::end_of_file) return k_eof;
  if (r != 0) {
    lx.error = r;
    return k_failed;
  }
  u->record_start = u->cursor;
  // Column 1 of a record the lexer reads is its carriage-control column.
  if (!lx.pad_allowed && u->cursor < u->data_end) ++u->cursor;
  if (u->record_number != INT32_MIN) ++u->record_number;
  u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  return k_lf;
}

}  // namespace

int lexer::get() {
  ring_index = ring_index == ring_size - 1 ? 0 : ring_index + 1;
  ++ring_column;
  if (ring_pending > 0) {
    --ring_pending;
    return ring[ring_index];
  }
  int c;
  if (u->cursor && u->cursor < u->data_end)
    c = static_cast<unsigned char>(*u->cursor++);
  else
    c = next_record(*this);
  ring[ring_index] = static_cast<std::int16_t>(c);
  return c;
}

void lexer::back() {
  ring_index = ring_index == 0 ? ring_size - 1 : ring_index - 1;
  ++ring_pending;
  --ring_column;
}

void lexer::take(std::int64_t n) {
  ring_column += n;
  for (; n > 0 && ring_pending > 0; --n, --ring_pending)
    ring_index = ring_index == ring_size - 1 ? 0 : ring_index + 1;
  for (; n > 0; --n) {
    ring_index = ring_index == ring_size - 1 ? 0 : ring_index + 1;
    ring[ring_index] = static_cast<std::int16_t>(static_cast<unsigned char>(*u->cursor++));
  }
}

void lexer::drop_record() {
  // Characters stepped back may reach into the next record: only those before its start go.
  while (ring_pending > 0) {
    const int c = get();
    if (c == k_lf || c == k_eof || c == k_failed) {
      back();
      return;
    }
  }
  ring_index = ring_column = ring_pending = 0;
  if (u->data_end) u->cursor = u->data_end;
}

bool lexer::reserve(std::int64_t at, std::int64_t n) {
  if (at + n <= cap) return true;
  std::int64_t grown = cap ? cap : token_buffer_size;
  while (grown < at + n) grown *= 2;
  void* p = buf;
  if (for__vm_realloc(static_cast<std::uint64_t>(grown), &p, cap) != 0) {
    error = err::insufficient_memory;
    return false;
  }
  buf = static_cast<char*>(p);
  cap = grown;
  return true;
}

namespace {

// What to skip outside a group: the rest of an external record; on an internal file up to
// the next '&' of the record.
void skip_record(lexer& lx) {
  for_lub* u = lx.u;
  if (!lx.internal) {
    lx.drop_record();
    return;
  }
  // Characters stepped back lie before the cursor: start from the first of them.
  char* from = u->cursor - lx.ring_pending;
  if (from < u->record_start) from = u->record_start;
  lx.ring_index = lx.ring_column = lx.ring_pending = 0;
  char* p = from;
  while (p < u->data_end && *p != '&') ++p;
  u->cursor = p;
}

// Steps back n characters.
void back_n(lexer& lx, int n) {
  while (n-- > 0) lx.back();
}

// 0: the word being read is an object name ('=' follows); 1: a value; 2: cannot tell.  It
// reads no more than `limit` characters: never more than the ring can give back, with the
// word's first letter besides.
int lookahead_name(lexer& lx, int limit = ring_size - 2) {
  int n = 0, depth = 0, answer = 1;
  bool after_blank = false;
  for (;;) {
    if (n >= limit) {
      back_n(lx, n);
      return 2;
    }
    int c = lx.get();
    ++n;
    if (c == k_failed) {
      back_n(lx, n);
      return 2;
    }
    const bool designator = c >= 0 && (std::isalnum(c) || c == '_' || c == '%' || c == '.' ||
                                       c == ' ' || c == '(' || c == ')' || c == '+' ||
                                       c == '-' || c == ':' || c == ',');
    if (designator) {
      if (c == ',' && depth == 0) break;
      if (depth == 0 && after_blank && c != ' ' && c != '(') break;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ' ' && depth == 0) after_blank = true;
      continue;
    }
    if (depth > 0) break;
    if (!after_blank && (c == '/' || c == k_lf || c == k_eof)) break;
    while (c == ' ' || c == '\t' || c == '\r' || c == k_lf) {
      if (n >= limit) {
        back_n(lx, n);
        return 2;
      }
      c = lx.get();
      ++n;
    }
    answer = c == '=' ? 0 : 1;
    break;
  }
  back_n(lx, n);
  return answer;
}

// Stores one character of a token; false when the buffer cannot grow.
bool store(lexer& lx, for_nml_token* t, int c) {
  if (!lx.reserve(t->len, 1)) return false;
  lx.buf[t->len++] = static_cast<char>(c);
  return true;
}

// 1 when an undelimited CHARACTER value was scanned; 0 when the text is not one (every
// character read stepped back); -1 on a failure.
int scan_undelimited(lexer& lx, for_nml_token* t, bool check) {
  int n = 0;
  int c;
  do {
    c = lx.get();
    ++n;
  } while (c >= 0 && std::isdigit(c));
  back_n(lx, n);
  if (c == '*' && n > 1) return 0;
  if (check && lookahead_name(lx) != 1) return 0;
  t->len = 0;
  scan::nml_grammar g{lx, t};
  scan::ring_source src{lx};
  const int r = scan::undelimited(g, src);
  return r == 0 ? 1 : r < 0 ? 0 : -1;
}

int type_size(int type) {
  const int s = type >= 0 && type <= FOR_TYPE_LAST ? for_type_size_table[type].size : 0;
  return s > 0 ? s : 0;
}

// The conversion type of a real value for an object of `type`: IEEE kinds to their IEEE
// conversion, VAX kinds to their own, never an IEEE COMPLEX to a VAX one.
int real_type(int type) {
  switch (type) {
    case FOR_TYPE_REAL4: case FOR_TYPE_COMPLEX4: case FOR_TYPE_COMPLEX4_ALT:
      return FOR_TYPE_REAL4;
    case FOR_TYPE_REAL4_VAXF: case FOR_TYPE_COMPLEX_VAXF:
      return FOR_TYPE_REAL4_VAXF;
    case FOR_TYPE_COMPLEX8: case FOR_TYPE_COMPLEX8_ALT: case FOR_TYPE_REAL8:
      return FOR_TYPE_REAL8;
    case FOR_TYPE_COMPLEX_VAXD: case FOR_TYPE_REAL8_VAXD:
      return FOR_TYPE_REAL8_VAXD;
    case FOR_TYPE_COMPLEX_VAXG: case FOR_TYPE_REAL8_VAXG:
      return FOR_TYPE_REAL8_VAXG;
    default:
      return FOR_TYPE_REAL16;
  }
}

int convert(lexer& lx, const char* text, std::int64_t len, int opcode, int d, int e, void* dst,
            int type, int size, bool logical_mark) {
  for_fmt_state st{};
  st.lub = lx.u;
  st.width = static_cast<std::int32_t>(len);
  st.digits = static_cast<std::int16_t>(d);
  st.exp_digits = static_cast<std::int16_t>(e);
  st.base_opcode = static_cast<std::uint8_t>(opcode);
  st.scale = 0;
  if (logical_mark) st.stmt_flags |= zrt::fmt::sf_list_logical_value;
  st.round_byte |= round_bits(lx.u);
  for_io_item it{dst, static_cast<std::uint64_t>(size), type, size};
  return for__format_input_item(&st, text, &it);
}

// A value for a binary32 or binary64 object that the list-directed reader's plain number
// reading takes, ended on its record as a number ends here, and that one IEEE operation
// gives (short_decimal): read straight from the record, with the value the conversion of
// its text gives.  -1, nothing taken, for anything else; else 0 or an error.
int plain_real(lexer& lx, for_nml_token* t) {
  const int ct = real_type(t->obj_type);
  if (ct != FOR_TYPE_REAL8 && ct != FOR_TYPE_REAL4) return -1;
  for_lub* const u = lx.u;
  // The one character stepped back is the last one read: the number's first, before the
  // cursor on this record.
  if (lx.ring_pending != 1 || !u->cursor || u->cursor <= u->record_start) return -1;
  const char* const start = u->cursor - 1;
  const int first = lx.ring[lx.ring_index == ring_size - 1 ? 0 : lx.ring_index + 1];
  if (first != static_cast<unsigned char>(*start)) return -1;
  const auto ends = [&lx](unsigned char c) {
    return c == ' ' || c == '!' || c == '$' || c == '&' || c == ')' || c == '\t' || c == '\n' ||
           c == static_cast<unsigned char>(lx.sep) || (c == '/' && lx.pad_allowed);
  };
  zrt::listio::plain_number n;
  if (!zrt::listio::scan_plain_number(start, u->data_end, lx.mark, ends, &n)) return -1;
  // An external record's end may be the file's, which the full scanner reports.
  if (n.end >= u->data_end && !lx.internal) return -1;
  const std::uint8_t rb = round_bits(u);
  if (rb != 0 && rb != zrt::fmt::rb_rn) return -1;
  alignas(8) std::uint8_t value[8];
  std::int64_t size;
  if (ct == FOR_TYPE_REAL8) {
    double v;
    if (!zrt::cvt::short_decimal(n.digits, n.exp, n.negative, &v)) return -1;
    std::memcpy(value, &v, 8);
    size = 8;
  } else {
    float v;
    if (!zrt::cvt::short_decimal(n.digits, n.exp, n.negative, &v)) return -1;
    std::memcpy(value, &v, 4);
    size = 4;
  }
  if (!zrt::cvt::fenv_rounds_to_nearest()) return -1;
  lx.take(n.end - start);
  if (!lx.reserve(t->text ? t->text - lx.buf : 0, 16)) return lx.error;
  std::memcpy(t->text ? t->text : lx.buf, value, static_cast<std::size_t>(size));
  t->len = size;
  t->tclass = TK_NUM_VALUE;
  return 0;
}

// A number, an INF or NAN value or a repeat count.  0 or an error; *done clear after a
// repeat count that a value follows.
int scan_number(lexer& lx, for_nml_token* t, int mode, bool* done) {
  *done = false;
  if (mode == 4) {
    const int r = plain_real(lx, t);
    if (r >= 0) {
      *done = r == 0;
      return r;
    }
  }
  scan::nml_grammar g{lx, t};
  g.real = mode == 1;
  scan::ring_source src{lx};
  if (const int r = scan::number(g, src)) return r;
  char* const text = g.text;
  const int n = g.n;
  const bool real = g.real, seen_mark = g.seen_mark, repeat = g.repeat, special = g.special;
  const int obj = t->obj_type;
  const bool logical_obj = obj >= 13 && obj <= 17;
  if (lx.list_input_alt && !repeat && logical_obj) return err::namelist_syntax;
  if (repeat) {
    if (real) return err::namelist_syntax;
    bool null = false;
    std::int64_t count = t->repeat;
    const int r = scan::repeat_count(g, src, lx.u, text, n, &count, &null);
    t->repeat = count;
    if (r) return r;
    if (null) {
      t->tclass = obj == FOR_TYPE_CHARACTER ? TK_CHAR_VALUE : TK_COMPLEX_VALUE;
      t->is_null = 1;
      *done = true;
      return 0;
    }
    t->len = 0;
    return 0;
  }
  if (n == 0) return err::namelist_syntax;
  if ((zrt::type::is_integer(obj) || logical_obj)) {
    std::uint8_t value[16] = {};
    const int size = type_size(obj);
    if (real) {
      // A real constant for an integer or logical object is truncated by the list-directed
      // store, into a temporary so that a failure leaves the object as it was.
      for_lis_state ls{};
      ls.lub = lx.u;
      ls.token = text;
      ls.token_len = n;
      ls.value_flags = lis_vk_number;
      for_fmt_state st{};
      st.lub = lx.u;
      st.round_byte |= round_bits(lx.u);
      const for_io_item it{value, static_cast<std::uint64_t>(size), obj, size};
      if (const int r = for__rint_lis_store_int(&ls, &it, seen_mark ? 1 : 0, &st)) return r;
    } else {
      const std::int32_t r = convert(lx, text, n, 36, 1, 0, value, obj, size, false);
      if (r) return r;
    }
    if (!lx.reserve(0, 16)) return lx.error;
    std::memcpy(lx.buf, value, 8);
    t->len = 8;
    t->tclass = TK_INT_VALUE;
    *done = true;
    return 0;
  }
  if (text[0] == 'D' || text[0] == 'E' || text[0] == 'Q') return err::namelist_syntax;
  const int ct = real_type(obj);
  const int size = type_size(ct);
  const for_list_edit_entry& e = lx.table[ct];
  std::uint8_t value[16] = {};
  if (const int r = convert(lx, text, n, e.opcode, real && seen_mark && !special ? e.d : 0, e.e,
                            value, ct, size, false))
    return r;
  if (!lx.reserve(t->text ? t->text - lx.buf : 0, 16)) return lx.error;
  std::memcpy(t->text ? t->text : lx.buf, value, static_cast<std::size_t>(size));
  t->len = size;
  t->tclass = TK_NUM_VALUE;
  *done = true;
  return 0;
}

// A logical value.
int convert_logical(lexer& lx, for_nml_token* t) {
  const int obj = t->obj_type;
  if (lx.list_input_alt && !(obj >= 13 && obj <= 17)) return err::namelist_syntax;
  scan::nml_grammar g{lx, t};
  scan::ring_source src{lx};
  if (const int r = scan::logical(g, src)) return r;
  const char* const text = g.text;
  const int n = g.n;
  if (n == 0) return err::namelist_syntax;
  const char* p = text;
  if (text[0] == '.') {
    if (n < 2) return err::namelist_syntax;
    ++p;
  }
  const int size = type_size(obj);
  if (size == 0) return err::namelist_syntax;
  std::uint8_t value[16] = {};
  if (const int r = convert(lx, p, 1, lx.table[16].opcode ? lx.table[16].opcode : 38, 0, 0, value,
                            obj, size, true))
    return r;
  if (!lx.reserve(0, 16)) return lx.error;
  std::memcpy(lx.buf, value, static_cast<std::size_t>(size));
  t->len = size;
  t->tclass = TK_CONVERTED_VALUE;
  return 0;
}

// A quoted character value after its opening quote.
int scan_quoted(lexer& lx, for_nml_token* t, int quote) {
  t->len = 0;
  scan::nml_grammar g{lx, t};
  scan::ring_source src{lx};
  return scan::delimited(g, src, quote);
}

// Reads over blanks, tabs, record ends and comments; the next other character.
int skip_space(lexer& lx) {
  for (;;) {
    const int c = lx.get();
    if (c == ' ' || c == '\t' || c == k_lf || c == '\r') continue;
    if (c == '!') {
      lx.drop_record();
      continue;
    }
    return c;
  }
}

int part_size(int type) {
  if (type >= 25 && type <= 31) return 4;
  if (type >= 40 && type <= 48) return 8;
  return 16;
}

// Both parts are converted for the object's type; a non-complex object keeps the real part.
int scan_complex(lexer& lx, for_nml_token* t) {
  const int ps = part_size(t->obj_type);
  if (!lx.reserve(0, 64)) return lx.error;
  char parts[32] = {};
  for (int part = 0; part < 2; ++part) {
    int c = skip_space(lx);
    if (c == k_failed) return lx.error;
    lx.back();
    t->tclass = 0;
    t->text = lx.buf;
    bool done = false;
    const int r = scan_number(lx, t, 4, &done);
    if (r || !done || t->repeat) return err::namelist_syntax;
    std::memcpy(parts + part * ps, lx.buf, static_cast<std::size_t>(ps));
    c = skip_space(lx);
    if (c == k_failed) return lx.error;
    if (part == 0) {
      if (c != lx.sep) return err::namelist_syntax;
      c = skip_space(lx);
      if (c == lx.sep) return err::namelist_syntax;
      lx.back();
    } else if (c != ')') {
      return err::namelist_syntax;
    }
  }
  std::memcpy(lx.buf, parts, static_cast<std::size_t>(2 * ps));
  t->text = lx.buf;
  t->len = 2 * ps;
  t->tclass = TK_COMPLEX_VALUE;
  return 0;
}

// A bound of a substring or subscript: [sign] digits with blanks around, none inside.
// *given false when no digits came.  The character that ended it is stepped back.
int scan_bound(lexer& lx, std::int64_t* value, bool* given, bool allow_minus) {
  *given = false;
  int c = skip_space(lx);
  bool neg = false, sign = false;
  if (c == '+' || (c == '-' && allow_minus)) {
    neg = c == '-';
    sign = true;
    c = lx.get();
  } else if (c == '-') {
    return err::namelist_syntax;
  }
  std::int64_t v = 0;
  while (c >= '0' && c <= '9') {
    if (v > (INT64_MAX - 9) / 10) return err::namelist_syntax;
    v = v * 10 + (c - '0');
    *given = true;
    c = lx.get();
  }
  if (sign && !*given) return err::namelist_syntax;
  lx.back();
  if (*given) {
    c = skip_space(lx);
    if (c >= '0' && c <= '9') return err::namelist_syntax;  // a blank inside the digits
    lx.back();
  }
  *value = neg ? -v : v;
  return 0;
}

int scan_substring(lexer& lx, for_nml_token* t) {
  std::int64_t first = 1, last = 0;
  bool given = false;
  if (const int r = scan_bound(lx, &first, &given, false)) return r;
  if (given && first == 0) return err::namelist_syntax;
  if (!given) first = 1;
  if (skip_space(lx) != ':') return err::namelist_syntax;
  if (const int r = scan_bound(lx, &last, &given, false)) return r;
  if (given && last == 0) return err::namelist_syntax;
  if (!given) last = 0;
  if (skip_space(lx) != ')') return err::namelist_syntax;
  t->substr_first = first;
  t->substr_last = last;
  t->tclass = TK_SUBSTRING;
  return 0;
}

int scan_subscripts(lexer& lx, for_nml_token* t, const for_nml_object* o) {
  int nsubs = 0;
  for (;;) {
    if (nsubs >= 31) return err::namelist_syntax;
    const int d = nsubs;
    const std::int64_t lower = o && d < o->rank ? o->dims[d].lower : 1;
    const std::int64_t upperb = o && d < o->rank ? o->dims[d].upper : 1;
    std::int64_t parts[3] = {0, 0, 1};
    bool given[3] = {false, false, false};
    int colons = 0;
    int c;
    for (;;) {
      if (const int r = scan_bound(lx, &parts[colons], &given[colons], true)) return r;
      c = skip_space(lx);
      if (c != ':') break;
      if (colons == 2) return err::namelist_syntax;
      ++colons;
      if (!t->in_component) lx.whole_array = false;
    }
    if (c != ',' && c != ')') return err::namelist_syntax;
    if (colons == 0 && !given[0]) return err::namelist_syntax;
    for_nml_subscript s;
    if (colons == 0) {
      s = {parts[0], parts[0], 1};
    } else {
      s.first = given[0] ? parts[0] : lower;
      s.last = given[1] ? parts[1] : upperb;
      s.step = 1;
      if (colons == 2) {
        if (!given[2] || parts[2] == 0) return err::namelist_syntax;
        s.step = parts[2];
      }
    }
    t->subs[nsubs++] = s;
    if (c == ')') break;
  }
  t->nsubs = nsubs;
  t->tclass = TK_SUBSCRIPTS;
  return 0;
}

// A name whose first character is c.
int scan_name(lexer& lx, for_nml_token* t, int c) {
  t->len = 0;
  if (!store(lx, t, c)) return lx.error;
  for (;;) {
    c = lx.get();
    if (c < 0 || !is_name_char(c)) break;
    // Names are bounded by the token buffer's first size.
    if (t->len >= token_buffer_size) return err::namelist_syntax;
    if (!store(lx, t, c)) return lx.error;
  }
  while (c == k_lf || c == '\r' || c == ' ' || c == '\t') c = lx.get();
  if (c == k_failed) return lx.error;
  lx.back();
  t->text = lx.buf;
  t->tclass = TK_NAME;
  return 0;
}

// A value that begins with the decimal mark.
int scan_mark_value(lexer& lx, for_nml_token* t, int state, bool first_char) {
  if (value_state(state) && t->obj_type == FOR_TYPE_CHARACTER && (first_char || lx.mark == ',')) {
    lx.back();
    const int u = scan_undelimited(lx, t, true);
    if (u < 0) return lx.error;
    if (u == 1) return 0;
    lx.get();
  }
  const int m = lx.get();
  (void)m;
  const int c = lx.get();
  if (lx.mark == '.' && (c == 'T' || c == 't' || c == 'F' || c == 'f')) {
    lx.back();
    lx.back();
    return convert_logical(lx, t);
  }
  lx.back();
  lx.back();
  bool done = false;
  const int r = scan_number(lx, t, 1, &done);
  if (r) return r;
  if (t->tclass == TK_NUM_VALUE) t->tclass = TK_CONVERTED_VALUE;
  return 0;
}

}  // namespace

bool value_follows(lexer& lx) {
  int n = 0;          // characters read
  int on_record = 0;  // those of them after the last record end
  const int limit = ring_size - 2;
  int c;
  for (;;) {
    if (n >= limit) {
      back_n(lx, n);
      return false;
    }
    c = lx.get();
    ++n;
    ++on_record;
    if (is_blank(c) || c == '\r') continue;
    if (c == k_lf) {
      on_record = 0;
      continue;
    }
    if (c != '!') break;
    // A comment runs to the record end.
    while (c != k_lf && c >= 0 && n < limit) {
      c = lx.get();
      ++n;
    }
    if (c != k_lf) {
      back_n(lx, n);
      return false;
    }
    on_record = 0;
  }
  bool value = c >= 0 && c != lx.sep && c != '/' && c != '&' && c != '$' && c != '?' && c != '=';
  if (value && (std::isalpha(c) || c == '_')) {
    // A word that '=' follows is the next object's name.
    lx.back();
    value = lookahead_name(lx, limit - n) == 1;
    lx.get();
  }
  back_n(lx, value ? on_record : n);
  return value;
}

int get_token(lexer& lx, int state, for_nml_token* t, const for_nml_object* obj) {
  t->text = lx.buf;
  bool first = true;
  for (;;) {
    const int c = lx.get();
    if (c == k_failed) return lx.error;
    if (is_blank(c) || c == '\r') continue;
    if (c == k_lf) {
      t->tclass = TK_END_OF_RECORD;
      return 0;
    }
    if (c == k_eof) {
      t->tclass = TK_END_OF_FILE;
      return 0;
    }
    if (c == '!') {
      lx.drop_record();
      continue;
    }
    if (c == '&' || c == '$') {
      if (state == NS_BEFORE_GROUP && !lx.pad_allowed &&
          lx.u->cursor - lx.ring_pending - lx.u->record_start != 2) {
        lx.drop_record();
        continue;
      }
      lx.buf[0] = static_cast<char>(c);
      t->len = 1;
      t->tclass = TK_DELIMITER;
      return 0;
    }
    if (c == '/') {
      if (outside_group(state)) {
        skip_record(lx);
        continue;
      }
      lx.buf[0] = '/';
      t->len = 1;
      t->tclass = TK_DELIMITER;
      return 0;
    }
    if (c == '?') {
      t->tclass = TK_QUERY;
      return 0;
    }
    if (c == '=') {
      const int n = lx.get();
      if (n == '?') {
        t->tclass = TK_QUERY_VALUES;
        return 0;
      }
      lx.back();
      t->tclass = TK_EQUALS;
      return 0;
    }
    if (c == lx.sep) {
      t->tclass = TK_SEPARATOR;
      return 0;
    }
    if (c == '\'' || c == '"') {
      if (outside_group(state)) {
        skip_record(lx);
        continue;
      }
      return scan_quoted(lx, t, c);
    }
    if (c == '(') {
      if (outside_group(state)) {
        skip_record(lx);
        continue;
      }
      if (state == NS_OBJECT || state == NS_SUBSCRIPTS) {
        const bool scalar = !obj || obj->rank == 0;
        if (!t->in_component && (state == NS_SUBSCRIPTS || scalar)) return scan_substring(lx, t);
        return scan_subscripts(lx, t, obj);
      }
      if (value_state(state)) return scan_complex(lx, t);
      t->tclass = TK_BAD_PAREN;
      return 0;
    }
    if (c == '%') {
      if (outside_group(state)) {
        skip_record(lx);
        continue;
      }
      if (lx.period_used) return err::namelist_syntax;
      lx.whole_array = false;
      lx.percent_used = true;
      t->tclass = TK_COMPONENT;
      return 0;
    }
    if (c == '.' && (state == NS_OBJECT || state == NS_SUBSCRIPTS)) {
      if (lx.percent_used) return err::namelist_syntax;
      lx.whole_array = false;
      lx.period_used = true;
      t->tclass = TK_COMPONENT;
      return 0;
    }
    if (c == lx.mark) {
      if (outside_group(state)) {
        skip_record(lx);
        continue;
      }
      lx.back();
      return scan_mark_value(lx, t, state, first);
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
      if (outside_group(state)) {
        skip_record(lx);
        continue;
      }
      lx.back();
      if (value_state(state) && t->obj_type == FOR_TYPE_CHARACTER) {
        const int u = scan_undelimited(lx, t, true);
        if (u < 0) return lx.error;
        if (u == 1) return 0;
      }
      bool done = false;
      if (const int r = scan_number(lx, t, 4, &done)) return r;
      if (done) return 0;
      first = false;
      continue;  // a repeat count: the value follows
    }
    const int uc = upper(c);
    if ((uc == 'T' || uc == 'F' || uc == 'I' || uc == 'N') && !outside_group(state) &&
        state != NS_IN_GROUP) {
      if (lookahead_name(lx) == 1) {
        lx.back();
        if (value_state(state) && t->obj_type == FOR_TYPE_CHARACTER) {
          const int u = scan_undelimited(lx, t, false);
          if (u < 0) return lx.error;
          if (u == 1) return 0;
        }
        if (uc == 'T' || uc == 'F') {
          const int r = convert_logical(lx, t);
          if (r) return r;
          return 0;
        }
        // INF or NAN.
        const std::int64_t before = lx.ring_column;
        bool done = false;
        const int r = scan_number(lx, t, 1, &done);
        if (r == 0 && done) {
          if (zrt::type::is_integer(t->obj_type)) t->tclass = TK_INT_VALUE;
          return 0;
        }
        // Not a number after all: the letter starts a name.
        const std::int64_t read = lx.ring_column - before;
        if (read < 0 || read >= ring_size - 1) return r ? r : err::namelist_syntax;
        back_n(lx, static_cast<int>(read));
        t->repeat = 0;
        t->tclass = 0;
        return scan_name(lx, t, lx.get());
      }
      return scan_name(lx, t, c);
    }
    if (value_state(state) && t->obj_type == FOR_TYPE_CHARACTER) {
      lx.back();
      const int u = scan_undelimited(lx, t, true);
      if (u < 0) return lx.error;
      if (u == 1) return 0;
      lx.get();
    }
    if (c >= 0 && std::isalnum(c)) return scan_name(lx, t, c);
    if (outside_group(state)) {
      skip_record(lx);
      continue;
    }
    return err::namelist_syntax;
  }
}

}  // namespace zrt::listio::nml

extern "C" const std::uint8_t for_nml_state_table[13 * 17] = {
    // clang-format off
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 11, 4, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 11, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    0, 11, 11, 6, 0, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,
    0, 11, 0, 0, 9, 0, 6, 0, 0, 0, 0, 0, 8, 7, 0, 0, 12,
    0, 11, 0, 0, 9, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 11, 0, 0, 9, 0, 8, 0, 0, 0, 0, 0, 0, 7, 0, 0, 12,
    0, 11, 11, 0, 0, 0, 9, 10, 10, 10, 10, 10, 0, 0, 10, 0, 0,
    0, 11, 11, 6, 0, 2, 10, 10, 10, 10, 10, 10, 0, 0, 10, 3, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 11, 0, 6, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // clang-format on
};
