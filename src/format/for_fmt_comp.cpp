// The compiler of FORMAT text given at run time: one left-to-right pass into the item stream
// that compiled code uses, 12-byte items, literals and 24-byte DT items only.
#include <initializer_list>
#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "format/format.h"

namespace {

constexpr int kSyntax = 62;
constexpr int kEmptyUnlimited = 181;
constexpr int kBlock = 512;
constexpr std::int64_t kMaxNumber = 2147483647;
constexpr std::uint32_t kMaxDigits = 255;
constexpr std::size_t kMaxStream = 32767;  // reversion offsets are signed 16-bit
constexpr std::uint32_t kMaxLiteral = 65535;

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

constexpr auto make_classes() {
  struct t {
    std::uint8_t c[96];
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
constexpr auto kClasses = make_classes();

// Maximum number count and longer form, by opcode.
struct form {
  std::uint8_t max;
  std::uint8_t longer;
};
constexpr auto make_forms() {
  struct t {
    form f[FOR_FMT_OPCODE_COUNT];
  } r{};
  for (int op : {3, 11, 116}) r.f[op] = {1, 0};
  for (int op : {10, 12, 13, 14, 28}) r.f[op] = {2, 0};
  r.f[19] = {1, 29};
  r.f[25] = {1, 38};
  r.f[20] = {1, 30};
  r.f[22] = {1, 33};
  r.f[21] = {1, 31};
  r.f[23] = {1, 34};
  r.f[46] = {1, 47};
  r.f[49] = {1, 50};
  r.f[24] = {1, 37};
  r.f[26] = {1, 40};
  r.f[27] = {1, 42};
  r.f[43] = {1, 45};
  for (int op : {29, 38}) r.f[op] = {2, 0};
  for (int op : {30, 33, 37, 40, 42, 45}) r.f[op] = {3, 0};
  r.f[31] = {3, 32};
  r.f[34] = {3, 35};
  r.f[47] = {3, 48};
  r.f[50] = {3, 51};
  for (int op : {32, 35, 48, 51}) r.f[op] = {4, 0};
  return r;
}
constexpr auto kForms = make_forms();

inline unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline std::uint8_t class_of(unsigned char c) {
  return c < 96 ? kClasses.c[c] : std::uint8_t{c_none};
}

struct pending_item {
  std::uint8_t opcode;
  int count;
  std::uint32_t repeat, width, digits, exp_digits;
  char* iotype;
  char* vlist;
};

struct context {
  std::uint8_t* buf = nullptr;
  std::size_t used = 0;
  std::size_t blocks = 0;
  pending_item item{};
  int sign = 0;  // 0 none, 1 minus, 2 plus
  std::int64_t number = 0;
  bool number_written = false;
  int depth = 0;
  bool unlimited_seen = false;
  bool star_used = false;
  bool star_pending = false;
  bool empty[9] = {};
  bool unlimited[9] = {};
};

// The error of one compile: the number, and where the note shows the text from (null: none).
struct failure {
  int code = 0;
  const char* at = nullptr;
};

void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Writes the pending item; 0, 62 or 41.
int emit(context& cx) {
  pending_item& it = cx.item;
  std::uint8_t op = it.opcode;
  if (op == 0) return 0;
  int c = it.count;
  if (c > kForms.f[op].max && kForms.f[op].longer) op = kForms.f[op].longer;
  if (c == 2 && it.digits == 1 &&
      (op == FOR_FMT_IWM || op == FOR_FMT_OWM || op == FOR_FMT_ZWM || op == FOR_FMT_BWM))
    c = 3;
  if (op == FOR_FMT_GWD && it.width == 0) {
    op = FOR_FMT_GWDE;
  } else if (op == FOR_FMT_GWDE && it.width == 0) {
    // G0.dEe: accepted here, refused by the interpreter.
  } else if (c != kForms.f[op].max) {
    return kSyntax;
  }
  // Numbers that the compiled form cannot hold.
  if (it.repeat > kMaxNumber) return kSyntax;
  if (op == FOR_FMT_P) {
    const auto k = static_cast<std::int32_t>(it.width);
    if (k < -128 || k > 127) return kSyntax;
  } else if (op != FOR_FMT_LITERAL && it.width > static_cast<std::uint32_t>(kMaxNumber)) {
    return kSyntax;  // widths and positions are signed 32-bit
  }
  if (op == FOR_FMT_LITERAL && it.width > kMaxLiteral) return kSyntax;
  if (it.digits > kMaxDigits || it.exp_digits > kMaxDigits) return kSyntax;

  std::size_t size = 12;
  if (op == FOR_FMT_LITERAL) size = (4 + static_cast<std::size_t>(it.width) + 3) & ~std::size_t{3};
  if (op == FOR_FMT_DT) size = 24;
  if (cx.used + size > kMaxStream) return kSyntax;
  while (cx.blocks * kBlock < cx.used + size) {
    void* p = cx.buf;
    if (for__vm_realloc((cx.blocks + 1) * kBlock, &p,
                        static_cast<std::int64_t>(cx.blocks * kBlock)) != 0)
      return zrt::err::insufficient_memory;
    cx.buf = static_cast<std::uint8_t*>(p);
    ++cx.blocks;
  }
  std::uint8_t* p = cx.buf + cx.used;
  std::memset(p, 0, size);
  p[0] = op;
  if (op == FOR_FMT_LITERAL) {
    const auto len = static_cast<std::uint16_t>(it.width);
    std::memcpy(p + 2, &len, 2);
    if (len) std::memcpy(p + 4, it.iotype, len);  // the literal's text rides in iotype
  } else if (op == FOR_FMT_DT) {
    std::memcpy(p + 4, &it.iotype, 8);
    std::memcpy(p + 12, &it.vlist, 8);
    put32(p + 20, it.repeat);
  } else {
    p[2] = static_cast<std::uint8_t>(it.exp_digits);
    p[3] = static_cast<std::uint8_t>(it.digits);
    put32(p + 4, it.repeat);
    put32(p + 8, it.width);
  }
  cx.used += size;
  it = pending_item{};
  return 0;
}

int emit_simple(context& cx, std::uint8_t op, std::uint32_t repeat = 0, std::uint32_t width = 0) {
  cx.item = pending_item{};
  cx.item.opcode = op;
  cx.item.count = kForms.f[op].max;
  cx.item.repeat = repeat;
  cx.item.width = width;
  return emit(cx);
}

// Stores a pending number into the pending item as its next value; false when no value fits.
bool store_number(context& cx) {
  if (!cx.number_written) return true;
  if (cx.item.opcode == 0) return false;
  const auto v = static_cast<std::uint32_t>(cx.number);
  switch (cx.item.count + 1) {
    case 2:
      cx.item.width = v;
      break;
    case 3:
      cx.item.digits = v;
      break;
    case 4:
      cx.item.exp_digits = v;
      break;
    default:
      return false;
  }
  ++cx.item.count;
  cx.number = 0;
  cx.number_written = false;
  return true;
}

void free_texts(pending_item& it) {
  if (it.opcode == FOR_FMT_DT) {
    if (it.iotype) for__vm_free(it.iotype);
    if (it.vlist) for__vm_free(it.vlist);
  }
  it.iotype = it.vlist = nullptr;
}

char* heap_text(const char* from, std::size_t n) {
  void* p = nullptr;
  if (for__vm_get(n + 1, 0, &p) != 0 || !p) return nullptr;
  if (n) std::memcpy(p, from, n);
  static_cast<char*>(p)[n] = 0;
  return static_cast<char*>(p);
}

// Checks a v-list: values of an optional minus and at least one digit, within 64 bits.
bool valid_vlist(const char* s, std::size_t n) {
  std::size_t i = 0;
  for (;;) {
    bool neg = false;
    if (i < n && s[i] == '-') neg = true, ++i;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    const std::uint64_t limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      const unsigned d = static_cast<unsigned>(s[i] - '0');
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
      ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i == n) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

void free_stream_texts(std::uint8_t* buf, std::size_t used) {
  std::size_t off = 0;
  while (off < used) {
    const std::uint8_t op = buf[off];
    if (op == FOR_FMT_LITERAL) {
      std::uint16_t len;
      std::memcpy(&len, buf + off + 2, 2);
      off += (4 + static_cast<std::size_t>(len) + 3) & ~std::size_t{3};
    } else if (op == FOR_FMT_DT) {
      char* t[2];
      std::memcpy(&t[0], buf + off + 4, 8);
      std::memcpy(&t[1], buf + off + 12, 8);
      for (char* s : t)
        if (s) for__vm_free(s);
      off += 24;
    } else {
      off += 12;
    }
  }
}

failure compile(context& cx, const char* s, std::int32_t n) {
  const char* const end = s + n;
  const char* p = s;
  auto fail = [](int code, const char* at) { return failure{code, at}; };
  while (p < end && *p == ' ') ++p;
  if (p == end || *p != '(') return fail(kSyntax, p);

  while (p < end) {
    const char* here = p;
    const auto ch = fold(static_cast<unsigned char>(*p++));
    const unsigned char next = p < end ? fold(static_cast<unsigned char>(*p)) : 0;
    const std::uint8_t cls = class_of(ch);
    pending_item& it = cx.item;
    const bool have_item = it.opcode != 0;
    if (cx.star_pending && cls != c_open) return fail(kSyntax, here);

    switch (cls) {
      case c_blank:
        continue;
      case c_digit:
        cx.number = cx.number * 10 + (ch - '0');
        if (cx.number > kMaxNumber) return fail(kSyntax, here);
        cx.number_written = true;
        continue;
      case c_minus:
      case c_plus:
        if (cx.sign || cx.number_written) return fail(kSyntax, here);
        cx.sign = cls == c_minus ? 1 : 2;
        continue;
      case c_open: {
        if (cx.depth == 0) {
          if (int e = emit_simple(cx, FOR_FMT_START)) return fail(e, nullptr);
          cx.depth = 1;
          cx.empty[1] = true;
          cx.unlimited[1] = false;
          continue;
        }
        if (have_item || cx.sign == 1) return fail(kSyntax, here);
        std::int64_t rep = cx.number_written && cx.number > 0 ? cx.number : 1;
        const bool unl = cx.star_pending;
        cx.star_pending = false;
        cx.number = 0;
        cx.number_written = false;
        if (cx.depth + 1 > 8) return fail(kSyntax, here);
        if (int e = emit_simple(cx, FOR_FMT_GROUP, static_cast<std::uint32_t>(rep),
                                unl ? zrt::fmt::group_unlimited_width : 0))
          return fail(e, nullptr);
        ++cx.depth;
        cx.empty[cx.depth] = true;
        cx.unlimited[cx.depth] = unl;
        if (unl) cx.unlimited_seen = true;
        continue;
      }
      case c_close: {
        if (cx.depth == 0 || cx.sign) return fail(kSyntax, here);
        if (!store_number(cx)) return fail(kSyntax, nullptr);
        if (int e = emit(cx)) return fail(e, e == kSyntax ? here : nullptr);
        if (cx.empty[cx.depth] && cx.unlimited[cx.depth]) return fail(kEmptyUnlimited, nullptr);
        if (!cx.empty[cx.depth]) cx.empty[cx.depth - 1] = false;
        if (cx.depth == 1) {
          if (int e = emit_simple(cx, FOR_FMT_END)) return fail(e, nullptr);
          return {};
        }
        if (int e = emit_simple(cx, FOR_FMT_GROUP_END)) return fail(e, nullptr);
        --cx.depth;
        continue;
      }
      case c_comma:
        if (have_item) {
          if (cx.sign) return fail(kSyntax, here);
          if (!store_number(cx)) return fail(kSyntax, nullptr);
          if (int e = emit(cx)) return fail(e, nullptr);
          continue;
        }
        if (cx.sign) return fail(kSyntax, here);
        if (cx.number_written) return fail(kSyntax, nullptr);
        if (cx.depth == 1 && cx.unlimited_seen) return fail(kSyntax, here);
        continue;
      case c_slash:
        if (cx.sign) return fail(kSyntax, here);
        cx.empty[cx.depth] = false;
        if (have_item) {
          if (!store_number(cx)) return fail(kSyntax, nullptr);
          if (int e = emit(cx)) return fail(e, nullptr);
          if (int e = emit_simple(cx, FOR_FMT_SLASH, 0)) return fail(e, nullptr);
        } else {
          const auto rep = static_cast<std::uint32_t>(cx.number_written ? cx.number : 0);
          cx.number = 0;
          cx.number_written = false;
          if (int e = emit_simple(cx, FOR_FMT_SLASH, rep)) return fail(e, nullptr);
        }
        continue;
      case c_dollar:
      case c_colon:
        if (cx.sign) return fail(kSyntax, here);
        if (have_item) {
          if (!store_number(cx)) return fail(kSyntax, nullptr);
          if (int e = emit(cx)) return fail(e, nullptr);
        }
        {
          // A number before them is kept for the next descriptor.
          const std::int64_t keep = cx.number;
          const bool kept = cx.number_written;
          if (int e = emit_simple(cx, cls == c_dollar ? FOR_FMT_DOLLAR : FOR_FMT_COLON))
            return fail(e, nullptr);
          cx.number = keep;
          cx.number_written = kept;
        }
        continue;
      case c_point: {
        if (!have_item || !cx.number_written || cx.sign || it.count != 1)
          return fail(kSyntax, here);
        const std::uint8_t op = it.opcode;
        const bool zero_ok = op == FOR_FMT_I || op == FOR_FMT_O || op == FOR_FMT_B ||
                             op == FOR_FMT_Z || op == FOR_FMT_F || op == FOR_FMT_G;
        const bool real = op == FOR_FMT_D || op == FOR_FMT_E || op == FOR_FMT_F ||
                          op == FOR_FMT_G || op == FOR_FMT_EN || op == FOR_FMT_ES;
        if (op < FOR_FMT_A ||
            (op > FOR_FMT_Z && op != FOR_FMT_B && op != FOR_FMT_EN && op != FOR_FMT_ES))
          return fail(kSyntax, here);
        if (cx.number == 0 && !zero_ok) return fail(kSyntax, here);
        if (real) {
          const char* q = p;
          while (q < end && class_of(static_cast<unsigned char>(*q)) == c_blank) ++q;
          if (q == end || class_of(static_cast<unsigned char>(*q)) != c_digit)
            return fail(kSyntax, q);
        }
        it.width = static_cast<std::uint32_t>(cx.number);
        it.count = 2;
        cx.number = 0;  // the written flag stays: I5. is I5.0
        continue;
      }
      case c_quote: {
        if (cx.sign) return fail(kSyntax, here);
        if (!have_item && cx.number_written) return fail(kSyntax, nullptr);
        if (have_item) {
          if (!store_number(cx)) return fail(kSyntax, nullptr);
          if (int e = emit(cx)) return fail(e, nullptr);
        }
        cx.empty[cx.depth] = false;
        const char* q = p;
        bool after_double = false;
        for (;;) {
          const char* t = q;
          while (t < end && *t != static_cast<char>(ch)) ++t;
          if (t == end) return fail(kSyntax, end);
          const bool doubled = t + 1 < end && t[1] == static_cast<char>(ch);
          const std::size_t len = static_cast<std::size_t>(t - q) + (doubled ? 1 : 0);
          if (len == 0 && !after_double) return fail(kSyntax, here);
          if (len > kMaxLiteral) return fail(kSyntax, here);
          cx.item = pending_item{};
          cx.item.opcode = FOR_FMT_LITERAL;
          cx.item.count = 2;
          cx.item.width = static_cast<std::uint32_t>(len);
          cx.item.iotype = const_cast<char*>(q);
          if (int e = emit(cx)) return fail(e, nullptr);
          if (!doubled) {
            p = t + 1;
            break;
          }
          q = t + 2;  // the second quote opens the next literal
          after_double = true;
        }
        continue;
      }
      case c_H: {
        if (have_item || cx.sign) return fail(kSyntax, here);
        const std::int64_t len = cx.number_written ? cx.number : 1;
        cx.number = 0;
        cx.number_written = false;
        if (len > end - p || len > kMaxLiteral) return fail(kSyntax, here);
        cx.empty[cx.depth] = false;
        cx.item = pending_item{};
        cx.item.opcode = FOR_FMT_LITERAL;
        cx.item.count = 2;
        cx.item.width = static_cast<std::uint32_t>(len);
        cx.item.iotype = const_cast<char*>(p);
        if (int e = emit(cx)) return fail(e, nullptr);
        p += len;
        continue;
      }
      case c_star:
        if (cx.star_used || next != '(' || have_item || cx.sign || cx.number_written)
          return fail(kSyntax, here);
        cx.star_used = true;
        cx.star_pending = true;
        cx.number = kMaxNumber;
        cx.number_written = true;
        continue;
      case c_P: {
        if (have_item) return fail(kSyntax, here);
        if (cx.sign && !cx.number_written) return fail(kSyntax, here);
        std::int64_t k = cx.number_written ? cx.number : 0;
        if (cx.sign == 1) k = -k;
        cx.sign = 0;
        cx.number = 0;
        cx.number_written = false;
        if (k < -128 || k > 127) return fail(kSyntax, here);
        if (int e = emit_simple(cx, FOR_FMT_P, 0,
                                static_cast<std::uint32_t>(static_cast<std::int32_t>(k))))
          return fail(e, nullptr);
        continue;
      }
      case c_X: {
        if (cx.sign || have_item) return fail(kSyntax, here);
        const std::int64_t count = cx.number_written ? cx.number : 1;
        if (count == 0) return fail(kSyntax, here);
        cx.number = 0;
        cx.number_written = false;
        if (int e = emit_simple(cx, FOR_FMT_X, static_cast<std::uint32_t>(count)))
          return fail(e, nullptr);
        continue;
      }
      default:
        break;
    }

    // Letters.
    if (cls < c_A || cls > c_Z) return fail(kSyntax, here);

    // The exponent letter of Ew.dEe, Gw.dEe, ENw.dEe, ESw.dEe.
    if (ch == 'E' && have_item && it.count != 0) {
      if (it.count != 2 || cx.sign || !cx.number_written) return fail(kSyntax, here);
      std::uint8_t op;
      switch (it.opcode) {
        case FOR_FMT_E:
          op = FOR_FMT_EWDE;
          break;
        case FOR_FMT_G:
          op = FOR_FMT_GWDE;
          break;
        case FOR_FMT_EN:
          op = FOR_FMT_ENWDE;
          break;
        case FOR_FMT_ES:
          op = FOR_FMT_ESWDE;
          break;
        default:
          return fail(kSyntax, here);
      }
      it.opcode = op;
      it.digits = static_cast<std::uint32_t>(cx.number);
      it.count = 3;
      cx.number = 0;
      cx.number_written = false;
      continue;
    }

    // Two-letter control descriptors written at once.
    auto immediate = [&](std::uint8_t op, bool two) -> failure {
      if (cx.number_written || cx.sign || have_item) return fail(kSyntax, here);
      if (two) ++p;
      if (int e = emit_simple(cx, op)) return fail(e, nullptr);
      return {};
    };
    auto data_letter = [&](std::uint8_t op, bool two) -> failure {
      if (have_item || cx.sign) return fail(kSyntax, here);
      if (cx.number_written && cx.number == 0) return fail(kSyntax, here);
      if (two) ++p;
      if (op != FOR_FMT_DT) cx.empty[cx.depth] = false;
      it = pending_item{};
      it.opcode = op;
      it.count = 1;
      it.repeat = cx.number_written ? static_cast<std::uint32_t>(cx.number) : 1;
      if (op == FOR_FMT_I || op == FOR_FMT_O || op == FOR_FMT_Z || op == FOR_FMT_B) it.digits = 1;
      cx.number = 0;
      cx.number_written = false;
      return {};
    };

    failure f{};
    switch (cls) {
      case c_B:
        if (next == 'N')
          f = immediate(FOR_FMT_BN, true);
        else if (next == 'Z')
          f = immediate(FOR_FMT_BZ, true);
        else
          f = data_letter(FOR_FMT_B, false);
        break;
      case c_S:
        if (next == 'P')
          f = immediate(FOR_FMT_SP, true);
        else if (next == 'S')
          f = immediate(FOR_FMT_SS, true);
        else
          f = immediate(FOR_FMT_S, false);
        break;
      case c_Q:
        f = immediate(FOR_FMT_Q, false);
        break;
      case c_R: {
        const char* modes = "UDZNCP";
        const char* m = next ? std::strchr(modes, next) : nullptr;
        if (!m) return fail(kSyntax, here);
        f = immediate(static_cast<std::uint8_t>(FOR_FMT_RU + (m - modes)), true);
        break;
      }
      case c_D:
        if (next == 'C' || next == 'P') {
          if (cx.number_written || cx.sign || have_item) return fail(kSyntax, here);
          ++p;
          it = pending_item{};
          it.opcode = next == 'C' ? FOR_FMT_DC : FOR_FMT_DP;
          it.count = 0;
          break;
        }
        if (next == 'T') {
          f = data_letter(FOR_FMT_DT, true);
          if (f.code) return f;
          // Optional blanks, then an iotype and a v-list, each at most once.
          bool have_iotype = false, have_vlist = false;
          for (;;) {
            while (p < end && class_of(static_cast<unsigned char>(*p)) == c_blank) ++p;
            if (p == end) return fail(kSyntax, end);
            const char c = *p;
            if (c == ',' || c == ')') break;
            if ((c == '\'' || c == '"') && !have_iotype) {
              const char* t = p + 1;
              while (t < end && *t != c) ++t;
              if (t == end) return fail(kSyntax, end);
              it.iotype = heap_text(p + 1, static_cast<std::size_t>(t - p - 1));
              if (!it.iotype) return fail(zrt::err::insufficient_memory, nullptr);
              have_iotype = true;
              p = t + 1;
              continue;
            }
            if (c == '(' && !have_vlist) {
              const char* t = p + 1;
              char tmp_small[256];
              char* tmp = tmp_small;
              std::size_t cap = sizeof tmp_small, n = 0;
              void* big = nullptr;
              const char* bad = nullptr;
              while (t < end && *t != ')') {
                const char v = *t;
                if (class_of(static_cast<unsigned char>(v)) != c_blank) {
                  if (!((v >= '0' && v <= '9') || v == '-' || v == ',')) {
                    bad = t;
                    break;
                  }
                  if (n == cap) {
                    const std::size_t ncap = cap * 2;
                    void* q = big;
                    if (for__vm_realloc(ncap, &q, big ? static_cast<std::int64_t>(cap) : 0) != 0) {
                      if (big) for__vm_free(big);
                      return fail(zrt::err::insufficient_memory, nullptr);
                    }
                    if (!big) std::memcpy(q, tmp_small, n);
                    big = q;
                    tmp = static_cast<char*>(q);
                    cap = ncap;
                  }
                  tmp[n++] = v;
                }
                ++t;
              }
              if (!bad && t == end) bad = end;
              if (!bad && !valid_vlist(tmp, n)) bad = p;
              if (bad) {
                if (big) for__vm_free(big);
                return fail(kSyntax, bad);
              }
              it.vlist = heap_text(tmp, n);
              if (big) for__vm_free(big);
              if (!it.vlist) return fail(zrt::err::insufficient_memory, nullptr);
              have_vlist = true;
              p = t + 1;
              continue;
            }
            return fail(kSyntax, p);
          }
          break;
        }
        f = data_letter(FOR_FMT_D, false);
        break;
      case c_E:
        if (next == 'N')
          f = data_letter(FOR_FMT_EN, true);
        else if (next == 'S')
          f = data_letter(FOR_FMT_ES, true);
        else
          f = data_letter(FOR_FMT_E, false);
        break;
      case c_A:
        f = data_letter(FOR_FMT_A, false);
        break;
      case c_F:
        f = data_letter(FOR_FMT_F, false);
        break;
      case c_G:
        f = data_letter(FOR_FMT_G, false);
        break;
      case c_I:
        f = data_letter(FOR_FMT_I, false);
        break;
      case c_L:
        f = data_letter(FOR_FMT_L, false);
        break;
      case c_O:
        f = data_letter(FOR_FMT_O, false);
        break;
      case c_Z:
        f = data_letter(FOR_FMT_Z, false);
        break;
      case c_T: {
        if (cx.number_written || cx.sign || have_item) return fail(kSyntax, here);
        std::uint8_t op = FOR_FMT_T;
        if (next == 'L')
          op = FOR_FMT_TL, ++p;
        else if (next == 'R')
          op = FOR_FMT_TR, ++p;
        if (op == FOR_FMT_T) cx.empty[cx.depth] = false;
        it = pending_item{};
        it.opcode = op;
        it.count = 1;
        break;
      }
      default:
        return fail(kSyntax, here);
    }
    if (f.code) return f;
  }
  return fail(kSyntax, end);
}

}  // namespace

extern "C" {

int for__compile_format(const for_fmt_text* text, std::uint8_t** out, std::int32_t diagnose) {
  context cx;
  void* p = nullptr;
  if (for__vm_get(kBlock, 0, &p) != 0 || !p) return zrt::err::insufficient_memory;
  cx.buf = static_cast<std::uint8_t*>(p);
  cx.blocks = 1;
  const std::int32_t n = text && text->length > 0 && text->text ? text->length : 0;
  const char* s = n ? text->text : "";
  const failure f = compile(cx, s, n);
  if (f.code == 0) {
    *out = cx.buf;
    return 0;
  }
  free_texts(cx.item);
  free_stream_texts(cx.buf, cx.used);
  for__vm_free(cx.buf);
  if (f.code == kSyntax && f.at && diagnose == 1) {
    std::int64_t left = (s + n) - f.at;
    if (left > 80) left = 80;
    if (left < 0) left = 0;
    for__issue_diagnostic(58, 2, static_cast<int>(left), f.at);
  }
  return f.code;
}

void for__free_format(std::uint8_t* stream) {
  if (!stream) return;
  std::size_t off = 0;
  for (;;) {
    const std::uint8_t op = stream[off];
    if (op == FOR_FMT_END) break;
    if (op == FOR_FMT_LITERAL) {
      std::uint16_t len;
      std::memcpy(&len, stream + off + 2, 2);
      off += (4 + static_cast<std::size_t>(len) + 3) & ~std::size_t{3};
    } else if (op == FOR_FMT_DT) {
      char* t[2];
      std::memcpy(&t[0], stream + off + 4, 8);
      std::memcpy(&t[1], stream + off + 12, 8);
      for (char* s : t)
        if (s) for__vm_free(s);
      off += 24;
    } else {
      off += 12;
    }
  }
  for__vm_free(stream);
}
}

namespace {
// Formats compiled for the running statements of this thread, until their unit is released.
struct statement_format {
  statement_format* next;
  for_lub* lub;
  std::uint32_t depth;
  std::uint8_t* stream;
};
thread_local statement_format* statement_formats = nullptr;
}  // namespace

extern "C" {

int for__compile_statement_format(for_lub* lub, const for_fmt_text* text, std::uint8_t** out,
                                  std::int32_t diagnose) {
  void* node = nullptr;
  if (for__vm_get(sizeof(statement_format), 0, &node) != 0 || !node)
    return zrt::err::insufficient_memory;
  const int r = for__compile_format(text, out, diagnose);
  if (r != 0) {
    for__vm_free(node);
    return r;
  }
  auto* n = static_cast<statement_format*>(node);
  *n = {statement_formats, lub, lub ? lub->child_depth : 0u, *out};
  statement_formats = n;
  return 0;
}

void for__end_format_statement(for_lub* lub) {
  statement_format** link = &statement_formats;
  while (statement_format* n = *link) {
    if (n->lub == lub && n->depth >= lub->child_depth) {
      *link = n->next;
      for__free_format(n->stream);
      for__vm_free(n);
    } else {
      link = &n->next;
    }
  }
}
}
