// The diagnostic routine: catalog lookup with optional translations, the message line, the
// user error handler, display, and the end of the program for severe messages.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/coarray.h"
#include "core/diagnostics.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "core/traceback.h"
#include "platform/diag.h"
#include "platform/exceptions.h"
#include "platform/platform.h"

extern "C" {
// Turns a message number and its arguments into one finished line, offers it to the user handler,
// shows it and, for a severe message, normally ends the program. Text comes from the built-in
// catalog or from a translation library that the first lookup may find; it then passes through a
// bounded format step to the IOMSG= area, the prefixed line and an optional traceback. Handler,
// IOMSG= area, translations and the once-only redirection are process-wide state. In an emergency
// the same path uses static line areas and raw output, and skips the exit handler.
for_iomsg_handover for__iomsg_handover = {nullptr, 0};
char for__msg_prefix_word[16] = "forrtl";
char for__msg_box_title[64] = "Ostra Lumen Fortran run-time error ";
}

namespace {

constexpr std::uint32_t msg_not_found = 500;
constexpr std::uint32_t msg_no_line_buffer = 502;
constexpr std::uint32_t msg_emit_overflow = 399;
constexpr std::uint32_t msg_stack_overflow = 170;
constexpr std::uint32_t first_prefix_msg = 450;
constexpr std::uint32_t prefix_word_msg = 455;
constexpr std::uint32_t box_title_msg = 505;
constexpr std::uint32_t image_line_msg = 779;
constexpr std::uint32_t highest_msg = 781;
constexpr std::uint32_t translated_id_base = 0x80000000u;
constexpr std::uint32_t translated_language = 0x409;

constexpr std::size_t line_area_size = 16384;
constexpr std::size_t format_check_area = 393;
constexpr std::size_t text_area_size = 399;
constexpr std::size_t static_area_size = 256;
constexpr std::size_t emit_area_size = 8196;
constexpr std::size_t emit_text_max = 8192;
constexpr std::size_t env_value_size = 261;

// Translated-message state.
bool g_first_use = true;
// True until a translation library is adopted; meanwhile lookups return catalog text without
// asking translated_text.
bool g_static_catalog = true;
void* g_msg_module = nullptr;
// Per message: 0 not asked yet, 1 no usable translation, 2 translation in g_translated.
unsigned char g_translated_state[highest_msg + 1];
// Heap copies owned here, so a translated text handed out by a lookup stays valid only until
// for__unload_msg_library.
char* g_translated[highest_msg + 1];

// Line prefixes by severity, and the image line; null means the catalog's own text.
const char* g_prefix[6];
// Owns the copies behind g_prefix[0] to g_prefix[4]. g_prefix[5] has no block because it borrows
// its text from the catalog or from g_translated.
char* g_prefix_block[5];

for_user_error_handler g_handler = nullptr;
// The handler gets the address of this word, so a value it stores here is what its next call
// finds.
std::intptr_t g_handler_context = 0;

for_once_guard g_fort0_guard = {0, 0};
bool g_fort0_redirected = false;

char g_msg_area[static_area_size];
char g_prefix_area[static_area_size];
// The line areas of reports after a fault or on a console event, which take no heap: one
// for the report and one for a message issued while it runs (from a user handler).
char g_emergency_lines[2][line_area_size];
int g_emergency_depth = 0;

// The numbers are unique and ascending, so a binary search finds exactly the record a scan
// from the first one would.
const for_msg_entry* find_entry(std::uint32_t number) {
  const for_msg_entry* end = for_msg_catalog + for_msg_catalog_size;
  const for_msg_entry* e =
      std::lower_bound(for_msg_catalog, end, number,
                       [](const for_msg_entry& m, std::uint32_t n) { return m.number < n; });
  return e != end && e->number == number ? e : nullptr;
}

// An absent number gives an empty string rather than null, so callers can use the result as a
// format without a test.
const char* catalog_text(std::uint32_t number) {
  const for_msg_entry* e = find_entry(number);
  return e ? e->text : "";
}

// Returns a terminated copy that the caller must release with for__vm_free, or null when no memory
// is available.
char* heap_copy(const char* text, std::size_t len) {
  void* block = nullptr;
  if (for__vm_get(len + 1, 0, &block) != 0 || !block) return nullptr;
  std::memcpy(block, text, len);
  static_cast<char*>(block)[len] = '\0';
  return static_cast<char*>(block);
}

// Copies at most cap-1 characters and terminates.
void copy_cut(char* out, std::size_t cap, const char* text) {
  std::size_t len = std::strlen(text);
  if (len >= cap) len = cap - 1;
  std::memcpy(out, text, len);
  out[len] = '\0';
}

// A translation is taken only when it is a format of the same arguments as the catalog
// text; anything else could make printf read arguments that were never passed.
const char* translated_text(std::uint32_t number, const char* catalog) {
  // The state arrays end at highest_msg, so a larger number must be turned away before it serves
  // as an index.
  if (number > highest_msg || !g_msg_module) return nullptr;
  if (g_translated_state[number] == 0) {
    // Marked unusable before the attempt, so a text that is missing, mismatched or could not be
    // copied is not sought again; only full success raises the state to 2.
    g_translated_state[number] = 1;
    char* t = zrt::plat::message_module_text(g_msg_module, translated_id_base + number,
                                             translated_language);
    if (t) {
      std::size_t len = std::strlen(t);
      // A closing CR LF is cut because build_line adds the line feed itself.
      if (len >= 2 && t[len - 2] == '\r' && t[len - 1] == '\n') len -= 2;
      t[len] = '\0';
      if (zrt::diag::same_conversions(t, catalog)) {
        if (char* copy = heap_copy(t, len)) {
          g_translated[number] = copy;
          g_translated_state[number] = 2;
        }
      }
      zrt::plat::message_text_free(t);
    }
  }
  return g_translated_state[number] == 2 ? g_translated[number] : nullptr;
}

// Looks for the translated-message library once: only beside this library, in the folder
// of the thread's locale, and only as data.
void seek_message_library() {
  // Cleared before the search, so a search that finds nothing is not repeated by later lookups.
  g_first_use = false;
  char self[1024];
  const std::size_t len = zrt::plat::module_file_name(nullptr, self, sizeof self);
  if (len == 0 || len >= sizeof self - 1) return;
  char path[env_value_size];
  if (!zrt::diag::message_library_path(self, zrt::plat::thread_locale(),
                                       zrt::plat::path_separator(), path, sizeof path))
    return;
  zrt::diag::adopt_message_library(path);
}

// Index 0 to 4 is a severity and maps to messages 450 to 454; index 5 is the image line, message
// 779. Callers use the result as a printf format.
const char* prefix_entry(std::uint32_t index) {
  if (g_prefix[index]) return g_prefix[index];
  return catalog_text(index < 5 ? first_prefix_msg + index : image_line_msg);
}

// Rewrites the length modifiers of the integer conversions of `format` into `area`: with
// `wide` each one reads a 64-bit value ("%d" -> "%lld"); otherwise a single 'l' is dropped.
// The format itself comes back when nothing changes or the result does not fit.
const char* integer_lengths(const char* format, char* area, std::size_t cap, bool wide) {
  std::size_t o = 0;
  bool changed = false;
  for (const char* p = format; *p; ++p) {
    // One pass can store two characters, as for "%%", and the terminator must still fit after
    // them.
    if (o + 2 >= cap) return format;
    area[o++] = *p;
    if (*p != '%') continue;
    if (p[1] == '%') {
      area[o++] = *++p;
      continue;
    }
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0'", *q)) ++q;
    while (*q && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '*' || *q == '.')) ++q;
    const char* conv = q;
    while (*conv && std::strchr("hlLqjzt", *conv)) ++conv;
    // For conversions such as %s the '%' is already copied, and the loop copies the rest as
    // ordinary characters.
    if (!*conv || !std::strchr("diouxX", *conv)) continue;
    // Narrowing touches exactly one 'l': "%-5ld" becomes "%-5d", while "%lld" keeps its 64-bit
    // argument. Widening replaces any modifier, so "%5d" and "%5hd" both become "%5lld".
    if (!wide && !(conv == q + 1 && *q == 'l')) continue;
    const std::size_t head = static_cast<std::size_t>(q - (p + 1));
    if (o + head + 4 >= cap) return format;
    std::memcpy(area + o, p + 1, head);
    o += head;
    if (wide) {
      area[o++] = 'l';
      area[o++] = 'l';
    }
    area[o++] = *conv;
    // The whole conversion is already written, so scanning resumes after it; otherwise the "5d" of
    // "%5d" would be copied a second time.
    p = conv;
    changed = true;
  }
  area[o] = '\0';
  return changed ? area : format;
}

