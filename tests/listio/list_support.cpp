/*
 * Ties a unit number to a file in a temporary folder through its FORTn variable, and closes the
 * unit once, either when the contents are read or at the end of the scope.
 */
#include "list_support.h"

#include "platform/platform.h"
#include "support/child.h"

namespace zrt::test {

file_unit::file_unit(const temp_dir& dir, std::int32_t unit)
    : unit_(unit),
      path_(dir.file("unit" + std::to_string(unit) + ".txt")),
      var_("FORT" + std::to_string(unit)) {
  zrt::plat::env_set(var_.c_str(), path_.c_str());
}

file_unit::~file_unit() {
  if (!closed_) close_unit(unit_);
  zrt::plat::env_set(var_.c_str(), nullptr);
}

std::string file_unit::contents() {
  if (!closed_) close_unit(unit_);
  closed_ = true;
  return lf_lines(read_file(path_));
}

void close_unit(std::int32_t unit) {
  for_lub* u = nullptr;
  if (for__acquire_lub(unit, &u, nullptr, for_kind_close) != 0 || !u) return;
  if (u->conn_flags & zrt::lub::conn_connected) {
    for__close_lub(u, 1);
    return;
  }
  // Reached only for an acquired unit that is not connected.
  for__release_lub(unit);
}

}  // namespace zrt::test
