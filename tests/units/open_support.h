// Connecting test units through the platform open and taking them down again.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/open.h"
#include "units/for_close.h"
#include "units/for_lub.h"
#include "units/for_nt_open_proc.h"
#include "units/open_block.h"
#include "units/units.h"

namespace zrt::test {

inline void set_file(for_open_block& b, const std::string& name) {
  // The block points at the text for the call only; keep the string alive meanwhile.
  b.file = name.c_str();
  b.file_len = name.size();
}

// Takes the unit as OPEN does and connects it; *out is the block (connected or not).
inline int open_unit(std::int32_t unit, for_open_block& b, for_lub** out,
                     std::uint8_t option_flags = 0) {
  *out = nullptr;
  for_lub* u = nullptr;
  const int rc = for__acquire_lub(unit, &u, nullptr, for_kind_open);
  if (rc != 0) return -1000 - rc;
  u->option_flags = option_flags;
  *out = u;
  return for__open_proc(&b, u);
}

// Closes a connected unit, or gives back what a failed connection left; the unit is
// removed from the table either way.
inline void drop_unit(for_lub* u) {
  if (!u) return;
  const std::int32_t unit = u->unit;
  if (u->conn_flags & zrt::lub::conn_connected) {
    for__close_lub(u, 1);
    return;
  }
  zrt::units::reset_connection(u, zrt::units::reset_release | zrt::units::reset_close_handle |
                                      zrt::units::reset_keep_statement |
                                      zrt::units::reset_keep_table_marks |
                                      zrt::units::reset_keep_redirection);
  for__release_lub(unit);
  for__deallocate_lub(unit);
}

// Current position of a unit's handle.
inline std::int64_t handle_position(for_lub* u) {
  std::int64_t p = -1;
  zrt::plat::file_seek(u->handle, 0, 1, &p);
  return p;
}

}  // namespace zrt::test
