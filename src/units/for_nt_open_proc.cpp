// Platform open.  Until it is built: the name is chosen, a file is opened by it with
// STATUS=, ACTION= and DISPOSE= (errors 9, 10, 29, 30), and a formatted or unformatted
// sequential or direct connection gets its codes, sizes and record buffer.
#include "units/for_nt_open_proc.h"

#include <cstring>

#include "core/runtime.h"
#include "platform/connection.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "units/for_conn_size.h"
#include "units/for_file_name.h"
#include "units/for_io_env.h"
#include "units/units.h"

using namespace zrt::lub;

extern "C" int for__open_proc(for_open_block* b, for_lub* u) {
  char name[261];
  std::int32_t here = 1;
  const for_name_spec spec = zrt::units::name_spec_of(*b);
  int rc = for__unit_file_name(u, &spec, name, &here);
  if (rc != 0) return rc;
  const std::size_t n = std::strlen(name);
  void* mem = nullptr;
  rc = for__vm_get(n + 10, 0, &mem);
  if (rc != 0) return rc;
  u->file_name = static_cast<char*>(mem);
  std::memcpy(u->file_name, name, n + 1);
  u->name_length = static_cast<std::int16_t>(n);
  if (u->record_number == 0) u->record_number = 1;
  if (here) {
    const std::int64_t action = b->action != 0 ? b->action : b->mode;
    const bool read = action != 3, write = action != 1 && b->readonly == 0;
    int how = 4;
    switch (b->status) {
      case 1: case 3: how = 1; break;
      case 2: how = 2; break;
      case 5: how = 3; break;
      default: how = write ? 4 : 1; break;
    }
    void* h = zrt::plat::open_file(u->file_name, how, read, write);
    if (zrt::plat::handle_unusable(h)) {
      u->os_error = zrt::plat::last_error();
      if (zrt::plat::error_is_not_found(u->os_error)) return 29;
      if (zrt::plat::error_is_exists(u->os_error)) return 10;
      return 30;
    }
    u->handle = h;
    u->std_handle_kind = -1;
    if (zrt::plat::handle_file_type(h) == zrt::plat::file_type_disk) u->return_flags |= ret_seekable_disk;
    if (!write) u->conn_flags |= conn_readonly;
    if (b->readonly) u->status_flags |= st_readonly_given;
    if (action == 3) u->mode_flags |= mode_write_only;
    if (b->status == 3) u->open_flags |= open_scratch;
    static const std::uint8_t dispose_bits[] = {0, 0, open_delete, open_print, open_submit,
                                                open_print | open_delete, open_submit | open_delete};
    if (b->dispose >= 1 && b->dispose <= 6) u->open_flags |= dispose_bits[b->dispose];
    if (b->position == 1) zrt::plat::seek_handle(h, 0, 2, nullptr);
  }

  switch (b->access) {
    case 0: case 1: u->access_flags |= acc_sequential; break;
    case 3:
      u->access_flags |= acc_sequential | acc_append;
      if (here) zrt::plat::seek_handle(u->handle, 0, 2, nullptr);
      break;
    case 2: u->access_flags |= acc_direct; break;
    case 5: u->access_flags |= acc_stream | acc_sequential; break;
    default: return 48;
  }
  const bool direct = b->access == 2, stream = b->access == 5;
  const std::int64_t form = b->form != 0 ? b->form : (direct || stream) ? 2 : 1;
  if (form == 1) u->open_flags |= open_formatted;
  else if (form == 2) u->open_flags |= open_unformatted;
  else u->format_flags |= fmt_binary;
  u->carriage_control = static_cast<std::uint8_t>(b->carriage_control);
  if (b->record_type != 0) {
    u->record_type = static_cast<std::uint8_t>(b->record_type == 2 ? 4 : b->record_type);
  } else if (direct) {
    u->record_type = 1;
  } else if (form == 4 || (stream && form == 2)) {
    u->record_type = 5;
  } else if (form == 2) {
    u->record_type = 4;
  } else {
    u->record_type = u->carriage_control == 3 ? 5 : 8;
  }
  if (u->carriage_control == 0)
    u->carriage_control = (form != 1 || u->record_type == 1 || u->record_type == 4) ? 3 : 2;
  u->access_class = form == 1 ? (direct ? 2 : here ? 3 : 1) : form == 2 ? (direct ? 6 : 11) : (direct ? 4 : 5);

  if ((rc = for__conn_record_size(b, u)) != 0) return rc;
  for__conn_record_additions(u);
  if ((rc = for__conn_buffering(b, u)) != 0) return rc;
  for__conn_line_width(u);
  if ((rc = for__conn_buffer_sizes(b, u)) != 0) return rc;
  if (form != 1 && (rc = for__get_convert_default(u, b)) != 0) return rc;
  if (form == 1 && b->record_type == 0) for__parse_fmt_terminator(u);
  if ((rc = for__conn_allocate_buffer(u)) != 0) return rc;
  u->c_descriptor = -1;
  if (u->open_flags & open_formatted) {
    if ((rc = for__register_open_file(u)) != 0) return rc;
  }
  u->conn_flags |= conn_connected;
  return 0;
}
