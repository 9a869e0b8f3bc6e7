// Record, buffer and block sizes of a connection.  Every size is kept in 64 bits; a size
// that cannot be represented is refused rather than cut.
#include "units/for_conn_size.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/for_lub.h"
#include "zorbelrt/core.h"
#include "zorbelrt/cvt.h"

namespace {

using namespace zrt::lub;
using zrt::units::buffer_guard;

// Sizes are held below this so that additions and the guard never wrap.
constexpr std::uint64_t kSizeLimit = static_cast<std::uint64_t>(INT64_MAX) - 64;

// These predicates read the unit's flag bits afresh at each call, so a step sees what earlier
// steps of the open have set or cleared.
bool strict(const for_lub* u) { return (u->option_flags & opt_alt_defaults) != 0; }
bool specific(const for_lub* u) { return (u->option_flags & opt_specific_open_msgs) != 0; }
bool formatted(const for_lub* u) { return (u->open_flags & open_formatted) != 0; }
bool unformatted_mark(const for_lub* u) { return (u->open_flags & open_unformatted) != 0; }
bool binary(const for_lub* u) { return (u->format_flags & fmt_binary) != 0; }
bool byte_blocked(const for_lub* u) { return (u->format_flags & fmt_byte_blocked) != 0; }
bool stream_access(const for_lub* u) { return (u->access_flags & acc_stream) != 0; }
bool direct_access(const for_lub* u) { return (u->access_flags & acc_direct) != 0; }

// Gives a connection without a usable RECL its built-in sizes. The growable mark matters later:
// for__conn_line_width takes a fixed width for such a unit instead of its record size.
void set_defaulted(for_lub* u, std::uint64_t record_size, std::uint64_t recl) {
  u->record_size = record_size;
  u->recl = recl;
  u->access_flags |= acc_buf_growable;
}

// The file name is a reserved device name (tested on a copy: the name stays as it is).
bool device_name(const for_lub* u) {
  // A unit without a name counts as no device, which lets for__conn_buffering ask before a name is
  // known.
  if (u->file_name == nullptr) return false;
  char copy[261];
  // strncpy writes no terminator when the name fills the copy, so the next line sets one. A longer
  // name is judged by its first 260 characters.
  std::strncpy(copy, u->file_name, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  return for__device_name_kind(nullptr, copy) != for_dev_none;
}

// The test divides instead of multiplying, so it cannot wrap itself. For a = 4 the largest b that
// passes is 2305843009213693935. A zero a skips the division and gives 0. On overflow *out keeps
// its old value.
bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  if (a != 0 && b > kSizeLimit / a) return true;
  *out = a * b;
  return false;
}

}  // namespace

