// INUM, JNUM, KNUM, RNUM, DNUM and QNUM: the text of a character value read as one field of
// a formatted READ under the result type's list-directed edit descriptor.
#include <cstring>

#include "format/format.h"
#include "zorbelrt/diagnostics.h"
#include "zorbelrt/intrinsics.h"

namespace {

constexpr std::uint32_t k_msg_bad_integer = 545;
constexpr std::uint32_t k_msg_bad_real = 547;

// Reads the text into `cell` (cleared here, `size` bytes) as data type `type`; reports
// `bad_text` when the converter refuses it. An empty or all-blank text is 0.
void read_number(const char* text, std::int64_t length, int type, std::uint64_t size, void* cell,
                 std::uint32_t bad_text) {
  std::memset(cell, 0, size);
  if (length <= 0) return;
  while (length > 0 && text[length - 1] == ' ') --length;
  if (length == 0) return;
  if (length > INT32_MAX) {  // beyond what a field width can say
    for__issue_diagnostic(bad_text, 0);
    return;
  }
  for_fmt_state st;
  std::memset(&st, 0, sizeof st);
  const for_list_edit_entry& e = for_list_edit_table[0][type];
  st.width = static_cast<std::int32_t>(length);
  st.digits = 0;
  st.exp_digits = e.e;
  st.base_opcode = e.opcode;
  for_io_item item{};
  item.address = cell;
  item.byte_length = size;
  item.type_code = type;
  item.element_length = static_cast<std::int64_t>(size);
  if (for__format_input_item(&st, text, &item) != 0) for__issue_diagnostic(bad_text, 0);
}

template <typename T>
T read_as(const char* text, std::int64_t length, int type, std::uint32_t bad_text) {
  T v;
  read_number(text, length, type, sizeof v, &v, bad_text);
  return v;
}

}  // namespace

extern "C" std::int32_t for_inum(const char* text, std::int64_t length) {
  return read_as<std::int16_t>(text, length, FOR_TYPE_INT2, k_msg_bad_integer);
}
extern "C" std::int32_t for_jnum(const char* text, std::int64_t length) {
  return read_as<std::int32_t>(text, length, FOR_TYPE_INT4, k_msg_bad_integer);
}
extern "C" std::int64_t for_knum(const char* text, std::int64_t length) {
  return read_as<std::int64_t>(text, length, FOR_TYPE_INT8, k_msg_bad_integer);
}
extern "C" float for_rnum(const char* text, std::int64_t length) {
  return read_as<float>(text, length, FOR_TYPE_REAL4, k_msg_bad_real);
}
extern "C" double for_dnum(const char* text, std::int64_t length) {
  return read_as<double>(text, length, FOR_TYPE_REAL8, k_msg_bad_real);
}
extern "C" void* for_qnum(void* result, const char* text, std::int64_t length) {
  unsigned char cell[16];
  read_number(text, length, FOR_TYPE_REAL16, sizeof cell, cell, k_msg_bad_real);
  std::memcpy(result, cell, sizeof cell);
  return result;
}
