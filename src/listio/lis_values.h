// The value scanners that list-directed and namelist input share: repeat counts, logical
// values, character values and the numbers that scan_plain_number leaves, each written
// once.  A scanner is a template on two policies:
//   - a source, how characters are fetched: record_source reads the unit's current record
//     from its cursor (list-directed input), ring_source reads through the namelist lexer's
//     look-back ring, which reads further records itself and gives each record end as a
//     line feed;
//   - a grammar, what the two kinds of input make of the characters: list_grammar and
//     nml_grammar below, which also keep the value's text.
// Every policy call is inline: the compiler builds one scanner for each pair, with no call
// through a pointer per character.
//
// A source gives, besides the record's bytes, S::record_end at the end of a record (a line
// feed for the ring, a value of its own for the record), and the ring also k_eof and
// k_failed.  peek() looks at the next character without taking it; take() takes it.
#pragma once

#include <cctype>
#include <cstdint>

#include "core/codes.h"
#include "core/runtime.h"
#include "listio/lis_input.h"
#include "listio/nml_read.h"
#include "records/for_get.h"
#include "records/internal_file.h"
#include "units/for_lub.h"

namespace zrt::listio::scan {

constexpr int k_eof = nml::k_eof;
constexpr int k_failed = nml::k_failed;

// What a character is to a number being read, by the grammar's rules.
enum class number_char : std::uint8_t { digit, sign, mark, exponent, star, special, end, bad };

// ---------------------------------------------------------------------------------------
// Sources

// The unit's current record from the cursor on; only a character constant reads on into the
// next record.  The scanner works on a copy of the cursor and done() puts it back.
struct record_source {
  for_lub* u;
  for_lis_state* ls;
  bool internal;
  char* p;
  const char* e;
  static constexpr int record_end = -3;
  static constexpr bool can_fail = false;

  record_source(for_lub* unit, for_lis_state* state, bool in)
      : u(unit), ls(state), internal(in), p(unit->cursor), e(unit->data_end) {}
  int peek() const { return p < e ? static_cast<unsigned char>(*p) : record_end; }
  void take() { ++p; }
  void skip_record() { p = const_cast<char*>(e); }
  void done() { u->cursor = p; }
  int error() const { return 0; }

  // The next record inside a delimited value; false when there is none.
  bool next_record() {
    u->cursor = p;
    const bool got = internal ? zrt::records::internal_next_record(u)
                              : for__get_seq_record(u, nullptr, nullptr) == 0;
    p = u->cursor;
    e = u->data_end;
    if (!got) return false;
    if (!internal) ls->record_flags |= lis_rec_new_record;
    if (u->record_number != INT32_MIN) ++u->record_number;
    u->status_flags &= static_cast<std::uint8_t>(~zrt::lub::st_position_asis);
    return true;
  }
};

// The namelist lexer's ring: a character looked at is stepped back at once.
struct ring_source {
  nml::lexer& lx;
  static constexpr int record_end = 10;  // the line feed the ring gives for a record end
  static constexpr bool can_fail = true;

  int peek() {
    const int c = lx.get();
    lx.back();
    return c;
  }
  void take() { lx.get(); }
  void skip_record() {}
  void done() {}
  int error() const { return lx.error; }
  // The ring has read the next record already: its line feed is passed over.
  bool next_record() {
    lx.get();
    return true;
  }
};

// ---------------------------------------------------------------------------------------
// Grammars

// List-directed input: values end at a blank, the separator, '/', ')' or the record end;
// a value that breaks the rules is error 59, kept as the statement's deferred error.
struct list_grammar {
  for_lis_state* ls;
  bool internal;
  char sep;
  char* buf = nullptr;  // the token buffer, for character values
  std::int32_t n = 0;   // characters kept there
  static constexpr std::int32_t max_chars = static_cast<std::int32_t>(for_lis_token_size) - 1;

  int fail(int e) {
    if (ls->deferred_error == 0) ls->deferred_error = static_cast<std::uint32_t>(e);
    return e;
  }
  // Blanks separate values; an internal file does not count a carriage return as one.
  bool blank(int c) const { return c == ' ' || c == '\t' || c == '\n' || (c == '\r' && !internal); }

