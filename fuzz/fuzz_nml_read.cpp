// Namelist READ from an internal file over arbitrary group text: the lexer, designators,
// component paths, repeat counts and values of every kind.  IOSTAT= and END= are always
// given, so every failure is a number; the objects are heap blocks of their exact size, so a
// store past one is caught.  Queries write to unit -2, which goes to a file of the private
// folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_env.h"
#include "zorbelrt/fmt_read.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/listio.h"

using namespace zrt::fuzz;

namespace {

// Builds the argument list of a namelist READ as two parallel streams: a descriptor per item in
// desc, and in slots the 64-bit words that item uses, whose number depends on the descriptor's
// form. Both must be appended in step, since a slot too many or too few shifts the meaning of
// every later item. Only addresses are stored, so names and objects must outlive the call.
struct list {
  std::vector<for_item_desc> desc;
  std::vector<std::uint64_t> slots;
  void name(const char* s) {
    desc.push_back({56, 4});
    slots.push_back(std::strlen(s));
    slots.push_back(reinterpret_cast<std::uintptr_t>(s));
  }
  void scalar(std::uint8_t type, void* p) {
    desc.push_back({type, 3});
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
  }
  // The procedure's address goes before the object's.
  void udio(void* object, void* proc) {
    desc.push_back({63, 11});
    slots.push_back(reinterpret_cast<std::uintptr_t>(proc));
    slots.push_back(reinterpret_cast<std::uintptr_t>(object));
  }
  // Gives the same descriptor as name(), so only the place in the list tells a value from a name.
  void text(void* p, std::uint64_t n) {
    desc.push_back({56, 4});
    slots.push_back(n);
    slots.push_back(reinterpret_cast<std::uintptr_t>(p));
  }
  // A rank-1 array: rank, base, then lower bound, upper bound and stride in bytes. A nonzero elem
  // selects form 8 and puts the element length after the base, as character and structure elements
  // need here.
  void section(std::uint8_t type, void* base, std::int64_t lo, std::int64_t hi, std::int64_t stride,
               std::int64_t elem = 0) {
    desc.push_back({type, static_cast<std::uint8_t>(elem ? 8 : 7)});
    slots.push_back(1);
    slots.push_back(reinterpret_cast<std::uintptr_t>(base));
    if (elem) slots.push_back(static_cast<std::uint64_t>(elem));
    slots.push_back(static_cast<std::uint64_t>(lo));
    slots.push_back(static_cast<std::uint64_t>(hi));
    slots.push_back(static_cast<std::uint64_t>(stride));
  }
  // Column-major rank 2: for n1 = 2, n2 = 3, esz = 4 the triples are (1, 2, 4) and (1, 3, 8),
  // since one step in the second dimension passes a whole column. That covers 24 bytes.
  void section2(std::uint8_t type, void* base, std::int64_t n1, std::int64_t n2, std::int64_t esz) {
    desc.push_back({type, 7});
    slots.push_back(2);
    slots.push_back(reinterpret_cast<std::uintptr_t>(base));
    for (std::int64_t v : {std::int64_t{1}, n1, esz, std::int64_t{1}, n2, n1 * esz})
      slots.push_back(static_cast<std::uint64_t>(v));
  }
  // Starts a component list with a zero count, to be filled in by close(). The count is the last
  // slot pushed, so the caller must note its index before adding anything else.
  std::size_t open() {
    desc.push_back({60, 1});
    slots.push_back(0);
    slots.push_back(0);
    return desc.size() - 1;
  }
  // The count takes in both the opening and the closing descriptor: three name and item pairs give
  // 1 + 6 + 1 = 8.
  void close(std::size_t marker, std::size_t count_slot) {
    desc.push_back({61, 0});
    slots[count_slot] = desc.size() - marker;
  }
};

// Padding may follow a and c, so array strides are taken from sizeof and not from the sum of the
// members.
struct ab {
  std::int32_t a;
  double b;
  char c[3];
};

// A structure with a structure array inside, and one with user-defined input inside.
struct nest {
  std::int32_t k;
  ab in[2];
};
struct with_pair {
  std::int32_t id;
  std::int32_t pair[2];
  float r;
};

// The user-defined input procedure: two integers as a child formatted READ.
void read_pair(void* object, std::int32_t* unit, const char*, void*, std::int32_t* iostat, char*,
               std::int64_t, std::int64_t) {
  auto* v = static_cast<std::int32_t*>(object);
  // Uses six characters: " 12 34" stores 12 and 34.
  static const char fmt[] = "(1X,I2,1X,I2)";
  struct {
    std::int32_t len;
    const char* text;
  } text{static_cast<std::int32_t>(sizeof fmt - 1), fmt};
  const for_item_desc desc[] = {{9, 3}, {9, 3}, {FOR_TYPE_END_LIST, 0}};
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(&v[0]),
                                 reinterpret_cast<std::uintptr_t>(&v[1])};
  // The child statement has a control block of its own, and its result goes back to the parent
  // through iostat.
  for_iocb cb{};
  *iostat = for_read_seq_fmt(&cb, *unit, FOR_SF_ERR | FOR_SF_END | FOR_SF_FMT_TEXT, desc, slots,
                             &text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_scope scope;
  const std::string out = private_dir() + "/type.txt";
  set_env("FOR_TYPE", &out);
  input in(data, size);
  const std::uint8_t opts = in.u8();
  const std::size_t reclen = 1 + in.u8() % 80;
  // The first two bytes are the options and the record length; a shorter input leaves no text.
  std::vector<char> file(data + (size < 2 ? size : 2), data + size);
  if (file.empty()) file.push_back(' ');
  // Rounded up to whole records: 10 bytes with reclen 4 become 3 records, the last padded with two
  // blanks. The blank added to an empty file ensures at least one record.
  const std::size_t records = (file.size() + reclen - 1) / reclen;
  file.resize(records * reclen, ' ');

  // Each object a heap block of its own size.
  auto* i4 = static_cast<std::int32_t*>(std::malloc(4));
  auto* a = static_cast<std::int32_t*>(std::malloc(5 * 4));
  auto* m = static_cast<std::int32_t*>(std::malloc(6 * 4));
  auto* x = static_cast<double*>(std::malloc(8));
  auto* l = static_cast<std::int32_t*>(std::malloc(4));
  auto* z = static_cast<float*>(std::malloc(8));
  auto* zz = static_cast<double*>(std::malloc(2 * 16));
  auto* s = static_cast<char*>(std::malloc(6));
  auto* cs = static_cast<char*>(std::malloc(3 * 4));
  auto* t = static_cast<ab*>(std::malloc(2 * sizeof(ab)));
  auto* q = static_cast<long double*>(std::malloc(16));
  std::memset(t, 0, 2 * sizeof(ab));
  auto* u = static_cast<nest*>(std::malloc(2 * sizeof(nest)));
  std::memset(u, 0, 2 * sizeof(nest));
  auto* w = static_cast<with_pair*>(std::malloc(sizeof(with_pair)));
  std::memset(w, 0, sizeof(with_pair));
  auto* e = static_cast<std::int32_t*>(std::malloc(4));
  auto* p2 = static_cast<std::int32_t*>(std::malloc(2 * 4));
  static const char long_name[] =
      "a_rather_long_object_name_that_goes_on_and_on_and_on_and_on_and_on_and_on_and_on_1";
  auto* lv = static_cast<std::int32_t*>(std::malloc(4));

  // The order is fixed: the internal file, the group name, pairs of object name and item, then the
  // end marker. The file's address is taken here, so the vector must not be resized afterwards.
  list g;
  g.desc.push_back({56, 6});
  g.slots.push_back(file.size());
  g.slots.push_back(reinterpret_cast<std::uintptr_t>(file.data()));
  g.slots.push_back(reclen);
  g.name("nml");
  g.name("i");
  g.scalar(9, i4);
  g.name("a");
  g.section(9, a, 1, 5, 4);
  g.name("m");
  g.section2(9, m, 2, 3, 4);
  g.name("x");
  g.scalar(48, x);
  g.name("l");
  g.scalar(16, l);
  g.name("z");
  g.scalar(28, z);
  g.name("zz");
  // Lower bound 0, so the two elements have subscripts 0 and 1.
  g.section(40, zz, 0, 1, 16);
  g.name("s");
  g.text(s, 6);
  g.name("c");
  g.section(56, cs, 1, 4, 3, 3);
  g.name("q");
  g.scalar(50, q);
  g.name("t");
  g.section(56, t, 1, 2, sizeof(ab), sizeof(ab));
  const std::size_t marker = g.open();
  const std::size_t count_slot = g.slots.size() - 1;
  g.name("a");
  // Components are described by their addresses in the first element only; the stride of t
  // separates the elements.
  g.scalar(9, &t[0].a);
  g.name("b");
  g.scalar(48, &t[0].b);
  g.name("c");
  g.text(t[0].c, 3);
  g.close(marker, count_slot);
  // u(2): k, in(2) with a, b, c.
  g.name("u");
  g.section(56, u, 1, 2, sizeof(nest), sizeof(nest));
  const std::size_t um = g.open();
  const std::size_t uc = g.slots.size() - 1;
  g.name("k");
  g.scalar(9, &u[0].k);
  g.name("in");
  g.section(56, u[0].in, 1, 2, sizeof(ab), sizeof(ab));
  const std::size_t im = g.open();
  const std::size_t ic = g.slots.size() - 1;
  g.name("a");
  g.scalar(9, &u[0].in[0].a);
  g.name("b");
  g.scalar(48, &u[0].in[0].b);
  g.name("c");
  g.text(u[0].in[0].c, 3);
  // Inner list first: its count is 8, and the outer one, which includes it, comes to 14.
  g.close(im, ic);
  g.close(um, uc);
  // w: id, pair (user-defined input), r.
  g.name("w");
  // A single structure is given as an array of one element, its total length equal to its element
  // length.
  g.desc.push_back({56, 6});
  g.slots.push_back(sizeof(with_pair));
  g.slots.push_back(reinterpret_cast<std::uintptr_t>(w));
  g.slots.push_back(sizeof(with_pair));
  const std::size_t wm = g.open();
  const std::size_t wc = g.slots.size() - 1;
  g.name("id");
  g.scalar(9, &w->id);
  g.name("pair");
  g.udio(w->pair, reinterpret_cast<void*>(&read_pair));
  g.name("r");
  g.scalar(26, &w->r);
  g.name("none");
  // Bounds 1 to 0 make an empty array, based just past the block of w, so even one element stored
  // would fall outside it.
  g.section(9, w + 1, 1, 0, 4);
  g.close(wm, wc);
  g.name("p");
  g.udio(p2, reinterpret_cast<void*>(&read_pair));
  g.name("e");
  // Empty as well, although e has storage for one integer.
  g.section(9, e, 1, 0, 4);
  // Longer than the 63 characters standard Fortran allows a name.
  g.name(long_name);
  g.scalar(9, lv);
  g.desc.push_back({FOR_TYPE_END_LIST, 0});

  // The low four bits of opts choose the optional flags; bit 2 switches two of them together.
  std::uint64_t flags = FOR_SF_ERR | FOR_SF_END;
  if (opts & 1) flags |= FOR_SF_PAD_ALLOWED;
  if (opts & 2) flags |= FOR_SF_NML_EXACT;
  if (opts & 4) flags |= FOR_SF_UPPER_VALID | FOR_SF_LIST_INPUT_ALT;
  if (opts & 8) flags |= FOR_SF_ALT_LIST;
  for_iocb cb{};
  const std::int32_t r = for_read_int_nml(&cb, flags, g.desc.data(), g.slots.data());
  if (cb.lub != nullptr) std::abort();  // the statement always lets its unit go
  (void)r;
  // Must name each block allocated above; a new object needs an entry here too.
  for (void* p : {static_cast<void*>(i4), static_cast<void*>(a), static_cast<void*>(m),
                  static_cast<void*>(x), static_cast<void*>(l), static_cast<void*>(z),
                  static_cast<void*>(zz), static_cast<void*>(s), static_cast<void*>(cs),
                  static_cast<void*>(t), static_cast<void*>(q), static_cast<void*>(u),
                  static_cast<void*>(w), static_cast<void*>(e), static_cast<void*>(p2),
                  static_cast<void*>(lv)})
    std::free(p);
  // Queries may have connected a unit, which must not stay open into the next input.
  close_all_units();
  set_env("FOR_TYPE", nullptr);
  return 0;
}
