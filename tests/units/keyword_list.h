// A keyword-specifier list as compiled code lays it out: 4-byte entries {type code, form,
// specifier code, 0} with their 8-byte value slots, ended by an entry of type code 1.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zorbelrt/iocb.h"

namespace zrt::test {

// Specifier codes of OPEN and CLOSE.
enum specifier_code : int {
  s_access = FOR_SPEC_ACCESS,
  s_blank = FOR_SPEC_BLANK,
  s_carriage = FOR_SPEC_CARRIAGECONTROL,
  s_dispose = FOR_SPEC_DISPOSE,
  s_file = FOR_SPEC_FILE,
  s_form = FOR_SPEC_FORM,
  s_readonly = FOR_SPEC_READONLY,
  s_recl = FOR_SPEC_RECL,
  s_recordtype = FOR_SPEC_RECORDTYPE,
  s_status = FOR_SPEC_STATUS,
  s_convert = FOR_SPEC_CONVERT,
  s_action = FOR_SPEC_ACTION,
  s_delim = FOR_SPEC_DELIM,
  s_pad = FOR_SPEC_PAD,
  s_position = FOR_SPEC_POSITION,
  s_recl8 = FOR_SPEC_RECL8,
  s_iofocus = FOR_SPEC_IOFOCUS,
  s_title = FOR_SPEC_TITLE,
  s_asynchronous = FOR_SPEC_ASYNCHRONOUS,
  s_iomsg = FOR_SPEC_IOMSG,
  s_round = FOR_SPEC_ROUND,
  s_decimal = FOR_SPEC_DECIMAL,
  s_newunit = FOR_SPEC_NEWUNIT,
};

// Statement-flags bits.
constexpr std::uint64_t f_iostat = 1ull << 0;
constexpr std::uint64_t f_specific = 1ull << 27;
constexpr std::uint64_t f_upper = 1ull << 31;
constexpr std::uint64_t f_report_not_open = (1ull << 43) | f_upper;

class specifiers {
 public:
  // A CHARACTER value {length, address}; the text must outlive the statement.
  specifiers& text(int code, const char* s) { return text(code, s, std::strlen(s)); }
  specifiers& text(int code, const char* s, std::size_t n) {
    entry(56, 4, code);
    values_.push_back(n);
    values_.push_back(reinterpret_cast<std::uint64_t>(s));
    return *this;
  }
  // A CHARACTER variable (IOMSG=).
  specifiers& var(int code, char* s, std::size_t n) { return text(code, s, n); }
  // An INTEGER(8) value in its slot.
  specifiers& i8(int code, std::int64_t v) {
    entry(11, 1, code);
    values_.push_back(static_cast<std::uint64_t>(v));
    return *this;
  }
  // An INTEGER(4) value in the low half of its slot.
  specifiers& i4(int code, std::int32_t v) {
    entry(9, 1, code);
    values_.push_back(static_cast<std::uint32_t>(v));
    return *this;
  }
  // A variable given by its address (NEWUNIT=).
  specifiers& address(int code, int type, void* p) {
    entry(type, 3, code);
    values_.push_back(reinterpret_cast<std::uint64_t>(p));
    return *this;
  }
  const std::uint8_t* list() {
    if (!ended_) {
      list_.insert(list_.end(), {1, 0, 0, 0});
      ended_ = true;
    }
    return list_.data();
  }
  const std::uint64_t* values() {
    if (values_.empty()) values_.push_back(0);
    return values_.data();
  }

 private:
  void entry(int type, int form, int code) {
    list_.insert(list_.end(), {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(form),
                               static_cast<std::uint8_t>(code), 0});
  }
  std::vector<std::uint8_t> list_;
  std::vector<std::uint64_t> values_;
  bool ended_ = false;
};

// One OPEN or CLOSE statement on a fresh control block.
template <typename Entry>
std::int32_t run_statement(Entry entry, std::int32_t unit, std::uint64_t flags, specifiers& s) {
  for_iocb iocb{};
  const std::uint8_t* l = s.list();
  const std::uint64_t* v = s.values();
  const std::int32_t r = entry(&iocb, unit, flags, l, v);
  return r;
}

// IOMSG= text without its trailing blanks.
inline std::string trimmed(const char* buf, std::size_t n) {
  std::string s(buf, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace zrt::test
