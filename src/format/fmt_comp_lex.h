// The tokenizer of the run-time format compiler: the characters of a FORMAT text to tokens,
// one token per call, with one character of look-ahead.  It knows spelling only; what may
// stand where is the group parser's business, and so is the order in which errors count:
// a token whose characters are wrong carries where that shows from instead of failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zorbelrt/fmt.h"

namespace zrt::fmt_comp {

// Character classes, looked up after a to z are folded to upper case.
enum char_class : std::uint8_t {
  c_none = 0,
  c_minus = 1,
  c_plus,
  c_digit,
  c_open,
  c_close,
  c_slash,
  c_dollar,
  c_colon,
  c_comma,
  c_point,
  c_quote,
  c_A = 12,
  c_B,
  c_D,
  c_E,
  c_F,
  c_G,
  c_H,
  c_I,
  c_L,
  c_O,
  c_P,
  c_Q,
  c_R,
  c_S,
  c_T,
  c_X,
  c_Z,
  c_blank = 29,
  c_star = 42
};

constexpr int kClassedCodes = 96;  // codes from here up have no class

constexpr auto make_classes() {
  struct t {
    std::uint8_t c[kClassedCodes];
  } r{};
  r.c[static_cast<unsigned char>('-')] = c_minus;
  r.c[static_cast<unsigned char>('+')] = c_plus;
  for (int d = '0'; d <= '9'; ++d) r.c[d] = c_digit;
  r.c[static_cast<unsigned char>('(')] = c_open;
  r.c[static_cast<unsigned char>(')')] = c_close;
  r.c[static_cast<unsigned char>('/')] = c_slash;
  r.c[static_cast<unsigned char>('$')] = c_dollar;
  r.c[static_cast<unsigned char>('\\')] = c_dollar;
  r.c[static_cast<unsigned char>(':')] = c_colon;
  r.c[static_cast<unsigned char>(',')] = c_comma;
  r.c[static_cast<unsigned char>('.')] = c_point;
  r.c[static_cast<unsigned char>('\'')] = c_quote;
  r.c[static_cast<unsigned char>('"')] = c_quote;
  const char* letters = "ABDEFGHILOPQRSTXZ";
  for (int i = 0; letters[i]; ++i) r.c[static_cast<unsigned char>(letters[i])] = c_A + i;
  r.c[static_cast<unsigned char>(' ')] = c_blank;
  r.c[static_cast<unsigned char>('\t')] = c_blank;
  r.c[static_cast<unsigned char>('*')] = c_star;
  return r;
}
inline constexpr auto kClasses = make_classes();

inline unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline std::uint8_t class_of(unsigned char c) {
  return c < kClassedCodes ? kClasses.c[c] : std::uint8_t{c_none};
}
inline bool is_blank(char c) { return class_of(static_cast<unsigned char>(c)) == c_blank; }
inline bool is_digit(char c) { return class_of(static_cast<unsigned char>(c)) == c_digit; }

enum class tok : std::uint8_t {
  end,     // the end of the text
  bad,     // a character that starts no token
  digits,  // a run of digits, blanks among them
  minus,
  plus,
  open,
  close,
  comma,
  slash,
  dollar,  // "$" or "\"
  colon,
  point,
  literal,    // the first piece of a quoted literal
  hollerith,  // H: the number before it tells how many characters follow
  star,
  scale,     // P
  skip,      // X
  exponent,  // the E of w.dEe, where the caller allows one
  mode,      // BN BZ SP SS S Q RU RD RZ RN RC RP, written at once
  decimal,   // DC DP, written by the next separator
  position,  // T TL TR
  data,      // A B D E EN ES F G I L O Z
  dt,        // DT: its iotype and v-list follow
};

struct token {
  const char* at;  // its first character: where errors at the token show from
  // Digits: past the run.  A literal piece: its characters.
  const char* text;
  // Digits: the run's value, up to the first digit that takes it past the limit (`bad`).
  // A literal piece: its length, a doubled quote that ends it counted once.
  std::int64_t value;
  // Digits: see `value`.  A literal piece: where its fault shows from.  Null: none.
  const char* bad;
  tok kind;
  std::uint8_t op;  // the opcode of a descriptor
  // Star: "(" comes next, nothing between.  A literal piece: it ends in a doubled quote,
  // whose second quote opens the next piece (lexer::next_piece).
  bool flag;
};

// Adds the digits of a run to `n`; the digit at which `n` passes `limit`, else null.
inline const char* fold_digits(const token& t, std::int64_t& n, std::int64_t limit) {
  for (const char* d = t.at; d < t.text; ++d) {
    if (is_blank(*d)) continue;
    n = n * 10 + (*d - '0');
    if (n > limit) return d;
  }
  return nullptr;
}

class lexer {
 public:
  lexer(const char* p, const char* end, std::int64_t limit) : p_(p), end_(end), limit_(limit) {}

