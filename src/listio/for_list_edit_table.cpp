// The default edit descriptors of list-directed and namelist transfer, by data type code:
// the normal table and the alternate one of the alternate-widths option.
#include <initializer_list>
#include "format/format.h"

namespace {
struct tables {
  for_list_edit_entry t[2][72];
};

constexpr tables make() {
  tables r{};
  auto set = [&](int code, for_list_edit_entry normal, for_list_edit_entry alt) {
    r.t[0][code] = normal;
    r.t[1][code] = alt;
  };
  auto both = [&](int code, for_list_edit_entry e) { set(code, e, e); };
  set(5, {5, 0, 0, 36}, {12, 0, 0, 36});
  set(6, {5, 0, 0, 36}, {12, 0, 0, 36});
  set(7, {7, 0, 0, 36}, {12, 0, 0, 36});
  set(8, {7, 0, 0, 36}, {12, 0, 0, 36});
  both(9, {12, 0, 0, 36});
  both(10, {12, 0, 0, 36});
  both(11, {22, 0, 0, 36});
  both(12, {22, 0, 0, 36});
  for (int c = 13; c <= 17; ++c) both(c, {2, 0, 0, 38});
  both(25, {15, 7, 2, 35});
  both(27, {15, 7, 2, 35});
  set(26, {15, 7, 2, 35}, {16, 6, 2, 35});
  for (int c : {28, 30, 31}) both(c, {14, 7, 2, 35});
  set(29, {14, 7, 2, 35}, {16, 6, 2, 35});
  set(40, {23, 15, 3, 35}, {25, 15, 3, 35});
  both(41, {42, 33, 4, 35});
  both(52, {42, 33, 4, 35});
  both(42, {23, 16, 2, 35});
  both(43, {23, 15, 3, 35});
  both(44, {23, 16, 3, 35});
  both(45, {24, 16, 2, 35});
  both(46, {24, 15, 3, 35});
  set(48, {24, 15, 3, 35}, {25, 15, 3, 35});
  for (int c : {47, 49, 50, 51}) both(c, {43, 33, 4, 35});
  both(56, {255, 0, 0, 29});
  both(57, {255, 0, 0, 0});
  return r;
}
constexpr tables kTables = make();

// A WRITE of one INTEGER or REAL(4)/REAL(8) value takes its field straight from the table
// (list-directed WRITE's lone-value path): an Iw field for the integers, a width for all.
constexpr bool lone_entries_settled() {
  for (int v = 0; v < 2; ++v) {
    for (int c : {FOR_TYPE_INT1, FOR_TYPE_INT2, FOR_TYPE_INT4, FOR_TYPE_INT8})
      if (kTables.t[v][c].opcode != FOR_FMT_IW || kTables.t[v][c].w == 0) return false;
    for (int c : {FOR_TYPE_REAL4, FOR_TYPE_REAL8})
      if (kTables.t[v][c].w == 0) return false;
  }
  return true;
}
static_assert(lone_entries_settled());
}  // namespace

extern "C" {
// clang-format off
constexpr for_list_edit_entry for_list_edit_table[2][72] = {
#define E(v, i) kTables.t[v][i]
#define E8(v, i) E(v, i), E(v, i + 1), E(v, i + 2), E(v, i + 3), E(v, i + 4), E(v, i + 5), E(v, i + 6), E(v, i + 7)
#define ROW(v) {E8(v, 0), E8(v, 8), E8(v, 16), E8(v, 24), E8(v, 32), E8(v, 40), E8(v, 48), E8(v, 56), E8(v, 64)}
    ROW(0), ROW(1)
#undef ROW
#undef E8
#undef E
};
// clang-format on
}
