// Namelist input: the token record, the object record, the parser's states and token
// classes, and the lexer that turns the characters of the input into tokens.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "listio/nml.h"
#include "units/for_lub.h"

extern "C" {

// Parser states: the rows of for_nml_state_table.
enum for_nml_state : std::uint8_t {
  NS_ERROR = 0,
  NS_BEFORE_GROUP = 1,
  NS_QUERY_NAMES = 2,
  NS_QUERY_VALUES = 3,
  NS_GROUP_DELIM = 4,
  NS_IN_GROUP = 5,
  NS_OBJECT = 6,
  NS_SUBSTRING = 7,
  NS_SUBSCRIPTS = 8,
  NS_EQUALS = 9,
  NS_VALUES = 10,
  NS_END_GROUP = 11,
  NS_COMPONENT = 12,
};

// Token classes: the columns of for_nml_state_table.
enum for_nml_token_class : std::uint8_t {
  TK_BAD_PAREN = 0,
  TK_END_OF_FILE = 1,
  TK_DELIMITER = 2,
  TK_NAME = 3,
  TK_EQUALS = 4,
  TK_QUERY = 5,
  TK_END_OF_RECORD = 6,
  TK_INT_VALUE = 7,
  TK_NUM_VALUE = 8,
  TK_CHAR_VALUE = 9,
  TK_CONVERTED_VALUE = 10,
  TK_COMPLEX_VALUE = 11,
  TK_SUBSCRIPTS = 12,
  TK_SUBSTRING = 13,
  TK_SEPARATOR = 14,
  TK_QUERY_VALUES = 15,
  TK_COMPONENT = 16,
};

extern const std::uint8_t for_nml_state_table[13 * 17];

struct for_nml_subscript {
  std::int64_t first, last;
  std::int64_t step;  // in subscripts; the byte distance is step x the dimension's stride
};

struct for_nml_token {
  char* text;        // the token buffer
  std::int64_t len;  // characters of a name or character value; bytes of a converted value
  std::int64_t repeat;
  std::int32_t nsubs;
  for_nml_subscript subs[31];
  std::int64_t substr_first, substr_last;
  std::uint8_t tclass;
  std::uint8_t obj_type;
  std::uint8_t is_null;
  std::int32_t in_component;
};

// The object record of one designator level.
struct for_nml_object {
  char* addr;
  std::int32_t type_code;
  std::int64_t byte_len;
  std::int64_t elem_len;
  std::int32_t rank;
  struct {
    std::int64_t lower, upper, stride;
  } dims[31];
  for_nml_subscript section[31];
  std::int64_t index[31];
  std::int64_t substr_first, substr_last;
  bool restart_walk;
  bool substring_given;
  bool multi_element;
  bool subscripts_given;
  std::int64_t component_offset;
  std::int32_t iterate;
  // The group's item list at this object's component list (type 60), when it has one.
  bool has_components;
  for_nml_group components;
};

}  // extern "C"

namespace zrt::listio::nml {

constexpr int ring_size = 2000;
constexpr int token_buffer_size = 2000;
constexpr int k_eof = -1;
constexpr int k_failed = -2;  // the record layer failed; the lexer's error holds its number

// The lexer's state for one statement: the ring of characters it can step back over, the
// component marks and the token buffer.  One per statement, so statements on different
// threads never share it.
struct lexer {
  for_lub* u;
  bool internal;
  bool pad_allowed;
  bool list_input_alt;
  char sep;   // ',' or ';' under DECIMAL=COMMA
  char mark;  // the decimal mark
  const for_list_edit_entry* table;
  std::int16_t ring[ring_size];
  std::int32_t ring_index, ring_pending;
  // Characters taken since the ring was last cleared, less those stepped back: how far a
  // scan has read, never how far it may step back (that is the ring's size).
  std::int64_t ring_column;
  bool whole_array, period_used, percent_used;
  std::int32_t error;  // the record layer's message after k_failed
  char* buf;           // the token buffer (grows for long character values)
  std::int64_t cap;

  int get();
  void back();
  // Takes the next n characters as n calls of get() would, when they lie on the current
  // record from cursor - ring_pending on (the caller has found them there).
  void take(std::int64_t n);
  void drop_record();
  // Room for n more bytes at buf + at; false when the heap refuses (error 41 kept).
  bool reserve(std::int64_t at, std::int64_t n);
};

// After a value: true when the next thing in the input is another value that only blanks,
// record ends and comments part from it.  The characters up to it on its own record are
// stepped back then (so the unit's position can go back to them); otherwise every character
// read is.
bool value_follows(lexer& lx);

// The next token in parser state `state` for the current object `obj` (null: none).
// 0, or a message number (17, a record-layer error, a converter's error).
int get_token(lexer& lx, int state, for_nml_token* t, const for_nml_object* obj);
}  // namespace zrt::listio::nml
