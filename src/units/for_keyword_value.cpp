// Value tables of the character specifiers and the reserved device names.
#include "units/for_keyword_value.h"

#include <cstddef>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "core/runtime.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"
#include "units/open_block.h"

namespace {

namespace ov = zrt::open_value;

// The length comes from sizeof less the terminating NUL, so KV works only with a string literal; a
// char pointer would give the size of the pointer. "OLD" yields 3.
#define KV(text, value) \
  { value, text, sizeof(text) - 1 }
// The tables carry no count, so this zero value is what stops the scan in
// for__lookup_keyword_value. A real entry must therefore have a value whose low byte is not 0, or
// it and the entries behind it could never be found.
#define KV_END \
  { 0, nullptr, 0 }

constexpr for_keyword_value kAccess[] = {
    KV("SEQUENTIAL", ov::access_sequential), KV("DIRECT", ov::access_direct),
    KV("APPEND", ov::access_append),         KV("KEYED", ov::access_keyed),
    KV("STREAM", ov::access_stream),         KV_END};
constexpr for_keyword_value kBlank[] = {KV("ZERO", ov::blank_zero), KV("NULL", ov::blank_null),
                                        KV_END};
constexpr for_keyword_value kCarriage[] = {
    KV("FORTRAN", zrt::cc::fortran), KV("LIST", zrt::cc::list), KV("NONE", zrt::cc::none), KV_END};
// Two texts may share one value: SAVE and KEEP both give dispose_keep, so later code cannot tell
// which one was written.
constexpr for_keyword_value kDispose[] = {KV("SAVE", ov::dispose_keep),
                                          KV("KEEP", ov::dispose_keep),
                                          KV("DELETE", ov::dispose_delete),
                                          KV("PRINT", ov::dispose_print),
                                          KV("SUBMIT", ov::dispose_submit),
                                          KV("PRINT/DELETE", ov::dispose_print_delete),
                                          KV("SUBMIT/DELETE", ov::dispose_submit_delete),
                                          KV_END};
constexpr for_keyword_value kForm[] = {KV("FORMATTED", ov::form_formatted),
                                       KV("UNFORMATTED", ov::form_unformatted),
                                       KV("BINARY", ov::form_binary), KV_END};
// SEQUENTIAL also stands in kAccess, with a constant of its own. A value means something only
// together with the specifier code that chose the table.
constexpr for_keyword_value kOrganization[] = {KV("SEQUENTIAL", ov::org_sequential),
                                               KV("RELATIVE", ov::org_relative),
                                               KV("INDEXED", ov::org_indexed), KV_END};
// STREAM is a prefix of three later texts. The order does no harm, because the lookup compares
// whole lengths before it compares characters.
constexpr for_keyword_value kRecordType[] = {KV("FIXED", zrt::rt::fixed),
                                             KV("VARIABLE", zrt::rt::variable),
                                             KV("SEGMENTED", zrt::rt::segmented),
                                             KV("STREAM", zrt::rt::stream),
                                             KV("STREAM_CR", zrt::rt::stream_cr),
                                             KV("STREAM_LF", zrt::rt::stream_lf),
                                             KV("STREAM_CRLF", zrt::rt::stream_crlf),
                                             KV_END};
constexpr for_keyword_value kStatus[] = {
    KV("OLD", ov::status_old),         KV("NEW", ov::status_new),
    KV("SCRATCH", ov::status_scratch), KV("UNKNOWN", ov::status_unknown),
    KV("REPLACE", ov::status_replace), KV_END};
constexpr for_keyword_value kConvert[] = {KV("BIG_ENDIAN", ov::convert_big_endian),
                                          KV("LITTLE_ENDIAN", ov::convert_little_endian),
                                          KV("VAXD", ov::convert_vaxd),
                                          KV("VAXG", ov::convert_vaxg),
                                          KV("CRAY", ov::convert_cray),
                                          KV("IBM", ov::convert_ibm),
                                          KV("FDX", ov::convert_fdx),
                                          KV("FGX", ov::convert_fgx),
                                          KV("NATIVE", ov::convert_native),
                                          KV_END};
constexpr for_keyword_value kAction[] = {KV("READ", ov::action_read),
                                         KV("READWRITE", ov::action_readwrite),
                                         KV("WRITE", ov::action_write), KV_END};
constexpr for_keyword_value kDelim[] = {KV("APOSTROPHE", ov::delim_apostrophe),
                                        KV("NONE", ov::delim_none), KV("QUOTE", ov::delim_quote),
                                        KV_END};
// Shared by PAD, BUFFERED and ASYNCHRONOUS, so a change here reaches all three specifiers.
constexpr for_keyword_value kNoYes[] = {KV("NO", ov::value_no), KV("YES", ov::value_yes), KV_END};
constexpr for_keyword_value kPosition[] = {KV("APPEND", ov::position_append),
                                           KV("ASIS", ov::position_asis),
                                           KV("REWIND", ov::position_rewind), KV_END};
constexpr for_keyword_value kShare[] = {
    KV("COMPAT", ov::share_compat), KV("DENYNONE", ov::share_denynone),
    KV("DENYRD", ov::share_denyrd), KV("DENYRW", ov::share_denyrw),
    KV("DENYWR", ov::share_denywr), KV_END};
constexpr for_keyword_value kRound[] = {KV("UP", ov::round_up),
                                        KV("DOWN", ov::round_down),
                                        KV("ZERO", ov::round_zero),
                                        KV("NEAREST", ov::round_nearest),
                                        KV("COMPATIBLE", ov::round_compatible),
                                        KV("PROCESSOR_DEFINED", ov::round_processor_defined),
                                        KV_END};
constexpr for_keyword_value kDecimal[] = {KV("COMMA", ov::decimal_comma),
                                          KV("POINT", ov::decimal_point), KV_END};
constexpr for_keyword_value kSign[] = {KV("PLUS", ov::sign_plus), KV("SUPPRESS", ov::sign_suppress),
                                       KV("PROCESSOR_DEFINED", ov::sign_processor_defined), KV_END};
// The hyphen is part of the text: UTF8 without it finds no match.
constexpr for_keyword_value kEncoding[] = {KV("DEFAULT", ov::encoding_default),
                                           KV("UTF-8", ov::encoding_utf8), KV_END};

#undef KV
#undef KV_END

// The name field must hold the text and its NUL, since the search calls strlen on it; the longest
// name, CONOUT$, takes 8 of the 10 bytes. The kind is a for_device_kind value kept in a signed
// byte, as most kinds are negative.
struct device_entry {
  char name[10];
  std::int8_t kind;
  bool console;
};
// CON and CONOUT$ both give kind 1, but only CON carries the console mark. A new name whose length
// is not 3, 4, 6 or 7 also needs the length test in for__device_name_kind widened.
constexpr device_entry kDevices[17] = {
    {"CON", 1, true},    {"USER", -6, false}, {"PRN", -2, false},  {"COM1", -4, false},
    {"COM2", -2, false}, {"COM3", -2, false}, {"COM4", -2, false}, {"LPT1", -2, false},
    {"LPT2", -2, false}, {"LPT3", -2, false}, {"LPT4", -2, false}, {"NUL", -3, false},
    {"AUX", -4, false},  {"ERR", 2, false},   {"LINE", -4, false}, {"CONOUT$", 1, false},
    {"CONIN$", 0, false}};

// Folds the ASCII letters a to z only, whatever the locale; other bytes pass through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Does not stop at a NUL, so both arguments must have at least n readable characters; callers
// compare the lengths first.
bool equal_nocase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace

extern "C" {

// The tables are constants with static lifetime, so the caller may keep the pointer and must not
// free it.
const for_keyword_value* for__keyword_table(int code) {
  switch (code) {
    case FOR_SPEC_ACCESS:
      return kAccess;
    case FOR_SPEC_BLANK:
      return kBlank;
    case FOR_SPEC_CARRIAGECONTROL:
      return kCarriage;
    case FOR_SPEC_DISPOSE:
      return kDispose;
    case FOR_SPEC_FORM:
      return kForm;
    case FOR_SPEC_ORGANIZATION:
      return kOrganization;
    case FOR_SPEC_RECORDTYPE:
      return kRecordType;
    case FOR_SPEC_STATUS:
      return kStatus;
    case FOR_SPEC_CONVERT:
      return kConvert;
    case FOR_SPEC_ACTION:
      return kAction;
    case FOR_SPEC_DELIM:
      return kDelim;
    case FOR_SPEC_PAD:
      return kNoYes;
    case FOR_SPEC_POSITION:
      return kPosition;
    case FOR_SPEC_MODE:
      return kAction;  // MODE takes the ACTION texts
    case FOR_SPEC_SHARE:
      return kShare;
    case FOR_SPEC_BUFFERED:
      return kNoYes;
    case FOR_SPEC_ASYNCHRONOUS:
      return kNoYes;
    case FOR_SPEC_ROUND:
      return kRound;
    case FOR_SPEC_DECIMAL:
      return kDecimal;
    case FOR_SPEC_SIGN:
      return kSign;
    case FOR_SPEC_ENCODING:
      return kEncoding;
    // A code without a table is an internal error for for__lookup_keyword_value, not a bad value
    // from the user.
    default:
      return nullptr;
  }
}

// Works on a heap copy because the text is const and comes with a length instead of a terminator.
// *value is written only on success, so the caller's variable keeps its old content after any
// error.
int for__lookup_keyword_value(const char* text, std::int32_t length, std::int32_t code,
                              std::int64_t* value, std::int32_t context) {
  // A zero or negative length becomes an empty text, which matches no entry and ends in the
  // context's error code.
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  void* block = nullptr;
  int rc = for__vm_get(n + 1, 0, &block);
  if (rc != 0) return rc;
  char* copy = static_cast<char*>(block);
  for (std::size_t i = 0; i < n; ++i) copy[i] = upper(text[i]);
  copy[n] = '\0';
  // Only trailing blanks go. "old  " with length 5 becomes "OLD" with len 3, while three blanks
  // shrink to one blank, which matches nothing. Leading blanks stay and prevent a match.
  std::size_t len = n;
  while (len > 1 && copy[len - 1] == ' ') copy[--len] = '\0';

  const for_keyword_value* table = for__keyword_table(code);
  if (table == nullptr) {
    // The copy must be released on this path too, as the function returns before the common
    // release below.
    for__vm_free(copy);
    for__issue_diagnostic(8, 2, "for_open", __LINE__);
    return zrt::err::internal_failure;
  }
  const for_keyword_value* hit = nullptr;
  // The end test looks at the low byte alone, the same byte that is later stored as the result.
  for (const for_keyword_value* e = table; static_cast<std::int8_t>(e->value) != 0; ++e) {
    // Equal lengths are required first, which keeps memcmp inside both texts and rules out
    // abbreviations: SEQ does not match SEQUENTIAL.
    if (e->length == len && std::memcmp(e->text, copy, len) == 0) {
      hit = e;
      break;
    }
  }
  // hit points into a constant table, not into the copy, so it stays valid after the release. A
  // heap error here wins even over a match.
  rc = for__vm_free(copy);
  if (rc != 0) return rc;
  if (hit != nullptr) {
    *value = static_cast<std::int8_t>(hit->value);
    return 0;
  }
  // Any context other than OPEN and CLOSE gets the general I/O error.
  return context == for_kw_ctx_open    ? zrt::err::open_keyword_value
         : context == for_kw_ctx_close ? zrt::err::close_keyword_value
                                       : zrt::err::io_keyword_value;
}

// Advances its own copies of list and values, so the caller's pointers stay at the start and the
// list can be walked again. Without an IOMSG= item neither output is written, so the caller must
// preset them. The address found is that of the program's own variable; the text is not copied.
void for__find_iomsg_specifier(const std::uint8_t* list, const std::uint64_t* values, void* item,
                               void* shape, char** address, std::uint64_t* length) {
  auto* it = static_cast<for_io_item*>(item);
  auto* sh = static_cast<for_io_shape*>(shape);
  for (;;) {
    std::int32_t code = 0;
    // A failure to decode an item ends the search quietly, with no error passed on.
    if (for__next_spec_item(&list, &values, it, sh, &code) != 0) return;
    if (it->type_code == FOR_TYPE_END_LIST) return;
    // A code outside 2 to 86 also ends the walk, even if IOMSG= would come later.
    if (code < 2 || code > 86) return;
    if (code == FOR_SPEC_IOMSG) {
      *address = static_cast<char*>(it->address);
      *length = static_cast<std::uint64_t>(it->element_length);
      return;
    }
  }
}

// The name must be writable and NUL-terminated. When no device matches, both the name and the
// unit's console mark are left as they were.
int for__device_name_kind(for_lub* unit, char* name) {
  const std::size_t n = std::strlen(name);
  std::size_t base = n;
  bool has_ext = false;
  // The base ends at the last dot. "PRN.TXT" gives base 3 with an extension; "PRN." gives base 3
  // without one, because nothing follows the dot.
  if (const char* dot = std::strrchr(name, '.')) {
    base = static_cast<std::size_t>(dot - name);
    has_ext = base + 1 < n;
  }
  // These are the only lengths found in kDevices, so most file names leave here without a table
  // search.
  if (base != 3 && base != 4 && base != 6 && base != 7) return for_dev_none;
  const device_entry* hit = nullptr;
  for (const device_entry& d : kDevices) {
    if (std::strlen(d.name) == base && equal_nocase(d.name, name, base)) {
      hit = &d;
      break;
    }
  }
  if (hit == nullptr) return for_dev_none;
  // With an extension, names beginning with E, L or U count as ordinary files: "LPT1.TXT" returns
  // -1, while "AUX.TXT" is still the device AUX. A bare trailing dot skips this test, so "LPT1."
  // stays a device.
  if (has_ext) {
    const char c = upper(name[0]);
    if (c == 'E' || c == 'L' || c == 'U') return for_dev_none;
    if (c == 'C' && ((n == 7 && equal_nocase(name, "CONOUT$", 7)) ||
                     (n == 6 && equal_nocase(name, "CONIN$", 6))))
      return for_dev_none;
  }
  // Cuts off the dot and what follows; without a dot this only rewrites the existing terminator.
  name[base] = '\0';
  // The mark is cleared as well as set, so one left from an earlier name does not survive a match
  // with another device.
  if (unit != nullptr) {
    if (hit->console)
      unit->stmt_flags |= zrt::lub::stmt_console;
    else
      unit->stmt_flags &= static_cast<std::uint8_t>(~zrt::lub::stmt_console);
  }
  return hit->kind;
}

}  // extern "C"
