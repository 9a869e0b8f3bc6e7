// Value tables of the character specifiers, the lookup every statement but OPEN calls,
// the IOMSG= finder of CLOSE and the reserved device names.
#pragma once

#include <cstdint>

struct for_lub;

extern "C" {

// One value text of a specifier; a table ends at the first entry whose value is 0.
struct for_keyword_value {
  std::int64_t value;  // only the low byte counts, as a signed byte
  const char* text;    // upper case
  std::uint64_t length;
};

// Device kinds of the reserved names.
enum for_device_kind : int {
  for_dev_user = -6,     // the user window: the console output for a console program
  for_dev_serial = -4,   // the first serial line (COM1, AUX, LINE)
  for_dev_null = -3,     // NUL
  for_dev_by_name = -2,  // opened by its name (PRN, COM2-4, LPT1-4)
  for_dev_none = -1,     // not a device
  for_dev_con_in = 0,
  for_dev_con_out = 1,
  for_dev_stderr = 2,
};

// Calling contexts of the lookup.
enum for_kw_context : int { for_kw_ctx_open = 1, for_kw_ctx_close = 2, for_kw_ctx_io = 3 };

// The table of a specifier code, or null when the code has none.
const for_keyword_value* for__keyword_table(int code);

// Upper-cases the text, drops trailing blanks (keeping one character) and looks it up.
// 0 with *value stored; 45 (OPEN), 115 (CLOSE) or 116 (other statements) without a
// match; the heap's error.
int for__lookup_keyword_value(const char* text, std::int32_t length, std::int32_t code,
                              std::int64_t* value, std::int32_t context);

// Walks a specifier list for IOMSG= (code 78); stores its address and length when found.
void for__find_iomsg_specifier(const std::uint8_t* list, const std::uint64_t* values, void* item,
                               void* shape, char** address, std::uint64_t* length);

// The device kind of a zero-terminated name, or -1.  A device name with an extension is
// shortened in place to its base; the unit's console mark follows the entry (may be null).
int for__device_name_kind(for_lub* unit, char* name);

}  // extern "C"
