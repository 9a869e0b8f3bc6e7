// Item-descriptor decoding, the passes over empty items, the odometer, the keyword walk,
// the option copy and the statement error exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/codes.h"
#include "core/io_error.h"
#include "records/io_stmt.h"
#include "records/for_desc_item.h"
#include "records/records.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/for_aio.h"
#include "units/units.h"

using namespace zrt::lub;
using namespace zrt::test;

namespace {

// Descriptor slots are 64-bit words, so an address has to be stored in one as an integer.
std::uint64_t addr(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

// What one decoding step yields: the result code, the item's fields, and how far each list cursor
// advanced, counted in descriptor bytes and in 8-byte slots.
struct decoded_item {
  int rc;
  std::uint64_t bytes;
  std::int64_t elem;
  int type;
  std::ptrdiff_t desc_moved;
  std::ptrdiff_t slots_moved;
};

// Decodes the first entry of a list. The decoder gets the addresses of two local cursors and
// advances them, so subtracting the list starts gives the distance consumed. A caller that wants
// the section bounds passes its own shape; otherwise a local one is filled and dropped.
decoded_item decode(const std::vector<std::uint8_t>& d, const std::vector<std::uint64_t>& s,
                    for_io_shape* shape = nullptr) {
  const std::uint8_t* dp = d.data();
  const std::uint64_t* sp = s.data();
  // Zeroed so that a length the decoder leaves alone compares as 0, which the rows for end markers
  // rely on.
  for_io_item it{};
  for_io_shape local{};
  const int rc = for__next_io_item(&dp, &sp, &it, shape ? shape : &local);
  return {rc, it.byte_length, it.element_length, it.type_code, dp - d.data(), sp - s.data()};
}

}  // namespace

// Size and slot count must agree for items passed by value: code 52 holds 32 bytes, which at 8
// bytes a slot takes the 4 slots checked here. A size of zero or below marks a code whose length
// does not come from the table as a plain byte count.
TEST(DescItem, TypeSizeTableHas68Codes) {
  EXPECT_EQ(sizeof for_type_size_table / sizeof for_type_size_table[0], 68u);
  EXPECT_EQ(for_type_size_table[9].size, 4);
  EXPECT_EQ(for_type_size_table[52].size, 32);
  EXPECT_EQ(for_type_size_table[52].slots, 4);
  EXPECT_EQ(for_type_size_table[56].size, -1);
  EXPECT_EQ(for_type_size_table[66].size, -2);
  EXPECT_EQ(for_type_size_table[60].size, -4);
  EXPECT_EQ(for_type_size_table[67].size, 0);
}

// The unformatted transfers take an item for a number by its size alone.
TEST(DescItem, OnlyNumericCodesHaveASizeOfTheirOwn) {
  for (int t = 0; t <= FOR_TYPE_LAST; ++t) {
    SCOPED_TRACE(t);
    const bool numeric = zrt::type::is_integer(t) || zrt::type::is_logical(t) ||
                         zrt::type::is_real(t) || zrt::type::is_complex(t);
    // Compared as an equivalence, so the test fails both when a numeric code loses its positive
    // size and when a non-numeric code gains one.
    EXPECT_EQ(for_type_size_table[t].size > 0, numeric);
  }
}

// The addresses serve as markers: one row claims 40 bytes for the 16-byte d2, so decoding must not
// touch the data. A section's slots are rank, base, then lower, upper and stride per dimension.
// Bounds 1:2 and 1:3 give 2 * 3 = 6 elements, or 24 bytes of INTEGER(4), and use 2 + 2 * 3 = 8
// slots. Form 8 puts an element length before the bounds, hence 6 slots at rank 1.
TEST(DescItem, EntriesDecodeByForm) {
  static char text[8] = "abcdefg";
  static double d2[2];
  struct row {
    const char* what;
    std::vector<std::uint8_t> desc;
    std::vector<std::uint64_t> slots;
    // In order: result code, byte length, element length, type code, descriptor bytes consumed,
    // slots consumed. The end markers expect no movement, so the cursor stays on them and a later
    // call meets them again.
    decoded_item want;
  } rows[] = {
      {"INTEGER(4) by value", {9, 1}, {42}, {0, 4, 4, 9, 2, 1}},
      {"COMPLEX(16) by value", {52, 1}, {1, 2, 3, 4}, {0, 32, 16, 52, 2, 4}},
      {"INTEGER(8) by address", {11, 3}, {addr(d2)}, {0, 8, 8, 11, 2, 1}},
      {"COMPLEX(8) scalar", {40, 3}, {addr(d2)}, {0, 16, 8, 40, 2, 1}},
      {"CHARACTER", {56, 4}, {7, addr(text)}, {0, 7, 7, 56, 2, 2}},
      {"zero-length CHARACTER", {56, 4}, {0, addr(text)}, {0, 0, 0, 56, 2, 2}},
      {"array by bytes", {9, 5}, {40, addr(d2)}, {0, 40, 4, 9, 2, 2}},
      {"explicit element length", {62, 6}, {24, addr(d2), 12}, {0, 24, 12, 62, 2, 3}},
      {"element length only", {62, 11}, {12, addr(d2)}, {0, 0, 12, 62, 2, 2}},
      {"section of INTEGER(4)", {9, 7}, {2, addr(d2), 1, 2, 4, 1, 3, 8}, {0, 24, 4, 9, 2, 8}},
      {"CHARACTER section form 7", {56, 7}, {1, addr(text), 1, 5, 1}, {0, 5, -1, 56, 2, 5}},
      {"CHARACTER section form 8", {56, 8}, {1, addr(text), 3, 1, 2, 3}, {0, 6, 3, 56, 2, 6}},
      {"zero-sized section", {9, 7}, {2, addr(d2), 1, 2, 4, 5, 4, 8}, {0, 0, 4, 9, 2, 8}},
      {"code 60", {60, 9}, {100, 4}, {0, 100, 4, 60, 2, 2}},
      {"code 61", {61, 0}, {}, {0, 0, 0, 61, 2, 0}},
      {"end of call", {2, 0}, {}, {0, 0, 0, 2, 0, 0}},
      {"end of list", {1, 0}, {}, {0, 0, 0, 1, 0, 0}},
      {"reserved 67", {67, 0}, {}, {0, 0, 0, 67, 0, 0}},
      {"code 68", {68, 1}, {0}, {48, 0, 0, 0, 0, 0}},
      {"code 200 (unsigned)", {200, 1}, {0}, {48, 0, 0, 0, 0, 0}},
      {"form 0", {9, 0}, {0}, {48, 0, 4, 9, 0, 0}},
      {"form 12", {9, 12}, {0}, {48, 0, 4, 9, 0, 0}},
      {"rank 32", {9, 7}, {32, 0}, {48, 0, 4, 9, 0, 0}},
  };
  for (const auto& r : rows) {
    const decoded_item got = decode(r.desc, r.slots);
    EXPECT_EQ(got.rc, r.want.rc) << r.what;
    // After a refusal the test compares nothing but the code, so the remaining columns of the rows
    // with 48 have no effect.
    if (got.rc != 0) continue;
    EXPECT_EQ(got.bytes, r.want.bytes) << r.what;
    EXPECT_EQ(got.elem, r.want.elem) << r.what;
    EXPECT_EQ(got.type, r.want.type) << r.what;
    EXPECT_EQ(got.desc_moved, r.want.desc_moved) << r.what;
    EXPECT_EQ(got.slots_moved, r.want.slots_moved) << r.what;
  }
}

// Checks the decoded bounds and then steps through the section in Fortran element order, where the
// first subscript varies fastest.
TEST(DescItem, SectionShapeAndOdometer) {
  static int a[6];
  for_io_shape sh{};
  const auto got = decode({9, 7}, {2, addr(a), 1, 2, 4, 1, 3, 8}, &sh);
  ASSERT_EQ(got.rc, 0);
  ASSERT_EQ(sh.rank, 2);
  EXPECT_EQ(sh.form, 7);
  EXPECT_EQ(sh.base, a);
  EXPECT_EQ(sh.dim[0].upper, 2);
  EXPECT_EQ(sh.dim[0].lower, 1);
  EXPECT_EQ(sh.dim[1].stride, 8);
  // The index starts at the lower bound of each dimension; the stepping function changes it in
  // place.
  std::int64_t idx[2] = {1, 1};
  std::vector<std::pair<int, int>> seen;
  for (int k = 0; k < 6; ++k) {
    seen.emplace_back(static_cast<int>(idx[0]), static_cast<int>(idx[1]));
    for__next_element_index(0, idx, &sh);
  }
  const std::vector<std::pair<int, int>> want = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}};
  EXPECT_EQ(seen, want);
  // The sixth step goes past the last element {2, 3} and wraps both subscripts back to their lower
  // bounds, so the caller has to count elements itself to know when to stop.
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 1);
}

