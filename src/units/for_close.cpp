// CLOSE: the statement, the close of a connected block that every disconnecting path runs,
// and the close of a unit block with its default disposition.
#include "units/for_close.h"

#include <cstring>

#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "core/runtime.h"
#include "platform/connection.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "records/fmt_record.h"
#include "records/for_desc_item.h"
#include "records/records.h"
#include "units/for_aio.h"
#include "units/for_io_env.h"
#include "units/for_keyword_value.h"
#include "units/for_open.h"
#include "units/units.h"
#include "zorbelrt/units.h"

using namespace zrt::lub;

extern "C" {
// The name a closed block shows to anything that still reads it.
char for__closed_file_name[] = "\"Unknown\"";
}

namespace {

constexpr std::int32_t k_msg_not_open = 529;

constexpr std::uint8_t k_disposition_bits = open_delete | open_print | open_submit;

bool readonly(const for_lub* b) {
  return (b->status_flags & st_readonly_given) || (b->conn_flags & conn_readonly);
}

// 0, or 46/48 for a disposition the connection refuses; the bits of an accepted one are set.
int apply_disposition(std::uint64_t code, for_lub* b) {
  if (code == 0) return 0;
  b->open_flags &= static_cast<std::uint8_t>(~k_disposition_bits);
  if (code > zrt::open_value::dispose_submit_delete) return zrt::err::invalid_argument;
  const bool scratch = (b->open_flags & open_scratch) != 0;
  const bool ro = readonly(b);
  switch (code) {
    case zrt::open_value::dispose_keep:
      if (scratch) return zrt::err::inconsistent_parameters;
      break;
    case zrt::open_value::dispose_delete:
      if (ro) return zrt::err::inconsistent_parameters;
      b->open_flags |= open_delete;
      break;
    case zrt::open_value::dispose_print:
      if (scratch) return zrt::err::inconsistent_parameters;
      b->open_flags |= open_print;
      break;
    case zrt::open_value::dispose_submit:
      if (scratch) return zrt::err::inconsistent_parameters;
      b->open_flags |= open_submit;
      break;
    case zrt::open_value::dispose_print_delete:
      if (scratch || ro) return zrt::err::inconsistent_parameters;
      b->open_flags |= open_print | open_delete;
      break;
    default:  // SUBMIT/DELETE
      if (scratch || ro) return zrt::err::inconsistent_parameters;
      b->open_flags |= open_submit | open_delete;
      break;
  }
  return 0;
}

// A connection to a console, device or pipe: the dispositions that act on a file by its
// name do not apply to it.
bool device_connection(const for_lub* b) {
  if (zrt::plat::is_std_handle(b->handle) || (b->stmt_flags & stmt_console)) return true;
  if (!zrt::plat::handle_unusable(b->handle) &&
      zrt::plat::handle_file_type(b->handle) != zrt::plat::file_type_disk)
    return true;
  if (!b->file_name) return false;
  char copy[261];
  const std::size_t n = strnlen(b->file_name, 260);
  std::memcpy(copy, b->file_name, n);
  copy[n] = '\0';
  return for__device_name_kind(nullptr, copy) != for_dev_none;
}

int os_failure(for_lub* b) {
  b->os_error = zrt::plat::last_error();
  return zrt::err::close_error;
}

// The bytes standard input read ahead and did not consume.
std::int64_t unread_input(const for_lub* b) {
  const auto rl = static_cast<std::int64_t>(b->record_length);
  if (b->record_type == zrt::rt::stream) return rl;
  std::int64_t n;
  if (b->next_record) {
    n = b->read_ahead_end - b->next_record;
  } else if (b->data_end) {
    n = b->read_ahead_end - b->data_end;
    if (b->record_type == zrt::rt::stream_lf || b->record_type == zrt::rt::stream_cr)
      n -= 1;
    else if (b->record_type == zrt::rt::stream_crlf)
      n -= 2;
  } else {
    n = rl;
  }
  return n < 0 ? 0 : n;
}

// Gives the read-ahead back to standard input.  Only a seekable disk file can take it
// back; from a console or a pipe it is dropped.
int give_back_input(for_lub* b) {
  const std::int64_t n = unread_input(b);
  int result = 0;
  if (n != 0 && zrt::plat::handle_file_type(b->handle) == zrt::plat::file_type_disk) {
    std::int64_t pos = 0;
    if (!zrt::plat::seek_handle(b->handle, -n, 1, &pos) || pos == -1) return os_failure(b);
  }
  b->record_length = 0;
  return result;
}

int run_dispositions(for_lub* b, int result) {
  const char* name = b->file_name ? b->file_name : "";
  if (b->open_flags & open_submit) {
    const bool then_delete = (b->open_flags & open_delete) != 0;
    // The started command deletes the file itself once it has run.
    b->open_flags &= static_cast<std::uint8_t>(~open_delete);
    std::uint32_t err = 0;
    if (!zrt::plat::submit_file(name, then_delete, &err)) {
      b->os_error = err;
      result = zrt::err::close_error;
    }
  }
  if (b->open_flags & open_print) {
    char device[261];
    const long n = zrt::units::env_read("FOR_DEFAULT_PRINT_DEVICE", device, sizeof device);
    if (n < 1 || n > 260) std::strcpy(device, "PRN-FILE");
    std::uint32_t err = 0;
    if (!zrt::plat::print_file(name, device, &err)) {
      // Without its printed copy the file is all the user has: it stays.
      b->open_flags &= static_cast<std::uint8_t>(~open_delete);
      b->os_error = err;
      result = zrt::err::close_error;
    } else if ((b->open_flags & open_delete) && b->os_error != 0) {
      b->open_flags &= static_cast<std::uint8_t>(~open_delete);
      result = zrt::err::disposition_modified;
    }
  }
  if ((b->open_flags & open_delete) && !(b->open_flags & open_scratch)) {
    if (!zrt::plat::delete_file(name)) result = os_failure(b);
  }
  return result;
}

void free_name(for_lub* b, int* result) {
  if (b->file_name && b->file_name != for__closed_file_name) {
    if (const int r = for__vm_free(b->file_name); r != 0) {
      *result = r;
      return;
    }
  }
  b->file_name = for__closed_file_name;
  b->name_length = 0;
}

// The record a nonadvancing WRITE left open on the unit ends with the connection, as the CLOSE
// statement ends it when it takes the unit: the end of the run closes units with a lock record
// without taking them so.  0 or the record writer's message (os_error set).
int end_open_record(for_lub* b, for_shared_file* e) {
  if (!(b->open_flags & open_formatted) || !e->marks[sf_nonadv_pending] || e->prompt_unit != b ||
      !b->buffer)
    return 0;
  if ((b->io_flags & io_pending_prompt) && b->carriage_control == zrt::cc::fortran) {
    char& c = *zrt::records::fmt_record_area(b);
    if (c == ' ')
      c = '$';
    else if (c == '+')
      c = '\0';
    b->io_flags &= static_cast<std::uint8_t>(~io_pending_prompt);
  }
  const int r = for__put_fmt_seq_record(b);
  e->marks[sf_nonadv_pending] = 0;
  if (r != 0) return r;
  if (b->record_number != INT32_MIN) ++b->record_number;
  b->status_flags &= static_cast<std::uint8_t>(~st_position_asis);
  return 0;
}

bool flag_bit(std::uint64_t flags, int n) { return ((zrt::valid_flags(flags) >> n) & 1) != 0; }

void free_newunit_if_gone(std::int32_t unit) {
  if (unit > -7 || unit < -128) return;
  const for_lub* b = zrt::units::find_lub(unit);
  if (!b || !(b->conn_flags & conn_connected)) for__free_newunit(unit);
}

// A failed close names the file it had: the closing has freed the name by now.
std::int32_t report_failed_close(for_lub* b, std::int32_t r, const zrt::units::kept_name& name) {
  char* const now = b->file_name;
  const std::int16_t now_length = b->name_length;
  if (now == for__closed_file_name && name.length > 0) {
    b->file_name = const_cast<char*>(name.text);
    b->name_length = name.length;
  }
  const std::int32_t out = for__stmt_error(b, 1, r, r);
  b->file_name = now;
  b->name_length = now_length;
  return out;
}

}  // namespace

