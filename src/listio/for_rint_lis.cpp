// List-directed READ from an internal file: a CHARACTER variable is one record, the
// elements of a CHARACTER array are the records.  The statement reads from a working copy
// of the whole internal file, so that items that overlap it are read from the file as it
// was when the statement began.
#include <cstdarg>
#include <cstring>

#include "core/codes.h"
#include "core/runtime.h"
#include "listio/lis_input.h"
#include "records/internal_file.h"
#include "records/io_stmt.h"
#include "units/stmt_options.h"
#include "zorbelrt/listio.h"

using namespace zrt::lub;

namespace {

char k_file_name[] = "Internal List-Directed Read";

for_lis_state* lis_of(for_lub* u) { return static_cast<for_lis_state*>(u->lis_state); }

// An internal file takes the calling program's options for every statement.
bool rint_acquired(for_lub* u, std::uint64_t flags, std::int32_t*) {
  zrt::units::copy_statement_options(u, flags, option_scope_no_separator);
  u->access_flags |= acc_blank_null;
  u->file_name = k_file_name;
  return false;
}

constexpr for_stmt_desc k_rint_lis =
    zrt::records::internal_statement_desc(for_kind_read_lis, "for_rint_lis", rint_acquired);

}  // namespace

extern "C" {

std::int32_t for_read_int_lis(for_iocb* iocb, for_stmt_flags flags, const for_item_desc* items,
                              const std::uint64_t* args, ...) {
  ZRT_STMT_KEYWORDS(flags, args, kw, kwv);
  for_lub* u = nullptr;
  if (const std::int32_t r =
          for__start_io_statement(&k_rint_lis, iocb, zrt::unit::internal, flags, kw, kwv, &u))
    return r;
  for_lis_state* ls = lis_of(u);
  std::memset(ls, 0, sizeof *ls);
  ls->lub = u;
  u->stmt->xfer_flags &= static_cast<std::uint8_t>(~xfer_value_seen);

  const std::uint8_t* desc = reinterpret_cast<const std::uint8_t*>(items);
  const std::uint8_t form = desc[1];
  for_io_item file{};
  for_io_shape shape{};
  if (const int r = for__next_io_item(&desc, &args, &file, &shape))
    return zrt::listio::error_exit(u, r, r);
  if (const int r = zrt::records::internal_copy_begin(u, file, form, shape))
    return zrt::listio::error_exit(u, r, r);
  ls->record_flags |= lis_rec_new_record;
  return zrt::listio::read_items(iocb, desc, args, true);
}

std::int32_t for_read_int_lis_xmit(for_iocb* iocb, const for_item_desc* items,
                                   const std::uint64_t* args) {
  if (!iocb || !iocb->lub) return 0;
  return zrt::listio::read_items(iocb, reinterpret_cast<const std::uint8_t*>(items), args, true);
}

}  // extern "C"