// The first list has a section with bounds 3:2, an array of 0 bytes and one real INTEGER(4). The
// empty entries still own 5 and 2 slots, and skipping them without consuming those slots would
// make the real item read the wrong address.
TEST(DescItem, EmptyItemsArePassedOver) {
  static int a[4];
  static char c[4];
  // empty section, empty array by bytes, then a real item, then the end of the list
  const std::vector<std::uint8_t> d = {9, 7, 9, 5, 9, 3, 1, 0};
  const std::vector<std::uint64_t> s = {1, addr(a), 3, 2, 4, 0, addr(a), addr(a)};
  const std::uint8_t* dp = d.data();
  const std::uint64_t* sp = s.data();
  EXPECT_EQ(for__skip_empty_io_items(&dp, &sp, 1), 0);
  // The look-ahead found a real item and left the caller's cursors where they were. The fetch
  // below therefore passes over the two empty entries again and ends after three entries of 2
  // bytes, at offset 6.
  EXPECT_EQ(dp, d.data());
  for_io_item it{};
  for_io_shape sh{};
  EXPECT_EQ(for__next_fmt_io_item(&dp, &sp, &it, &sh, 1), 0);
  EXPECT_EQ(it.byte_length, 4u);
  EXPECT_EQ(dp, d.data() + 6);
  EXPECT_EQ(for__skip_empty_io_items(&dp, &sp, 1), 1);
  // Same position, different last argument: the end of the list gives 1 when it is 1 and 0 when it
  // is 2.
  EXPECT_EQ(for__skip_empty_io_items(&dp, &sp, 2), 0);
  // Only empty items before the end of this call.
  const std::vector<std::uint8_t> d2 = {9, 5, 2, 0};
  const std::vector<std::uint64_t> s2 = {0, addr(a)};
  const std::uint8_t* dp2 = d2.data();
  const std::uint64_t* sp2 = s2.data();
  EXPECT_EQ(for__skip_empty_io_items(&dp2, &sp2, 1), 2);
  EXPECT_EQ(for__next_fmt_io_item(&dp2, &sp2, &it, &sh, 1), 1);
  // The fetch stops on the end-of-call entry without consuming it, having passed the empty array's
  // 2 bytes.
  EXPECT_EQ(dp2, d2.data() + 2);
  // A zero-length CHARACTER scalar is not empty.
  const std::vector<std::uint8_t> d3 = {56, 4, 1, 0};
  // In Fortran a zero-length CHARACTER scalar is still an effective list item and uses up an edit
  // descriptor, so dropping it would shift the items after it to the wrong descriptors.
  const std::vector<std::uint64_t> s3 = {0, addr(c)};
  const std::uint8_t* dp3 = d3.data();
  const std::uint64_t* sp3 = s3.data();
  EXPECT_EQ(for__next_fmt_io_item(&dp3, &sp3, &it, &sh, 1), 0);
  EXPECT_EQ(it.type_code, 56);
}

