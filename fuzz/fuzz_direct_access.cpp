// Direct access on a damaged file (any length, not always a whole number of records): OPEN
// with edge record lengths and MAXREC=, then READ, WRITE, FIND and DELETE with edge record
// numbers (0, 1, MAXREC, 2**31, 2**60+1, negatives) from a script, formatted and unformatted,
// buffered or not.  Every statement ends with a number, no item is written past its end, and
// a record read back is what the last successful WRITE of it put there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/fuzz_env.h"
#include "units/for_lub.h"
#include "units/units.h"
#include "support/statement_list.h"
#include "zorbelrt/fmt_read_dir_int.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;

namespace {

constexpr std::int32_t k_unit = 62;
constexpr std::size_t k_guard = 16;

std::int64_t g_maxrec = 0;
const bool g_trace = std::getenv("ZRT_FUZZ_TRACE") != nullptr;

std::string hex(const std::string& s) {
  std::string h;
  char b[4];
  for (const char c : s) {
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(c));
    h += b;
  }
  return h;
}

std::int64_t record_number(input& in) {
  const std::uint8_t k = in.u8();
  switch (k % 16) {
    case 0:
      return 0;
    case 1:
      return g_maxrec;
    case 2:
      return g_maxrec + 1;
    case 3:
      return g_maxrec - 1;
    case 4:
      return 2147483648ll;  // 2**31
    case 5:
      return 2147483647ll;
    case 6:
      return (1ll << 60) + 1;
    case 7:
      return 4294967297ll;  // 2**32 + 1
    case 8:
      return -1;
    case 9:
      return (k & 0x80) ? INT64_MIN : INT64_MAX;
    case 10:
      return -2147483647ll - 1;
    default:
      return 1 + (k >> 4);  // records 1 to 16
  }
}

std::int64_t record_length(input& in) {
  static const std::int64_t edges[] = {0, -1, 1, 2, 3, 4, 5, 7, 8, 16, 80, 132, 511, 512, 513,
                                       4096, 65536, 1ll << 24, (1ll << 60) + 1,
                                       -(1ll << 62)};
  const std::uint8_t k = in.u8();
  if (k < 0x80) return edges[k % (sizeof edges / sizeof edges[0])];
  return 1 + k % 40;
}

// A few text or integer items in guarded storage.  `fill` gives a WRITE's bytes.
struct item_list {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  std::vector<unsigned char> store;
  std::vector<std::pair<std::size_t, std::size_t>> items;  // offset, length in store

  void build(input& in, bool text_only, unsigned char fill) {
    const int count = in.u8() % 4;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t k = in.u8();
      const bool text = text_only || (k & 1);
      const std::size_t len = text ? 1 + (k >> 1) % 48 : 4;
      items.push_back({at, len});
      at = (at + len + k_guard + 15) / 16 * 16;  // each item aligned as compiled code places it
      desc.push_back({static_cast<std::uint8_t>(text ? 56 : 9), static_cast<std::uint8_t>(text ? 4 : 3)});
    }
    store.assign(at, 0xA5);
    for (std::size_t i = 0; i < items.size(); ++i) {
      unsigned char* p = store.data() + items[i].first;
      const std::size_t len = items[i].second;
      for (std::size_t j = 0; j < len; ++j) p[j] = static_cast<unsigned char>(fill + i + j * 7);
      if (desc[i].form == 4) {
        for (std::size_t j = 0; j < len; ++j) p[j] = static_cast<unsigned char>('a' + (fill + i + j) % 26);
        slots.push_back(len);
      }
      slots.push_back(reinterpret_cast<std::uintptr_t>(p));
    }
    desc.push_back({FOR_TYPE_END_LIST, 0});
    if (slots.empty()) slots.push_back(0);
  }
  std::string bytes() const {
    std::string s;
    for (const auto& it : items) s.append(reinterpret_cast<const char*>(store.data() + it.first), it.second);
    return s;
  }
  bool guards_intact() const {
    for (const auto& it : items)
      for (std::size_t g = 0; g < k_guard; ++g)
        if (store[it.first + it.second + g] != 0xA5) return false;
    return true;
  }
};