  // The next token.  `exponent`: an E stands for the exponent letter (no EN or ES then).
  token next(bool exponent) {
    std::uint8_t cls;
    for (;;) {
      if (p_ == end_) return make(tok::end, end_);
      cls = class_of(fold(static_cast<unsigned char>(*p_)));
      if (cls != c_blank) break;
      ++p_;
    }
    const char* here = p_++;
    switch (cls) {
      case c_digit:
        return digits(here);
      case c_minus:
        return make(tok::minus, here);
      case c_plus:
        return make(tok::plus, here);
      case c_open:
        return make(tok::open, here);
      case c_close:
        return make(tok::close, here);
      case c_comma:
        return make(tok::comma, here);
      case c_slash:
        return make(tok::slash, here, FOR_FMT_SLASH);
      case c_dollar:
        return make(tok::dollar, here, FOR_FMT_DOLLAR);
      case c_colon:
        return make(tok::colon, here, FOR_FMT_COLON);
      case c_point:
        return make(tok::point, here);
      case c_quote:
        return piece(*here, p_, here, false);
      case c_star: {
        token t = make(tok::star, here);
        t.flag = p_ < end_ && *p_ == '(';
        return t;
      }
      case c_H:
        return make(tok::hollerith, here, FOR_FMT_LITERAL);
      case c_P:
        return make(tok::scale, here, FOR_FMT_P);
      case c_X:
        return make(tok::skip, here, FOR_FMT_X);
      case c_A:
        return make(tok::data, here, FOR_FMT_A);
      case c_B:
        switch (next()) {
          case 'N':
            return two(tok::mode, here, FOR_FMT_BN);
          case 'Z':
            return two(tok::mode, here, FOR_FMT_BZ);
        }
        return make(tok::data, here, FOR_FMT_B);
      case c_D:
        switch (next()) {
          case 'C':
            return two(tok::decimal, here, FOR_FMT_DC);
          case 'P':
            return two(tok::decimal, here, FOR_FMT_DP);
          case 'T':
            return two(tok::dt, here, FOR_FMT_DT);
        }
        return make(tok::data, here, FOR_FMT_D);
      case c_E:
        if (exponent) return make(tok::exponent, here);
        switch (next()) {
          case 'N':
            return two(tok::data, here, FOR_FMT_EN);
          case 'S':
            return two(tok::data, here, FOR_FMT_ES);
        }
        return make(tok::data, here, FOR_FMT_E);
      case c_F:
        return make(tok::data, here, FOR_FMT_F);
      case c_G:
        return make(tok::data, here, FOR_FMT_G);
      case c_I:
        return make(tok::data, here, FOR_FMT_I);
      case c_L:
        return make(tok::data, here, FOR_FMT_L);
      case c_O:
        return make(tok::data, here, FOR_FMT_O);
      case c_Z:
        return make(tok::data, here, FOR_FMT_Z);
      case c_Q:
        return make(tok::mode, here, FOR_FMT_Q);
      case c_R:
        // RU RD RZ RN RC RP, in the order of their opcodes.
        switch (next()) {
          case 'U':
            return two(tok::mode, here, FOR_FMT_RU);
          case 'D':
            return two(tok::mode, here, FOR_FMT_RD);
          case 'Z':
            return two(tok::mode, here, FOR_FMT_RZ);
          case 'N':
            return two(tok::mode, here, FOR_FMT_RN);
          case 'C':
            return two(tok::mode, here, FOR_FMT_RC);
          case 'P':
            return two(tok::mode, here, FOR_FMT_RP);
        }
        return make(tok::bad, here);
      case c_S:
        switch (next()) {
          case 'P':
            return two(tok::mode, here, FOR_FMT_SP);
          case 'S':
            return two(tok::mode, here, FOR_FMT_SS);
        }
        return make(tok::mode, here, FOR_FMT_S);
      case c_T:
        switch (next()) {
          case 'L':
            return two(tok::position, here, FOR_FMT_TL);
          case 'R':
            return two(tok::position, here, FOR_FMT_TR);
        }
        return make(tok::position, here, FOR_FMT_T);
      default:
        return make(tok::bad, here);
    }
  }