// Specifier entries are 4 bytes long, with the specifier code in the third byte, while the closing
// entry has 2. Three entries thus end at offset 12 and the closing one at 14. Unlike the item
// decoder, this one does step over the closing entry.
TEST(DescItem, SpecifierEntries) {
  static char name[] = "data.txt";
  const std::vector<std::uint8_t> d = {56, 4, 27, 0, 11, 1, 5, 0, 60, 9, 9, 0, 1, 0};
  const std::vector<std::uint64_t> s = {8, addr(name), 77, 10, 2};
  const std::uint8_t* dp = d.data();
  const std::uint64_t* sp = s.data();
  for_io_item it{};
  for_io_shape sh{};
  std::int32_t code = 0;
  ASSERT_EQ(for__next_spec_item(&dp, &sp, &it, &sh, &code), 0);
  EXPECT_EQ(code, 27);
  EXPECT_EQ(it.address, name);
  EXPECT_EQ(it.element_length, 8);
  ASSERT_EQ(for__next_spec_item(&dp, &sp, &it, &sh, &code), 0);
  EXPECT_EQ(code, 5);
  // An item passed by value is also reached through its address field, so callers read both forms
  // the same way.
  EXPECT_EQ(*static_cast<std::uint64_t*>(it.address), 77u);
  ASSERT_EQ(for__next_spec_item(&dp, &sp, &it, &sh, &code), 0);
  EXPECT_EQ(it.byte_length, 10u);
  EXPECT_EQ(dp, d.data() + 12);
  ASSERT_EQ(for__next_spec_item(&dp, &sp, &it, &sh, &code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(dp, d.data() + 14);
  // By now the slot cursor is at the end of s, so the refusal of type code 200 has to come before
  // any slot is read.
  const std::vector<std::uint8_t> bad = {0xC8, 1, 0, 0};
  dp = bad.data();
  EXPECT_EQ(for__next_spec_item(&dp, &sp, &it, &sh, &code), 48);
}

namespace {

// A keyword list in the two parallel arrays the walk expects. The values include raw addresses of
// the texts, which must outlive the walk.
struct kw_case {
  std::vector<std::uint8_t> desc;
  std::vector<std::uint64_t> values;
};

// Builds a keyword list from (specifier code, text) pairs and POS values.
kw_case keywords(std::initializer_list<std::pair<int, const char*>> items) {
  kw_case k;
  for (const auto& [code, text] : items) {
    if (code == FOR_KW_POS) {
      k.desc.insert(k.desc.end(), {11, 1, static_cast<std::uint8_t>(code), 0});
      k.values.push_back(static_cast<std::uint64_t>(std::atoll(text)));
    } else {
      k.desc.insert(k.desc.end(), {56, 4, static_cast<std::uint8_t>(code), 0});
      k.values.push_back(std::strlen(text));
      k.values.push_back(addr(text));
    }
  }
  k.desc.insert(k.desc.end(), {1, 0, 0, 0});
  return k;
}

// Both bits are needed: the keyword bit lies in the upper half of the flag word, which counts only
// when the upper-half bit is set.
constexpr std::uint64_t kw_flags = FOR_SF_UPPER_VALID | FOR_SF_KEYWORDS;

}  // namespace

// The values mix upper and lower case, and one has trailing blanks, so the match must ignore both.
// The keywords are listed in the order the walk demands.
TEST(KeywordWalk, ModesAndOverrides) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  u.conn_flags = conn_connected;
  auto k = keywords({{FOR_KW_BLANK, "null"},
                     {FOR_KW_DECIMAL, "COMMA"},
                     {FOR_KW_DELIM, "quote"},
                     {FOR_KW_PAD, "YES"},
                     {FOR_KW_ROUND, "zero"},
                     {FOR_KW_SIGN, "plus  "}});
  std::int32_t iostat = 0;
  ASSERT_EQ(for__apply_io_keywords(&u, kw_flags, k.desc.data(), k.values.data(), &iostat), 0);
  EXPECT_TRUE(u.access_flags & acc_blank_null);
  EXPECT_EQ(u.decimal, 2);
  EXPECT_EQ(u.delim, '"');
  EXPECT_FALSE(u.mode_flags & mode_pad_yes);  // PAD='YES' needs flag bit 18
  EXPECT_EQ(u.round, 3);
  EXPECT_EQ(u.sign, 2);
  // Six keywords leave the six low override bits set, PAD among them although its value did not
  // take effect. The undo step below then returns the modes to their earlier settings.
  EXPECT_EQ(u.override_flags & 0x3F, 0x3F);
  for__undo_overrides(&u);
  EXPECT_EQ(u.decimal, 0);
  EXPECT_FALSE(u.access_flags & acc_blank_null);

  zrt::lub::local_lub p_block;

  for_lub& p = p_block.lub;
  auto k2 = keywords({{FOR_KW_PAD, "yes"}});
  ASSERT_EQ(for__apply_io_keywords(&p, kw_flags | FOR_SF_PAD_ALLOWED, k2.desc.data(),
                                   k2.values.data(), &iostat),
            0);
  EXPECT_TRUE(p.mode_flags & mode_pad_yes);
  auto k3 = keywords({{FOR_KW_PAD, "no"}});
  ASSERT_EQ(for__apply_io_keywords(&p, kw_flags | FOR_SF_PAD_ALLOWED, k3.desc.data(),
                                   k3.values.data(), &iostat),
            0);
  // Uses the block on which PAD='YES' has just set the bit, so this shows that 'NO' clears it and
  // does not merely leave it off.
  EXPECT_FALSE(p.mode_flags & mode_pad_yes);

  // Bit 36 without bit 31: nothing applied.
  zrt::lub::local_lub q_block;
  for_lub& q = q_block.lub;
  ASSERT_EQ(for__apply_io_keywords(&q, FOR_SF_KEYWORDS, k.desc.data(), k.values.data(), &iostat),
            0);
  EXPECT_EQ(q.override_flags, 0);
}

// The return value is the message number and iostat is reported separately; they differ for a
// sequential unit, 110 against 31. POS= counts from 1 while the stored request counts from 0, so 5
// becomes 4.
TEST(KeywordWalk, IomsgAndPos) {
  static char msg[40];
  struct row {
    const char* what;
    std::uint8_t conn, access;
    const char* pos;
    int message, iostat;
    std::int64_t request;
  } rows[] = {
      {"stream POS=5", conn_connected, acc_stream, "5", 0, 0, 4},
      {"stream POS=0", conn_connected, acc_stream, "0", 111, 111, -1},
      {"sequential POS=", conn_connected, acc_sequential, "3", 110, 31, -1},
      {"unconnected POS=", 0, 0, "3", 109, 109, -1},
  };
  for (const auto& r : rows) {
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    u.conn_flags = r.conn;
    u.access_flags = r.access;
    // A marker no valid request produces: if it is still there after a refused POS=, nothing was
    // stored.
    u.pos_request = -1;
    kw_case k = keywords({{FOR_KW_IOMSG, msg}, {FOR_KW_POS, r.pos}});
    // The buffer's capacity replaces its measured text length, which is 0 for an empty buffer.
    k.values[0] = sizeof msg;
    std::int32_t iostat = 0;
    EXPECT_EQ(for__apply_io_keywords(&u, kw_flags, k.desc.data(), k.values.data(), &iostat),
              r.message)
        << r.what;
    EXPECT_EQ(iostat, r.iostat) << r.what;
    // IOMSG comes before POS in the list, so the message buffer is already registered when POS= is
    // refused and the error text has somewhere to go.
    EXPECT_EQ(u.stmt->iomsg, msg) << r.what;
    EXPECT_EQ(u.stmt->iomsg_length, sizeof msg) << r.what;
    EXPECT_EQ(u.pos_request, r.request) << r.what;
  }
}

TEST(KeywordWalk, UnknownValueGives116) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  auto k = keywords({{FOR_KW_ROUND, "sideways"}});
  std::int32_t iostat = 0;
  EXPECT_EQ(for__apply_io_keywords(&u, kw_flags, k.desc.data(), k.values.data(), &iostat), 116);
}

