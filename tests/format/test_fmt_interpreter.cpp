// The format interpreter: groups, reversion, modes, positioning and variable expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "fmt_support.h"

namespace {

// A unit block with a record buffer and a format state, as a formatted statement sets them.
struct unit_fixture {
  zrt::lub::local_lub lub_block;
  for_lub& lub = lub_block.lub;
  for_fmt_state st{};
  std::vector<char> buf;
  std::uint8_t* compiled = nullptr;

  explicit unit_fixture(std::size_t room = 64, int unit = 10, int kind = 5) : buf(room + 16, ' ') {
    lub.unit = unit;
    lub.stmt_kind = static_cast<std::uint8_t>(kind);
    lub.fmt_state = &st;
    lub.lis_state = &st;
    lub.buffer = lub.cursor = lub.record_start = buf.data();
    lub.data_end = buf.data() + room;
    lub.buffer_size = room;
    st.lub = &lub;
  }
  ~unit_fixture() {
    if (compiled) for__free_format(compiled);
  }
  void use_text(const std::string& text) {
    for_fmt_text t{static_cast<std::int32_t>(text.size()), text.data()};
    ASSERT_EQ(for__compile_format(&t, &compiled, 0), 0) << text;
    st.fmt_cur = compiled;
    st.stmt_flags |= zrt::fmt::sf_runtime_compiled;
  }
  void use_bytes(const std::vector<std::uint8_t>& bytes) { st.fmt_cur = bytes.data(); }
  long column() const { return lub.cursor - lub.record_start + 1; }
};

std::string name_of(const for_fmt_state& st) {
  switch (st.base_opcode) {
    case 19:
    case 29:
      return "A" + (st.width ? std::to_string(st.width) : std::string());
    case 37:
      return "I" + std::to_string(st.width);
    case 33:
      return "F" + std::to_string(st.width) + "." + std::to_string(st.digits);
    case 28:
      return "'" + std::string(st.literal, static_cast<std::size_t>(st.width)) + "'";
    case 18:
      return "/";
    case 2:
      return "end";
    default:
      return "op" + std::to_string(st.base_opcode);
  }
}

// Runs an item loop over `items` data items: each returned data descriptor serves
// repeat_left items; at a format end with items left and no data descriptor seen, "105".
std::string walk(unit_fixture& u, int items) {
  std::string out;
  int ends = 0;
  while (items > 0) {
    const int r = for__interpret_format(&u.lub);
    if (r != 0) return out + "error " + std::to_string(r);
    const std::string n = name_of(u.st);
    if (u.st.base_opcode == FOR_FMT_END) {
      if (!(u.st.seen_flags & zrt::fmt::seen_data_desc)) return out + "105";
      if (++ends > 10) return out + "loop";
      out += "end ";
      continue;
    }
    const bool data = (u.st.base_opcode >= 19 && u.st.base_opcode <= 27) ||
                      (u.st.base_opcode >= 29 && u.st.base_opcode <= 51);
    if (!data) {
      out += n + " ";
      continue;
    }
    for (int k = u.st.repeat_left; k > 0 && items > 0; --k, --items) out += n + " ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(FormatInterpreter, ReversionAndGroups) {
  struct c {
    const char* text;
    int items;
    const char* walk;
  } cases[] = {
      {"(2(I3,1X),A)", 5, "I3 I3 A end I3 I3"},
      {"(I5,2(A,(1X)))", 5, "I5 A A end A A"},
      {"(I5,(1X))", 2, "I5 105"},
      {"(I2,'x',3F5.1)", 6, "I2 'x' F5.1 F5.1 F5.1 end I2 'x' F5.1"},
      {"(I2,/,2(I3,2(A)))", 8, "I2 / I3 A A I3 A A end I3"},
      {"(3I2)", 7, "I2 I2 I2 end I2 I2 I2 end I2"},
      {"('lit')", 1, "'lit' 105"},
      {"(I1,*(I2,A))", 6, "I1 I2 A I2 A I2"},
      // Passes that return no item end the group instead of looping on.
      {"(I1,*(T2))", 3, "I1 105"},
      {"(I1,2000000000(T2,SP))", 3, "I1 105"},
      {"(I1,3(1X))", 3, "I1 105"},
  };
  for (const auto& k : cases) {
    unit_fixture u;
    u.use_text(k.text);
    EXPECT_EQ(walk(u, k.items), k.walk) << k.text;
  }
}

TEST(FormatInterpreter, ModesAndScale) {
  unit_fixture u;
  u.use_text("(BN,BZ,SP,S,RU,RC,DC,-2P,I1)");
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_IWM);
  EXPECT_EQ(u.st.edit_modes, zrt::fmt::mode_bz | zrt::fmt::mode_s);
  EXPECT_EQ(u.st.round_byte & zrt::fmt::rb_round_mask, zrt::fmt::rb_rc);
  EXPECT_EQ(u.st.decimal_byte & 3, zrt::fmt::db_dc);
  EXPECT_EQ(u.st.scale, -2);
}

TEST(FormatInterpreter, Positioning) {
  {
    unit_fixture u;  // T, TL and TR inside the record; TL and T0 stop at column 1
    u.use_text("(T10,TL3,TR5,TL100,T0,5X,T1,I1)");
    ASSERT_EQ(for__interpret_format(&u.lub), 0);
    EXPECT_EQ(u.column(), 1);
    unit_fixture v;
    v.use_text("(T10,TL3,TR5,I1)");
    ASSERT_EQ(for__interpret_format(&v.lub), 0);
    EXPECT_EQ(v.column(), 12);
    unit_fixture w;
    w.use_text("(T0,I1)");
    ASSERT_EQ(for__interpret_format(&w.lub), 0);
    EXPECT_EQ(w.column(), 1);
  }
  {
    // X past the record on a WRITE to a file grows the record by 512 bytes at least.
    unit_fixture u(8);
    char* block = nullptr;
    ASSERT_EQ(for__vm_get(8 + 16, 0, reinterpret_cast<void**>(&block)), 0);
    std::memset(block, ' ', 24);
    u.lub.buffer = u.lub.cursor = u.lub.record_start = block;
    u.lub.data_end = block + 8;
    u.lub.access_flags |= zrt::lub::acc_buf_growable;
    u.lub.record_type = 8;
    u.use_text("(10X,I1)");
    ASSERT_EQ(for__interpret_format(&u.lub), 0);
    EXPECT_EQ(u.column(), 11);
    EXPECT_GE(u.lub.data_end - u.lub.record_start, 8 + 512);
    for__vm_free(u.lub.buffer);
  }
  {
    // On an internal file (negative unit) X only moves the position.
    unit_fixture u(8, -5, 4);
    u.use_text("(10X,I1)");
    ASSERT_EQ(for__interpret_format(&u.lub), 0);
    EXPECT_EQ(u.column(), 11);
    EXPECT_EQ(u.lub.data_end - u.lub.record_start, 8);
  }
  {
    // READ with PAD='YES': X past the data keeps the excess in pending_skip; TL back clears it.
    unit_fixture u(8, 10, 1);
    u.lub.mode_flags |= zrt::lub::mode_pending_tab;
    u.use_text("(12X,I1,TL6,I1)");
    ASSERT_EQ(for__interpret_format(&u.lub), 0);
    EXPECT_EQ(u.column(), 9);
    EXPECT_EQ(u.lub.pending_skip, 4u);
    ASSERT_EQ(for__interpret_format(&u.lub), 0);
    EXPECT_EQ(u.lub.pending_skip, 0u);
    EXPECT_EQ(u.column(), 7);
  }
}

// Byte images of formats that compiled code lays out.
void put(std::vector<std::uint8_t>& v, std::uint8_t op, std::uint8_t mask = 0,
         std::uint32_t repeat = 0, std::uint32_t width = 0, std::uint8_t d = 0,
         std::uint8_t e = 0) {
  for_fmt_item it{op, mask, e, d, repeat, width};
  const auto* p = reinterpret_cast<const std::uint8_t*>(&it);
  v.insert(v.end(), p, p + 12);
}
void put4(std::vector<std::uint8_t>& v, std::uint8_t a, std::uint8_t b, std::uint8_t c,
          std::uint8_t d) {
  v.insert(v.end(), {a, b, c, d});
}

TEST(FormatInterpreter, CompactItemsAndDt) {
  std::vector<std::uint8_t> f;
  put4(f, 54, 0, 0, 0);     // start
  put4(f, 71, 0, 3, 0);     // "/" repeat 3
  put4(f, 63, 0, 0xFE, 0);  // -2P
  put4(f, 87, 4, 7, 2);     // 4I7.2
  put(f, FOR_FMT_DT);       // DT without parts: 24 bytes
  f.resize(f.size() + 12);
  f[f.size() - 24] = FOR_FMT_DT;
  put4(f, 84, 1, 9, 3);  // F9.3
  put(f, FOR_FMT_DT);    // DT with both parts
  f.resize(f.size() + 12);
  f[f.size() - 24] = FOR_FMT_DT;
  {
    std::vector<std::uint8_t> part(24, 0);
    part[0] = FOR_FMT_DT_IOTYPE_MARK;
    const char io[] = "list";
    part.insert(part.end(), io, io + 4);
    part.resize(part.size() + 4, 0);
    f.insert(f.end(), part.begin(), part.end());
    std::vector<std::uint8_t> vp(24, 0);
    vp[0] = FOR_FMT_DT_VLIST_MARK;
    const char vl[] = "1,2";
    vp.insert(vp.end(), vl, vl + 3);
    vp.resize(vp.size() + 1 + 4, 0);
    f.insert(f.end(), vp.begin(), vp.end());
  }
  put4(f, 55, 0, 0, 0);  // end

  unit_fixture u;
  u.use_bytes(f);
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_SLASH);
  EXPECT_EQ(u.st.repeat_left, 3);
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.scale, -2);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_IWM);
  EXPECT_EQ(u.st.repeat_left, 4);
  EXPECT_EQ(u.st.width, 7);
  EXPECT_EQ(u.st.digits, 2);
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_DT);
  EXPECT_EQ(u.st.dt_iotype, nullptr);
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_FWD);
  EXPECT_EQ(u.st.width, 9);
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_DT);
  ASSERT_NE(u.st.dt_iotype, nullptr);
  EXPECT_STREQ(u.st.dt_iotype, "list");
  ASSERT_NE(u.st.dt_vlist, nullptr);
  EXPECT_STREQ(u.st.dt_vlist, "1,2");
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_END);
}