// %ld and %lx in catalog texts take 32-bit values, as long is on Windows.  Where long is
// wider the length modifier is dropped so the same 32-bit arguments print the same.
const char* narrow_longs(const char* format, char* area, std::size_t cap) {
  if constexpr (sizeof(long) == 4) {
    return format;
  } else {
    if (!std::strchr(format, 'l')) return format;
    return integer_lengths(format, area, cap, false);
  }
}

// Tells the handler whether the program could go on after this message: not for a severe one, not
// while an exception handler is active, and not for the listed codes.
bool continuable(std::uint32_t code, std::uint32_t severity, bool handler_active) {
  static const std::uint32_t never[] = {65, 70, 71, 73, 74, 75, 76, 79, 140, 168, 174};
  if (severity == for_msg_severe || handler_active) return false;
  for (std::uint32_t c : never)
    if (code == c) return false;
  return true;
}

// Prefix, text and line feed, then the image line when the program runs as a coarray image.
void build_line(char* line, std::size_t cap, std::uint32_t number, const char* prefix,
                const char* text, std::int32_t image) {
  // The prefix is itself a format that receives the message number, so it is expanded on its own
  // before the text is joined to it.
  std::snprintf(g_prefix_area, sizeof g_prefix_area, prefix, static_cast<int>(number));
  int used = std::snprintf(line, cap, "%s%s\n", g_prefix_area, text);
  if (used < 0) used = 0;
  // A cut line has no room left for the image line, and the subtraction below would wrap around if
  // this went on.
  if (static_cast<std::size_t>(used) >= cap) return;
  if (image != 0)
    std::snprintf(line + used, cap - static_cast<std::size_t>(used), prefix_entry(5), image);
}