// SIGN ahead of PAD reverses the order used in ModesAndOverrides. The final return is reached only
// if the walk accepts the list, and its status 0 then fails the parent's check.
ZRT_CHILD(keywords_out_of_order) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  auto k = keywords({{FOR_KW_SIGN, "plus"}, {FOR_KW_PAD, "no"}});
  std::int32_t iostat = 0;
  for__apply_io_keywords(&u, kw_flags, k.desc.data(), k.values.data(), &iostat);
  return 0;
}

// A repeated keyword is refused like a misplaced one, so the order has to be strictly ascending.
ZRT_CHILD(keyword_twice) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  auto k = keywords({{FOR_KW_PAD, "no"}, {FOR_KW_PAD, "no"}});
  std::int32_t iostat = 0;
  for__apply_io_keywords(&u, kw_flags, k.desc.data(), k.values.data(), &iostat);
  return 0;
}

// A badly ordered list ends the process with severe error 8 instead of returning a code, so each
// case runs in a child and is judged by its exit status and error output.
TEST(KeywordWalk, OrderIsEnforced) {
  for (const char* name : {"keywords_out_of_order", "keyword_twice"}) {
    const auto res = run_child(name);
    EXPECT_EQ(res.status, visible_status(8)) << name;
    EXPECT_NE(res.err.find("forrtl: severe (8)"), std::string::npos) << name << res.err;
  }
}

