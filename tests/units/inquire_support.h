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
  q_access = FOR_SPEC_ACCESS,
  q_blank = FOR_SPEC_BLANK,
  q_carriage = FOR_SPEC_CARRIAGECONTROL,
  q_defaultfile = FOR_SPEC_DEFAULTFILE,
  q_file = FOR_SPEC_FILE,
  q_form = FOR_SPEC_FORM,
  q_organization = FOR_SPEC_ORGANIZATION,
  q_recl = FOR_SPEC_RECL,
  q_recordtype = FOR_SPEC_RECORDTYPE,
  q_exist = FOR_SPEC_EXIST,
  q_named = FOR_SPEC_NAMED,
  q_nextrec = FOR_SPEC_NEXTREC,
  q_number = FOR_SPEC_NUMBER,
  q_opened = FOR_SPEC_OPENED,
  q_direct = FOR_SPEC_DIRECT,
  q_formatted = FOR_SPEC_FORMATTED,
  q_keyed = FOR_SPEC_KEYED,
  q_name = FOR_SPEC_NAME,
  q_sequential = FOR_SPEC_SEQUENTIAL,
  q_unformatted = FOR_SPEC_UNFORMATTED,
  q_blocksize = FOR_SPEC_BLOCKSIZE,
  q_convert = FOR_SPEC_CONVERT,
  q_action = FOR_SPEC_ACTION,
  q_delim = FOR_SPEC_DELIM,
  q_pad = FOR_SPEC_PAD,
  q_position = FOR_SPEC_POSITION,
  q_read = FOR_SPEC_READ,
  q_write = FOR_SPEC_WRITE,
  q_readwrite = FOR_SPEC_READWRITE,
  q_iofocus = FOR_SPEC_IOFOCUS,
  q_mode = FOR_SPEC_MODE,
  q_share = FOR_SPEC_SHARE,
  q_binary = FOR_SPEC_BINARY,
  q_buffered = FOR_SPEC_BUFFERED,
  q_directory = FOR_SPEC_DIRECTORY,
  q_directory_full = FOR_SPEC_DIRECTORY_FULL,
  q_asynchronous = FOR_SPEC_ASYNCHRONOUS,
  q_pending = FOR_SPEC_PENDING,
  q_id = FOR_SPEC_ID,
  q_iomsg = FOR_SPEC_IOMSG,
  q_pos = FOR_SPEC_POS,
  q_stream = FOR_SPEC_STREAM,
  q_round = FOR_SPEC_ROUND,
  q_decimal = FOR_SPEC_DECIMAL,
  q_sign = FOR_SPEC_SIGN,
  q_encoding = FOR_SPEC_ENCODING,
  q_size = FOR_SPEC_SIZE,
};

// Data type codes of answer variables.
constexpr int t_int1 = 5, t_int2 = 7, t_int4 = 9, t_int8 = 11, t_log4 = 16, t_log8 = 17;

// Running the statement puts the end mark into s, and entries added later would lie behind it, so
// each statement needs a new specifiers object.
inline std::int32_t inquire(std::int32_t unit, std::uint64_t flags, specifiers& s) {
  return run_statement(for_inquire, unit, flags, s);
}

// A character answer of one specifier, blanks kept.
struct text_answer {
  std::int32_t rc;
  std::string text;
};
// With a file name the FILE= entry goes in ahead of the asked specifier. The answer has exactly
// len characters, and len must not exceed the 300 bytes of buf.
inline text_answer inquire_text(std::int32_t unit, int code, std::size_t len = 20,
                                const char* file = nullptr, std::uint64_t flags = f_iostat) {
  char buf[300];
  // Characters the statement leaves unwritten show up as '#', which tells them from blanks it
  // stored.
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
  // The fill pattern makes an unwritten answer recognizable: an untouched t_int2 variable comes
  // back as 0x5A5A, which is 23130.
  std::int64_t v = 0x5A5A5A5A5A5A5A5A;
  specifiers s;
  if (file) s.text(q_file, file);
  s.address(code, type, &v);
  const std::int32_t rc = inquire(unit, flags, s);
  if (rc_out) *rc_out = rc;
  // The statement may write fewer than eight bytes, so only the low part that belongs to the type
  // is kept and sign-extended. On a little-endian machine a 4-byte 7 leaves 0x5A5A5A5A00000007 in
  // v and returns 7; a 1-byte 0xFF returns -1.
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
    // Eight-byte types such as t_int8 and t_log8 fill v completely and need no narrowing.
    default:
      return v;
  }
}

// Gives exactly n characters, cutting longer text and filling shorter text with blanks, to match
// the fixed length of inquire_text answers: "YES" with n = 5 becomes "YES" and two blanks.
inline std::string padded(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

}  // namespace zrt::test
