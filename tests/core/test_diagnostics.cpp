/*
 * Checks run-time messages from the catalog record to the finished line and the exit status. The
 * in-process tests read catalog texts directly or issue a code while a capturing handler vetoes
 * it, so the line lands in g_cap and the test process lives on. Whatever may end the process, or
 * depends on environment variables, runs in a child: a TEST passes arguments to a ZRT_CHILD body
 * by name through run_child, then compares standard output, standard error and status. The
 * handler, the IOMSG area and the cached image number are process-wide, so each test that sets
 * them also puts them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/coarray.h"
#include "core/diagnostics.h"
#include "core/msg_catalog.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "zorbelrt/zorbelrt.h"

using zrt::test::child_options;
using zrt::test::run_child;
using zrt::test::visible_status;

namespace {

// ---- a small SHA-256 -------------------------------------------------------------
std::string sha256_hex(const std::string& msg) {
  // clang-format off
  static const std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m = msg;
  // The bit count comes from msg, before padding makes m longer.
  const std::uint64_t bits = static_cast<std::uint64_t>(msg.size()) * 8;
  // Padding is one 0x80 byte, zeros up to 56 modulo 64, then eight length bytes. "abc" gives 3 + 1
  // + 52 + 8 = 64 bytes, one block; a 60-byte text has no room left for the length and runs to 128
  // bytes, two blocks.
  m += '\x80';
  while (m.size() % 64 != 56) m += '\0';
  // The length goes in with its high byte first: for "abc", 24 bits, seven zero bytes and then
  // 0x18.
  for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (i * 8)) & 0xFF);
  // n must stay within 1 to 31, since a shift by 0 on one side means a shift by 32 on the other,
  // which is undefined. The calls below use 2 to 25.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t off = 0; off < m.size(); off += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Bytes are read as unsigned char because a plain char of 0x80 or more could be
      // sign-extended and spoil the upper bits of the word. The first word of padded "abc" becomes
      // 0x61626380.
      const auto* p = reinterpret_cast<const unsigned char*>(m.data() + off + i * 4);
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      // The sums rely on unsigned arithmetic wrapping at 32 bits; a wider type would give other
      // digests.
      const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Each block's result is added to the state from the block before, so the blocks must be taken
    // in order.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  char out[65];
  // Size 9 is eight digits and a terminator. Each round overwrites the terminator of the one
  // before, and the last lands in out[64]. The zero padding keeps every word at eight digits.
  for (int i = 0; i < 8; ++i) std::snprintf(out + i * 8, 9, "%08x", h[i]);
  return out;
}

// Diagnostic lines leave through the C library's text streams: CR LF on Windows.
std::string no_cr(const std::string& s) { return zrt::test::lf_lines(s); }

// The image number is asked for once per process and cached; these tests forget it around
// themselves so they neither see nor leave an answer that depends on test order (other tests
// load the stand-in coarray library).
std::string image_line() {
  // Asks the library itself, so the expected text follows whatever coarray library is loaded in
  // the test process; image 0 means that no line is added.
  const std::int32_t image = for__this_image();
  return image ? "In coarray image " + std::to_string(image) + "\n" : "";
}

// ---- a capturing user handler ----------------------------------------------------------
struct capture {
  int calls = 0;
  std::string line;
  std::uint32_t message[2] = {0, 0};
  std::uint32_t flags[2] = {0, 0};
  std::intptr_t context = 0;
  std::uint32_t length = 0;
  // The handler's answer: 1 vetoes the message, so nothing is shown and even a severe error
  // returns to the test.
  std::int32_t result = 1;
};
capture g_cap;

// Copies all it is given into g_cap, so a test can look at the values after the issuing call has
// returned and the line's storage may be gone.
std::int32_t capturing_handler(const std::uint32_t* message, const std::uint32_t* flags,
                               const char* line, std::intptr_t* context, std::uint32_t length) {
  ++g_cap.calls;
  g_cap.line = line;
  g_cap.message[0] = message[0];
  g_cap.message[1] = message[1];
  g_cap.flags[0] = flags[0];
  g_cap.flags[1] = flags[1];
  g_cap.context = *context;
  g_cap.length = length;
  return g_cap.result;
}

// Installs the capturing handler (vetoing every message) for one scope.
struct handler_scope {
  for_user_error_handler old_handler = nullptr;
  std::intptr_t old_context = 0;
  // The context is handed over by address, and that address is dead once the constructor ends.
  // HandlerWords still expects 77 in a later message, so it is the value that has to be kept.
  explicit handler_scope(std::intptr_t context = 42) {
    // Clears the record of an earlier scope; without this, a count of exactly one call could not
    // be checked.
    g_cap = capture{};
    zrt::coarray_forget_image();
    EXPECT_EQ(for__establish_user_error_handler(capturing_handler, &context, &old_handler, &old_context), 1);
  }
  // Puts back the handler and context that the constructor found, so scopes must end in the
  // reverse order of their making, as locals do.
  ~handler_scope() {
    for__establish_user_error_handler(old_handler, &old_context, nullptr, nullptr);
    zrt::coarray_forget_image();
  }
};

}  // namespace

// ---- the catalog ---------------------------------------------------------------------

TEST(MessageCatalog, ContentsAreExact) {
  // Indexed by severity, 0 to 4. The ASSERT_LE in the loop must come before the lookup, as a
  // larger severity would read past the end.
  static const char* const words[] = {"success", "info", "warning", "error", "severe"};
  ASSERT_EQ(for_msg_catalog_size, 488u);
  std::uint64_t number_sum = 0, severity_sum = 0, text_length = 0;
  std::string joined;
  for (std::size_t i = 0; i < for_msg_catalog_size; ++i) {
    const for_msg_entry& e = for_msg_catalog[i];
    if (i > 0) {
      // Numbers must rise strictly, which rules out duplicates as well as misplaced records.
      EXPECT_GT(e.number, for_msg_catalog[i - 1].number) << "record " << i;
      joined += '\n';
    }
    ASSERT_LE(e.severity, 4u);
    number_sum += e.number;
    severity_sum += e.severity;
    text_length += std::strlen(e.text);
    // Builds the text that is hashed: records as number|severity|text with a line feed between
    // them and none at the end. The first is "0|success|operation completed successfully".
    joined += std::to_string(e.number) + "|" + words[e.severity] + "|" + e.text;
  }
  EXPECT_EQ(for_msg_catalog[0].number, 0u);
  EXPECT_EQ(for_msg_catalog[for_msg_catalog_size - 1].number, 781u);
  // The digest below only says that something differs. These three sums help to tell whether a
  // number, a severity or a text length changed, so an intended catalog change has to update them
  // together with the digest.
  EXPECT_EQ(number_sum, 203581u);
  EXPECT_EQ(severity_sum, 1765u);
  EXPECT_EQ(text_length, 19779u);
  EXPECT_EQ(sha256_hex(joined), "427d4243da761301a4562321896207e4abcbaf924c9971324d0e6cfe956095f4");
}

// Proves the local hash before its verdict on the catalog is believed. The empty text is a block
// of padding alone, and 1000 characters pad to 1024 bytes, which makes 16 chained blocks.
TEST(MessageCatalog, Sha256OfKnownTexts) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// Lookup takes the number as it stands. 0x10029 has 41 in its low 16 bits and is still not found,
// although issuing such a code does find message 41. A lookup that finds nothing returns 1 and
// must leave both outputs alone, hence the start values 99 and "untouched".
TEST(MessageCatalog, Lookup) {
  struct lookup_case {
    std::uint32_t number;
    std::int32_t result;
    std::uint32_t severity;
    const char* text;
  };
  // clang-format on
  const lookup_case cases[] = {
      {41, 0, 4, "insufficient virtual memory"},
      {0, 0, 0, "operation completed successfully"},
      {781, 0, 3, nullptr},
      {6, 0, 1, "@(#)Ostra Fortran RTL Message Catalog\tV1.0-000 Dec 22 2026"},
      {779, 0, 1, "In coarray image %d\n"},
      {454, 0, 1, "forrtl: severe (%i): "},
      {7, 1, 99, nullptr},
      {782, 1, 99, nullptr},
      {0x10029, 1, 99, nullptr},
  };
  for (const auto& c : cases) {
    std::uint32_t severity = 99;
    const char* text = "untouched";
    EXPECT_EQ(for__lookup_msg(c.number, &severity, &text), c.result) << c.number;
    EXPECT_EQ(severity, c.severity) << c.number;
    if (c.result == 1) {
      EXPECT_STREQ(text, "untouched");
    } else if (c.text) {
      // A case whose text is null, such as 781, checks just the result and the severity.
      EXPECT_STREQ(text, c.text) << c.number;
    }
  }
}

// The second argument counts the printf arguments that follow. With 0 the text comes back
// unformatted, so message 5 keeps its %d and %s.
TEST(MessageCatalog, GetMsgFormatsAndCuts) {
  EXPECT_STREQ(for__get_msg(41, 0), "insufficient virtual memory");
  EXPECT_STREQ(for__get_msg(5, 2, 9, "f.dat"),
               "requested disposition modified, file not deleted, unit 9, file f.dat");
  EXPECT_STREQ(for__get_msg(5, 0),
               "requested disposition modified, file not deleted, unit %d, file %s");
  EXPECT_STREQ(for__get_msg(7, 0), "Message not found");
  EXPECT_STREQ(for__get_msg(156, 2, std::int32_t{-1}, std::int32_t{-1}),
               "GENTRAP code = 0xffffffff (-1)");
  // 0x1234 is 4660 in decimal, as the %d in the text shows it.
  EXPECT_STREQ(for__get_msg(502, 1, 0x1234),
               "Insufficient memory to allocate Fortran RTL message buffer, message #4660");
  const std::string name(600, 'n');
  const char* cut = for__get_msg(8, 2, name.c_str(), 5);
  // The text is cut to 255 characters: the fixed part takes 41, so 214 of the 600 letters remain.
  EXPECT_EQ(std::strlen(cut), 255u);
  EXPECT_EQ(std::string(cut), ("internal consistency check failure, file " + name).substr(0, 255));
  const char* copied = for__get_msg(6, 0);
  EXPECT_EQ(std::strlen(copied), std::strlen(for_msg_catalog[6].text));
}

// A translation is usable if its conversions have the same spelling in the same order, because the
// caller's arguments are passed to match the built-in text. The comparison is strict: %i and %d
// differ here though printf treats them alike, and so do %8.8x and %8x. A doubled percent sign
// takes no argument and does not count, nor does a lone one at the end.
TEST(MessageCatalog, SameConversions) {
  struct conv_case {
    const char* a;
    const char* b;
    bool same;
  };
  const conv_case cases[] = {
      {"unit %d, file %s", "Einheit %d, Datei %s", true},
      {"unit %d, file %s", "Datei %s, Einheit %d", false},
      {"unit %d, file %s", "unit %d", false},
      {"no conversions", "keine 100%% Umwandlung", true},
      {"forrtl: severe (%i): ", "forrtl: schwer (%i): ", true},
      {"forrtl: severe (%i): ", "forrtl: schwer (%d): ", false},
      {"0x%lx (%ld)", "0x%lx (%ld) !", true},
      {"0x%lx (%ld)", "0x%x (%d)", false},
      {"%8.8x", "%8x", false},
      {"'%.*s'", "<%.*s>", true},
      {"%s", "%s%n", false},
      {"", "", true},
      {"abc %", "abc %", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zrt::diag::same_conversions(c.a, c.b), c.same) << "[" << c.a << "] [" << c.b << "]";
}

// The path is the module's own folder, then the language number 1033, then the file name. A bare
// name or a relative folder gives no path, as it would be resolved against the current directory.
// The separator argument is used for the added parts alone, so "C:/app" keeps its slash.
TEST(MessageCatalog, TranslatedLibraryOnlyBesideThisLibrary) {
  struct path_case {
    const char* module;
    char sep;
    const char* path;  // null: no path
  };
  // clang-format off
  const path_case cases[] = {
      {"C:\\Program Files\\app\\libzorbelrt.dll", '\\', "C:\\Program Files\\app\\1033\\zorbel_msg.dll"},
      {"\\\\server\\share\\libzorbelrt.dll", '\\', "\\\\server\\share\\1033\\zorbel_msg.dll"},
      {"C:/app/libzorbelrt.dll", '\\', "C:/app\\1033\\zorbel_msg.dll"},
      {"/usr/lib/libzorbelrt.so", '/', "/usr/lib/1033/zorbel_msg.dll"},
      {"libzorbelrt.dll", '\\', nullptr},
      {"app\\libzorbelrt.dll", '\\', nullptr},
      {"", '/', nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    char out[261];
    const bool ok = zrt::diag::message_library_path(c.module, 1033, c.sep, out, sizeof out);
    EXPECT_EQ(ok, c.path != nullptr) << c.module;
    // Tests c.path as well, so that a wrong success for a null case is reported by the line above
    // and does not reach the string comparison with a null pointer.
    if (ok && c.path) {
      EXPECT_STREQ(out, c.path);
    }
  }
  char small[20];
  // The finished path is longer than 20 bytes, so the call has to fail rather than deliver a
  // shortened path.
  EXPECT_FALSE(zrt::diag::message_library_path("/a/very/long/folder/libzorbelrt.so", 1033, '/',
                                               small, sizeof small));
}

// ---- the message line, through a vetoing handler -----------------------------------------

TEST(Diagnostic, LinesOfEverySeverity) {
  // Each case wraps its call in a function object, because the number and types of variadic
  // arguments are fixed where the call is written and cannot come from a table.
  struct line_case {
    std::function<void()> issue;
    const char* line;
  };
  const std::string long_name(600, 'q');
  // clang-format off
  const line_case cases[] = {
      {[] { for__issue_diagnostic(41, 0); }, "forrtl: severe (41): insufficient virtual memory\n"},
      {[] { for__issue_diagnostic(5, 2, 7, "a.dat"); },
       "forrtl: warning (5): requested disposition modified, file not deleted, unit 7, file a.dat\n"},
      {[] { for__issue_diagnostic(11, 0); }, "forrtl: info (11): unit not connected\n"},
      {[] { for__issue_diagnostic(0, 0); }, "forrtl: operation completed successfully\n"},
      {[] { for__issue_diagnostic(63, 2, 3, "x"); },
       "forrtl: error (63): output conversion error, unit 3, file x\n"},
      {[] { for__issue_diagnostic(0x20000u | 553u, 0); },
       "forrtl: severe (553): terminal I/O not consistent with OPEN options\n"},
      {[] { for__issue_diagnostic(7, 0); }, "forrtl: severe (7): Message not found\n\n"},
      {[] { for__issue_diagnostic(5, 0); },
       "forrtl: warning (5): requested disposition modified, file not deleted, unit %d, file %s\n"},
      {[] { for__issue_diagnostic(156, 2, std::int32_t{-1}, std::int32_t{-1}); },
       "forrtl: severe (156): GENTRAP code = 0xffffffff (-1)\n"},
      {[] { for__issue_diagnostic(172, 2, std::uint32_t{0xC0000005u}, std::uint32_t{0xC0000005u}); },
       "forrtl: severe (172): Program Exception - exception code = 0xc0000005 (-1073741819)\n"},
      {[] { for__issue_diagnostic(127, 3, 5, 3, "abcdef"); },
       "forrtl: severe (127): User Defined I/O procedure returned error 5, message: 'abc'\n"},
      {[] { for__issue_diagnostic(651, 1, 'Q'); },
       "forrtl: severe (651): Q or $ : nonstandard edit descriptor in format\n"},
      {[] { for__issue_diagnostic(129, 0); },
       "forrtl: info (129): User Defined I/O procedure's IOMSG was truncated to fit IOMSG variable.\n\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The scope must come before image_line: it makes the library forget the cached image number,
    // so the expected line and the issued one rest on the same fresh answer.
    handler_scope scope;
    const std::string want = c.line + image_line();
    c.issue();
    EXPECT_EQ(g_cap.calls, 1);
    EXPECT_EQ(g_cap.line, want);
    // The length passed to the handler covers the whole line, line feeds and image line included,
    // without a terminator.
    EXPECT_EQ(g_cap.length, want.size());
  }
  // The formatted text stops at 398 characters.
  handler_scope scope;
  for__issue_diagnostic(8, 2, long_name.c_str(), 12);
  // The limit of 398 covers the message text alone; the "forrtl: severe (8): " prefix, the line
  // feed and the image line come on top. With 41 fixed characters, 357 letters of the name are
  // left.
  const std::string text = ("internal consistency check failure, file " + long_name).substr(0, 398);
  EXPECT_EQ(g_cap.line, "forrtl: severe (8): " + text + "\n" + image_line());
}

// The handler gets the number from the low 16 bits of the code, so 0x10005 arrives as 5 and
// 0x30029 as 41, while flags[1] carries the code unchanged. The continuable word does not follow
// from severity alone: 63, 65 and 73 are all errors of severity 3, and of these just 63 is
// continuable.
TEST(Diagnostic, HandlerWords) {
  struct word_case {
    std::uint32_t code;
    std::uint32_t number, severity, continuable;
  };
  const word_case cases[] = {
      {41, 41, 4, 0}, {5, 5, 2, 1},   {63, 63, 3, 1},     {65, 65, 3, 0},
      {73, 73, 3, 0}, {11, 11, 1, 1}, {0x10005, 5, 2, 1}, {0x30029, 41, 4, 0},
  };
  for (const auto& c : cases) {
    handler_scope scope(77);
    for__issue_diagnostic(c.code, 0);
    // Stops at once if the handler was not called, since the words checked below would then be
    // mere start values.
    ASSERT_EQ(g_cap.calls, 1) << c.code;
    EXPECT_EQ(g_cap.message[0], c.number) << c.code;
    EXPECT_EQ(g_cap.message[1], c.severity) << c.code;
    EXPECT_EQ(g_cap.flags[0], c.continuable) << c.code;
    EXPECT_EQ(g_cap.flags[1], c.code) << c.code;
    EXPECT_EQ(g_cap.context, 77);
  }
}

// Each call hands back what the call before it set, handler and context alike. The pointers for
// the old values may be null, and so may the context pointer. The last call leaves no handler
// behind for later tests.
TEST(Diagnostic, EstablishReturnsThePrevious) {
  for_user_error_handler old_h = nullptr;
  std::intptr_t old_c = -1;
  const std::intptr_t c1 = 5, c2 = 6;
  for__establish_user_error_handler(capturing_handler, &c1, nullptr, nullptr);
  EXPECT_EQ(for__establish_user_error_handler(nullptr, &c2, &old_h, &old_c), 1);
  EXPECT_EQ(old_h, &capturing_handler);
  EXPECT_EQ(old_c, 5);
  EXPECT_EQ(for__establish_user_error_handler(nullptr, nullptr, &old_h, &old_c), 1);
  EXPECT_EQ(old_h, nullptr);
  EXPECT_EQ(old_c, 6);
}

// A Fortran character variable has no terminator: a text that is too long is cut and a short one
// is filled with blanks. The message has 27 characters, so length 27 fits exactly and length 40
// gets 13 blanks.
TEST(Diagnostic, IomsgHandOverCutAndPadded) {
  struct iomsg_case {
    std::size_t length;
    const char* want;
  };
  const iomsg_case cases[] = {
      {10, "insufficie"},
      {27, "insufficient virtual memory"},
      {40, "insufficient virtual memory             "},
      {1, "i"},
  };
  for (const auto& c : cases) {
    char area[64];
    // Fills the area with a mark, so a terminator or blank written one byte past the variable
    // shows up at area[c.length].
    std::memset(area, '#', sizeof area);
    handler_scope scope;
    for__set_iomsg_handover(area, c.length);
    for__issue_diagnostic(41, 0);
    // The library holds a pointer to a local array, so the hand-over must be cleared before the
    // array goes out of scope.
    for__clear_iomsg_handover();
    EXPECT_EQ(std::string(area, c.length), c.want);
    EXPECT_EQ(area[c.length], '#') << "written past the variable";
  }
  // The formatted text (without prefix) is what arrives.
  char area[30];
  handler_scope scope;
  for__set_iomsg_handover(area, sizeof area);
  for__issue_diagnostic(29, 2, 4, "in.txt");
  for__clear_iomsg_handover();
  // The formatted text is cut at 30 characters, right after the first letter of "in.txt".
  EXPECT_EQ(std::string(area, sizeof area), "file not found, unit 4, file i");
  EXPECT_EQ(for__iomsg_handover.length, 0u);
}

// ---- child processes: the shown line and the exit status ------------------------------------

namespace {

// Arguments: code, then up to three printf arguments "i:NUMBER" or "s:TEXT".
void issue_from_args(int argc, char** argv) {
  // Base 0 accepts decimal and hexadecimal, so a test can pass "0x10229" to set bits above the
  // message number.
  const std::uint32_t code = static_cast<std::uint32_t>(std::strtoul(argv[0], nullptr, 0));
  struct arg {
    bool is_int;
    int i;
    const char* s;
  };
  std::vector<arg> a;
  for (int k = 1; k < argc; ++k) {
    if (argv[k][0] == 'i')
      a.push_back({true, std::atoi(argv[k] + 2), nullptr});
    else
      a.push_back({false, 0, argv[k] + 2});
  }
  auto v = [&](std::size_t k) -> const arg& { return a[k]; };
  switch (a.size()) {
    case 0:
      for__issue_diagnostic(code, 0);
      break;
    case 1:
      if (v(0).is_int)
        for__issue_diagnostic(code, 1, v(0).i);
      else
        for__issue_diagnostic(code, 1, v(0).s);
      break;
    // Two or more arguments land here; the first must be an "i:" and the second an "s:", and a
    // third is not passed on.
    default:
      // The catalog's unit-and-file texts: %d then %s.
      for__issue_diagnostic(code, 2, v(0).i, v(1).s);
      break;
  }
}

// Answers 1, which ends the matter: nothing is displayed, and a severe message returns to its
// caller.
std::int32_t vetoing_handler(const std::uint32_t*, const std::uint32_t*, const char*,
                             std::intptr_t*, std::uint32_t) {
  return 1;
}
// Answers 0, which lets the message take its normal course, as if no handler were there.
std::int32_t passing_handler(const std::uint32_t*, const std::uint32_t*, const char*,
                             std::intptr_t*, std::uint32_t) {
  return 0;
}

}  // namespace

ZRT_CHILD(diag_issue) {
  issue_from_args(argc, argv);
  // Reached just when the issuing call comes back, so this word on standard output is how the
  // tests tell a return from an exit.
  std::fputs("returned\n", stdout);
  return 0;
}

// Issues the message twice in one process, to show that the second line is added to the log after
// the first and does not replace it.
ZRT_CHILD(diag_issue_twice) {
  issue_from_args(argc, argv);
  issue_from_args(argc, argv);
  std::fputs("returned\n", stdout);
  return 0;
}

ZRT_CHILD(diag_vetoed) {
  const std::intptr_t ctx = 0;
  for__establish_user_error_handler(vetoing_handler, &ctx, nullptr, nullptr);
  issue_from_args(argc, argv);
  std::fputs("returned\n", stdout);
  return 0;
}

ZRT_CHILD(diag_passed) {
  const std::intptr_t ctx = 0;
  for__establish_user_error_handler(passing_handler, &ctx, nullptr, nullptr);
  issue_from_args(argc, argv);
  std::fputs("returned\n", stdout);
  return 0;
}

// argv[0]: failing heap requests, then the issue arguments.
ZRT_CHILD(diag_heap_fails) {
  // Set right before the issue, so that the failures hit the requests for the message line and not
  // some earlier allocation.
  zrt::inject_heap_failures(std::atoi(argv[0]));
  issue_from_args(argc - 1, argv + 1);
  std::fputs("returned\n", stdout);
  return 0;
}

// argv[0]: the code's selector (top 6 bits), argv[1]: the number for "%s %d".
ZRT_CHILD(diag_emit) {
  // Converted to unsigned before the shift, because selector 63 reaches the top bit: 63 << 26 is
  // 0xFC000000.
  const std::uint32_t code = static_cast<std::uint32_t>(std::atoi(argv[0])) << 26;
  for_emit_diagnostic(code, "%s %d", "hello", std::atoi(argv[1]));
  std::fputs("returned\n", stdout);
  return 0;
}

ZRT_CHILD(diag_emit_overflow) {
  // 9000 characters are more than the library's formatting buffer takes, which brings up message
  // 399 in place of this text.
  const std::string big(9000, 'z');
  for_emit_diagnostic(2u << 26, "%s", big.c_str());
  std::fputs("returned\n", stdout);
  return 0;
}

ZRT_CHILD(diag_as_image) {
  // The load must come before the first message, because the image number is asked for once and
  // then cached. Status 99 marks a failed load, so it is not mistaken for a result of the message.
  if (!zrt::plat::module_load(zrt::test::program_path_of_module("pelk").c_str())) return 99;
  issue_from_args(argc, argv);
  std::fputs("returned\n", stdout);
  return 0;
}

// A severe message while the exception filter runs: shown, handed to the coarray library,
// and the routine returns to the filter.
ZRT_CHILD(diag_in_filter) {
  void* pelk = zrt::plat::module_load(zrt::test::program_path_of_module("pelk").c_str());
  if (!pelk || !for__exc_context) return 99;
  using state_fn = const char* (*)(int*, std::int32_t*, std::int32_t*);
  auto state = reinterpret_cast<state_fn>(zrt::plat::module_symbol(pelk, "pelk_test_state"));
  if (!state) return 98;
  // The flag is what makes a severe message return here; with it at 0 the same call would end the
  // process with status 41.
  for__exc_context->handler_active = 1;
  issue_from_args(argc, argv);
  for__exc_context->handler_active = 0;
  int calls = 0;
  std::int32_t kind = 0, code = 0;
  // Read after the issue, so it shows the line that for_rtl_PELK_ABORT stored during that call.
  std::printf("returned; coarray abort got [%s]\n", state(&calls, &kind, &code));
  return 0;
}

namespace {
// Prints to standard output, where the child prints its other results, so the order of all lines
// can be compared in one string. The line brings its own line feed.
std::int32_t printing_handler(const std::uint32_t*, const std::uint32_t*, const char* line,
                              std::intptr_t*, std::uint32_t) {
  std::printf("handler: %s", line);
  return 1;
}
}  // namespace

// argv[0]: the translated-message library to take.
ZRT_CHILD(diag_translated) {
  std::uint32_t severity = 0;
  const char* text = nullptr;
  for__lookup_msg(0, &severity, &text);  // the first lookup: nothing lies beside this program
  // The adoption has to follow the first lookup, so that the regular search for a message library
  // is already over and does not interfere.
  if (!zrt::diag::adopt_message_library(argv[0])) return 90;
  const std::intptr_t ctx = 0;
  for__establish_user_error_handler(printing_handler, &ctx, nullptr, nullptr);
  std::printf("[%s]\n", for__get_msg(41, 0));
  // The expected output keeps the built-in text for message 5 while 41 and 29 are translated, so
  // the choice is made message by message.
  std::printf("[%s]\n", for__get_msg(5, 2, 7, "x"));
  std::printf("[%s]\n", for__get_msg(29, 2, 4, "f"));
  std::printf("[%s]\n[%s]\n", for__msg_prefix_word, for__msg_box_title);
  for__issue_diagnostic(41, 0);
  for__issue_diagnostic(3, 0);
  // After the unload both the text and the severity word are the built-in ones again: "SEVERE"
  // turns back into "severe".
  for__unload_msg_library();
  std::printf("[%s]\n", for__get_msg(41, 0));
  for__issue_diagnostic(41, 0);
  return 0;
}

TEST(DiagnosticChild, TranslatedMessagesOnlyWithTheSameConversions) {
#if !defined(_WIN32)
  GTEST_SKIP() << "there is no translated-message library on Linux";
#else
  child_options opts;
  opts.args = {zrt::test::program_path_of_module("zorbel_msg_test")};
  auto r = run_child("diag_translated", opts);
  // 77 is the status that DllMain in the message library passes to ExitProcess, so it would mean
  // that the library was loaded as code and not as data.
  ASSERT_NE(r.status, 77) << "code of the message library ran";
  EXPECT_EQ(r.status, 0);
  // The lines still begin with "forrtl:" although for__msg_prefix_word now holds another word; the
  // adopted library changes the severity word and the text in them.
  EXPECT_EQ(no_cr(r.out),
            "[virtual memory exhausted]\n"
            "[requested disposition modified, file not deleted, unit 7, file x]\n"
            "[no such file, unit 4, file f]\n"
            "[zorbelrt-runtim]\n"
            "[Zorbel run-time error]\n"
            "handler: forrtl: SEVERE (41): virtual memory exhausted\n"
            "handler: forrtl: warning (3): ignored requested disposition\n"
            "[insufficient virtual memory]\n"
            "handler: forrtl: severe (41): insufficient virtual memory\n");
#endif
}

namespace {
// Set for the children whose standard error is compared as a whole; a stack trace after the
// message would make those comparisons fail.
const std::string kNoTrace = "FOR_DISABLE_STACK_TRACE=true";
}

// A severe message ends the process with its own number as the status, while an error, warning,
// info or success message returns. The code 0x10229 shows that the low 16 bits decide: 0x229 is
// 553.
TEST(DiagnosticChild, SevereEndsOthersReturn) {
  struct child_case {
    std::vector<std::string> args;
    int status;  // -1: returns
    const char* err;
  };
  // clang-format off
  const child_case cases[] = {
      {{"41"}, 41, "forrtl: severe (41): insufficient virtual memory\n"},
      {{"0x10229"}, 553, "forrtl: severe (553): terminal I/O not consistent with OPEN options\n"},
      {{"7"}, 7, "forrtl: severe (7): Message not found\n\n"},
      {{"24", "i:10", "s:data.txt"}, 24, "forrtl: severe (24): end-of-file during read, unit 10, file data.txt\n"},
      {{"63", "i:3", "s:x"}, -1, "forrtl: error (63): output conversion error, unit 3, file x\n"},
      {{"5", "i:7", "s:a.dat"}, -1,
       "forrtl: warning (5): requested disposition modified, file not deleted, unit 7, file a.dat\n"},
      {{"11"}, -1, "forrtl: info (11): unit not connected\n"},
      {{"0"}, -1, "forrtl: operation completed successfully\n"},
      {{"170"}, 170, "forrtl: severe (170): Program Exception - stack overflow\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    child_options opts;
    opts.args = c.args;
    opts.env_set = {kNoTrace};
    // Settings inherited from the developer's environment could redirect or silence the line, so
    // they are removed from the child.
    opts.env_unset = {"FOR_DIAGNOSTIC_LOG_FILE", "FORT0", "FOR_DISABLE_DIAGNOSTIC_DISPLAY"};
    auto r = run_child("diag_issue", opts);
    EXPECT_EQ(no_cr(r.err), c.err) << c.args[0];
    if (c.status < 0) {
      EXPECT_EQ(r.status, 0) << c.args[0];
      EXPECT_EQ(no_cr(r.out), "returned\n") << c.args[0];
    } else {
      // Expected statuses go through visible_status because a POSIX parent sees eight bits of an
      // exit status: 553 would be seen as 41.
      EXPECT_EQ(r.status, visible_status(c.status)) << c.args[0];
      // Empty output proves that the call did not return, since the child would otherwise have
      // printed "returned".
      EXPECT_EQ(r.out, "") << c.args[0];
    }
  }
}

// One log file serves the first three runs, so each expected content is the one before plus the
// new lines; changing the order of the runs means changing all of these strings.
TEST(DiagnosticChild, LogFileIsAppendedFirst) {
  zrt::test::temp_dir dir;
  const std::string log = dir.file("diag.log");
  zrt::test::write_file(log, "earlier\n");
  child_options opts;
  opts.args = {"5", "i:7", "s:a.dat"};
  opts.env_set = {kNoTrace, "FOR_DIAGNOSTIC_LOG_FILE=" + log};
  auto r = run_child("diag_issue_twice", opts);
  const std::string line =
      "forrtl: warning (5): requested disposition modified, file not deleted, unit 7, file a.dat\n";
  EXPECT_EQ(no_cr(r.err), line + line);
  EXPECT_EQ(no_cr(zrt::test::read_file(log)), "earlier\n" + line + line);
  EXPECT_EQ(r.status, 0);

  // Stack overflow goes through the operating system, for the log and the display.
  opts.args = {"170"};
  r = run_child("diag_issue", opts);
  const std::string overflow = "forrtl: severe (170): Program Exception - stack overflow\n";
  EXPECT_EQ(no_cr(r.err), overflow);
  EXPECT_EQ(no_cr(zrt::test::read_file(log)), "earlier\n" + line + line + overflow);
  EXPECT_EQ(r.status, visible_status(170));

  // Display switched off: the log alone.
  opts.args = {"41"};
  // Added to the settings already there, so the log file stays in force. The severe error still
  // ends the process with 41 though nothing is displayed.
  opts.env_set.push_back("FOR_DISABLE_DIAGNOSTIC_DISPLAY=yes");
  r = run_child("diag_issue", opts);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      no_cr(zrt::test::read_file(log)),
      "earlier\n" + line + line + overflow + "forrtl: severe (41): insufficient virtual memory\n");
  EXPECT_EQ(r.status, visible_status(41));

  // A log that cannot be opened is ignored.
  child_options bad;
  bad.args = {"11"};
  // The folder does not exist, so the open fails; the message must still be displayed and the
  // process go on.
  bad.env_set = {kNoTrace, "FOR_DIAGNOSTIC_LOG_FILE=" + dir.file("no/such/dir/x.log")};
  r = run_child("diag_issue", bad);
  EXPECT_EQ(no_cr(r.err), "forrtl: info (11): unit not connected\n");
  EXPECT_EQ(r.status, 0);
}

// The file is appended to, so "kept" survives, and the line appears there in place of standard
// error, not in both.
TEST(DiagnosticChild, Fort0RedirectsStandardError) {
  zrt::test::temp_dir dir;
  const std::string file = dir.file("fort0.txt");
  zrt::test::write_file(file, "kept\n");
  child_options opts;
  opts.args = {"41"};
  opts.env_set = {kNoTrace, "FORT0=" + file};
  opts.env_unset = {"FOR_DIAGNOSTIC_LOG_FILE"};
  auto r = run_child("diag_issue", opts);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(no_cr(zrt::test::read_file(file)),
            "kept\nforrtl: severe (41): insufficient virtual memory\n");
  EXPECT_EQ(r.status, visible_status(41));

  // A FORT0 that cannot be opened leaves standard error where it was.
  opts.env_set = {kNoTrace, "FORT0=" + dir.file("no/such/dir/f")};
  r = run_child("diag_issue", opts);
  EXPECT_EQ(no_cr(r.err), "forrtl: severe (41): insufficient virtual memory\n");
}

// The same severe code is run under both answers. A veto turns it into a plain return with status
// 0; passing it on gives the same line and status as with no handler at all.
TEST(DiagnosticChild, UserHandlerVeto) {
  child_options opts;
  opts.args = {"41"};
  opts.env_set = {kNoTrace};
  auto r = run_child("diag_vetoed", opts);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(no_cr(r.out), "returned\n");
  EXPECT_EQ(r.status, 0);

  r = run_child("diag_passed", opts);
  EXPECT_EQ(no_cr(r.err), "forrtl: severe (41): insufficient virtual memory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, visible_status(41));
}

TEST(DiagnosticChild, DumpRequestEndsAnErrorThroughAbort) {
  child_options opts;
  opts.args = {"63", "i:3", "s:x"};
  opts.env_set = {kNoTrace, "FOR_DUMP_CORE_FILE=yes"};
  auto r = run_child("diag_issue", opts);
  // Searching backwards from position 0 can match just at the start, so this asks whether the
  // output begins with the line. Text that follows is allowed, since an abort may print something
  // of its own.
  EXPECT_EQ(no_cr(r.err).rfind("forrtl: error (63): output conversion error, unit 3, file x\n", 0),
            0u)
      << r.err;
  EXPECT_EQ(r.out, "");
  // Error 63 returns in the other tests, so a nonzero status shows that the dump request ended it.
  // The exact value is left open because the status of an abort differs between platforms.
  EXPECT_NE(r.status, 0);
  // A warning is not affected.
  opts.args = {"5", "i:1", "s:y"};
  r = run_child("diag_issue", opts);
  EXPECT_EQ(r.status, 0);
}

// The first argument is the number of heap requests that fail. One failure uses up the full-size
// request and the second, smaller one succeeds; two failures leave no line area at all. The
// fallback text has no "forrtl:" prefix and names the code that was being issued.
TEST(DiagnosticChild, LineAreaFailures) {
  const std::string warn =
      "forrtl: warning (5): requested disposition modified, file not deleted, unit 7, file a.dat\n";
  child_options opts;
  opts.env_set = {kNoTrace};
  // The full area fails: a line of just the right size is made.
  opts.args = {"1", "5", "i:7", "s:a.dat"};
  auto r = run_child("diag_heap_fails", opts);
  EXPECT_EQ(no_cr(r.err), warn);
  EXPECT_EQ(r.status, 0);
  // No line at all: message 502 with the code, and severity processing goes on.
  opts.args = {"2", "5", "i:7", "s:a.dat"};
  r = run_child("diag_heap_fails", opts);
  EXPECT_EQ(no_cr(r.err),
            "Insufficient memory to allocate Fortran RTL message buffer, message #5\n");
  EXPECT_EQ(no_cr(r.out), "returned\n");
  opts.args = {"2", "41"};
  r = run_child("diag_heap_fails", opts);
  EXPECT_EQ(no_cr(r.err),
            "Insufficient memory to allocate Fortran RTL message buffer, message #41\n");
  // Losing the text does not soften the error: message 41 still ends the process with its own
  // number, while warning 5 returned above.
  EXPECT_EQ(r.status, visible_status(41));
}

// The selector picks both severity and message number: 1 gives info 401, while 4 gives severe 408
// and ends the process with that status. Selector 0 prints the text without a severity or number,
// and 9 and 63 print nothing and return.
TEST(DiagnosticChild, EmitDiagnosticSelectors) {
  struct emit_case {
    int selector;
    int status;  // -1: returns
    const char* err;
  };
  const emit_case cases[] = {
      {0, -1, "forrtl: hello 1\n"},
      {1, -1, "forrtl: info (401): hello 1\n"},
      {2, -1, "forrtl: warning (402): hello 1\n"},
      {3, -1, "forrtl: error (403): hello 1\n"},
      {4, 408, "forrtl: severe (408): hello 1\n"},
      {6, -1, "forrtl: info (405): hello 1\n"},
      {8, -1, "forrtl: error (407): hello 1\n"},
      {9, -1, ""},
      {63, -1, ""},  // -1 as a signed selector
  };
  for (const auto& c : cases) {
    child_options opts;
    opts.args = {std::to_string(c.selector), "1"};
    opts.env_set = {kNoTrace};
    auto r = run_child("diag_emit", opts);
    EXPECT_EQ(no_cr(r.err), c.err) << c.selector;
    if (c.status < 0) {
      EXPECT_EQ(r.status, 0) << c.selector;
    } else {
      EXPECT_EQ(r.status, visible_status(c.status)) << c.selector;
    }
  }
  child_options opts;
  opts.env_set = {kNoTrace};
  // The child uses selector 2, a warning, and 2 << 26 is the 08000000 in the expected text. The
  // overflow replaces it with severe 399, so the process ends although a warning would have
  // returned.
  auto r = run_child("diag_emit_overflow", opts);
  EXPECT_EQ(no_cr(r.err),
            "forrtl: severe (399): Diagnostic message buffer overflow, hex message number was "
            "08000000\n");
  EXPECT_EQ(r.status, visible_status(399));
}

TEST(DiagnosticChild, CoarrayImageLine) {
  // The stand-in coarray library says image 4.
  child_options opts;
  opts.args = {"5", "i:7", "s:a.dat"};
  opts.env_set = {kNoTrace};
  auto r = run_child("diag_as_image", opts);
  // The image line follows the message as a line of its own, for a warning that returns as well as
  // for the severe error below.
  EXPECT_EQ(
      no_cr(r.err),
      "forrtl: warning (5): requested disposition modified, file not deleted, unit 7, file a.dat\n"
      "In coarray image 4\n");
  EXPECT_EQ(r.status, 0);
  opts.args = {"41"};
  r = run_child("diag_as_image", opts);
  EXPECT_EQ(no_cr(r.err), "forrtl: severe (41): insufficient virtual memory\nIn coarray image 4\n");
  EXPECT_EQ(r.status, visible_status(41));
}

TEST(DiagnosticChild, SevereInsideTheExceptionFilterReturns) {
  child_options opts;
  opts.args = {"41"};
  opts.env_set = {kNoTrace};
  auto r = run_child("diag_in_filter", opts);
  const std::string line = "forrtl: severe (41): insufficient virtual memory\nIn coarray image 4\n";
  EXPECT_EQ(no_cr(r.err), line);
  // The coarray library receives the same string that was displayed, image line and final line
  // feed included, which is why the closing bracket starts a new line.
  EXPECT_EQ(no_cr(r.out), "returned; coarray abort got [" + line + "]\n");
  EXPECT_EQ(r.status, 0);
}

TEST(DiagnosticChild, DemoShowsASevereError) {
  child_options opts;
  opts.env_set = {kNoTrace};
  auto r = zrt::test::run_program({zrt::test::program_path("zorbel_demo"), "severe"}, opts);
  // The demo prints more than these headings, so its standard output is searched for them, while
  // standard error has to match exactly.
  EXPECT_NE(no_cr(r.out).find("== start-up\n"), std::string::npos) << r.out;
  EXPECT_NE(no_cr(r.out).find("== severe error\n"), std::string::npos) << r.out;
  EXPECT_EQ(no_cr(r.err),
            "forrtl: severe (24): end-of-file during read, unit 10, file input.dat\n");
  EXPECT_EQ(r.status, visible_status(24));
}

TEST(Diagnostic, ConsoleProgramsGetNoMessageBox) {
  // The tests are console programs: no box, the caller shows the text itself.
  EXPECT_EQ(for__gui_message_box("caption", "text"), 1);
}