TEST(OptionCopy, BitsOfANewConnection) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  // Two settings are numbers shifted into the flag word: 2 for the default carriage control and 3
  // for the conversion. Both are read back below as the same numbers from where the unit keeps
  // them.
  const std::uint64_t flags = FOR_SF_CC_FORTRAN_TTY | FOR_SF_PAD_ALLOWED | FOR_SF_ALT_DEFAULTS |
                              FOR_SF_SKIP_ENV_NAMES | FOR_SF_LOGICAL_ONE | FOR_SF_UPPER_VALID |
                              FOR_SF_MINUS_ZERO | (std::uint64_t{2} << FOR_SF_DEFAULT_CC_SHIFT) |
                              FOR_SF_LIST_G_ALT | FOR_SF_NO_WRAP_MARGIN | FOR_SF_BIG_ENDIAN |
                              (std::uint64_t{3} << FOR_SF_CONVERT_SHIFT);
  ASSERT_EQ(for__copy_unit_options(&u, flags, true), 0);
  EXPECT_TRUE(u.option_flags & opt_cc_fortran_tty);
  EXPECT_TRUE(u.option_flags & opt_pad_allowed);
  EXPECT_TRUE(u.option_flags & opt_alt_defaults);
  EXPECT_TRUE(u.option_flags & opt_specific_open_msgs);
  EXPECT_TRUE(u.naming_flags & name_relative);
  EXPECT_TRUE(u.naming_flags & name_cmdline);
  EXPECT_TRUE(u.option_flags & opt_logical_true_one);
  EXPECT_FALSE(u.option_flags & opt_alt_list_widths);
  EXPECT_TRUE(u.conn_flags & conn_minus_zero);
  EXPECT_EQ((u.conn_flags & conn_cc_mask) >> conn_cc_shift, 2);
  EXPECT_TRUE(u.override_flags & ovr_list_g_alt);
  EXPECT_TRUE(u.buffer_flags & buf_no_wrap_margin);
  EXPECT_TRUE(u.io_flags & io_byte_swap);
  EXPECT_TRUE(u.io_flags & io_convert_given);
  EXPECT_EQ(u.convert_kind, 3);
  // Upper half ignored without bit 31; bit 42 never clears the margin mark.
  ASSERT_EQ(for__copy_unit_options(&u, FOR_SF_MINUS_ZERO | FOR_SF_NO_WRAP_MARGIN, false), 0);
  // The previous call set this mark on the same block, so the copy must clear it and not merely
  // skip it.
  EXPECT_FALSE(u.conn_flags & conn_minus_zero);
  EXPECT_TRUE(u.buffer_flags & buf_no_wrap_margin);
}