  // The piece that the second quote of a doubled one opens (after a piece with `flag`).
  // `open`: the quote that opened the literal.  Its blanks are text.
  token next_piece(char quote, const char* open) { return piece(quote, p_, open, true); }

  // Where the next character other than a blank is not a digit (the end when there is
  // none); null when it is one.
  const char* digit_missing() const {
    const char* q = p_;
    while (q < end_ && is_blank(*q)) ++q;
    return q == end_ || !is_digit(*q) ? q : nullptr;
  }

  // The next `n` characters as they stand (H); null when the text has fewer.
  const char* take(std::int64_t n) {
    if (n > end_ - p_) return nullptr;
    const char* s = p_;
    p_ += n;
    return s;
  }

  // Character access for the DT sub-parser, which has a syntax of its own.
  void skip_blanks() {
    while (p_ < end_ && is_blank(*p_)) ++p_;
  }
  const char* here() const { return p_; }
  const char* end() const { return end_; }
  void move_to(const char* p) { p_ = p; }
  // The first `c` from `from` on, the end when there is none.
  const char* find(const char* from, char c) const {
    const void* f = std::memchr(from, c, static_cast<std::size_t>(end_ - from));
    return f ? static_cast<const char*>(f) : end_;
  }

 private:
  static token make(tok kind, const char* at, std::uint8_t op = 0) {
    return {at, nullptr, 0, nullptr, kind, op, false};
  }
  // The character after the current one, folded; 0 at the end.
  unsigned char next() const { return p_ < end_ ? fold(static_cast<unsigned char>(*p_)) : 0; }
  token two(tok kind, const char* at, std::uint8_t op) {
    ++p_;
    return make(kind, at, op);
  }

  token digits(const char* here) {
    std::int64_t v = *here - '0';
    const char* over = nullptr;
    for (; p_ < end_; ++p_) {
      const std::uint8_t cls = class_of(static_cast<unsigned char>(*p_));
      if (cls == c_digit) {
        if (!over) {
          v = v * 10 + (*p_ - '0');
          if (v > limit_) over = p_;
        }
      } else if (cls != c_blank) {
        break;
      }
    }
    return {here, p_, v, over, tok::digits, 0, false};
  }

  // A quoted piece from `from` to the next `quote`.  Where that quote is doubled, the piece
  // keeps one of the two and the second opens the next piece, so that 'it''s' is the two
  // pieces it' and s; an empty piece is wrong only where it is not such a one.
  token piece(char quote, const char* from, const char* open, bool continued) {
    token t = make(tok::literal, open, FOR_FMT_LITERAL);
    const char* q = find(from, quote);
    if (q == end_) {
      t.bad = end_;
      return t;
    }
    t.flag = q + 1 < end_ && q[1] == quote;
    t.text = from;
    t.value = (q - from) + (t.flag ? 1 : 0);
    if (t.value == 0 && !continued) t.bad = open;
    p_ = t.flag ? q + 2 : q + 1;
    return t;
  }

  const char* p_;
  const char* end_;
  std::int64_t limit_;  // numbers above it are refused
};

}  // namespace zrt::fmt_comp
