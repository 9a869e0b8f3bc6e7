// Formatted READ statements as compiled code makes them: typed items from a short list of kinds,
// values shown as text, files written as bytes and read through a default connection.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "format/format.h"
#include "platform/platform.h"
#include "support/tmpdir.h"
#include "units/for_close.h"
#include "units/for_lub.h"
#include "units/units.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/iocb.h"

namespace zrt::test {

// Items of a READ: each a kind and its storage, filled with a marker before the read.
//   i1 i2 i4 i8 u4 l4 r4 r8 c4 (COMPLEX(4)) aN (CHARACTER*N) i4xN (INTEGER(4) array of N)
class read_items {
 public:
  explicit read_items(const std::string& kinds) {
    std::istringstream in(kinds);
    std::string w;
    while (in >> w) add(w);
    for (auto& v : vars_) std::memset(v.data.data(), 0x5A, v.data.size());
    for (std::size_t i = 0; i < vars_.size(); ++i) {
      var& v = vars_[i];
      if (v.kind == 'a') continue;
      // Integers and reals start at -7777, shown as "-" when left alone.
      if (v.kind == 'r' && v.size == 4) {
        const float f = -7777.0f;
        std::memcpy(v.data.data(), &f, 4);
      } else if (v.kind == 'r' || v.kind == 'c') {
        const double d = -7777.0;
        if (v.kind == 'c' || v.size == 8) {
          if (v.kind == 'c') {
            const float f = -7777.0f;
            std::memcpy(v.data.data(), &f, 4);
            std::memcpy(v.data.data() + 4, &f, 4);
          } else {
            std::memcpy(v.data.data(), &d, 8);
          }
        }
      } else {
        for (std::size_t k = 0; k < v.count; ++k) {
          const std::int64_t m = -7777;
          std::memcpy(v.data.data() + k * v.size, &m, v.size == 1 ? 1 : v.size);
        }
      }
    }
    build();
  }
  // One descriptor and slot list for the whole list; `split` ends the first call after that
  // many items (0: one call).
  const for_item_desc* desc() const { return desc_.data(); }
  const std::uint64_t* slots() const { return slots_.data(); }
  const for_item_desc* second_desc() const { return desc2_.data(); }
  const std::uint64_t* second_slots() const { return slots2_.data(); }
  void split_after(std::size_t n) {
    split_ = n;
    build();
  }
  bool split() const { return split_ != 0; }
  std::size_t slot_count() const { return slots_.size(); }
  void* address(std::size_t i) { return vars_[i].data.data(); }
  // Values joined by "|"; an item left alone shows "-" (characters show their bytes).
  std::string shown() const {
    std::string out;
    for (const var& v : vars_) {
      if (!out.empty()) out += '|';
      out += show(v);
    }
    return out;
  }

 private:
  struct var {
    char kind;
    std::size_t size;
    std::size_t count;
    std::uint8_t type;
    std::vector<std::uint8_t> data;
  };
  std::vector<var> vars_;
  std::vector<for_item_desc> desc_, desc2_;
  std::vector<std::uint64_t> slots_, slots2_;
  std::size_t split_ = 0;