// Kinds 0 and 255 both mean that no conversion was given, 1 and 6 are accepted, and 7 and 200 are
// refused with 48. The upper-half bit is not passed here, so the conversion field counts without
// it.
TEST(OptionCopy, ConversionKinds) {
  struct row {
    unsigned kind;
    int rc;
    bool given;
  } rows[] = {{0, 0, false}, {255, 0, false}, {1, 0, true},
              {6, 0, true},  {7, 48, false},  {200, 48, false}};
  for (const auto& r : rows) {
    zrt::lub::local_lub u_block;
    for_lub& u = u_block.lub;
    EXPECT_EQ(for__copy_unit_options(&u, std::uint64_t{r.kind} << FOR_SF_CONVERT_SHIFT, true), r.rc)
        << r.kind;
    EXPECT_EQ((u.io_flags & io_convert_given) != 0, r.given) << r.kind;
  }
  zrt::lub::local_lub internal_block;
  for_lub& internal = internal_block.lub;
  // For this unit number the call succeeds but copies nothing; otherwise FOR_SF_PAD_ALLOWED would
  // show up in option_flags, as it does in the test above.
  internal.unit = -5;
  EXPECT_EQ(for__copy_unit_options(&internal, FOR_SF_PAD_ALLOWED, false), 0);
  EXPECT_EQ(internal.option_flags, 0);
}

