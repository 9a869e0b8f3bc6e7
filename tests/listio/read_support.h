// Driving list-directed READ as compiled code does: a file of given bytes connected by the
// default rules (FORTn names it), and READ statements of one call on it or on an internal
// file.
#pragma once

#include <cstdint>
#include <string>

#include "list_support.h"
#include "platform/platform.h"

namespace zrt::test {

// A unit whose file holds `bytes`; closed and forgotten at the end of the scope.
class input_unit {
 public:
  input_unit(const temp_dir& dir, std::int32_t unit, const std::string& bytes)
      : unit_(unit), var_("FORT" + std::to_string(unit)) {
    const std::string path = dir.file("in" + std::to_string(unit) + ".txt");
    write_file(path, bytes);
    zrt::plat::env_set(var_.c_str(), path.c_str());
  }
  ~input_unit() {
    close_unit(unit_);
    zrt::plat::env_set(var_.c_str(), nullptr);
  }
  input_unit(const input_unit&) = delete;
  input_unit& operator=(const input_unit&) = delete;
  std::int32_t unit() const { return unit_; }

 private:
  std::int32_t unit_;
  std::string var_;
};

// One list-directed READ of a single call.
inline std::int32_t read_list(std::int32_t unit, for_stmt_flags flags, call_items& items,
                              keywords* kw = nullptr) {
  for_iocb cb{};
  items.end_list();
  if (kw)
    return for_read_seq_lis(&cb, unit, flags | kw_flags, items.desc.data(), items.slots.data(),
                            kw->list.data(), kw->values.data());
  return for_read_seq_lis(&cb, unit, flags, items.desc.data(), items.slots.data());
}

// One internal list-directed READ of a single call; the internal file is the first item.
inline std::int32_t read_internal(for_stmt_flags flags, call_items& items, keywords* kw = nullptr) {
  for_iocb cb{};
  items.end_list();
  if (kw)
    return for_read_int_lis(&cb, flags | kw_flags, items.desc.data(), items.slots.data(),
                            kw->list.data(), kw->values.data());
  return for_read_int_lis(&cb, flags, items.desc.data(), items.slots.data());
}

}  // namespace zrt::test