  void add(const std::string& w) {
    var v{w[0], 0, 1, 0, {}};
    std::size_t x = w.find('x');
    if (x != std::string::npos && w[0] != 'a') v.count = std::stoul(w.substr(x + 1));
    const std::string head = w.substr(0, x);
    if (head == "i1") v.size = 1, v.type = 5;
    if (head == "i2") v.size = 2, v.type = 7;
    if (head == "i4") v.size = 4, v.type = 9;
    if (head == "i8") v.size = 8, v.type = 11;
    if (head == "u4") v.size = 4, v.type = 10, v.kind = 'i';
    if (head == "l4") v.size = 4, v.type = 16;
    if (head == "r4") v.size = 4, v.type = 26;
    if (head == "r8") v.size = 8, v.type = 48;
    if (head == "c4") v.size = 8, v.type = 28;
    if (w[0] == 'a') v.size = std::stoul(w.substr(1)), v.type = 56;
    v.data.resize(v.size * v.count + 8);
    vars_.push_back(v);
  }
  void build() {
    desc_.clear(), slots_.clear(), desc2_.clear(), slots2_.clear();
    for (std::size_t i = 0; i < vars_.size(); ++i) {
      auto& d = split_ && i >= split_ ? desc2_ : desc_;
      auto& s = split_ && i >= split_ ? slots2_ : slots_;
      var& v = vars_[i];
      const auto addr = reinterpret_cast<std::uintptr_t>(v.data.data());
      if (v.type == 56) {
        d.push_back({56, 4});
        s.push_back(v.size);
        s.push_back(addr);
      } else if (v.count != 1) {
        d.push_back({v.type, 5});
        s.push_back(v.size * v.count);
        s.push_back(addr);
      } else {
        d.push_back({v.type, 3});
        s.push_back(addr);
      }
      if (split_ && i + 1 == split_) d.push_back({FOR_TYPE_END_CALL, 0});
    }
    (split_ ? desc2_ : desc_).push_back({FOR_TYPE_END_LIST, 0});
    slots_.push_back(0);
    slots2_.push_back(0);
  }
  static std::string show(const var& v) {
    char buf[64];
    const std::uint8_t* p = v.data.data();
    std::string out;
    for (std::size_t k = 0; k < v.count; ++k, p += v.size) {
      if (k) out += ',';
      if (v.kind == 'a') {
        out += std::string(reinterpret_cast<const char*>(p), v.size);
        continue;
      }
      if (v.kind == 'r' || v.kind == 'c') {
        for (std::size_t part = 0; part < (v.kind == 'c' ? 2u : 1u); ++part) {
          if (part) out += ',';
          double d;
          if (v.size == 4 || v.kind == 'c') {
            float f;
            std::memcpy(&f, p + 4 * part, 4);
            d = f;
            std::snprintf(buf, sizeof buf, "%.9g", d);
          } else {
            std::memcpy(&d, p, 8);
            std::snprintf(buf, sizeof buf, "%.17g", d);
          }
          out += d == -7777.0 ? std::string("-") : std::string(buf);
        }
        continue;
      }
      std::int64_t m = 0;
      if (v.size == 1) m = static_cast<std::int8_t>(p[0]);
      if (v.size == 2) {
        std::int16_t x;
        std::memcpy(&x, p, 2);
        m = x;
      }
      if (v.size == 4) {
        std::int32_t x;
        std::memcpy(&x, p, 4);
        m = x;
        if (v.type == 16 && m != -7777) {
          out += (m & 1) ? "T" : "F";
          continue;
        }
      }
      if (v.size == 8) std::memcpy(&m, p, 8);
      const std::int64_t marker = v.size == 1 ? static_cast<std::int8_t>(-7777 & 0xFF) : -7777;
      out += m == marker ? std::string("-") : std::to_string(m);
    }
    return out;
  }
};

// A keyword list of CHARACTER values.
struct read_keywords {
  std::vector<for_kw_entry> list;
  std::vector<std::uint64_t> values;
  read_keywords& text(std::uint8_t spec, const char* s) {
    list.push_back({56, 4, spec, 0});
    values.push_back(std::strlen(s));
    values.push_back(reinterpret_cast<std::uintptr_t>(s));
    return *this;
  }
  read_keywords& pos(std::int64_t p) {
    list.push_back({FOR_TYPE_INT8, 1, FOR_KW_POS, 0});
    values.push_back(static_cast<std::uint64_t>(p));
    return *this;
  }
  read_keywords& done() {
    list.push_back({FOR_TYPE_END_LIST, 0, 0, 0});
    return *this;
  }
};

constexpr for_stmt_flags iostat_flags = FOR_SF_ERR | FOR_SF_END | FOR_SF_EOR;

// One READ with a run-time format on `unit`; the ADVANCE= and SIZE= items go first when
// given.
inline std::int32_t read_fmt(std::int32_t unit, for_stmt_flags flags, const std::string& fmt,
                             read_items& items, read_keywords* kw = nullptr,
                             const char* advance = nullptr, std::int32_t* size = nullptr) {
  for_iocb cb{};
  for_fmt_text text{static_cast<std::int32_t>(fmt.size()), fmt.data()};
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  if (advance) {
    flags |= FOR_SF_ADVANCE;
    desc.push_back({56, 4});
    slots.push_back(std::strlen(advance));
    slots.push_back(reinterpret_cast<std::uintptr_t>(advance));
    if (size) {
      flags |= FOR_SF_SIZE;
      desc.push_back({9, 3});
      slots.push_back(reinterpret_cast<std::uintptr_t>(size));
    }
  }
  const for_item_desc* d = items.desc();
  const std::uint64_t* s = items.slots();
  for (; d->type_code != FOR_TYPE_END_LIST && d->type_code != FOR_TYPE_END_CALL; ++d) {
    desc.push_back(*d);
  }
  desc.push_back(*d);
  // The slots of the entry's own items follow the ADVANCE= and SIZE= slots.
  slots.insert(slots.end(), s, s + items.slot_count());
  flags |= FOR_SF_FMT_TEXT;
  std::int32_t r;
  if (kw)
    r = for_read_seq_fmt(&cb, unit, flags | FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS, desc.data(),
                         slots.data(), &text, kw->list.data(), kw->values.data());
  else
    r = for_read_seq_fmt(&cb, unit, flags, desc.data(), slots.data(), &text);
  if (r == 0 && items.split() && cb.lub)
    r = for_read_seq_fmt_xmit(&cb, items.second_desc(), items.second_slots());
  return r;
}

// Closes a unit a statement connected.
inline void close_read_unit(std::int32_t unit) {
  for_lub* u = nullptr;
  if (for__acquire_lub(unit, &u, nullptr, for_kind_close) != 0 || !u) return;
  if (u->conn_flags & zrt::lub::conn_connected) {
    for__close_lub(u, 1);
    return;
  }
  for__release_lub(unit);
}

// A file of the temporary folder with the given bytes, read through unit `unit` connected
// by the default rules (FORTn names it).
class input_file {
 public:
  input_file(const temp_dir& dir, std::int32_t unit, const std::string& bytes)
      : unit_(unit), var_("FORT" + std::to_string(unit)) {
    path_ = dir.file("in" + std::to_string(unit) + ".txt");
    write_file(path_, bytes);
    zrt::plat::env_set(var_.c_str(), path_.c_str());
  }
  ~input_file() {
    close_read_unit(unit_);
    zrt::plat::env_set(var_.c_str(), nullptr);
  }
  std::int32_t unit() const { return unit_; }
  const std::string& path() const { return path_; }

 private:
  std::int32_t unit_;
  std::string var_;
  std::string path_;
};

}  // namespace zrt::test
