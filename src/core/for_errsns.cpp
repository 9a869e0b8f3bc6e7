// Error queries: ERRSNS, GERROR, PERROR, the ERRMSG= text and the run-time checks of
// variables used before they were defined.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/errquery.h"
#include "core/io_error.h"
#include "core/runtime.h"
#include "core/unit_layer.h"
#include "platform/query.h"
#include "zorbelrt/errquery.h"
#include "zorbelrt/fmt_write.h"

namespace {

// Answers a program's questions about its last run-time error and turns error numbers into text.
// for_errsns and for_errsns_w hand out the fields of the saved record, and for_errsns_load stores
// a new one. for__last_error_text words the same record, preferring the system's text to the
// catalog's; for_gerror_ and for_perror_ build on it to fill a variable or write to unit 0.
// for_errmsg and the two run-time checks work from message numbers instead. Text areas here end in
// a zero only when there is room, so readers must bound their scans.
constexpr std::size_t k_text_keep = 392;
constexpr std::size_t k_perror_area = 393;
constexpr std::size_t k_errmsg_area = 8196;

// strncpy into an area that is not terminated when the text fills it.
void copy_area(char* out, std::size_t length, const char* text) {
  std::size_t n = std::strlen(text);
  if (n > length) n = length;
  std::memcpy(out, text, n);
  // Clearing the rest gives callers a findable end: "abc" in an area of 10 leaves seven zeros.
  if (n < length) std::memset(out + n, 0, length - n);
}

bool starts_with(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// The system's own text for the code, unless it says nothing more than "no such error".
bool usable_os_text(const char* t) {
  if (!t[0]) return false;
  // Matched as prefixes because a code may follow, as in "Unknown error 123"; the texts below must
  // match whole.
  if (starts_with(t, "Unknown error") || starts_with(t, "Undefined error")) return false;
  return std::strcmp(t, "Success") != 0 && std::strcmp(t, "No error") != 0;
}

void out_of_memory_text(char* out, std::size_t length) {
  char t[300];
  std::snprintf(t, sizeof t, "%s\n", for__get_msg(501, 0));
  copy_area(out, length, t);
}

// PERROR's record on unit 0: a blank, then the text, through the formatted WRITE as a
// compiled program calls it (its run-time format text is a length and text pair).
std::int32_t write_perror_record(const char* data, std::size_t len) {
  static const char k_format[] = "(1H ,A)";
  struct {
    // The length must equal the characters in k_format, which number 7 without the terminator.
    std::int32_t length;
    const char* text;
  } const fmt{7, k_format};
  const for_item_desc items[2] = {{FOR_TYPE_CHARACTER, 4}, {FOR_TYPE_END_LIST, 0}};
  // The character item takes two slots, length before address; the end-of-list item takes none.
  const std::uint64_t slots[2] = {len, reinterpret_cast<std::uintptr_t>(data)};
  for_iocb iocb{};
  return for_write_seq_fmt(&iocb, 0, FOR_SF_FMT_TEXT, items, slots, &fmt);
}

}  // namespace

extern "C" {

// Any output pointer may be null and is then skipped; the result is 0 in every case.
std::int32_t for_errsns(std::int32_t* number, std::int32_t* system, std::int32_t* status,
                        std::int32_t* unit, std::int32_t* condition) {
  const for_errsns_record r = zrt::take_last_error(true);
  if (number) *number = static_cast<std::int32_t>(r.error_number);
  if (system) *system = static_cast<std::int32_t>(r.system_error);
  if (status) *status = static_cast<std::int32_t>(r.status);
  if (unit) *unit = r.unit;
  if (condition) *condition = static_cast<std::int32_t>(r.condition);
  return 0;
}

std::int32_t for_errsns_w(std::int16_t* number, std::int16_t* system, std::int16_t* status,
                          std::int16_t* unit, std::int16_t* condition) {
  // One call fills all five values, so they describe the same error. Narrowing then keeps the low
  // 16 bits: 70000 comes out as 4464.
  std::int32_t v[5];
  for_errsns(&v[0], &v[1], &v[2], &v[3], &v[4]);
  std::int16_t* out[5] = {number, system, status, unit, condition};
  for (int i = 0; i < 5; ++i)
    if (out[i]) *out[i] = static_cast<std::int16_t>(v[i]);
  return 0;
}

void for_errsns_load(std::int32_t number, std::int32_t system, std::int32_t status,
                     std::int32_t unit, std::int32_t condition) {
  zrt::store_last_error(static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(system),
                        static_cast<std::uint32_t>(status), unit,
                        static_cast<std::uint32_t>(condition));
}

void for__last_error_text(char* out, std::int32_t length) {
  if (!out || length <= 0) return;
  const auto cap = static_cast<std::size_t>(length);
  const for_errsns_record r = zrt::take_last_error(false);

  if (r.system_error != 0) {
    char t[1024];
    zrt::plat::os_error_text(r.system_error, t, sizeof t);
    if (usable_os_text(t)) {
      copy_area(out, cap, t);
      return;
    }
  }
  // With no error number either, the whole area is zeroed and reads as an empty string.
  if (r.error_number == 0) {
    copy_area(out, cap, "");
    return;
  }

  std::uint32_t severity = 0;
  const char* catalog = nullptr;
  // A number the catalog can't supply falls back on message 500, and failing that on an empty
  // text.
  if (for__lookup_msg(r.error_number, &severity, &catalog) != 0 || !catalog)
    for__lookup_msg(500, &severity, &catalog);
  char text[k_text_keep + 1];
  // Copied through "%s" so that conversions in the catalog text survive for the checks below;
  // anything past 392 characters is cut.
  std::snprintf(text, sizeof text, "%s", catalog ? catalog : "");

  char* name = nullptr;
  // On success the name is this function's to free, on each later way out.
  if (!zrt::unit_layer_entries.unit_file_name(r.unit, &name)) {
    out_of_memory_text(out, cap);
    return;
  }
  // The 25 spare bytes leave room for the terminator and a unit number of up to 11 characters,
  // such as -2147483648; snprintf cuts whatever still doesn't fit.
  const std::size_t size = std::strlen(text) + std::strlen(name) + 25;
  void* mem = nullptr;
  if (for__vm_get(size, 0, &mem) != 0 || !mem) {
    for__vm_free(name);
    out_of_memory_text(out, cap);
    return;
  }
  char* work = static_cast<char*>(mem);
  const bool conflict = r.error_number == 103 || r.error_number == 104;
  // A text is filled in only when it asks for exactly the arguments there are; any other
  // text (a translation that differs, a catalog text of another shape) stands as it is.
  if (conflict && zrt::diag::same_conversions(text, "%s%d%s")) {
    // The extra byte guarantees a terminator even when the specifier fills its field.
    char specifier[sizeof r.specifier_name + 1];
    std::memcpy(specifier, r.specifier_name, sizeof r.specifier_name);
    specifier[sizeof r.specifier_name] = '\0';
    std::snprintf(work, size, text, specifier, r.unit, name);
  } else if (!conflict && zrt::diag::same_conversions(text, "%d%s")) {
    std::snprintf(work, size, text, r.unit, name);
  } else {
    std::snprintf(work, size, "%s", text);
  }
  copy_area(out, cap, work);
  for__vm_free(work);
  for__vm_free(name);
}

// Fills the variable Fortran-style, with trailing blanks and no terminator: "abc" in a variable of
// 10 is followed by seven blanks.
void for_gerror_(char* variable, std::uint64_t length) {
  if (!variable || length == 0) return;
  const std::int32_t n = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(length);
  for__last_error_text(variable, n);
  // The scan is bounded because a text as long as the variable leaves no zero in it.
  const std::size_t used = strnlen(variable, static_cast<std::size_t>(length));
  if (used < length) std::memset(variable + used, ' ', static_cast<std::size_t>(length - used));
}

void for_perror_(const char* string, std::uint64_t length) {
  char text[k_perror_area];
  for__last_error_text(text, static_cast<std::int32_t>(sizeof text));
  // Trimming starts from the full area, so it removes the zero fill first and then the line end,
  // which would otherwise break the record.
  std::size_t n = sizeof text;
  while (n > 0 &&
         (text[n - 1] == ' ' || text[n - 1] == '\0' || text[n - 1] == '\r' || text[n - 1] == '\n'))
    --n;
  const std::size_t m = string ? strnlen(string, static_cast<std::size_t>(length)) : 0;
  // Depends on the declared length, not on m, so a null or empty string with a nonzero length
  // still gets the ": ".
  const std::size_t joiner = length != 0 ? 2 : 0;
  // "open" with a 9-character text needs 4 + 2 + 9 + 1 = 16 bytes, of which 15 are written; the
  // spare byte keeps the request above zero when all parts are empty.
  const std::size_t size = m + joiner + n + 1;

  void* mem = nullptr;
  if (for__vm_get(size, 0, &mem) != 0 || !mem) {
    for__redirect_stderr();
    // Without memory the parts go straight to stderr, bounded by precision since neither need be
    // terminated.
    std::fprintf(stderr, "%.*s : %.*s\n ", static_cast<int>(m), string ? string : "",
                 static_cast<int>(n), text);
    std::fprintf(stderr, "%s\n", for__get_msg(501, 0));
    return;
  }
  for__redirect_stderr();
  char* buf = static_cast<char*>(mem);
  if (m) std::memcpy(buf, string, m);
  if (joiner) std::memcpy(buf + m, ": ", 2);
  if (n) std::memcpy(buf + m + joiner, text, n);
  const std::int32_t status = write_perror_record(buf, m + joiner + n);
  // A failed WRITE becomes the last error, so a later query reports it instead of the error just
  // printed.
  if (status != 0) for_errsns_load(status, 0, 0, 0, 0);
  for__vm_free(buf);
}

// The extra arguments must match the conversions in the message text, which serves as the format.
void for_errmsg(std::int32_t number, char* variable, std::uint64_t length, ...) {
  if (!variable) return;
  const char* raw = for__get_msg(static_cast<std::uint32_t>(number), 0);
  char text[256];
  std::snprintf(text, sizeof text, "%s", raw ? raw : "");
  void* mem = nullptr;
  // Stands if no work area can be had: the variable then receives the message with its conversions
  // unfilled.
  const char* result = text;
  if (for__vm_get(k_errmsg_area, 0, &mem) == 0 && mem) {
    char* work = static_cast<char*>(mem);
    std::memset(work, 0, k_errmsg_area);
    va_list ap;
    va_start(ap, length);
    std::vsnprintf(work, k_errmsg_area, text, ap);
    va_end(ap);
    result = work;
  }
  const std::size_t n = std::strlen(result);
  if (n < length) {
    std::memcpy(variable, result, n);
    std::memset(variable + n, ' ', static_cast<std::size_t>(length - n));
  } else {
    // A result that fills or exceeds the variable is cut to its length, without a terminator.
    std::memcpy(variable, result, static_cast<std::size_t>(length));
  }
  // Freed only now because result may point into this area.
  if (mem) for__vm_free(mem);
}

// The second argument counts the values that follow; a null name is passed as an empty string.
void for__rtc_uninit_use(const char* name) { for__issue_diagnostic(193, 1, name ? name : ""); }

void for__rtc_uninit_use_src(const char* name, const char* procedure) {
  for__issue_diagnostic(194, 2, name ? name : "", procedure ? procedure : "");
}

}  // extern "C"
