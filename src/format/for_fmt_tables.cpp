// Constant tables of compiled formats: the opcode information, the default widths of data
// edit descriptors without a width, and the type remap of remap_real_on_int.
#include <initializer_list>
#include "format/format.h"

namespace {

// Builds three constant tables at compile time, so no start-up code has to run before a lookup.
// Opcode rows give a class, a size and a base opcode, and several encodings of one descriptor
// share a base. The width and remap tables are indexed by type code, the latter through a pointer
// chosen by opcode. Builders start from zeroed storage, so a slot that is not set reads as zero or
// null.
constexpr for_fmt_opcode_info_row row(int cls, int size, int base) {
  return {static_cast<std::uint8_t>(cls), static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(base)};
}

constexpr auto make_info() {
  struct table {
    for_fmt_opcode_info_row r[FOR_FMT_OPCODE_COUNT];
  } t{};
  // A full form is its own base, with size 12. Compact forms have size 4 and point back to a full
  // opcode.
  auto full = [&](int op, int cls) { t.r[op] = row(cls, 12, op); };
  for (int op : {0, 1, 2, 4, 5, 6, 7, 8, 9, 15, 16, 17}) full(op, 1);
  for (int op = 108; op <= 115; ++op) full(op, 1);
  for (int op : {3, 11, 43, 46, 49}) full(op, 2);
  for (int op = 18; op <= 27; ++op) full(op, 2);
  for (int op : {10, 12, 13, 14, 29, 36, 38, 39, 41, 44}) full(op, 3);
  for (int op : {30, 31, 33, 34, 37, 40, 42, 45, 47, 50}) full(op, 4);
  for (int op : {32, 35, 48, 51}) full(op, 5);
  t.r[28] = row(8, 4, 28);
  t.r[116] = row(11, 24, 116);
  // 52: no descriptor, all zero.
  auto compact = [&](int op, int base, int cls) { t.r[op] = row(cls, 4, base); };
  compact(53, 0, 6);
  compact(54, 1, 6);
  compact(55, 2, 6);
  compact(56, 3, 7);
  for (int i = 0; i < 6; ++i) compact(57 + i, 4 + i, 6);
  compact(63, 10, 8);
  compact(64, 11, 7);
  for (int i = 0; i < 3; ++i) compact(65 + i, 12 + i, 8);
  for (int i = 0; i < 3; ++i) compact(68 + i, 15 + i, 6);
  // Opcodes 71 to 80 map in order to bases 18 to 27: for opcode 76, i is 5 and the base is 23. The
  // later calls are written singly because bases such as 32 and 35 have no compact form and break
  // the sequence.
  for (int i = 0; i < 10; ++i) compact(71 + i, 18 + i, 7);
  compact(81, 29, 9);
  compact(82, 30, 10);
  compact(83, 31, 10);
  compact(84, 33, 10);
  compact(85, 34, 10);
  compact(86, 36, 9);
  compact(87, 37, 10);
  compact(88, 38, 9);
  compact(89, 39, 9);
  compact(90, 40, 10);
  compact(91, 41, 9);
  compact(92, 42, 10);
  compact(93, 43, 7);
  compact(94, 44, 9);
  compact(95, 45, 10);
  compact(96, 46, 7);
  compact(97, 47, 10);
  compact(98, 49, 7);
  compact(99, 50, 10);
  for (int i = 0; i < 8; ++i) compact(100 + i, 108 + i, 6);
  return t;
}
constexpr auto kInfo = make_info();

// Type codes that are not listed keep zeros. Index 56 gets -1 in two of the arrays, which sets it
// apart from such a code.
constexpr for_fmt_default_width_tables make_widths() {
  for_fmt_default_width_tables t{};
  for (int c : {5, 6, 7, 8, 14, 15}) t.i[c] = 7, t.oz[c] = 7, t.b[c] = 17;
  for (int c : {9, 10, 13, 16}) t.i[c] = 12, t.oz[c] = 12, t.b[c] = 33;
  for (int c : {11, 12, 17}) t.i[c] = 23, t.oz[c] = 23, t.b[c] = 65;
  for (int c : {25, 26, 28, 29, 31}) t.oz[c] = 12, t.b[c] = 33, t.real[c] = {15, 41, 7, 2};
  for (int c : {40, 42, 43, 44, 45, 46, 48})
    t.oz[c] = 23, t.b[c] = 65, t.real[c] = {25, 311, 16, 2};
  for (int c : {50, 52}) t.oz[c] = 44, t.b[c] = 129, t.real[c] = {42, 4935, 33, 3};
  t.oz[56] = -1;
  t.b[56] = -1;
  return t;
}

// No target code is 0, so a zero entry clearly means that the type is not remapped. The index must
// stay below 72.
constexpr auto make_real_map() {
  struct m {
    std::uint8_t v[72];
  } r{};
  for (int c : {9, 10, 16}) r.v[c] = 26;
  for (int c : {11, 12, 17}) r.v[c] = 48;
  return r;
}
constexpr auto make_int_map() {
  struct m {
    std::uint8_t v[72];
  } r{};
  for (int c : {25, 26}) r.v[c] = 9;
  for (int c : {45, 46, 48}) r.v[c] = 11;
  return r;
}
// The maps must be objects with static storage, because the remap table keeps pointers into them.
constexpr auto kRealMap = make_real_map();
constexpr auto kIntMap = make_int_map();

constexpr auto make_remap() {
  struct t {
    const std::uint8_t* p[FOR_FMT_OPCODE_COUNT];
  } r{};
  for (int op : {20, 21, 22, 30, 31, 32, 33, 46, 47, 48, 49, 50, 51}) r.p[op] = kRealMap.v;
  for (int op : {24, 25, 36, 37, 38}) r.p[op] = kIntMap.v;
  return r;
}
constexpr auto kRemap = make_remap();

}  // namespace

extern "C" {
// clang-format off
constexpr for_fmt_opcode_info_row for_fmt_opcode_info[FOR_FMT_OPCODE_COUNT] = {
#define R(i) kInfo.r[i]
#define R10(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7), R(i + 8), R(i + 9)
    R10(0), R10(10), R10(20), R10(30), R10(40), R10(50), R10(60), R10(70), R10(80), R10(90), R10(100),
    R(110), R(111), R(112), R(113), R(114), R(115), R(116)
#undef R10
#undef R
};
// clang-format on
constexpr for_fmt_default_width_tables for_fmt_default_widths = make_widths();
// clang-format off
constexpr const std::uint8_t* const for_fmt_type_remap[FOR_FMT_OPCODE_COUNT] = {
#define R(i) kRemap.p[i]
#define R10(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7), R(i + 8), R(i + 9)
    R10(0), R10(10), R10(20), R10(30), R10(40), R10(50), R10(60), R10(70), R10(80), R10(90), R10(100),
    R(110), R(111), R(112), R(113), R(114), R(115), R(116)
#undef R10
#undef R
};
// clang-format on
}
