// List-directed input values: finds the next value in the unit's records (reading further
// records, or moving to the next record of an internal file), classifies it, scans it into
// a token, handles repeat counts and complex constants, and stores values into items whose
// own conversion does not take them.
#include <bit>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "listio/lis_input.h"
#include "listio/lis_values.h"
#include "records/for_get.h"
#include "records/internal_file.h"

using namespace zrt::lub;

namespace {

namespace err = zrt::err;
// Finds, classifies and scans list-directed values, then converts them for integer and logical
// items. next_value runs find, which alternates skip_blanks and classify until classify asks for a
// scan or reports the value complete; a number that turns out to be a repeat count sends control
// through classify again for the value behind it. The scanner object lives for one call, so
// whatever must last goes into the unit (cursor, record) and the for_lis_state (token, flags,
// repeat count). The store functions later read that token and those flags. Errors are deferred in
// the state, and the first one wins.
constexpr std::uint64_t k_eight_blanks = 0x2020202020202020ull;

for_lis_state* lis_of(for_lub* u) { return static_cast<for_lis_state*>(u->lis_state); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Blanks as one table lookup: bit 0 external files, bit 1 internal files.
constexpr std::uint8_t k_blank_external = 1, k_blank_internal = 2;
struct blank_table {
  // One entry for each possible byte, so an unsigned character can index it without a range check.
  std::uint8_t v[256] = {};
  constexpr blank_table() {
    v[static_cast<unsigned char>(' ')] = v[static_cast<unsigned char>('\t')] =
        v[static_cast<unsigned char>('\n')] = k_blank_external | k_blank_internal;
    v[static_cast<unsigned char>('\r')] = k_blank_external;
  }
};
constexpr blank_table k_blanks;
bool is_tf(unsigned char c) { return c == 'T' || c == 'F' || c == 't' || c == 'f'; }

// What the classifier tells its caller to do next.
enum class step { scan, again, done };

// Entry points build a fresh scanner per call, so repeat_read and repeat_finish describe a single
// value. The position is held in u->cursor, not here, which lets the next call carry on where this
// one stopped.
struct scanner {
  for_lub* u;
  for_lis_state* ls;
  bool internal;
  bool comma;  // DECIMAL=COMMA: ',' is the decimal mark and ';' the separator
  char sep;
  bool repeat_read = false;    // a repeat count was read for this value
  bool repeat_finish = false;  // its bookkeeping is still owed

  scanner(for_lub* unit, bool in) : u(unit), ls(lis_of(unit)), internal(in) {
    comma = u->decimal == 2;
    sep = comma ? ';' : ',';
  }

  // Blanks separate values; an internal file does not count a carriage return as one.
  bool blank(unsigned char c) const {
    return (k_blanks.v[c] & (internal ? k_blank_internal : k_blank_external)) != 0;
  }
  // Keeps the first error and drops later ones. It does not stop the scan: each caller has to
  // return by itself.
  void fail(int e) {
    if (ls->deferred_error == 0) ls->deferred_error = static_cast<std::uint32_t>(e);
  }
  // Where look-backs stop: an external record's bytes before its start belong to earlier
  // records; an internal file's records lie one after another in the working copy.
  const char* look_bound() const { return internal ? u->buffer : u->record_start; }

  // A separator stands before `p`, with only blanks (and tabs) between.
  bool separator_before(const char* p) const {
    const char* bound = look_bound();
    if (!bound) return false;
    while (p > bound) {
      const unsigned char c = static_cast<unsigned char>(p[-1]);
      if (c == static_cast<unsigned char>(sep)) return true;
      // In an internal file a newline ends the look-back, because it is neither of the two blanks
      // accepted here; an external record accepts whatever blank() does.
      if (internal ? (c != ' ' && c != '\t') : !blank(c)) return false;
      --p;
    }
    return false;
  }

  // The next record of an internal file, as the classifier moves to it: 0 or 24.
  int internal_move() {
    if (!u->buffer || u->max_record <= 1 || !zrt::records::internal_next_record(u)) {
      // With the count at 0 the test above fails at once on later calls, so the end of the file is
      // reported again without another move.
      u->max_record = 0;
      fail(err::end_of_file);
      return err::end_of_file;
    }
    // An internal file whose further elements begin with NUL holds no more data.
    if (u->data_end - u->record_start > 1 && u->record_start[1] == '\0') {
      fail(err::end_of_file);
      return err::end_of_file;
    }
    return 0;
  }

  // Moves to the next record and returns 0, or defers the error and returns its code. For an
  // external file it first notes how the old record ended, because separator_rules needs that to
  // judge a separator at the start of the new one.
  int end_of_record() {
    if (internal) return internal_move();
    // This look-back has to come before the read, while the current record is still in place.
    // After "1," at a line end it makes sure the separator is on record, so a comma opening the
    // next line means a null value.
    if (u->stmt->xfer_flags & xfer_value_seen) {
      ls->token_flags |= lis_tok_line_ended;
      // The cursor may stand past the data, so it is clamped before the bytes in front of it are
      // examined.
      const char* at = u->cursor < u->data_end ? u->cursor : u->data_end;
      if (!(ls->record_flags & lis_rec_sep_seen) && at && separator_before(at))
        ls->record_flags |= lis_rec_sep_seen;
    }
    if (const int r = for__get_seq_record(u, nullptr, nullptr)) {
      fail(r);
      return r;
    }
    // A record number of INT32_MIN is left as it is instead of being counted up.
    if (u->record_number != INT32_MIN) ++u->record_number;
    u->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
    ls->record_flags |= lis_rec_new_record;
    return 0;
  }

  // On success the cursor stands on a non-blank byte inside the current record, which classify
  // relies on when it reads that byte unchecked. Any other return is an error code that has
  // already been deferred.
  int skip_blanks() {
    if (!u->cursor) {
      fail(err::end_of_file);
      return err::end_of_file;
    }
    for (;;) {
      // A loop, not a single test, because the record just read may be empty too.
      while (u->cursor >= u->data_end)
        if (const int r = end_of_record()) return r;
      const char* p = u->cursor;
      const char* const e = u->data_end;
      // Eight at a time: the first byte that is not a space ends the run.
      while (e - p >= 8) {
        // Copied with memcpy because the cursor may have any alignment.
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t x = w ^ k_eight_blanks;
        if (x != 0) {
          // The exclusive-or leaves zero bytes where there were spaces, and on a little-endian
          // machine the lowest set bit lies in the first other byte. With three spaces before a
          // '1' it is bit 24, and 24 / 8 = 3. A tab stops this run as well and is left to the byte
          // loop below.
          p += std::countr_zero(x) / 8;
          break;
        }
        p += 8;
      }
      while (p < e && blank(static_cast<unsigned char>(*p))) ++p;
      u->cursor = const_cast<char*>(p);
      if (p < e) {
        // Tells end_of_record, in a later call, that data has been met and the record's tail is
        // worth looking at.
        u->stmt->xfer_flags |= xfer_value_seen;
        return 0;
      }
    }
  }

  // Steps over the separator and marks the value null; store_int then leaves the item's old
  // contents alone.
  step null_value() {
    ls->value_flags |= lis_vk_null;
    ++u->cursor;
    return step::done;
  }

  // Decides whether a separator closes the previous value or stands for a null one. In "1,,3" the
  // first comma after the 1 closes that value and sets lis_rec_sep_seen, and the second finds the
  // flag set and yields a null. The new-record case comes first because look-backs do not reach
  // into the previous external record.
  step separator_rules() {
    std::uint8_t& rf = ls->record_flags;
    if (rf & lis_rec_new_record) {
      rf &= static_cast<std::uint8_t>(~lis_rec_new_record);
      // The record end already ended the previous value: this separator is that value's.
      if (!internal && (ls->token_flags & lis_tok_line_ended) && !(rf & lis_rec_sep_seen)) {
        rf |= lis_rec_sep_seen;
        return step::again;
      }
      return null_value();
    }
    if (rf & lis_rec_sep_seen) return null_value();
    const char* p = u->cursor;
    if (p > look_bound()) {
      const char b = p[-1];
      if (b == sep) return null_value();
      // A separator straight after the star, as in "3*,", means three null values.
      if (b == '*' && ls->repeat_count > 0) return null_value();
      if (internal && b == '\n') return null_value();
    }
    if (separator_before(p)) return null_value();
    // The first separator since the last value is used up here, and the search goes on behind it.
    rf |= lis_rec_sep_seen;
    ls->token_flags &= static_cast<std::uint8_t>(~lis_tok_has_point);
    return step::again;
  }

  // Digits at p followed by '*' in the same record: a repeat count.
  bool digits_then_star(const char* p) const {
    const char* e = u->data_end;
    const char* q = p;
    while (q < e && is_digit(static_cast<unsigned char>(*q))) ++q;
    return q > p && q < e && *q == '*';
  }

  // Needs the cursor on a non-blank byte. step::scan means value_flags now tell scan which scanner
  // to use; step::again leaves the cursor on a byte the caller must step over; step::done means a
  // null value, a slash or a deferred error.
  step classify(std::int32_t type, bool after_repeat) {
    char* p = u->cursor;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (ls->input_marks & lis_mark_close_pending) {
      // The complex constant just stored must end here.
      if (c != ')') {
        fail(err::list_syntax);
        return step::done;
      }
      ls->input_marks &= static_cast<std::uint8_t>(~lis_mark_close_pending);
      // The constant is complete, so every flag it set is wiped and the search continues behind
      // the parenthesis as for a fresh value.
      ls->value_flags = ls->end_flags = ls->token_flags = 0;
      ls->record_flags = 0;
      return step::again;
    }
    // Separator and slash are tested before the character rules below, so neither can begin an
    // undelimited string.
    if (c == static_cast<unsigned char>(sep)) return separator_rules();
    if (c == '/') {
      // The cursor stays on the slash, so a further call meets it again; store_int stores nothing
      // once this flag is set.
      ls->end_flags |= lis_in_slash_seen;
      return step::done;
    }
    // Number is the default: a byte that matches no case below is left for the number scanner to
    // judge.
    std::uint8_t kind = lis_vk_number;
    bool dotted = false;
    switch (c) {
      case 'T':
      case 'F':
      case 't':
      case 'f':
        kind = lis_vk_logical;
        break;
      case '.':
        // Looking one byte ahead separates ".T" from ".5"; the point must not be the last byte of
        // the record.
        if (p + 1 < u->data_end && is_tf(static_cast<unsigned char>(p[1]))) {
          kind = lis_vk_logical;
          dotted = true;
        }
        break;
      case '(':
      case ')':
        kind = 0;
        break;
      case '\'':
      case '"':
        kind = lis_vk_character;
        break;
      default:
        break;
    }
    // From here to the end of the block, text without quotes may be taken as a character value.
    const bool pad_allowed = (u->option_flags & opt_pad_allowed) != 0;
    if (pad_allowed && ((!after_repeat && type == FOR_TYPE_CHARACTER) ||
                        (ls->token_flags & lis_tok_repeat_before_string))) {
      const bool starts = kind == lis_vk_logical || kind == lis_vk_number || c == '(' ||
                          (c == ')' && !(ls->value_flags & lis_vk_complex) &&
                           !(ls->record_flags & lis_rec_imag_done));
      if (starts) {
        // For a character item "12abc" is one string, but "3*abc" starts with a count. The count
        // is first scanned as a number with lis_tok_repeat_before_string set; when classify comes
        // back, that flag makes the rest a string even if it looks like another count, so "3*4*x"
        // is three times "4*x".
        if ((ls->token_flags & lis_tok_repeat_before_string) || !is_digit(c) ||
            !digits_then_star(p)) {
          ls->token_flags |= lis_tok_undelimited;
          ls->token_flags &= static_cast<std::uint8_t>(~lis_tok_repeat_before_string);
          ls->value_flags |= lis_vk_character;
          return step::scan;
        }
        ls->token_flags |= lis_tok_repeat_before_string;
        ls->value_flags |= lis_vk_number;
        return step::scan;
      }
    }
    if (c == '(') {
      // Constants do not nest: either flag shows that one is already open.
      if ((ls->end_flags & lis_in_complex) || (ls->value_flags & lis_vk_complex)) {
        fail(err::list_syntax);
        return step::done;
      }
      ls->end_flags |= lis_in_complex;
      ls->value_flags |= lis_vk_complex;
      ls->record_flags &= static_cast<std::uint8_t>(~lis_rec_sep_seen);
      // The caller steps over the parenthesis, and the real part is then found like an ordinary
      // number.
      return step::again;
    }
    // A closing parenthesis is legal only while lis_mark_close_pending is set, which was handled
    // at the top.
    if (c == ')') {
      fail(err::list_syntax);
      return step::done;
    }
    if (kind == lis_vk_character) {
      ls->value_flags |= lis_vk_character;
      // scan_delimited picks the closing quote from this flag.
      if (c == '"') ls->record_flags |= lis_rec_quote_double;
      return step::scan;
    }
    if (internal && (u->override_flags & ovr_list_input_alt) && !dotted) {
      // The alternate rules refuse values of the wrong kind here already.
      if (kind == lis_vk_logical && (after_repeat || !zrt::type::is_logical(type))) {
        kind = lis_vk_number;
      } else if (kind == lis_vk_number && !after_repeat && zrt::type::is_logical(type) &&
                 c != '.' && !(comma && c == ',')) {
        ls->value_flags |= lis_vk_logical;
        fail(err::list_syntax);
        return step::done;
      }
    }
    // Skips the leading point so that the token begins at the letter itself.
    if (dotted) ++u->cursor;
    ls->value_flags |= kind;
    return step::scan;
  }

  // The scanners' grammar and source for this unit.
  zrt::listio::scan::list_grammar grammar() const { return {ls, internal, sep}; }
  zrt::listio::scan::record_source source() const { return {u, ls, internal}; }

  // A logical value: its first letter is what the conversion reads.
  void scan_logical() {
    ls->token = u->cursor;
    ls->token_len = 1;
    auto g = grammar();
    auto src = source();
    zrt::listio::scan::logical(g, src);
  }

  // The token buffer, made when the statement meets its first character value.
  char* token_buffer() {
    // The buffer stays in the state and is reused, so a character token holds only until the next
    // character value is scanned. Returns null with the error deferred when memory runs out.
    if (!ls->token_buffer) {
      void* mem = nullptr;
      if (for__vm_get(for_lis_token_size, 0, &mem) != 0 || !mem) {
        fail(err::insufficient_memory);
        return nullptr;
      }
      ls->token_buffer = static_cast<char*>(mem);
    }
    return ls->token_buffer;
  }

  void scan_undelimited() {
    char* buf = token_buffer();
    if (!buf) return;
    // The token is the copy in the buffer, unlike a number's token, which points into the record.
    ls->token = buf;
    auto g = grammar();
    g.buf = buf;
    auto src = source();
    zrt::listio::scan::undelimited(g, src);
  }

  void scan_delimited() {
    const char d = (ls->record_flags & lis_rec_quote_double) ? '"' : '\'';
    char* buf = token_buffer();
    if (!buf) return;
    ls->token = buf;
    auto g = grammar();
    g.buf = buf;
    auto src = source();
    src.take();  // the opening quote
    zrt::listio::scan::delimited(g, src, static_cast<unsigned char>(d));
  }

  // The repeat count ending the token; false when the value is complete (null or error).
  // *rerun: the value after the count needs the whole classifier again.
  void repeat_count(std::int32_t type, bool* rerun) {
    *rerun = false;
    char* start = ls->token;
    const std::int32_t count_len = ls->token_len - 1;
    // The token includes the star, so count_len is the digits alone. Refused are a star without
    // digits, a second count as in "2*3*1", and a count inside a complex constant.
    if (count_len <= 0 || repeat_read || (ls->end_flags & lis_in_complex)) {
      fail(err::list_syntax);
      return;
    }
    repeat_read = true;
    std::int32_t count = 0;
    bool null = false;
    auto g = grammar();
    auto src = source();
    if (zrt::listio::scan::repeat_count(g, src, u, start, count_len, &count, &null) != 0) return;
    src.done();
    ls->repeat_count = count;
    // These flags described the count, which was scanned as a number; the value behind it must be
    // classified from a clean start.
    ls->value_flags = 0;
    ls->token_flags &= static_cast<std::uint8_t>(~lis_tok_has_point);
    // Leaves it to next_value to take the first use off the count.
    repeat_finish = true;
    if (null) {
      ls->value_flags |= lis_vk_null;
      return;
    }
    ls->token_len = 0;
    // Nothing left after the star: the value is marked null and the error stays deferred.
    if (skip_blanks() != 0) {
      ls->value_flags |= lis_vk_null;
      return;
    }
    switch (classify(type, true)) {
      case step::again:
        // Reached for "2*(1,2)", for example: the parenthesis is stepped over, and full_number
        // then runs find for what follows.
        ++u->cursor;
        *rerun = true;
        return;
      case step::done:
        return;
      case step::scan:
        // This recursion is one level deep at most, because repeat_read makes a second count an
        // error.
        scan(type);
        return;
    }
  }

  // The common number, scanned in one pass, ended as every number ends.  False (nothing
  // changed) for anything else, which the full scanner below takes.
  bool plain_number() {
    char* const start = u->cursor;
    const char* const e = u->data_end;
    zrt::listio::plain_number n;
    const auto ends = [this](unsigned char c) {
      // A star is not among the endings, so "3*5" is left to full_number.
      return blank(c) || c == static_cast<unsigned char>(sep) || c == '/' || c == ')';
    };
    // The unit and the state are written only after this succeeds, so full_number can start again
    // from the same cursor.
    if (!zrt::listio::scan_plain_number(start, e, comma ? ',' : '.', ends, &n)) return false;
    const char* const p = n.end;
    ls->token = start;
    ls->token_len = static_cast<std::int32_t>(p - start);
    u->cursor = const_cast<char*>(p);
    if (n.point) ls->token_flags |= lis_tok_has_point;
    // Without point and exponent the value also counts as an integer.
    if (!n.point && !n.exponent) ls->value_flags |= lis_vk_integer;
    ls->decimal_form =
        static_cast<std::uint8_t>(lis_dec_valid | (n.negative ? lis_dec_negative : 0));
    ls->decimal_digits = n.digits;
    ls->decimal_exp = n.exp;
    return true;
  }

  void scan_number(std::int32_t type) {
    if (!plain_number()) full_number(type);
  }

  // Out of line: the common number's path keeps a small frame.
  [[gnu::noinline]] void full_number(std::int32_t type) {
    char* const start = u->cursor;
    ls->token = start;
    // Cleared first because it may still describe an earlier value; it becomes valid again only
    // under the conditions further down.
    ls->decimal_form = 0;
    auto g = grammar();
    g.comma = comma;
    g.start = start;
    auto src = source();
    if (zrt::listio::scan::number(g, src) != 0) return;
    char* const p = src.p;
    if (!g.point && !g.exponent) ls->value_flags |= lis_vk_integer;
    ls->token_len = static_cast<std::int32_t>(p - start);
    u->cursor = p;
    // The ready-made decimal form is offered only for a complete plain number: not for a repeat
    // count, and not when an exponent has no digits.
    if (g.simple && g.mantissa && !g.star && (!g.exponent || g.exp_digits > 0)) {
      ls->decimal_form =
          static_cast<std::uint8_t>(lis_dec_valid | (g.negative ? lis_dec_negative : 0));
      ls->decimal_digits = g.digits;
      // The written exponent is added with its sign: an exp10 of -2 with an exponent of 3 gives 1.
      ls->decimal_exp = g.exp10 + (g.exp_negative ? -g.exp_value : g.exp_value);
    }
    if (g.need_digit) {
      fail(err::list_syntax);
      return;
    }
    // What was scanned is a count and not the value, so the token is replaced by that of the value
    // behind the star.
    if (g.star) {
      bool rerun = false;
      repeat_count(type, &rerun);
      if (rerun) rerun_classifier(type);
    }
  }

  // Relies on value_flags and token_flags, which the scan-only entry points expect to be set
  // beforehand. Logical is tested before character, and number is what remains. The type matters
  // only if a repeat count turns up, since the value behind it is classified again.
  void scan(std::int32_t type) {
    if ((ls->value_flags & lis_vk_complex) && !(ls->end_flags & lis_in_complex))
      fail(err::list_syntax);
    ls->token = u->cursor;
    if (ls->value_flags & lis_vk_logical)
      scan_logical();
    else if (ls->value_flags & lis_vk_character)
      (ls->token_flags & lis_tok_undelimited) ? scan_undelimited() : scan_delimited();
    else
      scan_number(type);
  }

  void rerun_classifier(std::int32_t type) { find(type, true); }

  // Repeats blanks and classification until a value is scanned or complete. Running out of data
  // gives a null value, with the reason in deferred_error.
  void find(std::int32_t type, bool after_repeat) {
    for (;;) {
      if (skip_blanks() != 0) {
        ls->value_flags |= lis_vk_null;
        return;
      }
      switch (classify(type, after_repeat)) {
        case step::again:
          // classify leaves the cursor on the byte it dealt with; without this step the loop would
          // meet it again.
          ++u->cursor;
          continue;
        case step::done:
          return;
        case step::scan:
          scan(type);
          return;
      }
    }
  }

  void next_value(std::int32_t type) {
    find(type, false);
    if (repeat_finish) {
      // This use of the value counts as its first repetition.
      ls->record_flags |= lis_rec_repeat_saving;
      // The most negative count stays as it is: it still means one use.
      if (ls->repeat_count != INT32_MIN) --ls->repeat_count;
    }
  }

  // The rest of a complex constant after its real part; *imag and *imag_len locate the
  // imaginary part's text (null for none).
  int complex_tail(const char** imag, std::int32_t* imag_len) {
    *imag = nullptr;
    *imag_len = 0;
    if (const int r = skip_blanks()) return r;
    // The parts are divided by the unit's separator, so DECIMAL=COMMA requires a semicolon here.
    if (*u->cursor != sep) {
      fail(err::list_syntax);
      return err::list_syntax;
    }
    ++u->cursor;
    if (const int r = skip_blanks()) return r;
    char* p = u->cursor;
    const char* e = u->data_end;
    // Taken after the blanks, which may have led to a new record, so the text begins at the sign
    // or first character of the part.
    char* const start = p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    auto syntax = [&] {
      u->cursor = p;
      fail(err::list_syntax);
      return err::list_syntax;
    };
    bool nan_part = false;
    if (p < e && (*p == 'I' || *p == 'i' || *p == 'N' || *p == 'n')) {
      const char* word = (*p == 'N' || *p == 'n') ? "NAN" : "INFINITY";
      const bool nan = word[0] == 'N';
      // Clearing bit 0x20 folds lower case to upper. Matching stops at the first difference, so
      // both "Inf" and "infinity" are taken.
      for (const char* w = word; *w && p < e && (*p & ~0x20) == *w; ++w) ++p;
      if (nan && p < e && *p == '(') {
        const char* close =
            static_cast<const char*>(std::memchr(p, ')', static_cast<std::size_t>(e - p)));
        // The parenthesis after NAN must close in the same record; what lies between is skipped
        // unread.
        if (!close) return syntax();
        p = const_cast<char*>(close) + 1;
        nan_part = true;
      }
    } else {
      int digits = 0;
      while (p < e && is_digit(static_cast<unsigned char>(*p))) ++p, ++digits;
      if (p < e && *p == (comma ? ',' : '.')) {
        ++p;
        while (p < e && is_digit(static_cast<unsigned char>(*p))) ++p, ++digits;
      }
      // Digits on both sides of the decimal mark are counted together, so "5." and ".5" pass and a
      // lone mark does not.
      if (digits == 0) return syntax();
      if (p < e && (*p == 'D' || *p == 'E' || *p == 'Q' || *p == 'd' || *p == 'e' || *p == 'q')) {
        ++p;
        if (p < e && (*p == '+' || *p == '-')) ++p;
        while (p < e && is_digit(static_cast<unsigned char>(*p))) ++p;
      }
    }
    *imag = start;
    *imag_len = static_cast<std::int32_t>(p - start);
    u->cursor = p;
    if (!nan_part)
      if (const int r = skip_blanks()) return r;
    // The end of the record is tested here because after "NAN(...)" no blanks were skipped: the
    // closing parenthesis must follow at once.
    if (u->cursor >= u->data_end || *u->cursor != ')') {
      fail(err::list_syntax);
      return err::list_syntax;
    }
    ++u->cursor;
    // Both flags must go, or classify would refuse the next opening parenthesis as nested.
    ls->end_flags &= static_cast<std::uint8_t>(~lis_in_complex);
    ls->value_flags &= static_cast<std::uint8_t>(~lis_vk_complex);
    return 0;
  }
};

// Truncation toward zero with the processor's answer for what does not fit: the most
// negative value.
std::int32_t trunc32(double v) {
  // The lower bound lies one below INT32_MIN because -2147483648.9 still truncates into range. A
  // NaN fails both comparisons and takes the INT32_MIN answer as well.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}
std::int64_t trunc64(double v) {
  // Here the bound itself is included, since no double lies between -2^63 and -2^63 - 1.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}
std::int64_t trunc64(__float128 v) {
  const __float128 lo = -static_cast<__float128>(9223372036854775807.0) - 1;
  if (!(v > lo - 1 && v < -lo)) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}
std::uint64_t trunc_u64(__float128 v) {
  const __float128 two64 = static_cast<__float128>(18446744073709551616.0);
  // Fractions between -1 and 1 become 0. Other negative values go through the signed conversion
  // and wrap, so -5 is stored as 18446744073709551611.
  if (v > -1 && v < two64) return v < 1 ? 0 : static_cast<std::uint64_t>(v);
  return static_cast<std::uint64_t>(trunc64(v));
}

// Converts the token that the scanner left in the state and stores it in the item. A logical value
// goes straight to the item's own conversion, a number passes through a real temporary, and a
// character value is read as an integer.
int store_int(for_lis_state* ls, const for_io_item* item, std::int32_t point, for_fmt_state* st,
              bool alt_checks) {
  auto fail = [&](int e) {
    if (ls->deferred_error == 0) ls->deferred_error = static_cast<std::uint32_t>(e);
    return e;
  };
  // Null values, and everything after a slash, leave the item as it was and count as success.
  if ((ls->value_flags & lis_vk_null) || (ls->end_flags & lis_in_slash_seen)) return 0;
  for_lub* u = ls->lub;
  const int t = item->type_code;
  // The kind checks need both the caller's consent and the unit's option; the internal-file entry
  // point passes false, as classify makes its own checks there.
  const bool alt = alt_checks && u && (u->override_flags & ovr_list_input_alt);
  const bool logical_item = zrt::type::is_logical(t);
  if (ls->value_flags & lis_vk_logical) {
    if (alt && !logical_item) return fail(zrt::err::input_conversion);
    st->stmt_flags |= zrt::fmt::sf_list_logical_value;
    st->width = ls->token_len;
    return for__format_input_item(st, ls->token, item);
  }
  if (alt && logical_item) return fail(zrt::err::input_conversion);
  // Reset so that edit settings left from earlier items do not affect this value.
  st->edit_modes = 0;
  st->width = ls->token_len;
  st->scale = 0;
  const for_list_edit_entry* table = u ? zrt::listio::edit_table(u) : for_list_edit_table[0];
  if (ls->value_flags & lis_vk_number) {
    // A double holds every 32-bit integer exactly but not every 64-bit one, so 8-byte items go
    // through the 16-byte real. Reading as real also lets "1E3" become 1000 and "2.7" become 2.
    const bool wide = t == FOR_TYPE_INT8 || t == FOR_TYPE_UINT8 || t == FOR_TYPE_LOG8;
    const for_list_edit_entry& e = table[wide ? FOR_TYPE_REAL16 : FOR_TYPE_REAL8];
    st->base_opcode = e.opcode;
    st->exp_digits = e.e;
    // Without a point in the text the digit count must be 0, since otherwise the conversion would
    // imply decimals: "123" with two digits would read as 1.23.
    st->digits = point ? e.d : 0;
    // Large and aligned enough for either real kind; memcpy then moves the bytes into a variable
    // of the right type.
    alignas(16) unsigned char tmp[16];
    const for_io_item real{tmp, wide ? 16u : 8u, wide ? FOR_TYPE_REAL16 : FOR_TYPE_REAL8,
                           wide ? 16 : 8};
    if (const int r = for__format_input_item(st, ls->token, &real)) return fail(r);
    double d = 0;
    __float128 q = 0;
    if (wide)
      std::memcpy(&q, tmp, 16);
    else
      std::memcpy(&d, tmp, 8);
    switch (t) {
      case FOR_TYPE_INT1:
      case FOR_TYPE_UINT1:
      case FOR_TYPE_LOG1: {
        // Out-of-range values keep their low byte without an error, so 300 is stored as 44.
        const auto v = static_cast<std::uint8_t>(static_cast<std::uint32_t>(trunc32(d)));
        std::memcpy(item->address, &v, 1);
        return 0;
      }
      case FOR_TYPE_INT2:
      case FOR_TYPE_UINT2:
      case FOR_TYPE_LOG2: {
        const auto v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(trunc32(d)));
        std::memcpy(item->address, &v, 2);
        return 0;
      }
      case FOR_TYPE_INT4:
      case FOR_TYPE_LOG4_ALT:
      case FOR_TYPE_LOG4: {
        const std::int32_t v = trunc32(d);
        std::memcpy(item->address, &v, 4);
        return 0;
      }
      case FOR_TYPE_UINT4: {
        // Goes through 64 bits because 4000000000 fits an unsigned item but would overflow
        // trunc32.
        const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(trunc64(d)));
        std::memcpy(item->address, &v, 4);
        return 0;
      }
      case FOR_TYPE_INT8:
      case FOR_TYPE_LOG8: {
        const std::int64_t v = trunc64(q);
        std::memcpy(item->address, &v, 8);
        return 0;
      }
      case FOR_TYPE_UINT8: {
        const std::uint64_t v = trunc_u64(q);
        std::memcpy(item->address, &v, 8);
        return 0;
      }
      default:
        return fail(zrt::err::input_conversion);
    }
  }
  // A character value: its text read as an integer, into a logical item only.
  const for_list_edit_entry& e = table[FOR_TYPE_INT4];
  st->base_opcode = e.opcode;
  st->digits = e.d;
  st->exp_digits = e.e;
  // A separate integer receives the result, so the item is untouched if the conversion or the type
  // check below fails.
  std::int32_t v = 0;
  const for_io_item tmp{&v, 4, FOR_TYPE_INT4, 4};
  if (const int r = for__format_input_item(st, ls->token, &tmp)) return fail(r);
  switch (t) {
    case FOR_TYPE_LOG1: {
      const auto b = static_cast<std::uint8_t>(v);
      std::memcpy(item->address, &b, 1);
      return 0;
    }
    case FOR_TYPE_LOG2: {
      const auto h = static_cast<std::uint16_t>(v);
      std::memcpy(item->address, &h, 2);
      return 0;
    }
    case FOR_TYPE_LOG4_ALT:
    case FOR_TYPE_LOG4:
      std::memcpy(item->address, &v, 4);
      return 0;
    case FOR_TYPE_LOG8: {
      // Widened as a signed number, so a negative value fills the upper half with ones.
      const std::int64_t w = v;
      std::memcpy(item->address, &w, 8);
      return 0;
    }
    default:
      return fail(zrt::err::input_conversion);
  }
}

}  // namespace

namespace zrt::listio {

// The unit must not be null here; store_int picks the first table itself when it has no unit.
const for_list_edit_entry* edit_table(const for_lub* u) {
  return for_list_edit_table[(u->option_flags & opt_alt_list_widths) ? 1 : 0];
}

// The internal file's and the external unit's scanners, for the drivers' complex tail.
int scan_complex_tail(for_lub* u, bool internal, const char** imag, std::int32_t* imag_len) {
  scanner s(u, internal);
  return s.complex_tail(imag, imag_len);
}

}  // namespace zrt::listio

extern "C" {

// The second parameter is ignored: the scanner takes the state from the unit, so lub->lis_state
// must be set before the call.
int for__lis_skip_blanks(for_lub* lub, for_lis_state*) {
  scanner s(lub, lub->unit == zrt::unit::internal);
  return s.skip_blanks();
}

// External units get the external blank and look-back rules; the rint twin below applies the
// internal-file rules to the same steps.
void for__rseq_lis_next_value(for_lub* lub, std::int32_t type_code) {
  scanner(lub, false).next_value(type_code);
}
void for__rint_lis_next_value(for_lub* lub, std::int32_t type_code) {
  scanner(lub, true).next_value(type_code);
}
// Skips classification and scans at the current cursor, so the flags in the state must already
// name the kind of value.
void for__rseq_lis_scan_value(for_lub* lub) { scanner(lub, false).scan(0); }
void for__rint_lis_scan_value(for_lub* lub) { scanner(lub, true).scan(0); }

// For callers that need only the check and the advance past the closing parenthesis: the imaginary
// part's text is located but not returned.
int for__lis_scan_complex_tail(for_lub* lub) {
  const char* imag = nullptr;
  std::int32_t len = 0;
  return zrt::listio::scan_complex_tail(lub, lub->unit == zrt::unit::internal, &imag, &len);
}

int for__rseq_lis_store_int(for_lis_state* ls, const for_io_item* item, std::int32_t point,
                            for_fmt_state* st) {
  return store_int(ls, item, point, st, true);
}
int for__rint_lis_store_int(for_lis_state* ls, const for_io_item* item, std::int32_t point,
                            for_fmt_state* st) {
  return store_int(ls, item, point, st, false);
}

}  // extern "C"