TEST(StatementStart, ReturnModes) {
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  u.current_pos = 77;
  // A leftover message buffer from an earlier statement. Starting a statement must drop it, or a
  // later error would write through a pointer whose target may be gone.
  u.stmt->iomsg = reinterpret_cast<char*>(&u);
  u.stmt->iomsg_length = 5;
  for__set_return_modes(
      &u, FOR_SF_ERR | FOR_SF_EOR | FOR_SF_IOMSG | FOR_SF_UPPER_VALID | FOR_SF_LIST_INPUT_ALT,
      true);
  EXPECT_EQ(u.return_flags & (ret_err | ret_end | ret_eor), ret_err | ret_eor);
  EXPECT_TRUE(u.status_flags & st_iomsg_present);
  EXPECT_EQ(u.stmt->iomsg, nullptr);
  EXPECT_EQ(u.stmt->iomsg_length, 0u);
  // Without a POS= the statement carries on from the unit's current position.
  EXPECT_EQ(u.pos_request, 77);
  EXPECT_TRUE(u.override_flags & ovr_list_input_alt);
  for__set_return_modes(&u, FOR_SF_END | FOR_SF_EOR, false);
  // The modes are replaced, not added to: ret_err from the first call is gone. FOR_SF_EOR is
  // passed again but does not take effect in this call, which has false as its last argument and
  // no upper-half bit.
  EXPECT_EQ(u.return_flags & (ret_err | ret_end | ret_eor), ret_end);
}

TEST(StatementError, ThreeWayExit) {
  // No lock record: the ordinary error exit returns the IOSTAT value under ERR=/IOSTAT=.
  zrt::lub::local_lub u_block;
  for_lub& u = u_block.lub;
  u.unit = 12;
  u.return_flags = ret_err;
  EXPECT_EQ(for__stmt_error(&u, 0, 39, 39), 39);
  // A worker thread's statement stores the result in the lock record.
  for_unit_lock lock{};
  // With this flag the outcome goes into the lock record: the message number 110 in result and the
  // IOSTAT value 31 in result2. In the plain case above the value comes back through the return
  // alone.
  lock.flags = for_lock_worker;
  for_iocb cb{};
  zrt::lub::local_lub w_block;
  for_lub& w = w_block.lub;
  w.lock = &lock;
  w.stmt->iocb = &cb;
  // The control block and the unit point at each other while a statement runs. Both links are set
  // here so that the checks below can show the error exit cutting both.
  cb.lub = &w;
  EXPECT_EQ(for__stmt_error(&w, 1, 110, 31), 110);
  EXPECT_EQ(lock.result, 110);
  EXPECT_EQ(lock.result2, 31);
  EXPECT_EQ(cb.lub, nullptr);
  EXPECT_EQ(w.stmt->iocb, nullptr);
}

// No unit block exists when the acquire fails, so the exit works from the unit number, the flags
// and the keyword list. The first call passes null lists, which is allowed because its flags
// announce no keywords.
TEST(StatementError, FailedAcquireReturnsTheCode) {
  EXPECT_EQ(for__acquire_failed(-77, 32, FOR_SF_ERR, nullptr, nullptr), 32);
  static char msg[80];
  auto k = keywords({{FOR_KW_IOMSG, msg}});
  k.values[0] = sizeof msg;
  std::memset(msg, 0, sizeof msg);
  EXPECT_EQ(for__acquire_failed(-77, 32, FOR_SF_ERR | kw_flags, k.desc.data(), k.values.data()),
            32);
  // Built with an explicit length, so the search does not depend on a terminating NUL in the
  // buffer.
  EXPECT_NE(std::string(msg, sizeof msg).find("invalid logical unit number"), std::string::npos);
}

// Neither ERR= nor IOSTAT= is given, so the call is expected to end the process; returning 0 would
// mean it came back.
ZRT_CHILD(acquire_failed_severe) {
  for__acquire_failed(-77, 32, 0, nullptr, nullptr);
  return 0;
}