namespace zrt::units {
kept_name::kept_name(const for_lub* b) : length(0) {
  text[0] = '\0';
  if (!b->file_name || b->file_name == for__closed_file_name) return;
  std::size_t n = std::strlen(b->file_name);
  if (b->name_length > 0 && static_cast<std::size_t>(b->name_length) > n)
    n = static_cast<std::size_t>(b->name_length);
  if (n > sizeof text - 1) n = sizeof text - 1;
  std::memcpy(text, b->file_name, n);
  text[n] = '\0';
  length = static_cast<std::int16_t>(n);
}
}  // namespace zrt::units

extern "C" {

int for__wseq_flush_pending(for_lub* unit);

int for__close_unit(std::uint64_t* disposition, for_lub* b) {
  if (const int r = apply_disposition(*disposition, b); r != 0) return r;
  int result = 0;

  if (b->naming_flags & name_flush_needed) {
    result = for__wseq_flush_pending(b);
    b->naming_flags &= static_cast<std::uint8_t>(~name_flush_needed);
  }

  if (for_shared_file* e = b->shared_file) {
    if (const int r = end_open_record(b, e); r != 0)
      result = r == zrt::err::write_failed ? zrt::err::close_error : r;
    if (b->carriage_control == zrt::cc::fortran && (e->marks[0] || e->marks[1])) {
      for_lub* target = e->line_unit ? e->line_unit : b;
      if (for__write_output(target, "\n", 1) == -1) result = os_failure(b);
      e->marks[0] = e->marks[1] = 0;
    }
    if (b->open_flags & open_formatted) e->marks[2] = e->marks[3] = 0;
    for__unregister_open_file(b);
  }

  const bool device = device_connection(b);
  void* const h = b->handle;
  if (!zrt::plat::handle_unusable(h)) {
    if (h == zrt::plat::std_handle(0)) {
      if (b->record_length != 0) {
        if (const int r = give_back_input(b); r != 0) result = r;
      }
    } else if (zrt::plat::is_std_handle(h)) {
      if (h == zrt::plat::std_handle(1) && (b->naming_flags & name_buffered) &&
          for__write_output(b, nullptr, 0) == -1)
        result = os_failure(b);
    } else {
      // Output still held in the buffer is the file's last data: a failure to write it
      // is a failed CLOSE.
      if (for__write_output(b, nullptr, 0) == -1) result = os_failure(b);
      if (!zrt::plat::close_handle(h)) result = os_failure(b);
    }
  }
  b->handle = nullptr;

  if (!device) {
    result = run_dispositions(b, result);
    // Where the system does not remove a scratch file with its last handle, it goes here.
    if ((b->open_flags & open_scratch) && b->file_name && b->file_name[0] &&
        zrt::plat::path_exists(b->file_name))
      zrt::plat::delete_file(b->file_name);
  }

  free_name(b, &result);
  if (b->buffer) {
    if (const int r = for__vm_free(b->buffer); r != 0) result = r;
    b->buffer = nullptr;
  }
  if ((b->open_flags & open_formatted) && b->fmt_state) {
    if (const int r = for__vm_free(b->fmt_state); r != 0) result = r;
    b->fmt_state = b->lis_state = nullptr;
  }

  // Once the close has run the unit is disconnected whatever the result: nothing of the
  // connection (buffer pointers, transfer marks) may outlive it, or the next OPEN or
  // transfer of the unit works in freed memory.  The statement keeps what its report needs.
  // It stays filed in the unit table under its number.
  const auto stmt_kind = b->stmt_kind;
  const auto return_flags = b->return_flags;
  const auto status_flags = b->status_flags;
  const auto os_error = b->os_error;
  char* const file_name = b->file_name;
  const auto name_length = b->name_length;
  const auto iocb = b->stmt->iocb;
  const auto iomsg = b->stmt->iomsg;
  const auto iomsg_length = b->stmt->iomsg_length;
  zrt::units::reset_connection(b, precon_state(b) != 0 ? zrt::units::reset_precon_closed : 0);
  b->stmt->iocb = iocb;
  b->stmt_kind = stmt_kind;
  b->stmt->iomsg = iomsg;
  b->stmt->iomsg_length = iomsg_length;
  b->return_flags |= return_flags & (ret_err | ret_end | ret_eor);
  b->status_flags |= status_flags & st_iomsg_present;
  b->os_error = os_error;
  b->file_name = file_name;
  b->name_length = name_length;
  return result;
}

int for__close_lub(for_lub* b, std::int32_t release) {
  std::uint64_t disposition = 0;
  const std::int32_t unit = b->unit;
  const zrt::units::kept_name name(b);
  int rc;
  if (release != 0) {
    b->io_flags |= io_teardown;
    rc = for__close_unit(&disposition, b);
    if (rc == 0) {
      rc = for__deallocate_lub(unit);
      if (rc == 0) {
        free_newunit_if_gone(unit);
        return 0;
      }
    }
  } else {
    rc = for__close_unit(&disposition, b);
    if (rc == 0) return 0;
  }
  return report_failed_close(b, rc, name);
}

std::int32_t for_close(for_iocb* iocb, std::int32_t unit, std::uint64_t flags,
                       const std::uint8_t* list, const std::uint64_t* values) {
  std::uint64_t disposition = 0;
  char* iomsg = nullptr;
  std::uint64_t iomsg_length = 0;
  int walk_error = 0;
  // Only written by the decoding (an array's bounds), never read here: not cleared.
  for_io_shape shape;
  for (const std::uint8_t* p = list; p;) {
    for_io_item it{};
    std::int32_t code = 0;
    if (const int rc = for__next_spec_item(&p, &values, &it, &shape, &code); rc != 0) {
      walk_error = rc;
      break;
    }
    if (it.type_code == FOR_TYPE_END_LIST) break;
    if (code < 2 || code > 86) {
      walk_error = zrt::err::invalid_argument;
      break;
    }
    std::int64_t looked_up = 0;
    const bool character = it.type_code == FOR_TYPE_CHARACTER;
    if (character && code != 78) {
      const int rc = for__lookup_keyword_value(static_cast<const char*>(it.address),
                                               static_cast<std::int32_t>(it.byte_length), code,
                                               &looked_up, for_kw_ctx_close);
      if (rc != 0) {
        walk_error = rc;
        if (!iomsg) {
          for_io_item scratch{};
          for_io_shape scratch_shape{};
          for__find_iomsg_specifier(p, values, &scratch, &scratch_shape, &iomsg, &iomsg_length);
        }
        break;
      }
    }
    if (code == FOR_SPEC_DISPOSE) {
      if (character) {
        disposition = static_cast<std::uint64_t>(looked_up);
      } else {
        std::uint64_t v = 0;
        if (it.address) std::memcpy(&v, it.address, sizeof v);
        disposition = v;
      }
    } else if (code == FOR_SPEC_IOMSG) {
      iomsg = static_cast<char*>(it.address);
      iomsg_length = it.byte_length;
    } else {
      walk_error = zrt::err::invalid_argument;
      break;
    }
  }

  const bool report_not_open = flag_bit(flags, 43);
  for_lub* b = nullptr;
  const int rc = for__acquire_lub(unit, &b, iocb, for_kind_close);
  if (rc == zrt::err::invalid_unit) {
    if (report_not_open) for__issue_diagnostic(k_msg_not_open, 1, unit);
    free_newunit_if_gone(unit);
    return 0;
  }
  if (rc != 0 || !b) {
    return for__io_error_no_unit(rc != 0 ? rc : 41, unit,
                                 (flags & FOR_SF_ERR) ? zrt::lub::ret_err : 0, iomsg, iomsg_length);
  }

  if (!(b->conn_flags & conn_connected)) {
    if (report_not_open) for__issue_diagnostic(k_msg_not_open, 1, unit);
    if (const int r = for__deallocate_lub(unit); r != 0) return for__io_error(0, r, r, b);
    free_newunit_if_gone(unit);
    return 0;
  }

  if (flags & FOR_SF_ERR)
    b->return_flags |= ret_err;
  else
    b->return_flags &= static_cast<std::uint8_t>(~ret_err);
  b->stmt->iomsg = iomsg;
  b->stmt->iomsg_length = iomsg ? iomsg_length : 0;
  if (walk_error != 0) return for__stmt_error(b, 1, walk_error, walk_error);

  b->io_flags |= io_teardown;
  const zrt::units::kept_name name(b);
  if (const int r = for__close_unit(&disposition, b); r != 0) {
    // A refused disposition leaves the unit connected as it was.
    if (b->conn_flags & conn_connected) b->io_flags &= static_cast<std::uint8_t>(~io_teardown);
    const std::int32_t out = report_failed_close(b, r, name);
    free_newunit_if_gone(unit);
    return out;
  }
  const int d = b->lock ? for__unlock_lub(unit, 1) : for__deallocate_lub(unit);
  if (d != 0) return for__stmt_error(b, 1, d, d);
  free_newunit_if_gone(unit);
  if (iocb) iocb->lub = nullptr;
  return 0;
}

}  // extern "C"