extern "C" {

// Settles RECL in three stages: the statement's value, then the environment default, then built-in
// sizes by kind of unit. The record type, format and access flags must be final before this call
// because each stage branches on them.
int for__conn_record_size(const for_open_block* b, for_lub* u) {
  std::int64_t recl = b->recl;
  const bool stream = stream_access(u);
  if (recl != 0 && stream) return zrt::err::stream_recl;
  if (recl == 0 && !stream) {
    // Stream access skips this lookup, so a default meant for record files cannot trigger the
    // stream refusal above.
    const std::int32_t d = formatted(u) ? for__io_env_defaults[for_env_fmt_recl]
                                        : for__io_env_defaults[for_env_ufmt_recl];
    // The stored value -2 stands for a variable that could not be read as a number. Other values
    // below 1 leave recl at 0 and lead to the built-in sizes.
    if (d == -2) return formatted(u) ? zrt::err::fmt_recl_syntax : zrt::err::ufmt_recl_syntax;
    if (d > 0) recl = d;
  }
  if (recl == 0) {
    // Fixed-length and direct-access records have no built-in length. The option flag just selects
    // which error number reports this.
    if (u->record_type == zrt::rt::fixed || direct_access(u))
      return specific(u) ? zrt::err::bad_record_number : zrt::err::inconsistent_record_length;
    // The order of these tests decides the sizes: a byte-blocked or binary unit takes the first
    // pair even if it is also formatted or strict. In the unformatted case 510 units of 4 bytes
    // are 2040, and the 8 bytes added for variable records make 2048.
    if (byte_blocked(u) || binary(u))
      set_defaulted(u, 1024, 65536);
    else if (stream && unformatted_mark(u))
      set_defaulted(u, 1024, 65536);
    else if (formatted(u) && strict(u))
      set_defaulted(u, 1024, 1024);
    else if (unformatted_mark(u))
      set_defaulted(u, 2048, 510);
    else if (stream)
      set_defaulted(u, 1025, 1024);
    else
      set_defaulted(u, 133, 132);
    return 0;
  }
  // The strict range applies to RECL as written, before scaling. Zero cannot arrive here, so the
  // lower bound catches negative values.
  if (strict(u) && (recl < 1 || recl > zrt::units::largest_strict_recl))
    return zrt::err::bad_recl_value;
  if (recl <= 0)
    return specific(u) ? zrt::err::bad_record_number : zrt::err::inconsistent_record_length;
  // u->recl keeps the number in the units of the statement, while length goes on to become bytes.
  // The two differ for unformatted files.
  u->recl = static_cast<std::uint64_t>(recl);
  std::uint64_t length = static_cast<std::uint64_t>(recl);
  // Unformatted RECL counts 4-byte units unless one of these exceptions makes it a byte count.
  // RECL=100 gives 400 bytes, so record_size becomes 400 for fixed, 408 for variable and 404 for
  // segmented records.
  const bool four_byte_units = unformatted_mark(u) && !binary(u) && !byte_blocked(u) &&
                               !(u->return_flags & ret_define_file) && b->recl_8byte == 0;
  // RECL is checked before it is scaled, so the length in bytes never wraps.
  if (four_byte_units && mul_overflows(length, 4, &length)) return zrt::err::recl_too_large;
  // Catches lengths that were not scaled as well, and leaves room for the few bytes added below.
  if (length > kSizeLimit) return zrt::err::recl_too_large;
  switch (u->record_type) {
    case zrt::rt::fixed:
      // The limit is on bytes after scaling: 536870911 four-byte units make 2147483644 and pass,
      // one unit more makes 2147483648 and is refused.
      if (length > zrt::units::largest_fixed_record) return zrt::err::recl_too_large;
      u->record_size = length;
      break;
    case zrt::rt::variable:
    case zrt::rt::variable_split:
      u->record_size = length + 8;
      break;
    case zrt::rt::segmented:
      u->record_size = length + 4;
      break;
    case zrt::rt::stream:
      // A binary stream has no records, so the given RECL is dropped here: set_defaulted
      // overwrites the u->recl stored above.
      if (binary(u) || (stream && unformatted_mark(u)))
        set_defaulted(u, 1024, 65536);
      else
        u->record_size = length;
      break;
    case zrt::rt::stream_lf:
    case zrt::rt::stream_cr:
    case zrt::rt::stream_crlf:
      // Without carriage control the extra byte is counted here; otherwise
      // for__conn_record_additions counts it. A length of 80 ends as 81 with list control either
      // way, not 82.
      u->record_size = u->carriage_control == zrt::cc::none ? length + 1 : length;
      break;
    default:
      for__issue_diagnostic(8, 2, "for_nt_open_proc", __LINE__);
      break;
  }
  return 0;
}

// Adds to record_size in place, so it must run once per open, after for__conn_record_size and
// before the buffer is sized. Fortran carriage control on a non-fixed type adds 6: the default 133
// becomes 139.
void for__conn_record_additions(for_lub* u) {
  std::uint64_t add = 0;
  if (u->carriage_control != zrt::cc::none && u->record_type != zrt::rt::fixed) {
    add += 1;
    if (u->carriage_control == zrt::cc::fortran) add += 5;
  }
  if ((u->option_flags & opt_cc_fortran_tty) && direct_access(u) &&
      u->organization == zrt::open_value::org_relative)
    add += 1;
  if (strict(u) && direct_access(u) && formatted(u)) add += 2;
  u->record_size += add;
}

int for__conn_buffering(const for_open_block* b, for_lub* u,
                        const zrt::units::connection_env* env) {
  using zrt::units::connection_env;
  // Declared at function level because env may point to it until the return.
  connection_env own;
  if (env == nullptr) {
    zrt::units::read_connection_env(&own);
    env = &own;
  }
  bool buffered;
  // An explicit BUFFERED= wins over the option and the variable, which count when the slot is 0.
  // Any other value is refused before a flag of the unit changes.
  switch (b->buffered) {
    case zrt::open_value::value_no:
      buffered = false;
      break;
    case zrt::open_value::value_yes:
      buffered = true;
      break;
    case 0:
      buffered =
          (u->naming_flags & name_buffered_default) != 0 || env->flag(connection_env::buffered);
      break;
    default:
      return zrt::err::invalid_argument;
  }
  // Both marks are cleared first so that nothing from an earlier setting survives when this
  // connection turns out unbuffered or a device.
  u->naming_flags &= static_cast<std::uint8_t>(~name_buffered);
  u->buffer_flags &= static_cast<std::uint8_t>(~buf_buffered_file);
  const bool device = device_name(u);
  if (buffered && !device) {
    u->naming_flags |= name_buffered;
    u->buffer_flags |= buf_buffered_file;
  }
  // The threshold is looked at just for buffered files, so a malformed variable does not fail
  // other opens.
  if (u->buffer_flags & buf_buffered_file) {
    const char* value = env->value[connection_env::buffering_threshold];
    const long n = env->length[connection_env::buffering_threshold];
    // A negative length means the variable is absent, which leaves the threshold unset.
    if (n >= 0) {
      std::int32_t t = 0;
      // The length test comes first so that an overlong value is not handed to the conversion.
      // Zero and negative thresholds are refused like bad syntax.
      if (n >= 261 ||
          cvt_text_to_integer(value, static_cast<std::int32_t>(n), CVT_BLANKS_IGNORED, &t) != 0 ||
          t <= 0)
        return zrt::err::buffering_threshold_syntax;
      u->buffering_threshold = static_cast<std::uint64_t>(t);
      u->buffer_flags |= buf_threshold_set;
    }
  }
  // Console output units get the naming mark alone. buf_buffered_file stays clear, so no threshold
  // applies to them.
  if ((u->unit == -2 || u->unit == -1 || u->unit == 6) && device &&
      ((u->buffer_flags & buf_buffer_stdout) || env->flag(connection_env::buffer_stdout)))
    u->naming_flags |= name_buffered;
  return 0;
}

// Needs the record size and the growable mark, so for__conn_record_size has to run first.
void for__conn_line_width(for_lub* u) {
  if (!(u->access_flags & acc_buf_growable)) {
    // Wider records than a 16-bit width can say get the widest line, not a wrapped one.
    u->line_width = static_cast<std::uint16_t>(u->record_size > 65535 ? 65535 : u->record_size);
    return;
  }
  const bool s = strict(u);
  u->line_width = static_cast<std::uint16_t>(
      u->carriage_control == zrt::cc::fortran ? (s ? 84 : 85) : (s ? 79 : 80));
}

// Must follow for__conn_record_size and for__conn_buffering: it works from the final record size
// and the buffering marks.
int for__conn_buffer_sizes(for_open_block* b, for_lub* u) {
  std::int64_t count = b->buffercount;
  if (count <= 0) {
    const std::int32_t d = for__io_env_defaults[for_env_buffercount];
    if (d == -2) return zrt::err::buffercount_syntax;
    // An unset or zero default means one buffer.
    count = (d == -1 || d == 0) ? 1 : d;
  }
  b->buffercount = count;

  std::uint64_t block_size = 0, unit_size = 0;
  std::int64_t bs = b->blocksize;
  if (strict(u)) {
    // The cap 2147483136 is 4194303 * 512, so the rounding below leaves it unchanged.
    if (bs > zrt::units::largest_strict_blocksize) bs = zrt::units::largest_strict_blocksize;
    if (bs <= 0) {
      // In strict mode the environment block size is not consulted. The block size reported and
      // the unit the buffer is built from differ here, 1024 against 8192.
      block_size = zrt::units::strict_block_size;
      unit_size = zrt::units::default_buffer_unit;
    }
  } else if (bs <= 0) {
    const std::int32_t d = for__io_env_defaults[for_env_blocksize];
    if (d == -2) return zrt::err::blocksize_syntax;
    if (d == -1 || d == 0) {
      block_size = zrt::units::default_block_size;
      unit_size = zrt::units::default_buffer_unit;
    } else {
      // A block size from the environment is used as it stands, without the rounding to 512 that
      // BLOCKSIZE= gets.
      block_size = unit_size = static_cast<std::uint64_t>(d);
    }
  }
  if (bs > 0) {
    const auto v = static_cast<std::uint64_t>(bs);
    if (v > kSizeLimit) return zrt::err::insufficient_memory;
    // Rounds up to whole 512-byte sectors: 1000 becomes 1024, and 1024 stays 1024.
    block_size = unit_size = (v + 511) / 512 * 512;
  }
  b->blocksize = static_cast<std::int64_t>(block_size);

  const std::uint64_t rs = u->record_size;
  const auto n = static_cast<std::uint64_t>(count);
  std::uint64_t size = 0;
  if (direct_access(u)) {
    if (strict(u)) {
      // Strict direct access is unbuffered, so the marks set by for__conn_buffering are withdrawn
      // and the size below falls to one record.
      u->naming_flags &= static_cast<std::uint8_t>(~name_buffered);
      u->buffer_flags &= static_cast<std::uint8_t>(~buf_buffered_file);
    }
    if (u->naming_flags & name_buffered) {
      // The buffer holds whole records: with a unit of 8192 and records of 400 bytes, 20 fit,
      // giving 8000 per buffer and 16000 for two. A record larger than the unit gets a buffer of
      // its own size. Testing rs == 0 first keeps the division valid.
      const std::uint64_t per = (rs == 0 || unit_size < rs) ? rs : unit_size / rs * rs;
      if (mul_overflows(per, n, &size)) return zrt::err::insufficient_memory;
    } else {
      // BUFFERCOUNT has no effect without buffering.
      size = rs;
    }
  } else {
    if (mul_overflows(n, unit_size, &size)) return zrt::err::insufficient_memory;
    if (rs > kSizeLimit - 4) return zrt::err::insufficient_memory;
    // A sequential buffer must hold at least one record and 4 bytes more: a record of 10000 raises
    // 8192 to 10004.
    if (size < rs + 4) size = rs + 4;
  }
  // Segmented records need 8 bytes beyond the record. In the example above 10004 is below 10008,
  // so the size becomes 10012.
  if (unformatted_mark(u) && u->record_type == zrt::rt::segmented && size < rs + 8) size += 8;
  if (size > kSizeLimit) return zrt::err::insufficient_memory;
  // The unit's sizes are stored after the last check, so a refused size leaves the old ones in
  // place.
  u->buffer_size = size;
  u->block_size = block_size;
  return 0;
}

// Uses the sizes left by for__conn_buffer_sizes. The second test keeps data_end, set below from
// record_size, inside the block.
int for__conn_allocate_buffer(for_lub* u) {
  if (u->buffer_size > kSizeLimit || u->record_size > u->buffer_size + buffer_guard)
    return zrt::err::insufficient_memory;
  void* mem = nullptr;
  const int rc = for__vm_get(u->buffer_size + buffer_guard, 0, &mem);
  if (rc != 0) return rc;
  char* buf = static_cast<char*>(mem);
  // The guard is 15 '#' characters and a closing zero directly behind the usable buffer.
  // buffer_size does not include it.
  std::memset(buf + u->buffer_size, '#', buffer_guard - 1);
  buf[u->buffer_size + buffer_guard - 1] = '\0';
  u->buffer = buf;
  u->cursor = buf;
  u->read_ahead_end = buf;
  u->data_end = buf + u->record_size;
  return 0;
}

}  // extern "C"