TEST(StatementError, FailedAcquireWithoutErrIsSevere) {
  const auto res = run_child("acquire_failed_severe");
  EXPECT_EQ(res.status, visible_status(32));
  EXPECT_NE(
      res.err.find("forrtl: severe (32): invalid logical unit number, unit -77, file unknown"),
      std::string::npos)
      << res.err;
}

// An unformatted sequential WRITE as a statement entry describes itself.
constexpr for_stmt_desc k_unformatted_write = {.kind = for_kind_write,
                                               .access = 1,
                                               .status = 4,
                                               .form = 2,
                                               .formatted = false,
                                               .eor = false,
                                               .internal_file = false,
                                               .option_scopes = 0,
                                               .checks = 0,
                                               .source = "test",
                                               .on_acquired = nullptr,
                                               .on_connected = nullptr};

// An unformatted WRITE on unit 50 that no OPEN connected: the statement start connects it
// by default (FORT50 names the file) and the record layer writes `WRITE(50) 1_4, 2_4`.
ZRT_CHILD(implicit_unformatted_write) {
  // FOR_SF_ERR makes a failed start return its code instead of ending the process. Each failure
  // then has its own exit status: 10 plus the low six bits of the code (109 & 63 = 45 gives 55),
  // or 80 to 82 for the later steps.
  for_iocb cb{};
  for_lub* u = nullptr;
  const std::int32_t r =
      for__start_io_statement(&k_unformatted_write, &cb, 50, FOR_SF_ERR, nullptr, nullptr, &u);
  if (r != 0 || u == nullptr) return 10 + (r & 0x3F);
  if (cb.lub != u || !(u->conn_flags & conn_connected)) return 80;
  std::printf("type=%d class=%u|", u->record_type, u->access_class);
  zrt::records::start_unf_record(u);
  // Two INTEGER(4) values, 8 bytes of data, placed at the cursor that the record start has left
  // after the leading length.
  const std::int32_t v[2] = {1, 2};
  std::memcpy(u->cursor, v, sizeof v);
  u->cursor += sizeof v;
  if (for__put_unf_seq_record(u) != 0) return 81;
  for__release_lub(50);
  // The record may still be in the buffer, so it is written out before the exit. This call is
  // expected to give 1, whereas the calls above count 0 as success.
  return for__write_output(u, nullptr, 0) == 1 ? 0 : 82;
}

// POS= before the unit is connected: IOSTAT 109 comes back through the error exit (the
// keyword walk runs before the implicit connection).
ZRT_CHILD(pos_on_sequential_unit) {
  // The keyword list holds one INTEGER(8) by value, so the address of pos serves as its one-slot
  // value array. The result is printed and the status stays 0, which lets the parent compare code
  // and pointer together; held=0 shows that no unit block is handed out on failure.
  for_iocb cb{};
  for_lub* u = nullptr;
  std::uint64_t pos = 3;
  const std::uint8_t kw[] = {11, 1, FOR_KW_POS, 0, 1, 0, 0, 0};
  const std::int32_t r =
      for__start_io_statement(&k_unformatted_write, &cb, 50, FOR_SF_ERR | kw_flags, kw, &pos, &u);
  std::printf("r=%d held=%d", r, u != nullptr);
  return 0;
}

TEST(StatementStart, ImplicitConnectionAndFirstRecord) {
  zrt::test::temp_dir t;
  const std::string f = t.file("fort50.dat");
  child_options o;
  // The variable is set for the children alone, so the default connection finds the temp file and
  // the parent's environment stays as it was.
  o.env_set = {"FORT50=" + f};
  const auto res = run_child("implicit_unformatted_write", o);
  ASSERT_EQ(res.status, 0) << res.err;
  // The same record type and access class that record_unit sets by default for an unformatted
  // sequential unit.
  EXPECT_EQ(res.out, "type=4 class=11|");
  // The 8 data bytes stand between two 4-byte little-endian lengths of 8, which makes 16 bytes in
  // the file. The initializer list keeps the zero bytes that a string literal would end at.
  const std::string want = {8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(zrt::test::read_file(f), want);
  const auto pos = run_child("pos_on_sequential_unit", o);
  EXPECT_EQ(pos.status, 0) << pos.err;
  EXPECT_EQ(pos.out, "r=109 held=0");
}