// What a formatted WRITE of text items with "(nA)" puts at the record's start.
const char* const k_formats[] = {"(A)", "(100A)", "(A,/,A)", "(A,TL3,A)", "(I5)", "(A,$)"};

std::int32_t dir_write(bool formatted, int fmt, std::int64_t rec, item_list& l) {
  for_iocb cb{};
  std::int32_t r;
  if (formatted) {
    const char* f = k_formats[fmt];
    const for_fmt_text t{static_cast<std::int32_t>(std::strlen(f)), f};
    r = for_write_dir_fmt(&cb, k_unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, l.desc.data(),
                          l.slots.data(), rec, &t);
  } else {
    r = for_write_dir(&cb, k_unit, FOR_SF_ERR, l.desc.data(), l.slots.data(), rec, nullptr,
                      nullptr);
  }
  if (cb.lub != nullptr || !l.guards_intact()) std::abort();
  return r;
}

std::int32_t dir_read(bool formatted, int fmt, std::int64_t rec, item_list& l) {
  for_iocb cb{};
  std::int32_t r;
  if (formatted) {
    const char* f = k_formats[fmt];
    const for_fmt_text t{static_cast<std::int32_t>(std::strlen(f)), f};
    r = for_read_dir_fmt(&cb, k_unit, FOR_SF_ERR | FOR_SF_END | FOR_SF_FMT_TEXT, l.desc.data(),
                         l.slots.data(), rec, &t);
  } else {
    r = for_read_dir(&cb, k_unit, FOR_SF_ERR | FOR_SF_END, l.desc.data(), l.slots.data(), rec,
                     nullptr, nullptr);
  }
  if (cb.lub != nullptr || !l.guards_intact()) std::abort();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  const std::uint8_t sel = in.u8();
  const bool formatted = (sel & 1) != 0;
  const std::int64_t recl = record_length(in);
  g_maxrec = 0;
  const std::string script = in.text(96);
  const std::size_t file_bytes = in.rest_to_file("dir.dat");
  specifier_list open;
  open.text(FOR_SPEC_FILE, "dir.dat");
  open.text(FOR_SPEC_ACCESS, "DIRECT");
  open.text(FOR_SPEC_FORM, formatted ? "FORMATTED" : ((sel & 2) ? "BINARY" : "UNFORMATTED"));
  open.text(FOR_SPEC_STATUS, (sel & 4) ? "OLD" : "UNKNOWN");
  if (recl != 0 || (sel & 8)) open.value(11, FOR_SPEC_RECL8, recl);
  if (sel & 16) open.text(FOR_SPEC_BUFFERED, "YES");
  if (sel & 32) {
    static const std::int64_t maxrecs[] = {0, 1, 2, 5, 16, -1, 2147483647ll, 2147483648ll,
                                           (1ll << 60) + 1};
    g_maxrec = maxrecs[(sel >> 6) + (recl & 4 ? 4 : 0)];
    open.value(11, FOR_SPEC_MAXREC, g_maxrec);
  }
  if ((sel & 0xC0) == 0xC0) open.text(FOR_SPEC_RECORDTYPE, (recl & 1) ? "VARIABLE" : "FIXED");
  std::uint64_t flags = FOR_SF_ERR;
  if ((sel & 0xA0) == 0x80) flags |= FOR_SF_ALT_DEFAULTS;
  for_iocb o{};
  const std::int32_t opened = for_open(&o, k_unit, flags, open.list(), open.values());
  if (g_trace)
    std::fprintf(stderr, "OPEN sel %02x recl %lld maxrec %lld, file %zu bytes: %d\n", sel,
                 static_cast<long long>(recl), static_cast<long long>(g_maxrec), file_bytes,
                 opened);
  if (opened != 0) return 0;
  if (g_trace)
    if (const for_lub* u = zrt::units::find_lub(k_unit))
      std::fprintf(stderr, "record size %llu, buffer %llu\n",
                   static_cast<unsigned long long>(u->record_size),
                   static_cast<unsigned long long>(u->buffer_size));

  // The record's bytes: RECL in its 8-byte form counts bytes on every form.
  const std::uint64_t rb = recl < 1 ? 0 : static_cast<std::uint64_t>(recl);
  // The records written with success, by number: their data as the WRITE gave it.
  std::map<std::int64_t, std::string> written;
  input ops(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  for (int k = 0; k < 48 && !ops.empty(); ++k) {
    const std::uint8_t op = ops.u8();
    const std::int64_t rec = record_number(ops);
    const bool fmt_stmt = (op & 0x40) ? !formatted : formatted;
    const int fmt = static_cast<int>((op >> 3) % (sizeof k_formats / sizeof k_formats[0]));
    item_list l;
    switch (op % 6) {
      case 0:
      case 1: {
        l.build(ops, fmt_stmt && fmt != 4, static_cast<unsigned char>(k * 13));
        const std::int32_t r = dir_write(fmt_stmt, fmt, rec, l);
        if (g_trace)
          std::fprintf(stderr, "WRITE rec %lld fmt %d/%d: %zu bytes: %d\n",
                       static_cast<long long>(rec), fmt_stmt, fmt, l.bytes().size(), r);
        // A plain "(A)" or unformatted WRITE of one record on the connection's own form is
        // checked when read back; any other outcome leaves the record unknown.
        // A formatted record keeps room for its line end.
        const bool plain = !formatted || (fmt == 0 && l.items.size() <= 1 &&
                                          static_cast<std::int64_t>(l.bytes().size()) + 2 <= recl);
        // A BINARY record runs on into the next records: they are written whole, padded.
        const std::size_t n = l.bytes().size();
        const std::uint64_t span = rb > 0 && n > 0 ? (n + rb - 1) / rb : 1;
        if (rec >= 1 && rec <= 64)
          for (std::uint64_t i = 0; i < span && i < 64; ++i)
            written.erase(rec + static_cast<std::int64_t>(i));
        if (r == 0 && fmt_stmt == formatted && plain && rec >= 1 && rec <= 64 && n <= rb)
          written[rec] = l.bytes();
        if (r != 0 && formatted) written.clear();  // reversion may have reached later records
        if (r == 0 && formatted && fmt != 0) written.clear();
        break;
      }
      case 2:
      case 3: {
        l.build(ops, fmt_stmt, 0);
        const std::int32_t r = dir_read(fmt_stmt, 0, rec, l);
        if (g_trace)
          std::fprintf(stderr, "READ rec %lld fmt %d: %zu bytes: %d\n",
                       static_cast<long long>(rec), fmt_stmt, l.bytes().size(), r);
        auto w = written.find(rec);
        if (r == 0 && fmt_stmt == formatted && w != written.end()) {
          // The bytes read start with what was written, as far as both reach.
          // A formatted "(A)" takes its further items from the next records.
          std::string got = l.bytes();
          if (formatted && !l.items.empty()) got.resize(l.items[0].second);
          const std::size_t n = std::min(got.size(), w->second.size());
          if (got.compare(0, n, w->second, 0, n) != 0) std::abort();
        }
        break;
      }
      case 4: {
        for_iocb cb{};
        (void)for_find(&cb, k_unit, FOR_SF_ERR, rec, nullptr, nullptr);
        if (cb.lub != nullptr) std::abort();
        break;
      }
      default: {
        for_iocb cb{};
        (void)for_delete(&cb, k_unit, FOR_SF_ERR, rec, nullptr, nullptr);
        if (cb.lub != nullptr) std::abort();
        written.erase(rec);
        break;
      }
    }
  }
  // Every record known is read back as it was written.
  for (const auto& [rec, want] : written) {
    input none(nullptr, 0);
    item_list l;
    l.desc.push_back({56, 4});
    l.store.assign(want.size() + k_guard, 0xA5);
    l.items.push_back({0, want.size()});
    l.slots = {want.size(), reinterpret_cast<std::uintptr_t>(l.store.data())};
    l.desc.push_back({FOR_TYPE_END_LIST, 0});
    const std::int32_t r = dir_read(formatted, 0, rec, l);
    if (g_trace)
      std::fprintf(stderr, "read back rec %lld: %d\n  got  %s\n  want %s\n",
                   static_cast<long long>(rec), r, hex(l.bytes()).c_str(), hex(want).c_str());
    if (r == 0 && l.bytes() != want) std::abort();
  }
  close_all_units();
  return 0;
}
