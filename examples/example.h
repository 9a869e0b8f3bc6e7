// What the four example programs share: builders for the two lists compiled code lays out
// (include/zorbelrt/protocol.h tells the layouts), and a check that counts failures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zorbelrt/zorbelrt.h"

namespace example {

// An I/O list: {type code, form} entries and their 8-byte argument slots.
struct items {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  // A scalar by address (form 3): INTEGER, REAL, LOGICAL, COMPLEX.
  items& scalar(std::uint8_t type, const void* p) {
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uint64_t>(p));
    return *this;
  }
  // A CHARACTER scalar (form 4): {length, address}.
  items& text(const char* p, std::uint64_t length) {
    desc.push_back({FOR_TYPE_CHARACTER, 4});
    slots.push_back(length);
    slots.push_back(reinterpret_cast<std::uint64_t>(p));
    return *this;
  }
  // A contiguous array (form 6): {byte length, address, element length}.
  items& array(std::uint8_t type, const void* p, std::uint64_t bytes, std::uint64_t element) {
    desc.push_back({type, 6});
    slots.push_back(bytes);
    slots.push_back(reinterpret_cast<std::uint64_t>(p));
    slots.push_back(element);
    return *this;
  }
  // Ends the items of this call (FOR_TYPE_END_CALL: more follow in an _xmit call) or the
  // whole I/O list (FOR_TYPE_END_LIST).
  items& end(std::uint8_t code) {
    desc.push_back({code, 0});
    return *this;
  }
};

// A keyword or specifier list: 4-byte {type code, form, specifier code, 0} entries and their
// 8-byte values, ended by an entry of type code 1.  Call done() once before passing it.
struct specifiers {
  std::vector<std::uint8_t> list;
  std::vector<std::uint64_t> values;
  // A CHARACTER value (FILE=, STATUS=, IOMSG= ...): {length, address}.
  specifiers& text(std::uint8_t code, const char* p, std::uint64_t length) {
    list.insert(list.end(), {FOR_TYPE_CHARACTER, 4, code, 0});
    values.push_back(length);
    values.push_back(reinterpret_cast<std::uint64_t>(p));
    return *this;
  }
  specifiers& text(std::uint8_t code, const char* s) { return text(code, s, std::strlen(s)); }
  // An INTEGER(8) value held in the slot (RECL=, POS= ...).
  specifiers& value(std::uint8_t code, std::int64_t v) {
    list.insert(list.end(), {FOR_TYPE_INT8, 1, code, 0});
    values.push_back(static_cast<std::uint64_t>(v));
    return *this;
  }
  specifiers& done() {
    list.insert(list.end(), {FOR_TYPE_END_LIST, 0, 0, 0});
    values.push_back(0);
    return *this;
  }
};

// A run-time format text, as FOR_SF_FMT_TEXT statements pass it.
struct format_text {
  std::int32_t length;
  const char* text;
};
inline format_text fmt(const char* t) { return {static_cast<std::int32_t>(std::strlen(t)), t}; }

inline int failures = 0;
inline void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

// The end of the main program: the run-time closes every unit; the exit status is ours.
inline int finish() {
  std::fflush(stdout);
  for_rtl_finish_();
  return failures == 0 ? 0 : 1;
}

}  // namespace example
