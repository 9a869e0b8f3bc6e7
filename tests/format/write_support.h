// Formatted WRITE statements as compiled code makes them: items of one call, a run-time
// format, and a file of the temporary folder reached through a default connection.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "platform/platform.h"
#include "units/for_close.h"
#include "units/units.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/iocb.h"

namespace zrt::test {

// Items of one call: 2-byte descriptor entries and 8-byte slots.
struct write_list {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  // Storage the items point at, kept alive (and in place) with the list.
  std::deque<std::string> texts;
  std::deque<std::vector<std::uint8_t>> values;

  template <typename T>
  write_list& value(std::uint8_t type, T v) {
    std::vector<std::uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    values.push_back(std::move(b));
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(values.back().data()));
    return *this;
  }
  write_list& i4(std::int32_t v) { return value(FOR_TYPE_INT4, v); }
  write_list& r8(double v) { return value(FOR_TYPE_REAL8, v); }
  write_list& r4(float v) { return value(FOR_TYPE_REAL4, v); }
  write_list& l4(bool v) { return value(FOR_TYPE_LOG4, static_cast<std::int32_t>(v ? -1 : 0)); }
  write_list& text(const std::string& s) {
    texts.push_back(s);
    desc.push_back({FOR_TYPE_CHARACTER, 4});
    slots.push_back(s.size());
    slots.push_back(reinterpret_cast<std::uintptr_t>(texts.back().data()));
    return *this;
  }
  // A contiguous array of `bytes` bytes of `elem`-byte elements.
  write_list& array(std::uint8_t type, const void* p, std::uint64_t bytes, std::uint64_t elem) {
    desc.push_back({type, 6});
    slots.push_back(bytes);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    slots.push_back(elem);
    return *this;
  }
  // A derived-type object written by `proc` under DT (type code 64), with its end entry.
  write_list& object(void* obj, void* proc, bool needs_dt = false) {
    desc.push_back({static_cast<std::uint8_t>(needs_dt ? FOR_TYPE_DERIVED_DT : 64), 11});
    slots.push_back(reinterpret_cast<std::uintptr_t>(proc));
    slots.push_back(reinterpret_cast<std::uintptr_t>(obj));
    return *this;
  }
  write_list& object_end(void* obj) {
    desc.push_back({65, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(obj));
    return *this;
  }
  write_list& end_call() {
    desc.push_back({FOR_TYPE_END_CALL, 0});
    return *this;
  }
  write_list& end_list() {
    desc.push_back({FOR_TYPE_END_LIST, 0});
    return *this;
  }
};

// A keyword list of CHARACTER values.
struct write_keywords {
  std::vector<for_kw_entry> list;
  std::vector<std::uint64_t> values;
  write_keywords& text(std::uint8_t spec, const char* s) {
    list.push_back({56, 4, spec, 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  write_keywords& done() {
    list.push_back({FOR_TYPE_END_LIST, 0, 0, 0});
    return *this;
  }
};

// One formatted WRITE of a single call with a run-time format.
inline std::int32_t write_fmt(std::int32_t unit, for_stmt_flags flags, const std::string& fmt,
                              write_list& items, write_keywords* kw = nullptr,
                              for_iocb* cb_out = nullptr) {
  for_iocb local{};
  for_iocb* cb = cb_out ? cb_out : &local;
  if (items.desc.empty() || items.desc.back().type_code != FOR_TYPE_END_CALL) items.end_list();
  for_fmt_text t{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  flags |= FOR_SF_FMT_TEXT;
  if (kw) {
    flags |= FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS;
    return for_write_seq_fmt(cb, unit, flags, items.desc.data(), items.slots.data(), &t,
                             kw->list.data(), kw->values.data());
  }
  return for_write_seq_fmt(cb, unit, flags, items.desc.data(), items.slots.data(), &t);
}

// Closes a unit a statement connected.
inline void close_write_unit(std::int32_t unit) {
  for_lub* u = nullptr;
  if (for__acquire_lub(unit, &u, nullptr, for_kind_close) != 0 || !u) return;
  if (u->conn_flags & zrt::lub::conn_connected) {
    for__close_lub(u, 1);
    return;
  }
  for__release_lub(unit);
}

// A file of the temporary folder that unit `unit` reaches by the default rules (FORTn).
class output_file {
 public:
  output_file(const temp_dir& dir, std::int32_t unit)
      : unit_(unit),
        path_(dir.file("out" + std::to_string(unit) + ".txt")),
        var_("FORT" + std::to_string(unit)) {
    zrt::plat::env_set(var_.c_str(), path_.c_str());
  }
  ~output_file() {
    if (!closed_) close_write_unit(unit_);
    zrt::plat::env_set(var_.c_str(), nullptr);
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // Closes the unit and returns the file's text, line ends as LF.
  std::string contents() {
    if (!closed_) close_write_unit(unit_);
    closed_ = true;
    return lf_lines(read_file(path_));
  }
  const std::string& path() const { return path_; }

 private:
  std::int32_t unit_;
  std::string path_;
  std::string var_;
  bool closed_ = false;
};

}  // namespace zrt::test