void issue(std::uint32_t code, std::int32_t count, va_list args, bool wide_ints = false) {
  const bool debugger = zrt::plat::debugger_present() ||
                        for_check_env_name("FOR__IS_DEBUGGER_PRESENT") ||
                        for_check_env_name("FOR_DEBUGGER_IS_PRESENT");
  bool disable_trace = for_check_env_name("FOR_DISABLE_STACK_TRACE") != 0;
  const bool force_trace = for_check_env_name("FOR_FORCE_STACK_TRACE") != 0;
  if (force_trace) disable_trace = false;

  // Emergency reports avoid the heap for their line. The backstop is armed first, before any step
  // that might hang.
  const bool emergency = zrt::in_emergency();
  if (emergency) zrt::arm_emergency_backstop(static_cast<int>(code & 0xFFFFu));
  void* full = nullptr;
  if (emergency) {
    full = g_emergency_lines[g_emergency_depth > 0 ? 1 : 0];
    ++g_emergency_depth;
  } else if (for__vm_get(line_area_size, 0, &full) != 0) {
    full = nullptr;
  }
  // Must run once for each area taken: in an emergency it only lowers the nesting depth, since the
  // area is static, and otherwise it frees the block.
  auto release = [&](char* area) {
    if (emergency)
      --g_emergency_depth;
    else
      for__vm_free(area);
  };

  const std::uint32_t number = code & 0xFFFFu;
  std::uint32_t severity = 0;
  const char* text = nullptr;
  char missing_text[text_area_size];
  bool missing = for__lookup_msg(number, &severity, &text) != 0;
  // A text for which the platform check counts nothing is treated like an absent number and
  // replaced by message 500.
  if (!missing && zrt::plat::format_message_count(text, format_check_area) == 0) missing = true;
  if (missing) {
    const char* not_found = "";
    if (for__lookup_msg(msg_not_found, &severity, &not_found) != 0) severity = for_msg_severe;
    std::snprintf(missing_text, sizeof missing_text, "%s\n", not_found);
    text = missing_text;
  }
  // The severity indexes the prefix table below, so it is capped at the highest class.
  if (severity > for_msg_severe) severity = for_msg_severe;

  char formatted[text_area_size];
  // With no arguments the text is used as it stands, so percent signs in it are not interpreted.
  // With arguments the result is cut to 398 characters and the terminator.
  if (count > 0) {
    char narrowed[text_area_size * 2];
    const char* format = wide_ints ? integer_lengths(text, narrowed, sizeof narrowed, true)
                                   : narrow_longs(text, narrowed, sizeof narrowed);
    std::vsnprintf(formatted, sizeof formatted, format, args);
    text = formatted;
  }

  // Fills the variable by Fortran rules, padded with blanks and without a terminator: a
  // 4-character text in a 10-character variable gets 6 blanks, and a longer text is cut. The line
  // prefix is not included.
  if (for__iomsg_handover.length > 0 && for__iomsg_handover.address) {
    const std::size_t len = std::strlen(text);
    const std::size_t room = static_cast<std::size_t>(for__iomsg_handover.length);
    if (len < room) {
      std::memcpy(for__iomsg_handover.address, text, len);
      std::memset(for__iomsg_handover.address + len, ' ', room - len);
    } else {
      std::memcpy(for__iomsg_handover.address, text, room);
    }
  }

  // Must come before any output to standard error, so that the report lands in the FORT0 file when
  // one is set.
  for__redirect_stderr();
  const char* prefix = prefix_entry(severity);
  const std::int32_t image = for__this_image();

  char* line = nullptr;
  const bool full_area = full != nullptr;
  if (full_area) {
    line = static_cast<char*>(full);
    build_line(line, line_area_size, number, prefix, text, image);
  } else {
    const std::size_t need = std::strlen(prefix) + std::strlen(text) +
                             (image != 0 ? std::strlen(prefix_entry(5)) : 0) + 21;
    void* block = nullptr;
    if (for__vm_get(need, 0, &block) == 0 && block) {
      line = static_cast<char*>(block);
      build_line(line, need, number, prefix, text, image);
    } else {
      zrt::plat::stderr_write_c(for__get_msg(msg_no_line_buffer, 1, static_cast<int>(code)));
      zrt::plat::stderr_write_c("\n");
    }
  }

  // Should the rest of the report hang on a lock, the backstop still shows the line.
  if (emergency && line) zrt::plat::backstop_text(line, std::strlen(line));

  for_exc_context* ctx = for__exc_context;
  const bool handler_active = ctx && ctx->handler_active;
  if (g_handler && line) {
    const std::uint32_t message[2] = {number, severity};
    const std::uint32_t flags[2] = {continuable(code, severity, handler_active) ? 1u : 0u, code};
    // A nonzero answer means the handler has taken the message: nothing is displayed and control
    // returns to the caller, even for a severe message.
    const std::int32_t taken = g_handler(message, flags, line, &g_handler_context,
                                         static_cast<std::uint32_t>(std::strlen(line)));
    if (taken != 0) {
      if (emergency) zrt::plat::backstop_text(nullptr, 0);
      release(line);
      return;
    }
  }

  // The traceback is appended to the line itself, so it needs the large area; the fallback block
  // is sized for the message alone. Forcing works without an exception context, the normal case
  // does not.
  const bool trace_allowed = full_area && (force_trace || (ctx && !disable_trace));
  bool traced = false;
  // Messages that are not severe get a traceback only when forced, while an exception handler is
  // active, at error severity, or for 404 to 407.
  if (severity != for_msg_severe && trace_allowed &&
      (force_trace || handler_active || severity == for_msg_error ||
       (number >= 404 && number <= 407))) {
    tbk_append_traceback(ctx ? ctx->exception_pointers : nullptr, line, 0);
    traced = true;
  }

  // An error with one of these variables set leaves the returning path below and ends in abort
  // instead.
  const bool dump = severity == for_msg_error && (for_check_env_name("FOR_DUMP_CORE_FILE") ||
                                                  for_check_env_name("f77_dump_flag") ||
                                                  for_check_env_name("palfort_dump_flag"));

  if (severity != for_msg_severe && !dump) {
    if (line) {
      if (emergency) zrt::plat::backstop_text(line, std::strlen(line));
      for__display_diagnostic(line, number);
      if (emergency) zrt::plat::backstop_text(nullptr, 0);
      release(line);
    }
    if (debugger && severity == for_msg_error && !handler_active) zrt::plat::debug_break();
    return;
  }

  if (!traced && trace_allowed)
    tbk_append_traceback(ctx ? ctx->exception_pointers : nullptr, line, 0);
  // The coarray library gets the line before it is displayed here, and an empty string when no
  // line could be built.
  for__pelk_abort(line ? line : "");
  if (line) {
    if (emergency) zrt::plat::backstop_text(line, std::strlen(line));
    for__display_diagnostic(line, number);
    if (emergency) zrt::plat::backstop_text(nullptr, 0);
    release(line);
  }
  // While an exception handler is active the caller regains control, even after a severe message.
  if (handler_active) return;
  // Ends the run here, so the exit handler and the signal cleanup below are skipped in an
  // emergency.
  if (emergency) {
    if (dump) std::abort();
    zrt::end_run_at_once(static_cast<int>(number));
  }
  // Cleanup comes before the debugger stop and the abort, since abort does not return to do it.
  for__exit_handler(0, 0);
  for__free_signal_state();
  if (debugger) zrt::plat::debug_break();
  if (dump) std::abort();
  zrt::exit_run(static_cast<int>(number));
}

