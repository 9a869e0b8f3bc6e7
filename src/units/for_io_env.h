// Connection settings that the environment gives: the start-up size defaults, the byte
// order and conversion of unformatted units, the record terminator of formatted ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "units/open_block.h"

struct for_lub;

extern "C" {

// FORT_FMT_RECL, FORT_UFMT_RECL, FORT_BLOCKSIZE, FORT_BUFFERCOUNT defaults: -1 absent,
// -2 bad, else the accepted value; all 0 before start-up read them.
extern std::int32_t for__io_env_defaults[4];
enum : int {
  for_env_fmt_recl = 0,
  for_env_ufmt_recl = 1,
  for_env_blocksize = 2,
  for_env_buffercount = 3,
};

void for__init_io_env_defaults();

// Byte order and conversion kind of an unformatted connection: 0, 46 or a heap error.
int for__get_convert_default(for_lub* unit, const for_open_block* block);
// Record terminator of a formatted connection from FOR_FMT_TERMINATOR; always 0.
int for__parse_fmt_terminator(for_lub* unit);

}  // extern "C"

namespace zrt::units {

// Reads a variable into buf (cap bytes, NUL-terminated).  -1 when absent, else the value's
// length; a value of cap characters or more is not stored (its length is still returned).
long env_read(const char* name, char* buf, std::size_t cap);

// The variables read each time a unit is connected, looked up in one walk of the
// environment; length is -1 when absent, and a value is kept only when shorter than 261.
struct connection_env {
  enum : int { buffered, buffering_threshold, buffer_stdout, no_wrap_margin, count };
  long length[count];
  char value[count][261];
  bool flag(int k) const;  // as for_check_env_name
};
void read_connection_env(connection_env* env);

// The process-wide state of F_UFMTENDIAN and FOR_FMT_TERMINATOR.
struct unit_setting {
  std::int32_t parsed;
  std::int32_t default_setting;
  std::int32_t listed_setting;
  std::int32_t range_count;
  std::int32_t range_start[64];
  std::int32_t range_end[64];
};
enum class setting_grammar { endian, terminator };

// Parses a value of either variable; false on a syntax error (the settings are all 0 then).
bool parse_unit_setting(const char* value, setting_grammar g, unit_setting* out);
std::int32_t unit_setting_for(const unit_setting& s, std::int32_t unit);

// The F_UFMTENDIAN and FOR_FMT_TERMINATOR settings, read on first use.
const unit_setting& endian_setting();
const unit_setting& terminator_setting();
// Tests: forget both, so the next use reads the environment again.
void reset_unit_settings();

// Applies a conversion name (FORT_CONVERTn and kin): 0 or 46.
int apply_convert_name(for_lub* unit, const char* name);

}  // namespace zrt::units