TEST(FormatInterpreter, RuntimeDtItem) {
  unit_fixture u;
  u.use_text("(2DT'x'(5,-6))");
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_DT);
  EXPECT_EQ(u.st.repeat_left, 2);
  EXPECT_STREQ(u.st.dt_iotype, "x");
  EXPECT_STREQ(u.st.dt_vlist, "5,-6");
}

TEST(FormatInterpreter, InvalidItems) {
  for (std::uint8_t op : {0, 52, 53, 117, 200, 255}) {
    std::vector<std::uint8_t> f;
    put(f, FOR_FMT_START);
    put(f, op);
    put(f, FOR_FMT_END);
    unit_fixture u;
    u.use_bytes(f);
    EXPECT_EQ(for__interpret_format(&u.lub), 62) << int(op);
  }
  unit_fixture u;
  u.use_text("(G0.3E2)");
  EXPECT_EQ(for__interpret_format(&u.lub), 62);
}

TEST(FormatInterpreter, GroupCountOfZeroRunsOnce) {
  std::vector<std::uint8_t> f;
  put(f, FOR_FMT_START);
  put(f, FOR_FMT_GROUP, 0, 0);
  put(f, FOR_FMT_IWM, 0, 1, 2, 1);
  put(f, FOR_FMT_GROUP_END);
  put(f, FOR_FMT_AW, 0, 1, 3);
  put(f, FOR_FMT_END);
  unit_fixture u;
  u.use_bytes(f);
  EXPECT_EQ(walk(u, 3), "I2 A3 end I2");
}

