// Value tables of the character specifiers and the reserved device names.
#include "units/for_keyword_value.h"

#include <cstddef>
#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "records/for_desc_item.h"
#include "units/for_lub.h"

namespace {

#define KV(text, value) \
  { value, text, sizeof(text) - 1 }
#define KV_END \
  { 0, nullptr, 0 }

constexpr for_keyword_value kAccess[] = {KV("SEQUENTIAL", 1), KV("DIRECT", 2), KV("APPEND", 3),
                                         KV("KEYED", 4),      KV("STREAM", 5), KV_END};
constexpr for_keyword_value kBlank[] = {KV("ZERO", 1), KV("NULL", 2), KV_END};
constexpr for_keyword_value kCarriage[] = {KV("FORTRAN", 1), KV("LIST", 2), KV("NONE", 3), KV_END};
constexpr for_keyword_value kDispose[] = {
    KV("SAVE", 1),   KV("KEEP", 1),         KV("DELETE", 2),        KV("PRINT", 3),
    KV("SUBMIT", 4), KV("PRINT/DELETE", 5), KV("SUBMIT/DELETE", 6), KV_END};
constexpr for_keyword_value kForm[] = {KV("FORMATTED", 1), KV("UNFORMATTED", 2), KV("BINARY", 4),
                                       KV_END};
constexpr for_keyword_value kOrganization[] = {KV("SEQUENTIAL", 1), KV("RELATIVE", 2),
                                               KV("INDEXED", 3), KV_END};
constexpr for_keyword_value kRecordType[] = {
    KV("FIXED", 1),     KV("VARIABLE", 2),  KV("SEGMENTED", 3),   KV("STREAM", 5),
    KV("STREAM_CR", 7), KV("STREAM_LF", 6), KV("STREAM_CRLF", 8), KV_END};
constexpr for_keyword_value kStatus[] = {KV("OLD", 1),     KV("NEW", 2),     KV("SCRATCH", 3),
                                         KV("UNKNOWN", 4), KV("REPLACE", 5), KV_END};
constexpr for_keyword_value kConvert[] = {
    KV("BIG_ENDIAN", 1), KV("LITTLE_ENDIAN", 2), KV("VAXD", 3), KV("VAXG", 4),   KV("CRAY", 6),
    KV("IBM", 5),        KV("FDX", 7),           KV("FGX", 8),  KV("NATIVE", 9), KV_END};
constexpr for_keyword_value kAction[] = {KV("READ", 1), KV("READWRITE", 2), KV("WRITE", 3), KV_END};
constexpr for_keyword_value kDelim[] = {KV("APOSTROPHE", 1), KV("NONE", 2), KV("QUOTE", 3), KV_END};
constexpr for_keyword_value kNoYes[] = {KV("NO", 1), KV("YES", 2), KV_END};
constexpr for_keyword_value kPosition[] = {KV("APPEND", 1), KV("ASIS", 2), KV("REWIND", 3), KV_END};
constexpr for_keyword_value kShare[] = {KV("COMPAT", 1), KV("DENYNONE", 2), KV("DENYRD", 3),
                                        KV("DENYRW", 4), KV("DENYWR", 5),   KV_END};
constexpr for_keyword_value kRound[] = {KV("UP", 1),
                                        KV("DOWN", 2),
                                        KV("ZERO", 3),
                                        KV("NEAREST", 4),
                                        KV("COMPATIBLE", 5),
                                        KV("PROCESSOR_DEFINED", 6),
                                        KV_END};
constexpr for_keyword_value kDecimal[] = {KV("COMMA", 2), KV("POINT", 1), KV_END};
constexpr for_keyword_value kSign[] = {KV("PLUS", 2), KV("SUPPRESS", 3), KV("PROCESSOR_DEFINED", 1),
                                       KV_END};
constexpr for_keyword_value kEncoding[] = {KV("DEFAULT", 1), KV("UTF-8", 2), KV_END};

#undef KV
#undef KV_END

struct device_entry {
  char name[10];
  std::int8_t kind;
  bool console;
};
constexpr device_entry kDevices[17] = {
    {"CON", 1, true},    {"USER", -6, false}, {"PRN", -2, false},  {"COM1", -4, false},
    {"COM2", -2, false}, {"COM3", -2, false}, {"COM4", -2, false}, {"LPT1", -2, false},
    {"LPT2", -2, false}, {"LPT3", -2, false}, {"LPT4", -2, false}, {"NUL", -3, false},
    {"AUX", -4, false},  {"ERR", 2, false},   {"LINE", -4, false}, {"CONOUT$", 1, false},
    {"CONIN$", 0, false}};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_nocase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace

extern "C" {

const for_keyword_value* for__keyword_table(int code) {
  switch (code) {
    case 2:
      return kAccess;
    case 6:
      return kBlank;
    case 8:
      return kCarriage;
    case 12:
      return kDispose;
    case 15:
      return kForm;
    case 18:
      return kOrganization;
    case 23:
      return kRecordType;
    case 26:
      return kStatus;
    case 52:
      return kConvert;
    case 58:
      return kAction;
    case 59:
      return kDelim;
    case 60:
      return kNoYes;
    case 61:
      return kPosition;
    case 67:
      return kAction;  // MODE takes the ACTION texts
    case 68:
      return kShare;
    case 71:
      return kNoYes;
    case 75:
      return kNoYes;
    case 81:
      return kRound;
    case 82:
      return kDecimal;
    case 83:
      return kSign;
    case 84:
      return kEncoding;
    default:
      return nullptr;
  }
}

int for__lookup_keyword_value(const char* text, std::int32_t length, std::int32_t code,
                              std::int64_t* value, std::int32_t context) {
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  void* block = nullptr;
  int rc = for__vm_get(n + 1, 0, &block);
  if (rc != 0) return rc;
  char* copy = static_cast<char*>(block);
  for (std::size_t i = 0; i < n; ++i) copy[i] = upper(text[i]);
  copy[n] = '\0';
  std::size_t len = n;
  while (len > 1 && copy[len - 1] == ' ') copy[--len] = '\0';

  const for_keyword_value* table = for__keyword_table(code);
  if (table == nullptr) {
    for__vm_free(copy);
    for__issue_diagnostic(8, 2, "for_open", __LINE__);
    return 8;
  }
  const for_keyword_value* hit = nullptr;
  for (const for_keyword_value* e = table; static_cast<std::int8_t>(e->value) != 0; ++e) {
    if (e->length == len && std::memcmp(e->text, copy, len) == 0) {
      hit = e;
      break;
    }
  }
  rc = for__vm_free(copy);
  if (rc != 0) return rc;
  if (hit != nullptr) {
    *value = static_cast<std::int8_t>(hit->value);
    return 0;
  }
  return context == for_kw_ctx_open ? 45 : context == for_kw_ctx_close ? 115 : 116;
}

void for__find_iomsg_specifier(const std::uint8_t* list, const std::uint64_t* values, void* item,
                               void* shape, char** address, std::uint64_t* length) {
  auto* it = static_cast<for_io_item*>(item);
  auto* sh = static_cast<for_io_shape*>(shape);
  for (;;) {
    std::int32_t code = 0;
    if (for__next_spec_item(&list, &values, it, sh, &code) != 0) return;
    if (it->type_code == FOR_TYPE_END_LIST) return;
    if (code < 2 || code > 86) return;
    if (code == 78) {
      *address = static_cast<char*>(it->address);
      *length = static_cast<std::uint64_t>(it->element_length);
      return;
    }
  }
}

int for__device_name_kind(for_lub* unit, char* name) {
  const std::size_t n = std::strlen(name);
  std::size_t base = n;
  bool has_ext = false;
  if (const char* dot = std::strrchr(name, '.')) {
    base = static_cast<std::size_t>(dot - name);
    has_ext = base + 1 < n;
  }
  if (base != 3 && base != 4 && base != 6 && base != 7) return for_dev_none;
  const device_entry* hit = nullptr;
  for (const device_entry& d : kDevices) {
    if (std::strlen(d.name) == base && equal_nocase(d.name, name, base)) {
      hit = &d;
      break;
    }
  }
  if (hit == nullptr) return for_dev_none;
  if (has_ext) {
    const char c = upper(name[0]);
    if (c == 'E' || c == 'L' || c == 'U') return for_dev_none;
    if (c == 'C' && ((n == 7 && equal_nocase(name, "CONOUT$", 7)) ||
                     (n == 6 && equal_nocase(name, "CONIN$", 6))))
      return for_dev_none;
  }
  name[base] = '\0';
  if (unit != nullptr) {
    if (hit->console)
      unit->stmt_flags |= zrt::lub::stmt_console;
    else
      unit->stmt_flags &= static_cast<std::uint8_t>(~zrt::lub::stmt_console);
  }
  return hit->kind;
}

}  // extern "C"