// One conversion of a printf format starting at p ('%'), or null at "%%"; end receives the
// character after it.
const char* next_conversion(const char* p, const char** end) {
  // Literal "%%" pairs are passed over, and null means that no conversion is left, in which case
  // end is not written.
  for (; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0'", *q)) ++q;
    while (*q && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '*' || *q == '.')) ++q;
    while (*q && std::strchr("hlLqjztI", *q)) {
      // The I64 and I32 forms are taken whole, so "%I64d" counts as one conversion of five
      // characters.
      if (*q == 'I' && ((q[1] == '6' && q[2] == '4') || (q[1] == '3' && q[2] == '2'))) q += 2;
      ++q;
    }
    // A format that breaks off inside a conversion stops at its terminator rather than one
    // character past it.
    if (*q) ++q;
    *end = q;
    return p;
  }
  return nullptr;
}

}  // namespace

namespace zrt::diag {

void issue_wide(std::uint32_t code, std::int32_t count, ...) {
  va_list args;
  va_start(args, count);
  issue(code, count, args, true);
  va_end(args);
}

bool stderr_redirected_to_fort0() {
  for__redirect_stderr();
  return g_fort0_redirected;
}

bool adopt_message_library(const char* path) {
  if (g_msg_module) return false;
  void* module = zrt::plat::message_module_load(path);
  if (!module) return false;
  // Both flags must change before the lookups below: the first keeps them from starting another
  // library search, the second lets them return translations.
  g_first_use = false;
  g_msg_module = module;
  g_static_catalog = false;
  std::uint32_t sev = 0;
  const char* text = nullptr;
  for (std::uint32_t i = 0; i < 5; ++i) {
    if (for__lookup_msg(first_prefix_msg + i, &sev, &text) != 0) continue;
    // When the copy fails the slot stays null and prefix_entry falls back to the catalog text.
    if (char* block = heap_copy(text, std::strlen(text))) {
      g_prefix_block[i] = block;
      g_prefix[i] = block;
    }
  }
  if (for__lookup_msg(image_line_msg, &sev, &text) == 0) g_prefix[5] = text;
  if (for__lookup_msg(prefix_word_msg, &sev, &text) == 0)
    copy_cut(for__msg_prefix_word, sizeof for__msg_prefix_word, text);
  if (for__lookup_msg(box_title_msg, &sev, &text) == 0)
    copy_cut(for__msg_box_title, sizeof for__msg_box_title, text);
  return true;
}

bool same_conversions(const char* a, const char* b) {
  const char* ea = nullptr;
  const char* eb = nullptr;
  for (;;) {
    const char* ca = next_conversion(a, &ea);
    const char* cb = next_conversion(b, &eb);
    // Equal only when both formats run out together; one extra conversion on either side makes
    // them differ.
    if (!ca || !cb) return !ca && !cb;
    const std::size_t la = static_cast<std::size_t>(ea - ca),
                      lb = static_cast<std::size_t>(eb - cb);
    // Flags, width and length count too, so "%d" matches neither "%5d" nor "%ld".
    if (la != lb || std::memcmp(ca, cb, la) != 0) return false;
    a = ea;
    b = eb;
  }
}

bool message_library_path(const char* module_path, std::uint32_t lcid, char sep, char* out,
                          std::size_t cap) {
  if (!module_path || cap == 0) return false;
  // Accepts a leading slash or backslash, or a drive letter with colon and separator; a bare file
  // name or a path like "C:name" is refused.
  const bool absolute =
      module_path[0] == '/' || module_path[0] == '\\' ||
      (std::isalpha(static_cast<unsigned char>(module_path[0])) && module_path[1] == ':' &&
       (module_path[2] == '\\' || module_path[2] == '/'));
  if (!absolute) return false;
  const char* last = nullptr;
  // A backslash divides folders only when it is the platform separator, since elsewhere it can be
  // part of a name.
  for (const char* p = module_path; *p; ++p)
    if (*p == '/' || (sep == '\\' && *p == '\\')) last = p;
  if (!last) return false;
  const int dir = static_cast<int>(last - module_path);
  // With separator '\' and locale 1033, "C:\app\rt.dll" gives "C:\app\1033\zorbel_msg.dll". The
  // folder part, 6 characters here, excludes its closing separator.
  const int n = std::snprintf(out, cap, "%.*s%c%lu%czorbel_msg.dll", dir, module_path, sep,
                              static_cast<unsigned long>(lcid), sep);
  // snprintf reports the full length needed, so a result of cap or more means the path was cut and
  // is not used.
  return n > 0 && static_cast<std::size_t>(n) < cap;
}

}  // namespace zrt::diag

