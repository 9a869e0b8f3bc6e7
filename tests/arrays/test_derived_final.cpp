// Finalization and default initialization.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "derived_fixtures.h"
#include "zorbelrt/derived_type.h"

namespace {

using dtfix::desc;

// Runs for_finalize and for_default_init on hand-built descriptors and checks what they called or
// wrote. The final subroutines here finalize nothing: they append a letter and the pointer they
// received to two shared logs, from which a test reads the order and the targets. The logs are
// global because a final subroutine gets just that one pointer, so each finalization test starts
// with a recorder that empties them. The initialization tests compare raw bytes instead.
std::vector<std::string> g_calls;
std::vector<void*> g_args;
void* g_base_during_call;

void record(const char* name, void* arg) {
  g_calls.emplace_back(name);
  g_args.push_back(arg);
}
void final_f(void* a) { record("F", a); }
void final_g(void* a) { record("G", a); }
void final_h(void* a) { record("H", a); }
// Reads its argument as a descriptor, so it belongs with DV_FINAL_TAKES_DESC. The base has to be
// noted during the call, because for_finalize puts the old one back before it returns.
void final_desc(void* a) {
  record("D", a);
  g_base_during_call = static_cast<dope_vector*>(a)->base;
}

// Works through its constructor alone: declaring a second one in the middle of a test starts fresh
// logs for the next for_finalize.
struct recorder {
  recorder() {
    g_calls.clear();
    g_args.clear();
  }
};

TEST(Finalize, NotDefinedOrNullScalarIsLeftAlone) {
  recorder r;
  int object = 0;
  // Here the object exists but DV_DEFINED is missing; b below has the bit but a null address.
  // Either condition alone must prevent the call.
  desc a(&object, 4, 0, {});
  a.x()->final_subroutine = final_f;
  for_finalize(a.dv(), &object);
  desc b(nullptr, 4, DV_DEFINED, {});
  b.x()->final_subroutine = final_f;
  for_finalize(b.dv(), nullptr);
  EXPECT_TRUE(g_calls.empty());
}

TEST(Finalize, ElementalOncePerElementInOrder) {
  recorder r;
  double data[6];
  desc a(data, 8, DV_DEFINED | DV_FINAL_ELEMENTAL, {2, 3});
  a.x()->final_subroutine = final_f;
  for_finalize(a.dv(), data);
  ASSERT_EQ(g_calls.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_args[i], &data[i]);
  // Through a section with every second element.
  recorder r2;
  double wide[12];
  desc s(wide, 8, DV_DEFINED | DV_FINAL_ELEMENTAL, {2, 3});
  // Strides are in bytes. Counting from 0, element (i, j) lies at 16 * i + 32 * j, so (1, 2) is at
  // byte 80, which is wide[10].
  s.dv()->dim[0].stride = 16;
  s.dv()->dim[1].stride = 32;
  s.x()->final_subroutine = final_f;
  for_finalize(s.dv(), wide);
  ASSERT_EQ(g_args.size(), 6u);
  const std::vector<void*> want = {&wide[0], &wide[2], &wide[4], &wide[6], &wide[8], &wide[10]};
  EXPECT_EQ(g_args, want);
}

TEST(Finalize, DescriptorTakingFinalSeesTheObjectAlsoWhenEmpty) {
  recorder r;
  double data[1];
  void* const old_base = reinterpret_cast<void*>(0x1000);
  desc a(old_base, 8, DV_DEFINED | DV_FINAL_TAKES_DESC, {0});
  a.x()->final_subroutine = final_desc;
  for_finalize(a.dv(), data);
  // An extent of 0 leaves no elements, yet there is one call, since the subroutine takes the array
  // as a whole.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_args[0], a.dv());
  EXPECT_EQ(g_base_during_call, data);
  EXPECT_EQ(a.dv()->base, old_base);
  // Non-elemental without the descriptor bit: the object's address, once.
  recorder r2;
  desc b(data, 8, DV_DEFINED, {0});
  b.x()->final_subroutine = final_f;
  for_finalize(b.dv(), data);
  EXPECT_EQ(g_args, std::vector<void*>{data});
}

TEST(Finalize, OwnThenComponentsThenParent) {
  recorder r;
  // The element: a component C inline at 0 (type with final G), an indirect component D
  // (final G) through a pointer at 16, a kind-3 component at 24, and the parent at 32.
  alignas(16) unsigned char element[64] = {};
  alignas(16) unsigned char pointee[8] = {};
  void* p = pointee;
  std::memcpy(element + 16, &p, sizeof p);
  desc c_type(nullptr, 16, DV_DEFINED, {});
  c_type.x()->final_subroutine = final_g;
  desc p_type(nullptr, 32, DV_DEFINED, {});
  p_type.x()->final_subroutine = final_h;
  desc other(nullptr, 8, DV_DEFINED, {});
  other.x()->final_subroutine = final_f;
  // The mixed entry at 24 adds no call, because finalization passes over that kind. The indirect
  // entry must deliver the pointer stored at 16, not the address of the slot.
  dtfix::comp_list comps{dtfix::inline_obj(0, c_type.dv()), dtfix::indirect(16, c_type.dv()),
                         {FOR_COMPONENT_MIXED, 0, 24, c_type.dv()}};
  // Only the first entry of the parent list counts.
  dtfix::comp_list parent{dtfix::inline_obj(32, p_type.dv()), dtfix::inline_obj(40, other.dv())};
  desc t(element, 64, DV_DEFINED, {});
  t.x()->final_subroutine = final_f;
  t.x()->finalizable_list = &comps;
  t.x()->parent_list = &parent;
  for_finalize(t.dv(), element);
  const std::vector<std::string> want = {"F", "G", "G", "H"};
  EXPECT_EQ(g_calls, want);
  const std::vector<void*> args = {element, element, pointee, element + 32};
  EXPECT_EQ(g_args, args);
}

TEST(Finalize, ComponentsOfEveryElementAndNested) {
  recorder r;
  // Two elements, each with an embedded rank-1 descriptor of two finalizable leaves.
  const std::size_t len = dtfix::bytes_of(1);
  alignas(16) unsigned char elements[2 * dtfix::bytes_of(1)] = {};
  double leaves[4];
  for (int k = 0; k < 2; ++k) {
    // Element k is nothing but this descriptor and points at leaves[2 * k], so the second element
    // owns leaves 2 and 3.
    auto* d = dtfix::put_desc(elements + k * len, &leaves[2 * k], 8, DV_DEFINED, {2});
    dtfix::ext(d)->final_subroutine = final_g;
  }
  dtfix::comp_list comps{dtfix::embedded(0)};
  desc t(elements, len, DV_DEFINED, {2});
  t.x()->finalizable_list = &comps;  // no final subroutine of its own
  for_finalize(t.dv(), elements);
  // Each embedded rank-1 descriptor has a final subroutine for its rank: one call each.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"G", "G"}));
  EXPECT_EQ(g_args, (std::vector<void*>{&leaves[0], &leaves[2]}));
}

TEST(Finalize, EffectiveDescriptorInTheDataArgument) {
  recorder r;
  double data[3];
  desc eff(data, 8, DV_DEFINED, {3});
  // DV_EFFECTIVE_SECOND makes the data argument a descriptor. Its base and its DV_DEFINED bit
  // count, while the final subroutine and the elemental bit come from first, whose own base is
  // null.
  desc first(nullptr, 8, DV_EFFECTIVE_SECOND | DV_FINAL_ELEMENTAL, {3});
  first.x()->final_subroutine = final_f;
  for_finalize(first.dv(), eff.dv());
  EXPECT_EQ(g_args, (std::vector<void*>{&data[0], &data[1], &data[2]}));
  // Not defined in the effective descriptor: nothing.
  recorder r2;
  eff.dv()->flags = 0;
  for_finalize(first.dv(), eff.dv());
  EXPECT_TRUE(g_calls.empty());
}

TEST(DefaultInit, WithoutImageChangesNothing) {
  unsigned char data[16];
  std::memset(data, 0x5A, sizeof data);
  desc d(data, 16, DV_DEFINED, {});
  for_default_init(d.dv(), nullptr);
  // The call above ran before a list was set. A list that holds a length parameter but no image
  // entry must have the same result.
  dtfix::param_list params{{FOR_TYPE_PARAM_LEN4, 0, 7}};
  d.x()->type_param_list = &params;
  for_default_init(d.dv(), nullptr);
  for (unsigned char b : data) EXPECT_EQ(b, 0x5A);
}

TEST(DefaultInit, KeepsParameterizedComponentDescriptors) {
  // Element: 8 bytes, a rank-1 descriptor, 8 bytes.
  const std::size_t dlen = dtfix::bytes_of(1), len = 16 + dlen;
  std::vector<unsigned char> image(len), data(4 * len);
  // Image bytes lie in 0x80 to 0xBF and data bytes in 0 to 6, so outside the descriptor each byte
  // shows which buffer it came from.
  for (std::size_t i = 0; i < len; ++i) image[i] = static_cast<unsigned char>(0x80 + i % 64);
  // Must follow the fill, which would overwrite it. The data buffer has only filler at this place,
  // so the descriptor's rank, and with it the size to skip, can be read from the image alone.
  dtfix::put_desc(image.data() + 8, nullptr, 4, 0, {9});
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 7);
  const std::vector<unsigned char> before = data;
  dtfix::comp_list pdt{{FOR_COMPONENT_MIXED, 0, 8, nullptr}};
  dtfix::param_list params{{FOR_TYPE_PARAM_LEN2, 4, 3},
                           {FOR_TYPE_PARAM_INIT_IMAGE, reinterpret_cast<std::uintptr_t>(image.data()), 0}};
  desc d(data.data(), len, DV_DEFINED | DV_PARAMETERIZED, {4});
  d.x()->type_param_list = &params;
  d.x()->parameterized_list = &pdt;
  for_default_init(d.dv(), nullptr);  // the object is the descriptor's base
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < len; ++i) {
      const bool in_desc = i >= 8 && i < 8 + dlen;
      EXPECT_EQ(data[k * len + i], in_desc ? before[k * len + i] : image[i]) << k << ":" << i;
    }
}

}  // namespace