  // Repeat counts: an INTEGER(4) through the I edit of the edit table.
  using count_type = std::int32_t;
  int count_value(const for_lub* u, const char* digits, std::int32_t len, count_type* count) {
    for_fmt_state st{};
    const for_list_edit_entry& e = zrt::listio::edit_table(u)[FOR_TYPE_INT4];
    st.width = len;
    st.digits = e.d;
    st.exp_digits = e.e;
    st.base_opcode = e.opcode;
    *count = 0;
    const for_io_item item{count, 4, FOR_TYPE_INT4, 4};
    if (const int r = for__format_input_item(&st, digits, &item)) return fail(r);
    return 0;
  }
  // "r*" alone: a blank (an internal file: a blank or tab, left in place), the separator
  // or the record end.
  bool null_after_count(int c) const {
    if (c == record_source::record_end) return true;
    return internal ? (c == ' ' || c == '\t') : (blank(c) || c == sep);
  }
  bool takes_after_count(int c) const { return !internal && c != record_source::record_end; }

  // Logical values: the whole token, which stays in the record.
  bool ends_logical(int c) const {
    return c == record_source::record_end || blank(c) || c == sep || c == ')' || c == '/';
  }
  void keep_logical(int) {}

  // Character values, at most max_chars of them.
  static constexpr bool pair_crosses_records = false;
  bool drops_rest(int c) const { return internal && (c == '\0' || c == '\n'); }
  bool ends_undelimited(int c) const {
    return c == record_source::record_end || c == '\0' || c == '\t' || c == '\n' || c == ' ' ||
           c == '/' || c == sep;
  }
  static bool name_follows(int) { return false; }
  bool room() const { return n < max_chars; }
  bool keep(int c) {
    buf[n++] = static_cast<char>(c);
    return true;
  }
  int string_done(record_source& src) {
    src.done();
    ls->token_len = n;
    return 0;
  }
  int too_long(record_source& src) {
    string_done(src);
    return fail(zrt::err::list_syntax);
  }
  // A delimited value that the last record leaves open.
  int unended(record_source& src) { return too_long(src); }
  int split_pair() { return 0; }
  int keep_failed() { return 0; }
  int not_a_value(record_source&) { return 0; }

  // Numbers: the syntax is checked here, and the decimal form (significand digits, at most
  // 19 kept, the power of ten and the exponent's value) kept while the token keeps to
  // sign, digits, mark and exponent (`simple`).  The token stays in the record.
  bool comma = false;  // DECIMAL=COMMA
  char* start = nullptr;
  bool need_digit = true, sign_just = false, point = false, exponent = false, star = false;
  std::uint64_t digits = 0;
  int kept = 0, exp10 = 0, exp_value = 0, exp_digits = 0;
  bool simple = true, negative = false, exp_negative = false, mantissa = false;