extern "C" {

std::int32_t for__lookup_msg(std::uint32_t number, std::uint32_t* severity, const char** text) {
  if (g_first_use) seek_message_library();
  const for_msg_entry* e = find_entry(number);
  if (!e) return 1;
  *severity = e->severity;
  // Severity always comes from the catalog; a translation replaces the text alone.
  const char* t = g_static_catalog ? nullptr : translated_text(number, e->text);
  *text = t ? t : e->text;
  return 0;
}

const char* for__get_msg(std::uint32_t number, std::int32_t count, ...) {
  std::uint32_t severity = 0;
  const char* text = nullptr;
  if (for__lookup_msg(number, &severity, &text) != 0 &&
      for__lookup_msg(msg_not_found, &severity, &text) != 0)
    text = "";
  // Without arguments the text is copied unformatted, so its conversions stay visible as written.
  if (count >= 1) {
    char narrowed[text_area_size * 2];
    va_list args;
    va_start(args, count);
    std::vsnprintf(g_msg_area, sizeof g_msg_area, narrow_longs(text, narrowed, sizeof narrowed),
                   args);
    va_end(args);
  } else {
    copy_cut(g_msg_area, sizeof g_msg_area, text);
  }
  return g_msg_area;
}

ZRT_EXPORT void for__issue_diagnostic(std::uint32_t code, std::int32_t count, ...) {
  va_list args;
  va_start(args, count);
  issue(code, count, args);
  va_end(args);
}

ZRT_EXPORT void for_emit_diagnostic(std::uint32_t code, const char* format, ...) {
  void* area = nullptr;
  if (for__vm_get(emit_area_size, 0, &area) != 0 || !area) return;
  std::memset(area, 0, emit_area_size);
  char* text = static_cast<char*>(area);
  va_list args;
  va_start(args, format);
  // Keeps up to 8192 characters and the terminator. The returned length is that of the uncut text,
  // which is how an overlong message is noticed; 399 is then issued first and the cut text
  // follows.
  const int len = std::vsnprintf(text, emit_text_max + 1, format ? format : "", args);
  va_end(args);
  if (len > static_cast<int>(emit_text_max)) for__issue_diagnostic(msg_emit_overflow, 1, code);
  static const std::uint32_t message_of[9] = {400, 401, 402, 403, 408, 404, 405, 406, 407};
  // The top six bits select the message: code 0x14000000 gives 5 and so message 404. A code with
  // the highest bit set gives a negative selector and issues nothing.
  const std::int32_t selector = static_cast<std::int32_t>(code) >> 26;
  if (selector >= 0 && selector <= 8) for__issue_diagnostic(message_of[selector], 1, text);
  for__vm_free(area);
}

std::int32_t for__display_diagnostic(const char* line, std::uint32_t number) {
  if (!line) return 0;
  char path[env_value_size];
  const long plen = zrt::plat::env_get("FOR_DIAGNOSTIC_LOG_FILE", path, sizeof path);
  // After a fault or on a console event C stdio may be held by the interrupted code.
  const bool raw = number == msg_stack_overflow || zrt::in_emergency();
  // An unset variable, or a value that does not fit the area, means no log file.
  if (plen > 0 && plen < static_cast<long>(sizeof path)) {
    if (raw)
      zrt::plat::file_append_os(path, line, std::strlen(line));
    else
      zrt::plat::file_append_c(path, line);
  }
  // Tested after the log is written, so switching the display off leaves the log file working.
  if (for_check_env_name("FOR_DISABLE_DIAGNOSTIC_DISPLAY")) return 0;
  // A message box that was shown replaces standard error; if it fails, the line is still written
  // there.
  if (zrt::plat::windowed_program() && zrt::plat::message_box(line, for__msg_box_title)) return 0;
  if (raw)
    zrt::plat::stderr_write_os(line, std::strlen(line));
  else
    zrt::plat::stderr_write_c(line);
  return 0;
}

std::int32_t for__gui_message_box(const char* caption, const char* text) {
  if (!zrt::plat::windowed_program()) return 1;
  return zrt::plat::message_box(text, caption) ? 0 : 1;
}

void for__redirect_stderr() {
  if (g_fort0_guard.done) return;
  g_fort0_guard.busy = 1;
  // Set before the attempt, so an absent FORT0 or a failed redirection is final for the process.
  g_fort0_guard.done = 1;
  char path[env_value_size];
  const long len = zrt::plat::env_get("FORT0", path, sizeof path);
  if (len > 0 && len < static_cast<long>(sizeof path))
    g_fort0_redirected = zrt::plat::redirect_stderr_append(path, !zrt::in_emergency());
  g_fort0_guard.busy = 0;
}

void for__pelk_abort(const char* line) { zrt::coarray_abort(line); }

std::int32_t for__this_image() { return zrt::coarray_this_image(); }

void for__unload_msg_library() {
  if (!g_msg_module) return;
  zrt::plat::message_module_free(g_msg_module);
  g_msg_module = nullptr;
  for (auto& block : g_prefix_block) {
    if (block) for__vm_free(block);
    block = nullptr;
  }
  // These pointers are dropped because their texts are freed here: the prefix blocks above, and
  // possibly a borrowed translation of the image line below.
  for (auto& p : g_prefix) p = nullptr;
  for (std::uint32_t i = 0; i <= highest_msg; ++i) {
    if (g_translated[i]) for__vm_free(g_translated[i]);
    g_translated[i] = nullptr;
    g_translated_state[i] = 0;
  }
  // Lookups return to catalog text. g_first_use stays false, so the library is not searched for
  // again by itself.
  g_static_catalog = true;
}

ZRT_EXPORT std::int32_t for__establish_user_error_handler(for_user_error_handler handler,
                                                          const std::intptr_t* new_context,
                                                          for_user_error_handler* old_handler,
                                                          std::intptr_t* old_context) {
  // The previous pair is handed back before it is replaced, so a caller can restore it later;
  // either output may be null.
  if (old_handler) *old_handler = g_handler;
  if (old_context) *old_context = g_handler_context;
  g_handler = handler;
  // A null context pointer stores 0, so the old handler's context does not reach the new handler.
  g_handler_context = new_context ? *new_context : 0;
  return 1;
}

void for__set_iomsg_handover(char* address, std::uint64_t length) {
  for__iomsg_handover.address = address;
  // A null address forces length 0, which issue reads as no hand-over. The address must stay valid
  // until for__clear_iomsg_handover or another set call.
  for__iomsg_handover.length = address ? length : 0;
}

void for__clear_iomsg_handover() { for__iomsg_handover = {nullptr, 0}; }

}  // extern "C"