// Variable format expressions: a 28-byte item whose references name slots of the table.
struct vfe_fixture : unit_fixture {
  std::int32_t values[4] = {};
  std::uint64_t slots[8] = {};
  for_iocb iocb{};
  std::vector<std::uint8_t> f;
  vfe_fixture() {
    for (int i = 0; i < 4; ++i) slots[i] = reinterpret_cast<std::uintptr_t>(&values[i]);
    iocb.vfe_table = slots;
    lub.stmt->iocb = &iocb;
  }
  void item(std::uint8_t op, std::uint8_t mask, std::uint32_t repeat = 1, std::uint32_t width = 0) {
    put(f, op, mask, repeat, width);
    for (std::uint16_t i = 0; i < 4; ++i) {
      for_fmt_vfe_ref r{i, FOR_FMT_VFE_ADDRESS, 9};
      const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
      f.insert(f.end(), p, p + 4);
    }
  }
};

std::int32_t seven() { return 7; }

TEST(FormatInterpreter, VariableExpressions) {
  {
    vfe_fixture v;  // <n>I<w>
    put(v.f, FOR_FMT_START);
    v.item(FOR_FMT_IWM, FOR_FMT_VFE_REPEAT | FOR_FMT_VFE_WIDTH);
    put(v.f, FOR_FMT_END);
    v.values[0] = 3;
    v.values[1] = 6;
    v.use_bytes(v.f);
    ASSERT_EQ(for__interpret_format(&v.lub), 0);
    EXPECT_EQ(v.st.repeat_left, 3);
    EXPECT_EQ(v.st.width, 6);
    EXPECT_TRUE(v.st.stmt_flags & zrt::fmt::sf_vfe_seen);
  }
  {
    vfe_fixture v;  // a repeat of 0 on a data descriptor is refused, on X accepted
    put(v.f, FOR_FMT_START);
    v.item(FOR_FMT_X, FOR_FMT_VFE_REPEAT);
    v.item(FOR_FMT_IWM, FOR_FMT_VFE_REPEAT, 1, 4);
    put(v.f, FOR_FMT_END);
    v.use_bytes(v.f);
    EXPECT_EQ(for__interpret_format(&v.lub), 68);
    EXPECT_EQ(v.column(), 1);
  }
  {
    vfe_fixture v;  // width out of range; a routine reference
    put(v.f, FOR_FMT_START);
    v.item(FOR_FMT_IWM, FOR_FMT_VFE_WIDTH);
    put(v.f, FOR_FMT_END);
    v.slots[1] = 0;
    v.slots[2] = reinterpret_cast<std::uintptr_t>(&seven);
    // Reference 1 (width) names slot 1 with kind 10.
    v.f[12 + 12 + 4 + 2] = FOR_FMT_VFE_ROUTINE;
    v.use_bytes(v.f);
    ASSERT_EQ(for__interpret_format(&v.lub), 0);
    EXPECT_EQ(v.st.width, 7);
    vfe_fixture w;
    put(w.f, FOR_FMT_START);
    w.item(FOR_FMT_IWM, FOR_FMT_VFE_WIDTH);
    put(w.f, FOR_FMT_END);
    w.values[1] = 32768;
    w.use_bytes(w.f);
    EXPECT_EQ(for__interpret_format(&w.lub), 68);
  }
  {
    // At the end of the list the group and positioning counts are still checked.
    vfe_fixture v;
    put(v.f, FOR_FMT_START);
    v.item(FOR_FMT_GROUP, FOR_FMT_VFE_REPEAT);
    put(v.f, FOR_FMT_IWM, 0, 1, 2, 1);
    put(v.f, FOR_FMT_GROUP_END);
    put(v.f, FOR_FMT_END);
    v.values[0] = 0;
    v.st.stmt_flags |= zrt::fmt::sf_list_end_next;
    v.use_bytes(v.f);
    EXPECT_EQ(for__interpret_format(&v.lub), 68);
    vfe_fixture x;
    put(x.f, FOR_FMT_START);
    x.item(FOR_FMT_X, FOR_FMT_VFE_REPEAT);
    put(x.f, FOR_FMT_END);
    x.values[0] = -1;
    x.st.stmt_flags |= zrt::fmt::sf_list_end_next;
    x.use_bytes(x.f);
    EXPECT_EQ(for__interpret_format(&x.lub), 68);
  }
  {
    // With the call's items at their end the first expression item waits for the next call.
    vfe_fixture v;
    put(v.f, FOR_FMT_START);
    v.item(FOR_FMT_IWM, FOR_FMT_VFE_WIDTH);
    put(v.f, FOR_FMT_END);
    v.values[1] = 5;
    v.st.stmt_flags |= zrt::fmt::sf_call_items_end;
    v.use_bytes(v.f);
    ASSERT_EQ(for__interpret_format(&v.lub), 0);
    EXPECT_EQ(v.st.width, 0);
    EXPECT_EQ(v.st.fmt_cur, v.f.data() + 12);
    v.st.stmt_flags &= static_cast<std::uint8_t>(~zrt::fmt::sf_call_items_end);
    ASSERT_EQ(for__interpret_format(&v.lub), 0);
    EXPECT_EQ(v.st.width, 5);
  }
}

}  // namespace

