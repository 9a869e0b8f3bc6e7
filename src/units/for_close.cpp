// CLOSE.  Until the CLOSE statement is built, closing a unit block only gives back what
// the block owns and disconnects it.
#include <cstring>

#include "core/runtime.h"
#include "platform/files.h"
#include "records/records.h"
#include "units/units.h"

using namespace zrt::lub;

extern "C" int for__close_lub(for_lub* b, std::int32_t release) {
  if (b->handle && (b->io_flags & io_out_buffered)) for__write_output(b, nullptr, 0);
  for__unregister_open_file(b);
  if (!zrt::plat::handle_unusable(b->handle) && !zrt::plat::is_std_handle(b->handle))
    zrt::plat::close_handle(b->handle);
  b->handle = nullptr;
  if (b->file_name) for__vm_free(b->file_name);
  if (b->buffer) for__vm_free(b->buffer);
  if (b->fmt_state) for__vm_free(b->fmt_state);
  b->file_name = b->buffer = nullptr;
  b->fmt_state = b->lis_state = nullptr;
  b->name_length = 0;
  b->conn_flags &= static_cast<std::uint8_t>(~conn_connected);
  if (release) return for__deallocate_lub(b->unit);
  if (precon_state(b) != 0) {
    for_iocb* const iocb = b->iocb;
    const std::uint32_t owner = b->owner_thread;
    const std::uint8_t owner_bit = b->table_flags & tbl_owner_recorded;
    for__reset_preconnected_lub(b);
    b->iocb = iocb;
    b->owner_thread = owner;
    b->table_flags |= owner_bit;
  }
  return 0;
}
