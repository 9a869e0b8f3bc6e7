// The compiler of FORMAT text given at run time: one left-to-right pass into the item stream
// that compiled code uses, 12-byte items, literals and 24-byte DT items only.
//
// Three layers: the tokenizer (fmt_comp_lex.h) spells the text into tokens; the group parser
// here checks what each token may follow, keeps the groups and their repeat counts and
// writes the stream; the DT sub-parser reads the iotype and v-list after DT, which have a
// syntax of their own.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "format/fmt_comp_lex.h"
#include "format/format.h"
#include "format/stmt_formats.h"

namespace {

using zrt::fmt_comp::lexer;
using zrt::fmt_comp::tok;
using zrt::fmt_comp::token;

constexpr int kSyntax = zrt::err::format_syntax;
constexpr int kBlock = 512;  // the stream grows by this much
constexpr std::int64_t kMaxNumber = 2147483647;
constexpr std::uint32_t kMaxDigits = 255;
constexpr std::size_t kMaxStream = 32767;  // reversion offsets are signed 16-bit
constexpr std::uint32_t kMaxLiteral = 65535;
constexpr int kMaxDepth = 8;  // groups open at once, the outermost one counted
// kP is kept in a byte.
constexpr std::int64_t kMinScale = -128, kMaxScale = 127;
constexpr std::int64_t kSyntaxNoteChars = 80;  // the most of the text the note shows

constexpr std::size_t kItemBytes = sizeof(for_fmt_item);
constexpr std::size_t kDtItemBytes = sizeof(for_fmt_dt_item);
static_assert(kItemBytes == 12 && kDtItemBytes == 24 && sizeof(for_fmt_literal) == 4);

constexpr std::size_t literal_bytes(std::size_t length) {
  return (sizeof(for_fmt_literal) + length + 3) & ~std::size_t{3};
}

// Maximum number count and longer form, by opcode.
struct form {
  std::uint8_t max;
  std::uint8_t longer;
};
constexpr auto make_forms() {
  struct t {
    form f[FOR_FMT_OPCODE_COUNT];
  } r{};
  for (int op : {FOR_FMT_GROUP, FOR_FMT_X, FOR_FMT_DT}) r.f[op] = {1, 0};
  for (int op : {FOR_FMT_P, FOR_FMT_T, FOR_FMT_TL, FOR_FMT_TR, FOR_FMT_LITERAL}) r.f[op] = {2, 0};
  r.f[FOR_FMT_A] = {1, FOR_FMT_AW};
  r.f[FOR_FMT_L] = {1, FOR_FMT_LW};
  r.f[FOR_FMT_D] = {1, FOR_FMT_DWD};
  r.f[FOR_FMT_F] = {1, FOR_FMT_FWD};
  r.f[FOR_FMT_E] = {1, FOR_FMT_EWD};
  r.f[FOR_FMT_G] = {1, FOR_FMT_GWD};
  r.f[FOR_FMT_EN] = {1, FOR_FMT_ENWD};
  r.f[FOR_FMT_ES] = {1, FOR_FMT_ESWD};
  r.f[FOR_FMT_I] = {1, FOR_FMT_IWM};
  r.f[FOR_FMT_O] = {1, FOR_FMT_OWM};
  r.f[FOR_FMT_Z] = {1, FOR_FMT_ZWM};
  r.f[FOR_FMT_B] = {1, FOR_FMT_BWM};
  for (int op : {FOR_FMT_AW, FOR_FMT_LW}) r.f[op] = {2, 0};
  for (int op : {FOR_FMT_DWD, FOR_FMT_FWD, FOR_FMT_IWM, FOR_FMT_OWM, FOR_FMT_ZWM, FOR_FMT_BWM})
    r.f[op] = {3, 0};
  r.f[FOR_FMT_EWD] = {3, FOR_FMT_EWDE};
  r.f[FOR_FMT_GWD] = {3, FOR_FMT_GWDE};
  r.f[FOR_FMT_ENWD] = {3, FOR_FMT_ENWDE};
  r.f[FOR_FMT_ESWD] = {3, FOR_FMT_ESWDE};
  for (int op : {FOR_FMT_EWDE, FOR_FMT_GWDE, FOR_FMT_ENWDE, FOR_FMT_ESWDE}) r.f[op] = {4, 0};
  return r;
}
constexpr auto kForms = make_forms();

struct pending_item {
  std::uint8_t opcode;
  int count;
  std::uint32_t repeat, width, digits, exp_digits;
  char* iotype;
  char* vlist;
};

enum pending_sign : std::uint8_t { sign_none, sign_minus, sign_plus };

struct context {
  std::uint8_t* buf = nullptr;
  std::size_t used = 0;
  std::size_t blocks = 0;
  pending_item item{};
  pending_sign sign = sign_none;
  std::int64_t number = 0;
  bool number_written = false;
  int depth = 0;  // 0 once the outermost group has closed
  bool unlimited_seen = false;
  bool star_used = false;
  bool empty[kMaxDepth + 1] = {};
  bool unlimited[kMaxDepth + 1] = {};
};

// The error of one compile: the number, and where the note shows the text from (null: none).
struct failure {
  int code = 0;
  const char* at = nullptr;
  explicit operator bool() const { return code != 0; }
};
failure syntax(const char* at) { return {kSyntax, at}; }
failure quiet(int code) { return {code, nullptr}; }

void clear_number(context& cx) {
  cx.number = 0;
  cx.number_written = false;
}

// ---- The stream ----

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
    if (k < kMinScale || k > kMaxScale) return kSyntax;
  } else if (op != FOR_FMT_LITERAL && it.width > static_cast<std::uint32_t>(kMaxNumber)) {
    return kSyntax;  // widths and positions are signed 32-bit
  }
  if (op == FOR_FMT_LITERAL && it.width > kMaxLiteral) return kSyntax;
  if (it.digits > kMaxDigits || it.exp_digits > kMaxDigits) return kSyntax;

  std::size_t size = kItemBytes;
  if (op == FOR_FMT_LITERAL) size = literal_bytes(it.width);
  if (op == FOR_FMT_DT) size = kDtItemBytes;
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
    std::memcpy(p + offsetof(for_fmt_literal, length), &len, sizeof len);
    if (len) std::memcpy(p + sizeof(for_fmt_literal), it.iotype, len);  // text rides in iotype
  } else if (op == FOR_FMT_DT) {
    std::memcpy(p + offsetof(for_fmt_dt_item, iotype), &it.iotype, sizeof it.iotype);
    std::memcpy(p + offsetof(for_fmt_dt_item, vlist), &it.vlist, sizeof it.vlist);
    std::memcpy(p + offsetof(for_fmt_dt_item, repeat), &it.repeat, sizeof it.repeat);
  } else {
    p[offsetof(for_fmt_item, exp_digits)] = static_cast<std::uint8_t>(it.exp_digits);
    p[offsetof(for_fmt_item, digits)] = static_cast<std::uint8_t>(it.digits);
    std::memcpy(p + offsetof(for_fmt_item, repeat), &it.repeat, sizeof it.repeat);
    std::memcpy(p + offsetof(for_fmt_item, width), &it.width, sizeof it.width);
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

int emit_literal(context& cx, const char* text, std::size_t length) {
  cx.item = pending_item{};
  cx.item.opcode = FOR_FMT_LITERAL;
  cx.item.count = 2;
  cx.item.width = static_cast<std::uint32_t>(length);
  cx.item.iotype = const_cast<char*>(text);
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
  clear_number(cx);
  return true;
}

// A separator ends the pending item: its last number stored, the item written.
failure finish_item(context& cx) {
  if (!store_number(cx)) return quiet(kSyntax);
  if (int e = emit(cx)) return quiet(e);
  return {};
}

void free_texts(pending_item& it) {
  if (it.opcode == FOR_FMT_DT) {
    if (it.iotype) for__vm_free(it.iotype);
    if (it.vlist) for__vm_free(it.vlist);
  }
  it.iotype = it.vlist = nullptr;
}

// Frees the texts of the stream item at `p` (a DT item's); its size.
std::size_t release_item(const std::uint8_t* p) {
  if (*p == FOR_FMT_LITERAL) {
    std::uint16_t len;
    std::memcpy(&len, p + offsetof(for_fmt_literal, length), sizeof len);
    return literal_bytes(len);
  }
  if (*p == FOR_FMT_DT) {
    char* t[2];
    std::memcpy(&t[0], p + offsetof(for_fmt_dt_item, iotype), sizeof t[0]);
    std::memcpy(&t[1], p + offsetof(for_fmt_dt_item, vlist), sizeof t[1]);
    for (char* s : t)
      if (s) for__vm_free(s);
    return kDtItemBytes;
  }
  return kItemBytes;
}

void free_stream_texts(std::uint8_t* buf, std::size_t used) {
  for (std::size_t off = 0; off < used;) off += release_item(buf + off);
}

// Out of line, so that the end of every statement, which mostly frees nothing, stays short.
[[gnu::noinline]] void free_stream(std::uint8_t* stream) {
  for (std::size_t off = 0; stream[off] != FOR_FMT_END;) off += release_item(stream + off);
  for__vm_free(stream);
}

// ---- The DT sub-parser ----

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

// The v-list from the "(" at the lexer to its ")", copied without blanks to a heap text.
failure read_vlist(lexer& lx, pending_item& it) {
  const char* const open = lx.here();
  const char* const end = lx.end();
  const char* t = open + 1;
  char tmp_small[256];
  char* tmp = tmp_small;
  std::size_t cap = sizeof tmp_small, n = 0;
  void* big = nullptr;
  const char* bad = nullptr;
  while (t < end && *t != ')') {
    const char v = *t;
    if (!zrt::fmt_comp::is_blank(v)) {
      if (!((v >= '0' && v <= '9') || v == '-' || v == ',')) {
        bad = t;
        break;
      }
      if (n == cap) {
        const std::size_t ncap = cap * 2;
        void* q = big;
        if (for__vm_realloc(ncap, &q, big ? static_cast<std::int64_t>(cap) : 0) != 0) {
          if (big) for__vm_free(big);
          return quiet(zrt::err::insufficient_memory);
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
  if (!bad && !valid_vlist(tmp, n)) bad = open;
  if (bad) {
    if (big) for__vm_free(big);
    return syntax(bad);
  }
  it.vlist = heap_text(tmp, n);
  if (big) for__vm_free(big);
  if (!it.vlist) return quiet(zrt::err::insufficient_memory);
  lx.move_to(t + 1);
  return {};
}

// After DT: optional blanks, then an iotype and a v-list, each at most once, in either order.
// The "," or ")" that ends them stays for the group parser.
failure parse_dt(lexer& lx, pending_item& it) {
  bool have_iotype = false, have_vlist = false;
  for (;;) {
    lx.skip_blanks();
    const char* p = lx.here();
    if (p == lx.end()) return syntax(p);
    const char c = *p;
    if (c == ',' || c == ')') return {};
    if ((c == '\'' || c == '"') && !have_iotype) {
      const char* t = lx.find(p + 1, c);  // no doubling in an iotype
      if (t == lx.end()) return syntax(t);
      it.iotype = heap_text(p + 1, static_cast<std::size_t>(t - p - 1));
      if (!it.iotype) return quiet(zrt::err::insufficient_memory);
      have_iotype = true;
      lx.move_to(t + 1);
      continue;
    }
    if (c == '(' && !have_vlist) {
      if (failure f = read_vlist(lx, it)) return f;
      have_vlist = true;
      continue;
    }
    return syntax(p);
  }
}

// ---- The group parser ----
//
// Numbers and signs wait in the context until the token that takes them; a data or position
// descriptor waits as the pending item until the separator that ends it.  Each step below
// takes one token (its first character `at`, where its errors show from).

// "(" inside the outermost group; `unlimited` for "*(".
failure open_group(context& cx, const char* at, bool unlimited) {
  if (cx.item.opcode != 0 || cx.sign == sign_minus) return syntax(at);
  // A plus sign is carried into the group.
  std::int64_t rep = cx.number_written && cx.number > 0 ? cx.number : 1;
  if (unlimited) rep = zrt::fmt::group_unlimited_repeat;
  clear_number(cx);
  if (cx.depth + 1 > kMaxDepth) return syntax(at);
  if (int e = emit_simple(cx, FOR_FMT_GROUP, static_cast<std::uint32_t>(rep),
                          unlimited ? zrt::fmt::group_unlimited_width : 0))
    return quiet(e);
  ++cx.depth;
  cx.empty[cx.depth] = true;
  cx.unlimited[cx.depth] = unlimited;
  if (unlimited) cx.unlimited_seen = true;
  return {};
}

// Closing the outermost group writes the format end and leaves depth 0.
failure close_group(context& cx, const char* at) {
  if (cx.sign) return syntax(at);
  if (!store_number(cx)) return quiet(kSyntax);
  if (int e = emit(cx)) return {e, e == kSyntax ? at : nullptr};
  if (cx.empty[cx.depth] && cx.unlimited[cx.depth]) return quiet(zrt::err::empty_unlimited_group);
  if (!cx.empty[cx.depth]) cx.empty[cx.depth - 1] = false;
  if (int e = emit_simple(cx, cx.depth == 1 ? FOR_FMT_END : FOR_FMT_GROUP_END)) return quiet(e);
  --cx.depth;
  return {};
}

// "*(", once in a text, "(" straight after "*": a group repeated without end.
failure star(context& cx, lexer& lx, const token& t) {
  if (cx.star_used || !t.flag || cx.item.opcode != 0 || cx.sign || cx.number_written)
    return syntax(t.at);
  cx.star_used = true;
  return open_group(cx, lx.next(false).at, true);
}

failure comma(context& cx, const char* at) {
  if (cx.sign) return syntax(at);
  if (cx.item.opcode != 0) return finish_item(cx);
  // Empty items between commas are allowed, but not a number that nothing takes.
  if (cx.number_written) return quiet(kSyntax);
  if (cx.depth == 1 && cx.unlimited_seen) return syntax(at);
  return {};
}

failure slash(context& cx, const char* at) {
  if (cx.sign) return syntax(at);
  cx.empty[cx.depth] = false;
  std::uint32_t rep = 0;
  if (cx.item.opcode != 0) {
    if (failure f = finish_item(cx)) return f;
  } else {
    rep = static_cast<std::uint32_t>(cx.number_written ? cx.number : 0);
    clear_number(cx);
  }
  if (int e = emit_simple(cx, FOR_FMT_SLASH, rep)) return quiet(e);
  return {};
}

// "$", "\" and ":".  A number before them is left for the next descriptor: 3$I4 is $3I4.
failure dollar_or_colon(context& cx, const char* at, std::uint8_t op) {
  if (cx.sign) return syntax(at);
  if (cx.item.opcode != 0)
    if (failure f = finish_item(cx)) return f;
  if (int e = emit_simple(cx, op)) return quiet(e);
  return {};
}

// The "." after a width.
failure point(context& cx, const lexer& lx, const char* at) {
  pending_item& it = cx.item;
  if (it.opcode == 0 || !cx.number_written || cx.sign || it.count != 1) return syntax(at);
  const std::uint8_t op = it.opcode;
  const bool zero_ok = op == FOR_FMT_I || op == FOR_FMT_O || op == FOR_FMT_B || op == FOR_FMT_Z ||
                       op == FOR_FMT_F || op == FOR_FMT_G;
  const bool real = op == FOR_FMT_D || op == FOR_FMT_E || op == FOR_FMT_F || op == FOR_FMT_G ||
                    op == FOR_FMT_EN || op == FOR_FMT_ES;
  if (op < FOR_FMT_A || (op > FOR_FMT_Z && op != FOR_FMT_B && op != FOR_FMT_EN && op != FOR_FMT_ES))
    return syntax(at);
  if (cx.number == 0 && !zero_ok) return syntax(at);
  if (real)
    if (const char* q = lx.digit_missing()) return syntax(q);
  it.width = static_cast<std::uint32_t>(cx.number);
  it.count = 2;
  cx.number = 0;  // the written flag stays: I5. is I5.0
  return {};
}

// The E of Ew.dEe, Gw.dEe, ENw.dEe, ESw.dEe.
failure exponent(context& cx, const char* at) {
  pending_item& it = cx.item;
  if (it.count != 2 || cx.sign || !cx.number_written) return syntax(at);
  switch (it.opcode) {
    case FOR_FMT_E:
      it.opcode = FOR_FMT_EWDE;
      break;
    case FOR_FMT_G:
      it.opcode = FOR_FMT_GWDE;
      break;
    case FOR_FMT_EN:
      it.opcode = FOR_FMT_ENWDE;
      break;
    case FOR_FMT_ES:
      it.opcode = FOR_FMT_ESWDE;
      break;
    default:
      return syntax(at);
  }
  it.digits = static_cast<std::uint32_t>(cx.number);
  it.count = 3;
  clear_number(cx);
  return {};
}

// A quoted literal: its pieces, one item each.
failure quoted(context& cx, lexer& lx, token t) {
  if (cx.sign) return syntax(t.at);
  if (cx.item.opcode == 0 && cx.number_written) return quiet(kSyntax);
  if (cx.item.opcode != 0)
    if (failure f = finish_item(cx)) return f;
  cx.empty[cx.depth] = false;
  const char quote = *t.at;
  for (;;) {
    if (t.bad) return syntax(t.bad);
    if (t.value > kMaxLiteral) return syntax(t.at);
    if (int e = emit_literal(cx, t.text, static_cast<std::size_t>(t.value))) return quiet(e);
    if (!t.flag) return {};
    t = lx.next_piece(quote, t.at);
  }
}

// nH and the n characters after it.
failure hollerith(context& cx, lexer& lx, const char* at) {
  if (cx.item.opcode != 0 || cx.sign) return syntax(at);
  const std::int64_t len = cx.number_written ? cx.number : 1;
  clear_number(cx);
  const char* text = len > kMaxLiteral ? nullptr : lx.take(len);
  if (!text) return syntax(at);
  cx.empty[cx.depth] = false;
  if (int e = emit_literal(cx, text, static_cast<std::size_t>(len))) return quiet(e);
  return {};
}

// kP, the one descriptor that takes a sign.
failure scale(context& cx, const char* at) {
  if (cx.item.opcode != 0) return syntax(at);
  if (cx.sign && !cx.number_written) return syntax(at);
  std::int64_t k = cx.number_written ? cx.number : 0;
  if (cx.sign == sign_minus) k = -k;
  cx.sign = sign_none;
  clear_number(cx);
  if (k < kMinScale || k > kMaxScale) return syntax(at);
  if (int e =
          emit_simple(cx, FOR_FMT_P, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(k))))
    return quiet(e);
  return {};
}

failure skip(context& cx, const char* at) {
  if (cx.sign || cx.item.opcode != 0) return syntax(at);
  const std::int64_t count = cx.number_written ? cx.number : 1;
  if (count == 0) return syntax(at);
  clear_number(cx);
  if (int e = emit_simple(cx, FOR_FMT_X, static_cast<std::uint32_t>(count))) return quiet(e);
  return {};
}

// The mode descriptors, written at once; nothing may come before them.
failure mode(context& cx, const char* at, std::uint8_t op) {
  if (cx.number_written || cx.sign || cx.item.opcode != 0) return syntax(at);
  if (int e = emit_simple(cx, op)) return quiet(e);
  return {};
}

// DC, DP (no values) and T, TL, TR (a position to come) wait for the separator; only T
// counts as content of its group.
failure control(context& cx, const char* at, std::uint8_t op, int count) {
  if (cx.number_written || cx.sign || cx.item.opcode != 0) return syntax(at);
  if (op == FOR_FMT_T) cx.empty[cx.depth] = false;
  pending_item& it = cx.item;
  it = pending_item{};
  it.opcode = op;
  it.count = count;
  return {};
}

// A data edit descriptor with its repeat count.  DT is no content of its group.
failure data(context& cx, const char* at, std::uint8_t op) {
  if (cx.item.opcode != 0 || cx.sign) return syntax(at);
  if (cx.number_written && cx.number == 0) return syntax(at);
  if (op != FOR_FMT_DT) cx.empty[cx.depth] = false;
  pending_item& it = cx.item;
  it = pending_item{};
  it.opcode = op;
  it.count = 1;
  it.repeat = cx.number_written ? static_cast<std::uint32_t>(cx.number) : 1;
  if (op == FOR_FMT_I || op == FOR_FMT_O || op == FOR_FMT_Z || op == FOR_FMT_B) it.digits = 1;
  clear_number(cx);
  return {};
}

// The groups inside the outermost one, to its ")".
failure parse_groups(context& cx, lexer& lx) {
  for (;;) {
    const pending_item& it = cx.item;
    const token t = lx.next(it.opcode != 0 && it.count != 0);
    failure f{};
    switch (t.kind) {
      case tok::end:
      case tok::bad:
        return syntax(t.at);
      case tok::digits:
        // The run goes on a number only where $ or : has left one.
        if (cx.number == 0) {
          if (t.bad) return syntax(t.bad);
          cx.number = t.value;
        } else if (const char* over = zrt::fmt_comp::fold_digits(t, cx.number, kMaxNumber)) {
          return syntax(over);
        }
        cx.number_written = true;
        continue;
      case tok::minus:
      case tok::plus:
        if (cx.sign || cx.number_written) return syntax(t.at);
        cx.sign = t.kind == tok::minus ? sign_minus : sign_plus;
        continue;
      case tok::open:
        f = open_group(cx, t.at, false);
        break;
      case tok::close:
        f = close_group(cx, t.at);
        if (!f && cx.depth == 0) return {};
        break;
      case tok::star:
        f = star(cx, lx, t);
        break;
      case tok::comma:
        f = comma(cx, t.at);
        break;
      case tok::slash:
        f = slash(cx, t.at);
        break;
      case tok::dollar:
      case tok::colon:
        f = dollar_or_colon(cx, t.at, t.op);
        break;
      case tok::point:
        f = point(cx, lx, t.at);
        break;
      case tok::exponent:
        f = exponent(cx, t.at);
        break;
      case tok::literal:
        f = quoted(cx, lx, t);
        break;
      case tok::hollerith:
        f = hollerith(cx, lx, t.at);
        break;
      case tok::scale:
        f = scale(cx, t.at);
        break;
      case tok::skip:
        f = skip(cx, t.at);
        break;
      case tok::mode:
        f = mode(cx, t.at, t.op);
        break;
      case tok::decimal:
        f = control(cx, t.at, t.op, 0);
        break;
      case tok::position:
        f = control(cx, t.at, t.op, 1);
        break;
      case tok::data:
        f = data(cx, t.at, t.op);
        break;
      case tok::dt:
        f = data(cx, t.at, t.op);
        if (!f) f = parse_dt(lx, cx.item);
        break;
    }
    if (f) return f;
  }
}

failure compile(context& cx, const char* s, std::int32_t n) {
  const char* const end = s + n;
  const char* p = s;
  while (p < end && *p == ' ') ++p;  // blanks only, no tabs
  if (p == end || *p != '(') return syntax(p);
  if (int e = emit_simple(cx, FOR_FMT_START)) return quiet(e);
  cx.depth = 1;
  cx.empty[1] = true;
  cx.unlimited[1] = false;
  lexer lx(p + 1, end, kMaxNumber);
  return parse_groups(cx, lx);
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
    if (left > kSyntaxNoteChars) left = kSyntaxNoteChars;
    if (left < 0) left = 0;
    for__issue_diagnostic(zrt::err::format_syntax_note, 2, static_cast<int>(left), f.at);
  }
  return f.code;
}

void for__free_format(std::uint8_t* stream) {
  if (stream) free_stream(stream);
}
}

namespace zrt::fmt {
// Formats compiled for the running statements of this thread, until their unit is released.
struct statement_format {
  statement_format* next;
  for_lub* lub;
  std::uint32_t depth;
  std::uint8_t* stream;
};
#if defined(__ELF__)
constinit thread_local statement_format* statement_formats
    __attribute__((tls_model("initial-exec"))) = nullptr;
#else
constinit thread_local statement_format* statement_formats = nullptr;
#endif
}  // namespace zrt::fmt

using zrt::fmt::statement_format;
using zrt::fmt::statement_formats;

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
