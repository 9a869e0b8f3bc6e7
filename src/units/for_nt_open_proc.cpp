// Platform open.  Until it is built: the name is chosen, a formatted or unformatted
// sequential or direct connection gets its codes, sizes and record buffer, and only
// names that the naming binds to a standard handle can be connected.
#include "units/for_nt_open_proc.h"

#include <cstring>

#include "core/runtime.h"
#include "units/for_conn_size.h"
#include "units/for_file_name.h"
#include "units/for_io_env.h"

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
  if (here) return 30;  // opening by name comes with the platform open proper

  switch (b->access) {
    case 0: case 1: u->access_flags |= acc_sequential; break;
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
  u->access_class = form == 1 ? (direct ? 2 : 1) : form == 2 ? (direct ? 6 : 11) : (direct ? 4 : 5);

  if ((rc = for__conn_record_size(b, u)) != 0) return rc;
  for__conn_record_additions(u);
  if ((rc = for__conn_buffering(b, u)) != 0) return rc;
  for__conn_line_width(u);
  if ((rc = for__conn_buffer_sizes(b, u)) != 0) return rc;
  if (form != 1 && (rc = for__get_convert_default(u, b)) != 0) return rc;
  if (form == 1 && b->record_type == 0) for__parse_fmt_terminator(u);
  if ((rc = for__conn_allocate_buffer(u)) != 0) return rc;
  u->c_descriptor = -1;
  u->conn_flags |= conn_connected;
  return 0;
}
