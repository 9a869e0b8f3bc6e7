// The common items (numeric scalars and whole arrays) take a lean path through unformatted
// WRITE and READ; the same statements given as one-element sections take the general
// decoder and item walk.  Both must leave the same file bytes, results and unit state on
// every record form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "listio/list_support.h"
#include "records/records.h"
#include "support/tmpdir.h"
#include "units/for_lub.h"
#include "units/keyword_list.h"
#include "units/units.h"
#include "zorbelrt/transfer.h"
#include "zorbelrt/units.h"

using namespace zrt::test;

namespace {

// One item: `form` 3 by address, 1 in its slot, 5 a whole array, 4 CHARACTER; 0 ends the
// entry's call there, the items after it come in an _xmit call.
struct value {
  // The type code goes into the item descriptor as it stands in both lists.
  std::uint8_t type;
  // Bytes of one element: el * count is the item's storage, and el alone is the stride of its
  // section.
  std::uint64_t el;
  // May be 0: such an array still gives an entry in both lists, with no data behind it. For
  // CHARACTER it is the length, with el 1.
  std::uint64_t count;
  int form;
};
using statement = std::vector<value>;

// Appends one rank-1 section: a descriptor of form 7 and five slots, the rank, the base address,
// the lower bound 1, the upper bound and the stride in bytes. A lone REAL(8) becomes 1, address,
// 1, 1, 8; an upper bound of 0 makes the section empty.
void section(call_items& it, std::uint8_t type, void* base, std::int64_t upper, std::int64_t stride) {
  it.desc.push_back({type, 7});
  it.slots.push_back(1);
  it.slots.push_back(reinterpret_cast<std::uintptr_t>(base));
  it.slots.push_back(1);
  it.slots.push_back(static_cast<std::uint64_t>(upper));
  it.slots.push_back(static_cast<std::uint64_t>(stride));
}

// Where a list's _xmit call starts: its first entry and slot.
struct split_at {
  // run() takes desc 0 as "no second call", so a split needs at least one entry ahead of it. A
  // list that splits before its first item has the end-of-call entry there.
  std::size_t desc = 0, slot = 0;
};

// The storage of a statement's items and its two item lists.
struct lists {
  // The slots hold raw addresses into these vectors, so the struct must outlive each call that
  // uses its lists.
  std::vector<std::vector<unsigned char>> store;
  call_items lean, general;
  split_at lean_xmit, general_xmit;
};

// Builds both lists over the same storage, so a WRITE through either one sends the same bytes. A
// READ needs a separate build for each unit, or the second would overwrite what the first stored.
lists build(const statement& s, bool fill, unsigned seed) {
  lists l;
  l.store.reserve(s.size());
  for (const value& v : s) {
    if (v.form == 0) {
      l.lean.end_call();
      l.general.end_call();
      // Taken after end_call, so both positions point at the first entry and slot of the second
      // call. One pair is kept, which allows one split in a statement.
      l.lean_xmit = {l.lean.desc.size(), l.lean.slots.size()};
      l.general_xmit = {l.general.desc.size(), l.general.slots.size()};
      continue;
    }
    // The spare byte gives an array of no elements a real address. On READ it also takes part in
    // the comparison of the stores, where a one-byte overrun on one path would show.
    l.store.emplace_back(v.el * v.count + 1, 0);
    std::vector<unsigned char>& b = l.store.back();
    if (fill)
      for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(seed++ * 37 + 11);
    unsigned char* p = b.data();
    switch (v.form) {
      case 1: {
        // The value sits in the slot itself, so el may be at most 8; the bytes above a shorter
        // value stay zero.
        std::uint64_t slot = 0;
        std::memcpy(&slot, p, v.el);
        l.lean.inline_value(v.type, slot);
        break;
      }
      case 3:
        l.lean.by_address(v.type, p);
        break;
      case 5:
        // A whole array takes two slots, its total length in bytes and its address: ten REAL(8)
        // elements give 80.
        l.lean.desc.push_back({v.type, 5});
        l.lean.slots.push_back(v.el * v.count);
        l.lean.slots.push_back(reinterpret_cast<std::uintptr_t>(p));
        break;
      case 4:
        l.lean.text(reinterpret_cast<const char*>(p), v.count);
        l.general.text(reinterpret_cast<const char*>(p), v.count);
        // CHARACTER goes into both lists in the same form, so the section below is skipped.
        continue;
    }
    // The counterpart of each numeric item reads the stored bytes, also where the lean list
    // carries the value in its slot.
    section(l.general, v.type, p, static_cast<std::int64_t>(v.count), static_cast<std::int64_t>(v.el));
  }
  l.lean.end_list();
  l.general.end_list();
  return l;
}

struct unit_state {
  std::int64_t cursor, data_end, record_start, buffered_end, output_high, next_record;
  std::int64_t current_pos, file_pos, record_number;
  std::uint64_t record_file_pos, subrecord_bytes, subrecord_room, subrecord_count;
  std::uint8_t record_flags, io_flags, status_flags, format_flags, last_control, xfer_flags;
  bool item_data;
  bool operator==(const unit_state&) const = default;
};

unit_state state_of(std::int32_t unit) {
  const for_lub* u = zrt::units::find_lub(unit);
  // ASSERT_NE cannot be used in a function that returns a value, so a unit not found is reported
  // here and an all-zero state returned.
  EXPECT_NE(u, nullptr);
  if (!u) return {};
  // Each unit has its own buffer, so addresses cannot be compared; distances from the buffer's
  // start can. A null pointer becomes -1, apart from offset 0.
  auto off = [&](const char* p) { return p ? static_cast<std::int64_t>(p - u->buffer) : -1; };
  // The order must follow the members of unit_state. Neighbours share types, so two swapped values
  // would still compile.
  return {off(u->cursor),       off(u->data_end),
          off(u->record_start), off(u->buffered_end),
          off(u->output_high),  off(u->next_record),
          u->current_pos,       u->file_pos,
          u->record_number,     u->record_file_pos,
          u->subrecord_bytes,   u->subrecord_room,
          u->subrecord_count,   u->record_flags,
          u->io_flags,          u->status_flags,
          u->format_flags,      u->last_control,
          u->stmt->xfer_flags,  u->stmt->item_data != nullptr};
}

// One statement: the entry's call, and the _xmit call when the list is split.
template <class Entry, class Xmit>
std::int32_t run(Entry entry, Xmit xmit, std::int32_t unit, std::uint64_t flags,
                 const call_items& c, split_at x) {
  // One control block serves both calls: the _xmit call gets no unit number and finds its
  // statement through this block.
  for_iocb cb{};
  std::int32_t r = entry(&cb, unit, flags, c.desc.data(), c.slots.data());
  // A statement that failed in its entry call is over, so its remaining items are not sent.
  if (r == 0 && x.desc) r = xmit(&cb, c.desc.data() + x.desc, c.slots.data() + x.slot);
  return r;
}

struct form {
  const char* name;
  const char* access;
  const char* recordtype;
  const char* convert;
  std::int64_t recl;
  bool buffered;
  std::uint64_t subrecord_limit;
  std::int32_t blocksize = 0;
};

// A null text or a zero number leaves that specifier out of the OPEN. A failed ASSERT leaves this
// function alone; the test body runs on.
void open_unit(std::int32_t unit, const std::string& file, const form& f, const char* status) {
  specifiers s;
  s.text(s_file, file.c_str()).text(s_form, "UNFORMATTED").text(s_status, status);
  if (f.access) s.text(s_access, f.access);
  if (f.recordtype) s.text(s_recordtype, f.recordtype);
  if (f.convert) s.text(s_convert, f.convert);
  if (f.recl) s.i8(s_recl8, f.recl);
  if (f.buffered) s.text(FOR_SPEC_BUFFERED, "YES");
  if (f.blocksize) s.i4(FOR_SPEC_BLOCKSIZE, f.blocksize);
  ASSERT_EQ(run_statement(for_open, unit, f_iostat, s), 0) << file;
}

void close_unit(std::int32_t unit) {
  specifiers s;
  ASSERT_EQ(run_statement(for_close, unit, f_iostat, s), 0);
}

// Gives an empty string for a file that cannot be opened. Two such strings would compare equal,
// which is why the test also checks that the size is above 0.
std::string read_all(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

constexpr std::int32_t k_lean_unit = 10;
constexpr std::int32_t k_general_unit = 200;  // outside the direct slots

TEST(UnfLean, SameFileAndStateAsTheGeneralPath) {
  const statement small = {{FOR_TYPE_INT4, 4, 1, 3}, {FOR_TYPE_REAL8, 8, 1, 1},
                           {FOR_TYPE_COMPLEX4, 8, 1, 3}, {FOR_TYPE_LOG1, 1, 1, 1}};
  const statement mixed = {{FOR_TYPE_INT1, 1, 37, 5}, {FOR_TYPE_REAL4, 4, 0, 5},
                           {56, 1, 3, 4},           {FOR_TYPE_INT2, 2, 1, 3},
                           {FOR_TYPE_COMPLEX8, 16, 2, 5}};
  const statement one = {{FOR_TYPE_REAL8, 8, 1, 3}};
  const statement array = {{FOR_TYPE_REAL8, 8, 10, 5}};
  const statement empty = {};
  const statement big = {{FOR_TYPE_INT4, 4, 3, 5}, {FOR_TYPE_REAL8, 8, 30000, 5},
                         {FOR_TYPE_INT8, 8, 1, 3}};
  // A piece of the write chunk or more that ends the list; alone.
  const statement big_last = {{FOR_TYPE_INT4, 4, 3, 5}, {FOR_TYPE_REAL8, 8, 30000, 5}};
  const statement big_alone = {{FOR_TYPE_REAL8, 8, 20000, 5}};
  // Items without data, unlike `empty`, which has no items at all.
  const statement none = {{FOR_TYPE_REAL4, 4, 0, 5}, {FOR_TYPE_INT4, 4, 0, 5}};
  // 800 bytes: within the record room, but the write chunk of 512-byte blocks.
  const statement mid = {{FOR_TYPE_REAL8, 8, 100, 5}};
  const statement mid_inside = {
      {FOR_TYPE_INT4, 4, 1, 3}, {FOR_TYPE_REAL8, 8, 100, 5}, {FOR_TYPE_INT4, 4, 1, 3}};
  // Lists given in two calls.
  const statement split = {{FOR_TYPE_INT4, 4, 1, 3}, {0, 0, 0, 0}, {FOR_TYPE_REAL8, 8, 1, 1}};
  const statement split_first = {{0, 0, 0, 0}, {FOR_TYPE_REAL8, 8, 10, 5}};
  const statement split_big = {
      {FOR_TYPE_INT2, 2, 1, 3}, {0, 0, 0, 0}, {FOR_TYPE_REAL8, 8, 20000, 5}};
  // The order matters, as each statement starts from the buffer state the one before it left:
  // small records come before and after large ones, and split lists stand between whole ones.
  const std::vector<statement> program = {
      small,     mixed, one,      array, empty,     big,  small,      array, one,
      big,       mixed, big_last, one,   big_alone, none, split,      small, split_first,
      split_big, one,   big_last, array, mid,       one,  mid_inside, mid,   small};
  // The sizes set the cases: a fixed record of 88 bytes holds the 74 of `mixed` and the 80 of
  // `array`, but not the 800 of `mid`; a subrecord limit of 100 makes `mid` need several
  // subrecords.
  const form forms[] = {
      {"variable", nullptr, nullptr, nullptr, 0, false, 0},
      {"variable_buffered", nullptr, nullptr, nullptr, 0, true, 0},
      {"small_recl_buffered", nullptr, nullptr, nullptr, 10, true, 0},
      {"small_blocks", nullptr, nullptr, nullptr, 0, false, 0, 512},
      {"small_blocks_buffered", nullptr, nullptr, nullptr, 0, true, 0, 512},
      {"big_endian", nullptr, nullptr, "BIG_ENDIAN", 0, true, 0},
      {"big_endian_unbuffered", nullptr, nullptr, "BIG_ENDIAN", 0, false, 0},
      {"subrecords", nullptr, nullptr, nullptr, 0, false, 100},
      {"subrecords_buffered", nullptr, nullptr, nullptr, 0, true, 100},
      {"fixed", nullptr, "FIXED", nullptr, 88, false, 0},
      {"fixed_buffered", nullptr, "FIXED", nullptr, 88, true, 0},
      {"segmented", nullptr, "SEGMENTED", nullptr, 0, false, 0},
      {"segmented_buffered", nullptr, "SEGMENTED", nullptr, 0, true, 0},
      {"stream", "STREAM", nullptr, nullptr, 0, false, 0},
      {"stream_buffered", "STREAM", nullptr, nullptr, 0, true, 0},
  };
  temp_dir dir;
  for (const form& f : forms) {
    SCOPED_TRACE(f.name);
    // The limit is global to the runtime, so it is put back at the end of each form; otherwise
    // later forms and tests would write split records too.
    const std::uint64_t kept = zrt::records::subrecord_limit;
    if (f.subrecord_limit) zrt::records::subrecord_limit = f.subrecord_limit;
    const std::string lean_file = dir.file((std::string(f.name) + ".lean").c_str());
    const std::string general_file = dir.file((std::string(f.name) + ".general").c_str());
    open_unit(k_lean_unit, lean_file, f, "REPLACE");
    open_unit(k_general_unit, general_file, f, "REPLACE");
    unsigned seed = 1;
    for (std::size_t k = 0; k < program.size(); ++k) {
      SCOPED_TRACE(k);
      lists l = build(program[k], true, seed);
      // Each statement starts at another point of the byte pattern, so a record written twice or
      // out of place differs from its neighbours.
      seed += 101;
      const std::int32_t ra = run(for_write_seq, for_write_seq_xmit, k_lean_unit,
                                  FOR_SF_ERR | f_iostat, l.lean, l.lean_xmit);
      const std::int32_t rb = run(for_write_seq, for_write_seq_xmit, k_general_unit,
                                  FOR_SF_ERR | f_iostat, l.general, l.general_xmit);
      // The results are compared with each other, not with 0: a list too long for the record form
      // must fail alike on both units.
      EXPECT_EQ(ra, rb);
      EXPECT_TRUE(state_of(k_lean_unit) == state_of(k_general_unit));
    }
    // Both units are closed before their files are read, so data still in a buffer has reached the
    // file.
    close_unit(k_lean_unit);
    close_unit(k_general_unit);
    const std::string written = read_all(lean_file);
    EXPECT_GT(written.size(), 0u);
    // Compared as a truth value, so a mismatch prints the size instead of the whole binary
    // content.
    EXPECT_TRUE(written == read_all(general_file)) << written.size();

    // Read back: the statements, a list longer than its record, and the end of the file.
    open_unit(k_lean_unit, lean_file, f, "OLD");
    open_unit(k_general_unit, general_file, f, "OLD");
    std::vector<statement> reads = program;
    reads.push_back({{FOR_TYPE_REAL8, 8, 1, 3}, {FOR_TYPE_INT4, 4, 2000, 5}});
    reads.push_back(one);
    for (std::size_t k = 0; k < reads.size(); ++k) {
      SCOPED_TRACE(k);
      statement s = reads[k];
      // A value held in its slot has no address to read into, so these items become by-address
      // ones, in a copy that leaves the program unchanged.
      for (value& v : s)
        if (v.form == 1) v.form = 3;
      // Two builds with zeroed storage, one for each unit. Bytes a READ leaves alone stay zero in
      // both, so the stores also show a partial transfer that differs.
      lists la = build(s, false, 0), lb = build(s, false, 0);
      const std::int32_t ra = run(for_read_seq, for_read_seq_xmit, k_lean_unit,
                                  FOR_SF_ERR | FOR_SF_END | f_iostat, la.lean, la.lean_xmit);
      const std::int32_t rb = run(for_read_seq, for_read_seq_xmit, k_general_unit,
                                  FOR_SF_ERR | FOR_SF_END | f_iostat, lb.general, lb.general_xmit);
      EXPECT_EQ(ra, rb);
      // The last READ must find the end of the file; agreement between the units alone would not
      // prove that.
      if (k + 1 == reads.size()) {
        EXPECT_EQ(ra, -1);
      }
      EXPECT_TRUE(la.store == lb.store);
      EXPECT_TRUE(state_of(k_lean_unit) == state_of(k_general_unit));
    }
    close_unit(k_lean_unit);
    close_unit(k_general_unit);
    zrt::records::subrecord_limit = kept;
  }
}

}  // namespace