  number_char classify_number(int c) const {
    if (c == record_source::record_end) return number_char::end;
    if (static_cast<unsigned>(c) - '0' <= 9) return number_char::digit;
    switch (c) {
      case '+':
      case '-':
        return number_char::sign;
      case 'D':
      case 'E':
      case 'Q':
      case 'd':
      case 'e':
      case 'q':
        return number_char::exponent;
      case '.':
        return comma ? number_char::bad : number_char::mark;
      case ',':
        return comma ? number_char::mark : number_char::end;
      case ';':
        return comma ? number_char::end : number_char::bad;
      case '*':
        return number_char::star;
      case ')':
      case '/':
        return number_char::end;
      case 'I':
      case 'N':
      case 'i':
      case 'n':
        return number_char::special;
      default:
        return blank(c) ? number_char::end : number_char::bad;
    }
  }
  // A run of digits, the common case, in a loop of its own.
  void digit_run(record_source& src) {
    char* p = src.p;
    const char* const e = src.e;
    need_digit = sign_just = false;
    unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (exponent) {
      int value = exp_value, count = exp_digits;
      do {
        if (value < 100000) value = value * 10 + static_cast<int>(d);
        ++count;
        ++p;
      } while (p < e && (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9);
      exp_value = value;
      exp_digits = count;
      src.p = p;
      return;
    }
    mantissa = true;
    const int scale = point ? 1 : 0;
    // Locals: a store to a member would be redone before every character read.
    std::uint64_t value = digits;
    int count = kept, power = exp10;
    bool plain = simple;
    std::uint64_t eight;
    while (e - p >= 8 && count <= 11 && eight_digits(p, &eight)) {
      value = value * 100000000u + eight;
      count += 8;
      power -= 8 * scale;
      p += 8;
    }
    while (count < 19 && p < e &&
           (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
      value = value * 10 + d;
      ++count;
      power -= scale;
      ++p;
    }
    // Digits past the nineteenth only make the number one for the converter.
    if (count >= 19) {
      const char* const first = p;
      while (e - p >= 8 && eight_are_digits(p)) p += 8;
      while (p < e && static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0' <= 9) ++p;
      if (p != first) plain = false;
    }
    digits = value;
    kept = count;
    exp10 = power;
    simple = plain;
    src.p = p;
  }
  bool sign(record_source& src, int c) {
    if (sign_just) return false;
    const char* const p = src.p;
    if (exponent && exp_digits == 0 && p[-1] != '+' && p[-1] != '-')
      exp_negative = c == '-';
    else if (p == start)
      negative = c == '-';
    else
      simple = false;  // an exponent without its letter: the converter reads it
    sign_just = need_digit = true;
    return true;
  }
  bool mark() {
    if (point) return false;
    point = true;
    ls->token_flags |= lis_tok_has_point;
    return true;
  }
  bool exponent_letter(int) {
    if (exponent || need_digit) return false;
    exponent = true;
    return true;
  }
  void star_taken() { star = true; }
  // INF and NAN: as the first character or after one sign.
  bool special_allowed(const record_source& src) const {
    const char* const p = src.p;
    return p == start || (p == start + 1 && (start[0] == '+' || start[0] == '-'));
  }
  void special_first(int) { simple = false; }
  static constexpr bool paren_ends_inf = true;
  bool ends_special(int c) const {
    return c == record_source::record_end || blank(c) || c == ')' || c == '/' || c == sep;
  }
  static bool ends_open_paren(int c) { return c == record_source::record_end; }
  static bool room_special() { return true; }
  void keep_special(int) {}
  void special_done() { need_digit = false; }
  // A character the syntax does not allow: the token ends before it.
  int bad(record_source& src) {
    ls->token_len = static_cast<std::int32_t>(src.p - start);
    src.done();
    return fail(zrt::err::list_syntax);
  }
};

// Namelist input: '!', '$' and '&' end values too; the converter judges a value's text.
struct nml_grammar {
  nml::lexer& lx;
  for_nml_token* t;
  char text[128];  // a logical value's first characters; a number's text for the converter
  int n = 0;
  static constexpr int logical_kept = 64;

  // Repeat counts: 64 bits, no sign.
  using count_type = std::int64_t;
  int count_value(const for_lub*, const char* digits, std::int32_t len, count_type* count) {
    if (len == 0 || digits[0] == '-') return zrt::err::namelist_syntax;
    std::uint64_t v = 0;
    for (std::int32_t i = 0; i < len; ++i) {
      if (v > (UINT64_MAX - 9) / 10) return zrt::err::namelist_syntax;
      v = v * 10 + static_cast<unsigned>(digits[i] - '0');
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return zrt::err::namelist_syntax;
    *count = static_cast<std::int64_t>(v);
    return 0;
  }
  // "r*" alone: a blank, tab, record end, the separator, or a comment (left to be read).
  bool null_after_count(int c) const {
    return c == '\t' || c == ring_source::record_end || c == ' ' || c == '!' || c == lx.sep;
  }
  static bool takes_after_count(int c) { return c != '!'; }

  // Logical values: the first characters kept, for the converter to take the first letter.
  bool ends_logical(int c) const {
    return c == lx.sep || c == '\t' || c == ring_source::record_end || c == ' ' || c == '!' ||
           c == '$' || c == '&' || c == k_eof || (c == '/' && lx.pad_allowed);
  }
  void keep_logical(int c) {
    if (n < logical_kept) text[n++] = static_cast<char>(c);
  }

  // Character values, as long as the token buffer can grow.
  static constexpr bool pair_crosses_records = true;
  static bool drops_rest(int) { return false; }
  bool ends_undelimited(int c) const {
    return c == ' ' || c == '\t' || c == ring_source::record_end || c == '\r' || c == k_eof ||
           c == k_failed || c == lx.sep || c == '!' || c == '$' || c == '&' || c == '/' || c == '?';
  }
  // An '=' inside undelimited text: the text was the next object's name.
  static bool name_follows(int c) { return c == '='; }
  static bool room() { return true; }
  bool keep(int c) {
    if (!lx.reserve(t->len, 1)) return false;
    lx.buf[t->len++] = static_cast<char>(c);
    return true;
  }
  int string_done(ring_source&) {
    t->tclass = TK_CHAR_VALUE;
    return 0;
  }
  static int too_long(ring_source&) { return zrt::err::namelist_syntax; }
  // The end of the file inside a delimited value: the parser's end-of-file token.
  int unended(ring_source& src) {
    src.take();
    t->tclass = TK_END_OF_FILE;
    return 0;
  }
  // A doubled quote with a record end between its two halves, under PAD=.
  int split_pair() const { return lx.pad_allowed ? zrt::err::namelist_syntax : 0; }
  int keep_failed() const { return lx.error; }
  // Every character read is stepped back.
  int not_a_value(ring_source&) {
    for (std::int64_t i = 0; i < t->len; ++i) lx.back();
    t->len = 0;
    return -1;
  }

  // Numbers: the text, upper-cased, for the converter, which judges its syntax; a leading
  // '+' is dropped, and so is a '+' that neither starts the text nor follows a digit.
  bool real = false;  // a real constant, not an integer one
  bool seen_mark = false, repeat = false, special = false;
  int signs = 0;
  static int upper(int c) { return c >= 0 ? std::toupper(c) : c; }
  bool after_digit() const { return n > 0 && text[n - 1] >= '0' && text[n - 1] <= '9'; }

  number_char classify_number(int raw) const {
    const int c = upper(raw);
    // An internal file has no record end after its last value, which may fill it: there the
    // end of the file ends the value too.
    if (c == ' ' || c == '!' || c == '$' || c == '&' || c == ')' || c == '\t' ||
        c == ring_source::record_end || c == lx.sep || (c == k_eof && lx.internal))
      return number_char::end;
    if (c == '/') return lx.pad_allowed ? number_char::end : number_char::bad;
    if (n >= static_cast<int>(sizeof text) - 1) return number_char::bad;
    if (c >= '0' && c <= '9') return number_char::digit;
    if (c == '+' || c == '-') return number_char::sign;
    if (c == lx.mark) return number_char::mark;
    if (c == '.' && lx.mark == ',') return number_char::bad;
    if (c == 'D' || c == 'E' || c == 'Q') return number_char::exponent;
    if (c == '*') return number_char::star;
    if (c == 'I' || c == 'N') return number_char::special;
    return number_char::bad;  // any other character, the end of an external file included
  }
  void digit_run(ring_source& src) {
    text[n++] = static_cast<char>(src.peek());
    src.take();
  }
  bool sign(ring_source&, int c) {
    const bool digit_before = after_digit();
    if (c == '+') {
      if (digit_before) {
        text[n++] = '+';
        real = true;
      } else if (n == 0) {
        ++signs;
      }
      return true;
    }
    if (digit_before) real = true;
    if (n == 0) ++signs;
    text[n++] = '-';
    return true;
  }
  bool mark() {
    if (seen_mark) return false;
    seen_mark = real = true;
    text[n++] = lx.mark;
    return true;
  }
  bool exponent_letter(int c) {
    text[n++] = static_cast<char>(upper(c));
    real = true;
    return true;
  }
  void star_taken() { repeat = true; }
  bool special_allowed(const ring_source&) const {
    return n == 0 || (n == 1 && (text[0] == '-' || signs == 1));
  }
  void special_first(int c) {
    special = real = true;
    text[n++] = static_cast<char>(upper(c));
  }
  static constexpr bool paren_ends_inf = false;
  bool ends_special(int c) const {
    return c == ' ' || c == '!' || c == '$' || c == '&' || c == ')' || c == '\t' ||
           c == ring_source::record_end || c == lx.sep || c == k_eof;
  }
  static bool ends_open_paren(int) { return false; }
  bool room_special() const { return n < static_cast<int>(sizeof text) - 1; }
  void keep_special(int c) { text[n++] = static_cast<char>(c); }
  static void special_done() {}
  static int bad(ring_source&) { return zrt::err::namelist_syntax; }
};

// ---------------------------------------------------------------------------------------
// Scanners

// A repeat count: its digits (the '*' after them already taken) give the count, and the
// character after the '*' tells whether a null value is repeated (*null) or a value
// follows.  0 or an error number.
template <class G, class S>
[[gnu::always_inline]] inline int repeat_count(G& g, S& src, const for_lub* u, const char* digits,
                                               std::int32_t len, typename G::count_type* count,
                                               bool* null) {
  if (const int r = g.count_value(u, digits, len, count)) return r;
  const int c = src.peek();
  if constexpr (S::can_fail)
    if (c == k_failed) return src.error();
  *null = g.null_after_count(c);
  if (*null && g.takes_after_count(c)) src.take();
  return 0;
}

// A logical value from its first character (which never ends it) to the character that
// ends it, left in place.  0 or an error number.
template <class G, class S>
[[gnu::always_inline]] inline int logical(G& g, S& src) {
  g.keep_logical(src.peek());
  src.take();
  for (;;) {
    const int c = src.peek();
    if constexpr (S::can_fail)
      if (c == k_failed) return src.error();
    if (g.ends_logical(c)) break;
    g.keep_logical(c);
    src.take();
  }
  src.done();
  return 0;
}

// A delimited character value from the character after its opening quote: a doubled quote
// stands for one.  0 when the grammar holds the value, else the grammar's outcome.
template <class G, class S>
inline int delimited(G& g, S& src, int quote) {
  for (;;) {
    int c = src.peek();
    if constexpr (S::can_fail)
      if (c == k_failed) return src.error();
    if (c == S::record_end) {
      if (!src.next_record()) return g.unended(src);
      continue;
    }
    if (c == k_eof) return g.unended(src);
    if (g.drops_rest(c)) {
      src.skip_record();
      continue;
    }
    if (c == quote) {
      src.take();
      int d = src.peek();
      bool crossed = false;
      if constexpr (G::pair_crosses_records) {
        while (d == S::record_end) {
          crossed = true;
          src.take();
          d = src.peek();
        }
        if (d == k_failed) return src.error();
      }
      if (d != quote) return g.string_done(src);
      if (crossed)
        if (const int r = g.split_pair()) return r;
    }
    if (!g.room()) return g.too_long(src);
    src.take();
    if (!g.keep(c)) return g.keep_failed();
  }
}

// An undelimited character value up to the character that ends it, left in place.  0 when
// the grammar holds the value, else the grammar's outcome (-1: not a value after all).
template <class G, class S>
inline int undelimited(G& g, S& src) {
  for (;;) {
    const int c = src.peek();
    if (g.name_follows(c)) return g.not_a_value(src);
    if (g.ends_undelimited(c)) break;
    if (!g.room()) return g.too_long(src);
    src.take();
    if (!g.keep(c)) return g.keep_failed();
  }
  return g.string_done(src);
}

// INF, INFINITY, NAN and NAN(...) from the I or N at the source (any other text after the
// letter too: the converter judges it), up to the character that ends it, left in place.
template <class G, class S>
inline int special_number(G& g, S& src, int first) {
  if (!g.special_allowed(src)) return g.bad(src);
  const bool nan = first == 'N' || first == 'n';
  g.special_first(first);
  src.take();
  bool open = false;  // inside the parentheses of NAN(...)
  for (;;) {
    const int c = src.peek();
    if constexpr (S::can_fail)
      if (c == k_failed) return src.error();
    if (open) {
      if (g.ends_open_paren(c)) break;
      if (c == ')') open = false;
    } else {
      if (g.ends_special(c)) break;
      if (c == '(') {
        if (nan)
          open = true;
        else if (G::paren_ends_inf)
          break;
      }
    }
    if (!g.room_special()) return g.bad(src);
    g.keep_special(c);
    src.take();
  }
  g.special_done();
  return 0;
}

// A number that scan_plain_number did not take (or a repeat count's digits and '*'), from
// its first character to the character that ends it, left in place (a '*' is taken).  0
// when the grammar holds the number, else the grammar's error.
template <class G, class S>
inline int number(G& g, S& src) {
  for (;;) {
    const int c = src.peek();
    if constexpr (S::can_fail)
      if (c == k_failed) return src.error();
    switch (g.classify_number(c)) {
      case number_char::digit:
        g.digit_run(src);
        continue;
      case number_char::sign:
        if (!g.sign(src, c)) return g.bad(src);
        break;
      case number_char::mark:
        if (!g.mark()) return g.bad(src);
        break;
      case number_char::exponent:
        if (!g.exponent_letter(c)) return g.bad(src);
        break;
      case number_char::star:
        src.take();
        g.star_taken();
        return 0;
      case number_char::special:
        return special_number(g, src, c);
      case number_char::end:
        return 0;
      case number_char::bad:
        return g.bad(src);
    }
    src.take();
  }
}

}  // namespace zrt::listio::scan
