// The specifier-list decoder that OPEN, CLOSE and INQUIRE share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "records/for_desc_item.h"
#include "support/child.h"

using zrt::test::run_child;
using zrt::test::visible_status;

namespace {
// One decoder call's outcome together with what the call used up: list_moved counts bytes of the
// specifier list, slots_moved counts 64-bit argument slots.
struct decoded {
  int rc;
  for_io_item item;
  std::int32_t code;
  std::ptrdiff_t list_moved;
  std::ptrdiff_t slots_moved;
};
decoded decode(const std::uint8_t* list, const std::uint64_t* slots) {
  decoded d{};
  // The decoder moves the pointers it is given, so it gets copies; list and slots keep the start
  // for the subtraction below.
  const std::uint8_t* l = list;
  const std::uint64_t* v = slots;
  for_io_shape shape{};
  d.rc = for__next_spec_item(&l, &v, &d.item, &shape, &d.code);
  d.list_moved = l - list;
  d.slots_moved = v - slots;
  return d;
}
}  // namespace

TEST(SpecifierItems, EntriesDecodeByTypeAndForm) {
  static const char text[] = "OLD";
  // Form 4 takes two slots, the length and then the text's address: 3 and text here, which leaves
  // the last slot unread.
  const std::uint64_t slots[] = {3, reinterpret_cast<std::uint64_t>(text), 0};
  const std::uint8_t character[] = {56, 4, 26, 0};
  decoded d = decode(character, slots);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.code, 26);
  EXPECT_EQ(d.item.type_code, 56);
  EXPECT_EQ(d.item.address, text);
  EXPECT_EQ(d.item.byte_length, 3u);
  EXPECT_EQ(d.list_moved, 4);
  EXPECT_EQ(d.slots_moved, 2);

  // Form 1 keeps the value in the slot itself, so the item's address is the slot and the length is
  // 8.
  const std::uint64_t value[] = {0xFFFFFFFFFFFFFFFFull};
  const std::uint8_t int8[] = {11, 1, 21, 0};
  d = decode(int8, value);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.code, 21);
  EXPECT_EQ(d.item.address, value);
  EXPECT_EQ(d.item.byte_length, 8u);
  EXPECT_EQ(d.slots_moved, 1);

  const std::uint8_t end[] = {1, 0, 0, 0};
  d = decode(end, value);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.code, 1);  // the type byte itself
  // The end entry uses up two bytes and no slot, unlike the four-byte entries.
  EXPECT_EQ(d.list_moved, 2);
  EXPECT_EQ(d.slots_moved, 0);

  const std::uint8_t no_data[] = {61, 0, 30, 0};
  d = decode(no_data, value);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.item.address, nullptr);
  EXPECT_EQ(d.list_moved, 4);

  for (const std::uint8_t bad : {std::uint8_t{68}, std::uint8_t{200}}) {
    const std::uint8_t e[] = {bad, 1, 2, 0};
    EXPECT_EQ(decode(e, value).rc, 48) << int(bad);
  }
  // Form 0 is refused for type 11 although type 61 decodes with it above, so a form is judged
  // together with its type.
  for (const std::uint8_t form : {std::uint8_t{0}, std::uint8_t{12}}) {
    const std::uint8_t e[] = {11, form, 2, 0};
    EXPECT_EQ(decode(e, value).rc, 48) << int(form);
  }
}

// The call is expected to end the process with status 8, so it runs in a child.
ZRT_CHILD(specifier_item_form_2) {
  const std::uint64_t value[] = {0};
  const std::uint8_t e[] = {11, 2, 2, 0};
  return decode(e, value).rc;
}

TEST(SpecifierItems, FormsThatCompiledCodeNeverPassesAreInternalFailures) {
  const auto r = run_child("specifier_item_form_2");
  EXPECT_EQ(r.status, visible_status(8));
  EXPECT_NE(r.err.find("internal consistency check failure, file for_desc_item"), std::string::npos)
      << r.err;
}
