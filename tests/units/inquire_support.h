// INQUIRE as compiled code runs it: one statement per call on a fresh control block, with
// character, integer and logical answer variables.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "units/keyword_list.h"
#include "zorbelrt/inquire.h"
#include "zorbelrt/units.h"

namespace zrt::test {

// Specifier codes of INQUIRE beyond those of OPEN and CLOSE.
enum inquire_code : int {
  q_access = 2,
  q_blank = 6,
  q_carriage = 8,
  q_defaultfile = 10,
  q_file = 13,
  q_form = 15,
  q_organization = 18,
  q_recl = 21,
  q_recordtype = 23,
  q_exist = 27,
  q_named = 29,
  q_nextrec = 31,
  q_number = 33,
  q_opened = 35,
  q_direct = 37,
  q_formatted = 39,
  q_keyed = 41,
  q_name = 43,
  q_sequential = 45,
  q_unformatted = 47,
  q_blocksize = 50,
  q_convert = 52,
  q_action = 58,
  q_delim = 59,
  q_pad = 60,
  q_position = 61,
  q_read = 62,
  q_write = 63,
  q_readwrite = 64,
  q_iofocus = 66,
  q_mode = 67,
  q_share = 68,
  q_binary = 70,
  q_buffered = 71,
  q_directory = 73,
  q_directory_full = 74,
  q_asynchronous = 75,
  q_pending = 76,
  q_id = 77,
  q_iomsg = 78,
  q_pos = 79,
  q_stream = 80,
  q_round = 81,
  q_decimal = 82,
  q_sign = 83,
  q_encoding = 84,
  q_size = 85,
};

// Data type codes of answer variables.
constexpr int t_int1 = 5, t_int2 = 7, t_int4 = 9, t_int8 = 11, t_log4 = 16, t_log8 = 17;

inline std::int32_t inquire(std::int32_t unit, std::uint64_t flags, specifiers& s) {
  return run_statement(for_inquire, unit, flags, s);
}

// A character answer of one specifier, blanks kept.
struct text_answer {
  std::int32_t rc;
  std::string text;
};
inline text_answer inquire_text(std::int32_t unit, int code, std::size_t len = 20,
                                const char* file = nullptr, std::uint64_t flags = f_iostat) {
  char buf[300];
  std::memset(buf, '#', sizeof buf);
  specifiers s;
  if (file) s.text(q_file, file);
  s.var(code, buf, len);
  const std::int32_t rc = inquire(unit, flags, s);
  return {rc, std::string(buf, len)};
}

// An integer or logical answer of one specifier in a variable of the given type code.
inline std::int64_t inquire_value(std::int32_t unit, int code, int type = t_int8,
                                  const char* file = nullptr, std::uint64_t flags = f_iostat,
                                  std::int32_t* rc_out = nullptr) {
  std::int64_t v = 0x5A5A5A5A5A5A5A5A;
  specifiers s;
  if (file) s.text(q_file, file);
  s.address(code, type, &v);
  const std::int32_t rc = inquire(unit, flags, s);
  if (rc_out) *rc_out = rc;
  switch (type) {
    case 5:
    case 6:
    case 14:
      return static_cast<std::int8_t>(v & 0xFF);
    case 7:
    case 8:
    case 15:
      return static_cast<std::int16_t>(v & 0xFFFF);
    case 9:
    case 10:
    case 13:
    case 16:
      return static_cast<std::int32_t>(v & 0xFFFFFFFF);
    default:
      return v;
  }
}

inline std::string padded(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

}  // namespace zrt::test