namespace {

TEST(FormatInterpreter, MovingGroupPassesAreAppliedTogether) {
  struct c {
    const char* text;
    std::int64_t column;
  } cases[] = {
      {"(3(2X,TR1),I1)", 10},
      {"(2(3(1X),SP),I1)", 7},
      {"(5(TL1,2X),I1)", 7},  // TL stops at column 1 in the first pass only
      {"(4(T3,1X),I1)", 4},
      {"(2000000000(1X),I1)", 2000000001},
      {"(3(1000000000(1X)),I1)", 3000000001},
  };
  for (const auto& k : cases) {
    unit_fixture u(64, -1, 5);  // an internal file: the position may pass the record end
    u.use_text(k.text);
    ASSERT_EQ(for__interpret_format(&u.lub), 0) << k.text;
    EXPECT_EQ(u.st.base_opcode, FOR_FMT_IWM) << k.text;
    EXPECT_EQ(u.lub.cursor - u.lub.record_start + 1, k.column) << k.text;
  }
  // A count of 2147483647 written as digits is a count, not "*(": its passes take the
  // position past any record.
  for (const char* text : {"(2147483647(1X),I1)", "(2147483647(2X,TR1),I1)"}) {
    unit_fixture u(64, -1, 5);
    u.use_text(text);
    ASSERT_EQ(for__interpret_format(&u.lub), 0) << text;
    EXPECT_EQ(u.st.base_opcode, FOR_FMT_IWM) << text;
    EXPECT_GT(u.lub.cursor - u.lub.record_start, std::int64_t{2147483000}) << text;
  }
  {
    // Compiled code's "*(" is its count: a pass of X and TR only still moves as a count does.
    std::vector<std::uint8_t> f;
    put(f, FOR_FMT_START);
    put(f, FOR_FMT_GROUP, 0, 2147483647);
    put(f, FOR_FMT_X, 0, 1);
    put(f, FOR_FMT_GROUP_END);
    put(f, FOR_FMT_IWM, 0, 1, 1, 1);
    put(f, FOR_FMT_END);
    unit_fixture u(64, -1, 5);
    u.use_bytes(f);
    ASSERT_EQ(for__interpret_format(&u.lub), 0);
    EXPECT_EQ(u.st.base_opcode, FOR_FMT_IWM);
    EXPECT_GT(u.lub.cursor - u.lub.record_start, std::int64_t{2147483000});
  }
  // Nested counts far past any record end: the walk ends at once, well beyond the record.
  unit_fixture u(64, -1, 5);
  u.use_text("(2000000000(2000000000(1X)),I1)");
  ASSERT_EQ(for__interpret_format(&u.lub), 0);
  EXPECT_EQ(u.st.base_opcode, FOR_FMT_IWM);
  EXPECT_GT(u.lub.cursor - u.lub.record_start, std::int64_t{4000000000});
  // Writing to a record that cannot grow: the move past its end is the overflow error.
  unit_fixture w(64, 10, 5);
  w.lub.return_flags |= zrt::lub::ret_err;
  w.use_text("(2000000000(1X),I1)");
  EXPECT_EQ(for__interpret_format(&w.lub), 66);
}

}  // namespace
