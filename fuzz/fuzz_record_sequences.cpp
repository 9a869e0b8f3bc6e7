// Outside bytes as a sequential file of every form and record type, worked on by a script of
// READ, WRITE, BACKSPACE, ENDFILE, REWIND and EOF(unit) from the fuzz input, formatted,
// list-directed and unformatted, whichever the connection is.  Every statement ends with a
// number (never a crash, a loop or a statement left open), no item is written past its end,
// and the file never grows past what the script wrote into it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/fuzz_env.h"
#include "support/statement_list.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/fmt_write.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"
#include "zorbelrt/positioning.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::fuzz;

namespace {

constexpr std::int32_t k_unit = 61;
constexpr std::size_t k_guard = 16;

// A few items in guarded storage: the variables of a READ, the values of a WRITE.
struct item_list {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  std::vector<unsigned char> store;
  std::vector<std::pair<std::size_t, std::size_t>> items;  // offset, length in store
  std::size_t bytes = 0;                                    // what the items hold

  void build(input& in, bool formatted_text) {
    const int count = in.u8() % 4;
    std::size_t at = 0;
    struct kind {
      std::uint8_t type;
      std::size_t len;
    } kinds[] = {{9, 4}, {48, 8}, {40, 16}, {5, 1}, {56, 0}, {9, 0}};
    for (int i = 0; i < count; ++i) {
      kind k = kinds[in.u8() % 6];
      if (formatted_text) k = {56, 0};
      std::size_t len = k.len;
      if (len == 0) len = 1 + in.u8() % 64 * (k.type == 56 ? 1 : 4);
      if (k.type == 9 && k.len == 0) len = 4 * (1 + in.u8() % 40);
      items.push_back({at, len});
      bytes += len;
      at = (at + len + k_guard + 15) / 16 * 16;  // each item aligned as compiled code places it
      desc.push_back({k.type, static_cast<std::uint8_t>(k.len ? 3 : k.type == 56 ? 4 : 6)});
    }
    store.assign(at, 0xA5);
    for (std::size_t i = 0; i < items.size(); ++i) {
      unsigned char* p = store.data() + items[i].first;
      const std::size_t len = items[i].second;
      for (std::size_t j = 0; j < len; ++j) p[j] = static_cast<unsigned char>('a' + (i + j) % 26);
      if (desc[i].form == 3) {
        slots.push_back(reinterpret_cast<std::uintptr_t>(p));
      } else if (desc[i].form == 4) {
        slots.push_back(len);
        slots.push_back(reinterpret_cast<std::uintptr_t>(p));
      } else {
        slots.push_back(len);
        slots.push_back(reinterpret_cast<std::uintptr_t>(p));
        slots.push_back(4);
      }
    }
    desc.push_back({FOR_TYPE_END_LIST, 0});
    if (slots.empty()) slots.push_back(0);
  }
  bool guards_intact() const {
    for (const auto& it : items)
      for (std::size_t g = 0; g < k_guard; ++g)
        if (store[it.first + it.second + g] != 0xA5) return false;
    return true;
  }
};

const char* const k_formats[] = {"(A)", "(A,A)", "(2A3)", "(A5,/,A)", "(I4)", "(Q,A)",
                                 "(A,$)", "(T3,A,TL2,A)", "(A,:,/)", "()", "(BN,I3,F6.2)"};

std::size_t file_size(const char* name) {
  std::size_t n = 0;
  if (std::FILE* f = std::fopen(name, "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) n = static_cast<std::size_t>(std::ftell(f));
    std::fclose(f);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  input in(data, size);
  const std::uint8_t sel = in.u8();
  const std::uint8_t sel2 = in.u8();
  const std::string script = in.text(96);
  const std::size_t file_bytes = in.rest_to_file("seq.dat");

  specifier_list open;
  open.text(FOR_SPEC_FILE, "seq.dat");
  open.text(FOR_SPEC_STATUS, "OLD");
  static const char* const forms[] = {"FORMATTED", "UNFORMATTED", "BINARY"};
  const char* form = forms[(sel >> 3) % 3];
  open.text(FOR_SPEC_FORM, form);
  const bool formatted = form[0] == 'F';
  std::uint64_t flags = FOR_SF_ERR;
  switch (sel % 8) {
    case 1:
      open.text(FOR_SPEC_RECORDTYPE, "FIXED");
      open.value(11, FOR_SPEC_RECL8, 1 + (sel2 & 0x3F));
      break;
    case 2:
      open.text(FOR_SPEC_RECORDTYPE, "VARIABLE");
      break;
    case 3:
      open.text(FOR_SPEC_RECORDTYPE, "SEGMENTED");
      break;
    case 4:
      open.text(FOR_SPEC_ACCESS, "STREAM");
      break;
    case 5:
      open.text(FOR_SPEC_RECORDTYPE, "STREAM_LF");
      break;
    case 6:
      open.text(FOR_SPEC_RECORDTYPE, (sel2 & 0x40) ? "STREAM_CR" : "STREAM_CRLF");
      break;
    default:
      if (sel & 0x80) flags |= FOR_SF_ALT_LIST;  // the byte-blocked form
      break;
  }
  if (sel2 & 0x80) open.text(FOR_SPEC_CONVERT, "BIG_ENDIAN");
  if (sel & 0x40) open.text(FOR_SPEC_BUFFERED, "YES");
  if ((sel & 0x20) && (sel % 8) != 1) open.value(11, FOR_SPEC_RECL8, 1 + (sel2 & 0x3F) * 4);
  if (sel2 & 0x40) open.text(FOR_SPEC_POSITION, (sel2 & 0x20) ? "APPEND" : "REWIND");
  if (formatted && (sel2 & 0x10)) open.text(FOR_SPEC_CARRIAGECONTROL, "FORTRAN");
  for_iocb o{};
  if (for_open(&o, k_unit, flags, open.list(), open.values()) != 0) return 0;

  // The file holds at most what it held and what the statements wrote, with their framing.
  std::size_t written = 0;
  input ops(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  for (int k = 0; k < 64 && !ops.empty(); ++k) {
    const std::uint8_t op = ops.u8();
    // Mostly the statement that fits the connection; sometimes the other kind.
    const bool fmt_stmt = ((op >> 4) & 3) == 3 ? !formatted : formatted;
    const bool list_directed = (op & 0x40) != 0;
    const std::uint64_t sf = FOR_SF_ERR | FOR_SF_END | ((op & 0x80) ? FOR_SF_PAD_ALLOWED : 0);
    for_iocb cb{};
    std::int32_t r = 0;
    item_list l;
    switch (op % 8) {
      case 0:
      case 1: {  // READ
        l.build(ops, fmt_stmt && !list_directed);
        if (!fmt_stmt) {
          r = for_read_seq(&cb, k_unit, sf, l.desc.data(), l.slots.data());
        } else if (list_directed) {
          r = for_read_seq_lis(&cb, k_unit, sf, l.desc.data(), l.slots.data());
        } else {
          const char* f = k_formats[ops.u8() % (sizeof k_formats / sizeof k_formats[0])];
          const for_fmt_text t{static_cast<std::int32_t>(std::strlen(f)), f};
          r = for_read_seq_fmt(&cb, k_unit, sf | FOR_SF_FMT_TEXT | FOR_SF_EOR, l.desc.data(),
                               l.slots.data(), &t);
        }
        break;
      }
      case 2:
      case 3: {  // WRITE
        l.build(ops, fmt_stmt && !list_directed);
        written += l.bytes * 4 + 300;
        if (std::getenv("ZRT_FUZZ_TRACE")) std::fprintf(stderr, "WRITE of %zu bytes\n", l.bytes);  // list-directed and formatted text widen the values; FIXED pads
        if (!fmt_stmt) {
          r = for_write_seq(&cb, k_unit, FOR_SF_ERR, l.desc.data(), l.slots.data());
        } else if (list_directed) {
          r = for_write_seq_lis(&cb, k_unit, FOR_SF_ERR, l.desc.data(), l.slots.data());
        } else {
          const char* f = k_formats[ops.u8() % (sizeof k_formats / sizeof k_formats[0])];
          const for_fmt_text t{static_cast<std::int32_t>(std::strlen(f)), f};
          written += 256;  // "/" and reversion: further records
          r = for_write_seq_fmt(&cb, k_unit, FOR_SF_ERR | FOR_SF_FMT_TEXT, l.desc.data(),
                                l.slots.data(), &t);
        }
        break;
      }
      case 4:
        r = for_backspace(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr);
        break;
      case 5:
        written += 72;  // an end-of-file record
        r = for_endfile(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr);
        break;
      case 6:
        r = for_rewind(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr);
        break;
      default:
        r = for_eof(&cb, k_unit, FOR_SF_ERR, nullptr, nullptr);
        break;
    }
    if (std::getenv("ZRT_FUZZ_TRACE"))
      std::fprintf(stderr, "op %02x (%s, %s): %d%s%s\n", op, fmt_stmt ? "formatted" : "unformatted",
                   list_directed ? "list" : "format", r, cb.lub ? ", left open" : "",
                   l.guards_intact() ? "" : ", past an item");
    if (cb.lub != nullptr || !l.guards_intact()) std::abort();  // every statement ends
  }
  close_all_units();
  // FIXED records are padded to the record length, at most 64 + 4 bytes each.
  if (std::getenv("ZRT_FUZZ_TRACE"))
    std::fprintf(stderr, "file: %zu bytes, %zu at first, %zu written\n", file_size("seq.dat"),
                 file_bytes, written);
  if (file_size("seq.dat") > file_bytes + written * 2 + 4096) std::abort();
  return 0;
}
