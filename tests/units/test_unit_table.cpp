// The unit table: direct slots and hash chains, taking and releasing units, internal
// files, NEWUNIT numbers, the iterator, the registry and the console hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/files.h"
#include "support/child.h"
#include "units/for_aio.h"
#include "units/units.h"

using namespace zrt::lub;
using zrt::test::run_child;

namespace {

// Reads the slot head straight from the table, so it is only right for units -6 to 99, whose key
// is the unit plus 6 (unit 5 gives slot 11). Above 99 or below -6 the result would be no lookup at
// all; chain_units serves those.
for_lub* direct(std::int32_t unit) { return for__unit_table[for__unit_key(unit)].first; }

// Copies the unit numbers of one hash slot by following chain_next from its head. An empty slot
// gives an empty vector. Blocks marked deleted are listed too, since no flag is looked at.
std::vector<std::int32_t> chain_units(int slot) {
  std::vector<std::int32_t> v;
  for (for_lub* b = for__unit_table[slot].first; b; b = b->chain_next) v.push_back(b->unit);
  return v;
}

// Takes a unit and gives it back at once, leaving its block in the table.
for_lub* touch(std::int32_t unit, std::int32_t kind = for_kind_query) {
  // Stays null if the acquire fails, in which case nothing is released and the caller gets null.
  // Release does not remove the block, so a test that touches a unit must also deallocate it, or
  // later tests find it in the table.
  for_lub* b = nullptr;
  EXPECT_EQ(for__acquire_lub(unit, &b, nullptr, kind), 0) << "unit " << unit;
  if (b) {
    EXPECT_EQ(for__release_lub(unit), 0);
  }
  return b;
}

}  // namespace

TEST(UnitTable, PreconnectedBlocksAreFiledAtStartUp) {
  for (const std::int32_t u : {-4, -3, -2, -1, 0, 5, 6}) {
    for_lub* b = direct(u);
    ASSERT_NE(b, nullptr) << u;
    EXPECT_EQ(b->unit, u);
    EXPECT_EQ(b->thread_key, u);
    // A preconnected unit has a block from the start but is not yet connected to a file.
    EXPECT_FALSE(b->conn_flags & conn_connected);
    bool filed = false;
    // The thread index is a second set of lists beside the unit table, with 128 buckets picked by
    // the low seven bits of the key and linked through thread_next. Unit -4 has key 2 and so sits
    // in bucket 2.
    for (for_lub* p = for__thread_index[for__unit_key(u) & 0x7F]; p; p = p->thread_next)
      filed |= (p == b);
    EXPECT_TRUE(filed) << u;
    // Zero means the number is taken, even though the unit is not connected.
    EXPECT_EQ(for__unit_number_free(u), 0);
  }
  // Units -6 and -5 stand for internal files, whose blocks are kept on a stack and not in these
  // slots. Unit 1 shows that an ordinary direct slot is empty until its first use.
  EXPECT_EQ(direct(-6), nullptr);
  EXPECT_EQ(direct(-5), nullptr);
  EXPECT_EQ(direct(1), nullptr);
}

// Runs as a child process because the blocks are filed at start-up, so the environment has to be
// in place before the program begins. The units are listed with -1 before -2, and the expected
// strings in the parent test follow that same order.
ZRT_CHILD(precon_states) {
  std::string s;
  for (const std::int32_t u : {-4, -3, -1, -2, 0, 5, 6})
    s += std::to_string(u) + "=" + std::to_string(precon_state(direct(u))) + " ";
  std::fputs(s.c_str(), stdout);
  return 0;
}

// A variable named after unit 0, 5 or 6 moves that unit's state from 1 to 2 and leaves the others
// alone. FORT1 and FORT7 name units with no preconnected block, so the last row expects no change.
TEST(UnitTable, Fort056RedirectThePreconnectedUnits) {
  struct row {
    std::vector<std::string> set;
    const char* expected;
  } rows[] = {
      {{}, "-4=1 -3=1 -1=1 -2=1 0=1 5=1 6=1 "},
      {{"FORT5="}, "-4=1 -3=1 -1=1 -2=1 0=1 5=2 6=1 "},
      {{"FORT0=err.txt", "FORT6=out.txt"}, "-4=1 -3=1 -1=1 -2=1 0=2 5=1 6=2 "},
      {{"FORT1=x", "FORT7=y"}, "-4=1 -3=1 -1=1 -2=1 0=1 5=1 6=1 "},
  };
  for (const auto& r : rows) {
    zrt::test::child_options o;
    o.env_set = r.set;
    // Clears whatever the surrounding environment holds for these names, so that each row depends
    // on its own settings alone.
    o.env_unset = {"FORT0", "FORT5", "FORT6"};
    for (const auto& e : r.set) {
      const std::string name = e.substr(0, e.find('='));
      // A name the row sets must leave the unset list, or the child would be asked to set and
      // unset the same variable.
      std::erase(o.env_unset, name);
    }
    const auto res = run_child("precon_states", o);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, r.expected);
  }
}

// Non-negative units above 99 go to slot 106 + (unit + 6) % 521. Unit 621 gives 627 % 521 = 106
// and so slot 212, the same as 100 and 1142. Negative units hash without the added 6: -7 taken as
// unsigned is 4294967289, which leaves 110 and gives slot 216.
TEST(UnitTable, HashBucketsAndChainOrder) {
  struct row {
    std::int32_t unit;
    int slot;
  } rows[] = {
      {100, 212}, {621, 212},  {1142, 212}, {-32313, 212}, {-7, 216},
      {-8, 215},  {-129, 615}, {-130, 614}, {7, 13},       {99, 105},
  };
  for (const auto& r : rows) {
    // Units -6 to 99 have a slot each, where the key is the slot; the rest share hash buckets.
    // That is why the two kinds of row are checked with different functions.
    const bool hashed = r.unit < -6 || r.unit > 99;
    EXPECT_EQ(hashed ? for__unit_bucket(r.unit) : for__unit_key(r.unit), r.slot) << r.unit;
  }
  // Created out of order; the chain keeps ascending unsigned order, so NEWUNIT numbers
  // come after every non-negative unit of the bucket.
  for (const std::int32_t u : {1142, -32313, 100, 621})
    touch(u, u < 0 ? for_kind_open_newunit : for_kind_query);
  EXPECT_EQ(chain_units(212), (std::vector<std::int32_t>{100, 621, 1142, -32313}));
  EXPECT_EQ(for__chain_min_unit(212), 100);
  int bucket = 0;
  for_lub* b = nullptr;
  for_lub* pred = nullptr;
  // The search also hands back the block before the match, which is what an insert or removal
  // needs to relink a singly linked chain.
  for__hash_find_lub(621, &bucket, &b, &pred);
  EXPECT_EQ(bucket, 212);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->unit, 621);
  ASSERT_NE(pred, nullptr);
  EXPECT_EQ(pred->unit, 100);
  for__hash_find_lub(1142, &bucket, &b, &pred);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->unit, 1142);
  EXPECT_EQ(pred->unit, 621);

  // Removes from the middle of the chain, so 100 has to be relinked to 1142.
  EXPECT_EQ(for__deallocate_lub(621), 0);
  EXPECT_EQ(chain_units(212), (std::vector<std::int32_t>{100, 1142, -32313}));
  for (const std::int32_t u : {100, 1142, -32313}) EXPECT_EQ(for__deallocate_lub(u), 0);
  EXPECT_TRUE(chain_units(212).empty());
  // An empty chain reports the largest 32-bit integer as its minimum, so it never looks smaller
  // than a chain that has units.
  EXPECT_EQ(for__chain_min_unit(212), 2147483647);
}

TEST(UnitTable, UnitBelowMinus6NeedsNewunit) {
  // Starts from a junk non-null pointer, so the null check below proves that a refused acquire
  // clears the output.
  for_lub* b = reinterpret_cast<for_lub*>(1);
  EXPECT_EQ(for__acquire_lub(-200, &b, nullptr, for_kind_open), 32);
  EXPECT_EQ(b, nullptr);
  // The refusal comes before any block is filed, so a failed OPEN leaves no trace in the bucket.
  EXPECT_TRUE(chain_units(for__unit_bucket(-200)).empty());
  EXPECT_EQ(for__acquire_lub(-200, &b, nullptr, for_kind_open_newunit), 0);
  ASSERT_NE(b, nullptr);
  // The NEWUNIT kind only grants permission to create the block. What gets recorded is the plain
  // OPEN kind, so later code need not know of the difference.
  EXPECT_EQ(b->stmt_kind, for_kind_open);
  EXPECT_EQ(for__release_lub(-200), 0);
  // Once it exists, any statement may use it.
  EXPECT_EQ(for__acquire_lub(-200, &b, nullptr, for_kind_read), 0);
  EXPECT_EQ(for__release_lub(-200), 0);
  EXPECT_EQ(for__deallocate_lub(-200), 0);
}

TEST(UnitTable, RecursiveUseOfOneUnitGives40) {
  for_iocb outer{}, inner{};
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(10, &b, &outer, for_kind_write_seq), 0);
  // The request block and the unit point at each other while the unit is held; release has to cut
  // both links.
  EXPECT_EQ(outer.lub, b);
  EXPECT_EQ(b->stmt->iocb, &outer);
  EXPECT_TRUE(b->busy & busy_held);
  EXPECT_EQ(b->owner_thread, zrt::plat::thread_id());
  EXPECT_TRUE(b->table_flags & tbl_owner_recorded);
  EXPECT_EQ(b->stmt_kind, for_kind_write_seq);

  for_lub* again = reinterpret_cast<for_lub*>(1);
  EXPECT_EQ(for__acquire_lub(10, &again, &inner, for_kind_read), 40);
  EXPECT_EQ(again, nullptr);
  // A refused request is never attached to the unit, so cleaning up after the error cannot release
  // a unit that someone else holds.
  EXPECT_EQ(inner.lub, nullptr);
  EXPECT_EQ(b->stmt->iocb, &outer);  // the unit stays with its holder
  EXPECT_TRUE(b->busy & busy_held);

  // Inside a child data transfer the unit is taken again.
  b->child_depth = 1;
  // A non-zero child_depth lets the same thread take a unit it already holds, and the unit is then
  // bound to the inner request.
  EXPECT_EQ(for__acquire_lub(10, &again, &inner, for_kind_read), 0);
  EXPECT_EQ(again, b);
  b->child_depth = 0;

  // Taking is not counted: the unit was taken twice, yet one release at depth 0 clears the busy
  // mark, the owner and both links of the latest request.
  EXPECT_EQ(for__release_lub(10), 0);
  EXPECT_FALSE(b->busy & busy_held);
  EXPECT_EQ(b->owner_thread, 0u);
  EXPECT_EQ(b->stmt->iocb, nullptr);
  EXPECT_EQ(inner.lub, nullptr);
  EXPECT_EQ(for__acquire_lub(10, &again, &inner, for_kind_read), 0);
  EXPECT_EQ(again, b);
  EXPECT_EQ(for__release_lub(10), 0);
  EXPECT_EQ(for__deallocate_lub(10), 0);
  // An ordinary unit leaves its slot when deallocated, unlike the preconnected ones, which are
  // reset in place.
  EXPECT_EQ(direct(10), nullptr);
}

// Each pass puts the block back to a console unit without a handle, so the second PRINT has to
// bind standard output anew and cannot pass on what the first one left.
TEST(UnitTable, PrintTwiceUsesTheStaticBlockAndBindsStandardOutput) {
  for_lub* const stat = direct(-1);
  ASSERT_NE(stat, nullptr);
  for (int i = 0; i < 2; ++i) {
    stat->stmt_flags |= stmt_console;  // as the platform open leaves a console unit
    stat->handle = nullptr;
    for_iocb iocb{};
    for_lub* b = nullptr;
    ASSERT_EQ(for__acquire_lub(-1, &b, &iocb, for_kind_write_seq), 0);
    EXPECT_EQ(b, stat);
    EXPECT_TRUE(b->busy & busy_held);
    EXPECT_EQ(b->handle, zrt::plat::std_handle(1));
    EXPECT_EQ(b->std_handle_kind, 1);
    EXPECT_EQ(for__release_lub(-1), 0);
    EXPECT_FALSE(b->busy & busy_held);
    EXPECT_EQ(iocb.lub, nullptr);
  }
  // Deallocating a preconnected unit resets its block and keeps it, which is why stat can still be
  // read afterwards.
  EXPECT_EQ(for__deallocate_lub(-1), 0);
  EXPECT_EQ(stat->handle, nullptr);
  EXPECT_EQ(precon_state(stat), 1);
}

// Taking a console unit points it at standard input (0) or standard output (1) according to the
// statement kind. Some kinds leave the binding alone, and kind 9 alone in this table also drops
// the console flag.
TEST(UnitTable, ConsoleBindingByStatementKind) {
  struct row {
    int kind;
    int handle;  // -1: unchanged
    bool console_after;
  } rows[] = {
      {1, 0, true},   {2, 0, true},   {3, 0, true},   {15, -1, true}, {33, 0, true},
      {4, 1, true},   {5, 1, true},   {14, 1, true},  {30, 1, true},  {36, 1, true},
      {38, 1, true},  {42, 1, true},  {9, -1, false}, {11, -1, true}, {16, -1, true},
      {12, -1, true}, {13, -1, true}, {18, -1, true}, {27, -1, true}, {39, -1, true},
  };
  for (const auto& r : rows) {
    for_lub* b = nullptr;
    // This block is created outside the unit table, so it is freed directly below instead of
    // through for__deallocate_lub.
    ASSERT_EQ(for__allocate_lub(30, &b), 0);
    b->stmt_flags = stmt_console;
    // The marker is only compared, never dereferenced. Together with -7, which is no handle number
    // used here, it shows whether the call wrote to either field.
    void* const marker = reinterpret_cast<void*>(0x1234);
    b->handle = marker;
    b->std_handle_kind = -7;
    EXPECT_EQ(for__sync_console_unit(b, r.kind), 0) << r.kind;
    if (r.handle < 0) {
      EXPECT_EQ(b->handle, marker) << r.kind;
      EXPECT_EQ(b->std_handle_kind, -7) << r.kind;
    } else {
      EXPECT_EQ(b->handle, zrt::plat::std_handle(r.handle)) << r.kind;
      EXPECT_EQ(b->std_handle_kind, r.handle) << r.kind;
    }
    EXPECT_EQ((b->stmt_flags & stmt_console) != 0, r.console_after) << r.kind;
    for__vm_free(b);
  }
}

// Some marks are set or cleared when a unit is taken, and others are undone when it is given back,
// so each stage below acquires, looks, and releases before the next.
TEST(UnitTable, StatementMarksAtTaking) {
  for_lub* b = nullptr;
  ASSERT_EQ(for__acquire_lub(11, &b, nullptr, for_kind_rewind), 0);
  EXPECT_TRUE(b->stmt_flags & stmt_last_rewind);
  // Sets two marks by hand that the next acquire has to clear, whatever the statement kind; the
  // query below proves it even for a statement that changes little else.
  b->stmt_flags |= stmt_report_position | stmt_cleared_on_take;
  EXPECT_EQ(for__release_lub(11), 0);
  // A query keeps the REWIND mark; other statements clear it.
  ASSERT_EQ(for__acquire_lub(11, &b, nullptr, for_kind_query), 0);
  EXPECT_TRUE(b->stmt_flags & stmt_last_rewind);
  EXPECT_FALSE(b->stmt_flags & (stmt_report_position | stmt_cleared_on_take));
  EXPECT_EQ(for__release_lub(11), 0);
  ASSERT_EQ(for__acquire_lub(11, &b, nullptr, for_kind_read), 0);
  EXPECT_FALSE(b->stmt_flags & stmt_last_rewind);
  // Statement-level overrides are undone at release.
  b->decimal_conn = 1;
  // The fields ending in _conn hold the connection's setting and the others the one in force. Here
  // the connection says 1 and the statement 2, so release must bring decimal back to 1.
  b->decimal = 2;
  b->access_flags = acc_blank_null;  // BLANK='NULL' for this statement only
  b->mode_flags = mode_pad_yes_conn;
  // Each override bit tells release which setting to restore. PAD comes back as yes because its
  // connection bit is set; BLANK='NULL' goes because the connection does not have it. The last bit
  // has no such restore and outlives the release.
  b->override_flags = ovr_decimal | ovr_blank | ovr_pad | ovr_list_input_alt;
  EXPECT_EQ(for__release_lub(11), 0);
  EXPECT_EQ(b->decimal, 1);
  EXPECT_FALSE(b->access_flags & acc_blank_null);
  EXPECT_TRUE(b->mode_flags & mode_pad_yes);
  EXPECT_EQ(b->override_flags, ovr_list_input_alt);
  EXPECT_EQ(for__deallocate_lub(11), 0);
}

TEST(UnitTable, InternalFilesStackAndUnwind) {
  // The stack is shared by the whole process. An entry left by an earlier test would upset the
  // pointer checks below, so the test stops here.
  ASSERT_EQ(for__internal_lub_stack, nullptr);
  for_iocb outer{}, inner{};
  for_lub* a = nullptr;
  for_lub* b = nullptr;
  // Each acquire of unit -5 makes a new block and pushes it, so an internal READ can run while an
  // internal WRITE is started inside it.
  ASSERT_EQ(for__acquire_lub(-5, &a, &outer, for_kind_read), 0);
  ASSERT_EQ(for__acquire_lub(-5, &b, &inner, for_kind_write), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(for__internal_lub_stack, b);
  EXPECT_EQ(b->chain_next, a);
  for (for_lub* p : {a, b}) {
    EXPECT_EQ(p->unit, -5);
    ASSERT_NE(p->fmt_state, nullptr);
    // Both pointers name a single piece of storage whose first word points back to the block. It
    // must therefore be freed only once.
    EXPECT_EQ(p->fmt_state, p->lis_state);
    EXPECT_EQ(*static_cast<for_lub**>(p->fmt_state), p);
    EXPECT_FALSE(p->busy & busy_held);  // internal units get no busy mark
  }
  EXPECT_EQ(a->stmt_kind, for_kind_read);
  EXPECT_EQ(b->stmt_kind, for_kind_write);
  EXPECT_EQ(inner.lub, b);
  // Release is given only the number -5, which both blocks share, so it pops whichever is on top.
  // Internal files must end in the reverse order of their start.
  EXPECT_EQ(for__release_lub(-5), 0);
  EXPECT_EQ(inner.lub, nullptr);
  EXPECT_EQ(for__internal_lub_stack, a);
  EXPECT_EQ(for__release_lub(-5), 0);
  EXPECT_EQ(outer.lub, nullptr);
  EXPECT_EQ(for__internal_lub_stack, nullptr);
  EXPECT_EQ(for__release_lub(-5), 0);  // empty stack: nothing happens
}

// Unit -6 means the internal file of the statement further out. It is granted only when the stack
// has a top block whose child_depth is not zero.
TEST(UnitTable, ParentInternalFileOnlyInsideAChildTransfer) {
  for_lub* b = reinterpret_cast<for_lub*>(1);
  EXPECT_EQ(for__acquire_lub(-6, &b, nullptr, for_kind_read), 32);  // empty stack
  EXPECT_EQ(b, nullptr);
  for_lub* parent = nullptr;
  ASSERT_EQ(for__acquire_lub(-5, &parent, nullptr, for_kind_read), 0);
  // Not in a child transfer: refused, and the stack is left as it was.
  EXPECT_EQ(for__acquire_lub(-6, &b, nullptr, for_kind_read), 32);
  EXPECT_EQ(for__internal_lub_stack, parent);
  EXPECT_EQ(parent->chain_next, nullptr);
  // In a child transfer the parent's block is handed over, nothing pushed.
  parent->child_depth = 1;
  for_iocb child{};
  EXPECT_EQ(for__acquire_lub(-6, &b, &child, for_kind_read), 0);
  EXPECT_EQ(b, parent);
  EXPECT_EQ(child.lub, parent);
  EXPECT_EQ(for__internal_lub_stack, parent);
  // Releasing -6 gives back nothing but the child's use; the parent's block remains on the stack.
  EXPECT_EQ(for__release_lub(-6), 0);
  EXPECT_EQ(for__release_lub(-5), 0);  // held by the child transfer: stays
  EXPECT_EQ(for__internal_lub_stack, parent);
  parent->child_depth = 0;
  // With the depth back at 0 the same call that did nothing above now pops the block. Code that
  // forgets to lower child_depth would leave it on the stack.
  EXPECT_EQ(for__release_lub(-5), 0);
  EXPECT_EQ(for__internal_lub_stack, nullptr);
}

TEST(UnitTable, FreshBlocks) {
  for (const std::int32_t u : {-5, 3, 1000, -9}) {
    for_lub* b = nullptr;
    ASSERT_EQ(for__allocate_lub(u, &b), 0);
    EXPECT_EQ(b->unit, u);
    EXPECT_EQ(b->lock, nullptr);
    EXPECT_EQ(b->conn_flags, 0);
    EXPECT_EQ(b->handle, nullptr);
    EXPECT_EQ(b->stmt->nml_designators, nullptr);
    EXPECT_EQ(b->delim, 0);
    if (u == -5) {
      ASSERT_NE(b->fmt_state, nullptr);
      EXPECT_EQ(b->lis_state, b->fmt_state);
      EXPECT_EQ(*static_cast<for_lub**>(b->fmt_state), b);
      // The state storage is a separate allocation reachable only through the block, so it has to
      // go first.
      for__vm_free(b->fmt_state);
    } else {
      EXPECT_EQ(b->fmt_state, nullptr);
    }
    for__vm_free(b);
  }
  EXPECT_EQ(zrt::units::find_lub(3), nullptr);  // put in no table
}

TEST(UnitTable, NewunitNumbers) {
  // The numbering state is kept for the whole process. It is reset here so the first number is -7,
  // and again at the end so later tests start from the same point.
  zrt::units::reset_newunit_state();
  std::int32_t u = 0;
  ASSERT_EQ(for__allocate_newunit(&u, 5), 0);
  EXPECT_EQ(u, -7);
  ASSERT_EQ(for__allocate_newunit(&u, 5), 0);
  EXPECT_EQ(u, -8);
  // With a second argument of 5, numbers come only from the bitmap, which covers -7 to -128, or
  // 122 numbers. Two are gone already, so this loop takes the other 120.
  for (std::int32_t expect = -9; expect >= -128; --expect) {
    ASSERT_EQ(for__allocate_newunit(&u, 5), 0);
    ASSERT_EQ(u, expect);
  }
  // With the bitmap full the call fails with 550 and still writes to its output, so callers must
  // check the result before using the number.
  EXPECT_EQ(for__allocate_newunit(&u, 5), 550);
  EXPECT_EQ(u, -32769);
  for__free_newunit(-50);
  ASSERT_EQ(for__allocate_newunit(&u, 5), 0);
  EXPECT_EQ(u, -50);  // a closed bitmap number comes back

  // With 3 or 4 a full bitmap is no failure: numbers continue from a counter at -129. Both values
  // draw on the same counter, since the next call with 4 gives -130.
  ASSERT_EQ(for__allocate_newunit(&u, 3), 0);
  EXPECT_EQ(u, -129);
  ASSERT_EQ(for__allocate_newunit(&u, 4), 0);
  EXPECT_EQ(u, -130);
  touch(-131, for_kind_open_newunit);  // a block of that number exists: skipped
  ASSERT_EQ(for__allocate_newunit(&u, 4), 0);
  EXPECT_EQ(u, -132);
  EXPECT_EQ(for__deallocate_lub(-131), 0);
  // Deallocating -131 does not bring it back. The counter has moved past it and only goes down, so
  // the next number is -133.
  ASSERT_EQ(for__allocate_newunit(&u, 4), 0);
  EXPECT_EQ(u, -133);  // counter numbers are not reused
  zrt::units::reset_newunit_state();
}

TEST(UnitTable, IteratorVisitsEveryUnitInSlotOrder) {
  for (const std::int32_t u : {621, 42, 100, -129, 99})
    touch(u, u < 0 ? for_kind_open_newunit : for_kind_query);
  std::vector<std::int32_t> seen;
  std::vector<std::int32_t> keys;
  // A null block with key -1 starts a walk, and key -1 coming back ends it. In between, the caller
  // must pass back both values as it received them.
  for_lub* cb = nullptr;
  std::int32_t key = -1;
  // The guard stops the test from hanging if the iterator never reports the end.
  for (int guard = 0; guard < 100; ++guard) {
    ASSERT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 0);
    if (key == -1) break;
    seen.push_back(cb->unit);
    keys.push_back(key);
  }
  // The list is exact, so a unit left behind by another test would show up here. Order follows the
  // slots: 99 is in 105, 100 and 621 in 212, and -129 in 615.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{-4, -3, -2, -1, 0, 5, 6, 42, 99, 100, 621, -129}));
  // For a direct unit the key is the unit plus 6, so 42 gives 48. Hashed non-negative units give
  // the remainder, which is 106 for both 100 and 621 (627 % 521), so the key alone does not tell
  // them apart. A NEWUNIT number is its own key.
  EXPECT_EQ(keys, (std::vector<std::int32_t>{2, 3, 4, 5, 6, 11, 12, 48, 105, 106, 106, -129}));

  // The end-of-run walk: each block given is disconnected before the next call.
  seen.clear();
  cb = nullptr;
  key = -1;
  for (int guard = 0; guard < 100; ++guard) {
    ASSERT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 0);
    if (key == -1) break;
    seen.push_back(cb->unit);
    // For units such as 42 or 621 this frees the block that cb still points to, so the next call
    // must find its place without reading that block.
    EXPECT_EQ(for__deallocate_lub(cb->unit), 0);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{-4, -3, -2, -1, 0, 5, 6, 42, 99, 100, 621, -129}));
  EXPECT_EQ(zrt::units::find_lub(621), nullptr);
  EXPECT_EQ(zrt::units::find_lub(-129), nullptr);
  ASSERT_NE(direct(6), nullptr);  // preconnected blocks are reset, not freed
  EXPECT_TRUE(direct(6)->stmt_flags & stmt_precon_closed);
}

// Asking again and again for the unit after the same one suggests a close that makes no progress.
// Five such calls are served and then the iterator answers 2, which keeps the caller from looping
// for ever.
TEST(UnitTable, IteratorRepeatGuardAndNewWalk) {
  for_lub* const first = direct(-4);
  int served = 0;
  std::vector<int> results;
  for (int i = 0; i < 7; ++i) {
    // Both cursor values are set back on each pass, because a served call moves them on to unit
    // -3.
    for_lub* cb = first;
    std::int32_t key = 2;
    const int r = for__next_connected_lub(&cb, &key, for_kind_close);
    results.push_back(r);
    if (r == 0) {
      ++served;
      EXPECT_EQ(cb, direct(-3));
      EXPECT_EQ(key, 3);
    }
  }
  EXPECT_EQ(served, 5);
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 2, 2}));
  // Another cursor is refused too while the allowance is spent...
  for_lub* cb = direct(5);
  std::int32_t key = 11;
  EXPECT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 2);
  // ...but a new walk starts afresh, so the end-of-run close still runs.
  cb = nullptr;
  key = -1;
  EXPECT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 0);
  EXPECT_EQ(cb, first);
  EXPECT_EQ(key, 2);
  // The step refused above, from -4 to -3, is served again, so starting a new walk restored the
  // allowance.
  EXPECT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 0);
  EXPECT_EQ(cb, direct(-3));
}

// Resetting the block in place must spare thread_next. If it were cleared with the rest, every
// block filed behind this one would drop out of the thread index and its number would look free.
TEST(UnitTable, ResetOfAPreconnectedBlockKeepsItsThreadIndexLink) {
  for_lub* const stat = direct(-4);
  // A locked unit filed behind it in the same thread-index bucket (key 130 & 127 = 2).
  zrt::lub::local_lub behind_block;
  for_lub& behind = behind_block.lub;
  behind.unit = behind.thread_key = 124;
  // The hand-made link below is only right if this block is alone in its bucket, so both
  // conditions are checked first.
  ASSERT_EQ(for__thread_index[2], stat);
  ASSERT_EQ(stat->thread_next, nullptr);
  stat->thread_next = &behind;
  // Unit 124 is not in the unit table, so the thread index is the only place where its number can
  // be found taken.
  EXPECT_EQ(for__unit_number_free(124), 0);

  // Changes the connection flag, the state and the decimal setting, so the checks after the reset
  // see real changes and not values that were already there.
  stat->conn_flags |= conn_connected;
  set_precon_state(stat, 2);
  stat->decimal = 2;
  EXPECT_EQ(for__deallocate_lub(-4), 0);
  EXPECT_EQ(stat->thread_next, &behind);
  EXPECT_EQ(stat->thread_key, -4);
  EXPECT_EQ(stat->unit, -4);
  EXPECT_EQ(precon_state(stat), 1);
  EXPECT_TRUE(stat->stmt_flags & stmt_precon_closed);
  EXPECT_FALSE(stat->conn_flags & conn_connected);
  EXPECT_EQ(stat->decimal, 0);
  EXPECT_EQ(for__unit_number_free(124), 0);

  // Unlinks the local block before it goes out of scope, as the static block would otherwise keep
  // a dangling pointer for later tests.
  stat->thread_next = nullptr;
  EXPECT_EQ(for__unit_number_free(124), 1);
}

// Blocks that name the same file share one counted entry. A terminal is filed as CONOUT$ whatever
// its own name is, so console input and output meet in one entry.
TEST(UnitTable, RegistrySharesTheConsoleAndCountsReferences) {
  struct row {
    const char* name;
    int bucket;
  } rows[] = {{"a", 97},
              {"CONOUT$", 514},
              {"abcdefgh", 276},
              {"abcdefghij", 126},
              {"a_very_long_file_name.dat", 260},
              {"/tmp/x/y/z/data/file_number_1.txt", 38}};
  for (const auto& r : rows)
    EXPECT_EQ(zrt::units::registry_bucket(r.name, std::strlen(r.name)), r.bucket) << r.name;

  char con[] = "con";
  char conout[] = "CONOUT$";
  char other[] = "data.txt";
  for_lub in{}, out{}, file{}, file2{};
  in.file_name = con;
  // Without this class the block would be filed under its own name, con, and would not share an
  // entry with out.
  in.access_class = 1;  // terminal
  out.file_name = conout;
  file.file_name = other;
  file2.file_name = other;
  ASSERT_EQ(for__register_open_file(&in), 0);
  ASSERT_EQ(for__register_open_file(&out), 0);
  ASSERT_EQ(for__register_open_file(&file), 0);
  ASSERT_EQ(for__register_open_file(&file2), 0);
  ASSERT_NE(in.shared_file, nullptr);
  EXPECT_EQ(in.shared_file, out.shared_file);
  EXPECT_STREQ(in.shared_file->name, "CONOUT$");
  EXPECT_EQ(in.shared_file->references, 2);
  EXPECT_EQ(in.shared_file->bucket, 514);
  EXPECT_EQ(file.shared_file, file2.shared_file);
  EXPECT_NE(file.shared_file, in.shared_file);
  // Goes through this entry and those after it in the bucket to see that a new entry starts with
  // all its marks clear.
  for (const auto* e = in.shared_file; e; e = e->next)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e->marks[i], 0);

  // Gives up the reference but leaves the pointer in place, so a non-null shared_file does not
  // prove that a block still holds a reference.
  EXPECT_EQ(for__unregister_open_file(&in), 0);
  EXPECT_EQ(in.shared_file, out.shared_file);  // kept until the entry goes
  EXPECT_EQ(out.shared_file->references, 1);
  // The last reference removes the entry from its bucket and clears the pointer of the block that
  // gave it up.
  EXPECT_EQ(for__unregister_open_file(&out), 0);
  EXPECT_EQ(out.shared_file, nullptr);
  EXPECT_EQ(for__open_file_table[514].head, nullptr);
  EXPECT_EQ(for__unregister_open_file(&file), 0);
  EXPECT_EQ(for__unregister_open_file(&file2), 0);
  EXPECT_EQ(file2.shared_file, nullptr);
}

TEST(UnitTable, RegistryBucketKeepsNamesInOrder) {
  // Names of one bucket are kept in ascending byte order; find a few that collide.
  std::vector<std::string> names;
  const int target = zrt::units::registry_bucket("f0", 2);
  // Looks for three more names that hash to the bucket of f0. The upper bound ends the search if
  // there are too few, and the size check then fails.
  for (int i = 1; names.size() < 3 && i < 100000; ++i) {
    std::string n = "f" + std::to_string(i);
    if (zrt::units::registry_bucket(n.c_str(), n.size()) == target) names.push_back(n);
  }
  // Added last although it sorts before the others, so registering in this order makes the
  // registry insert at the head.
  names.push_back("f0");
  ASSERT_EQ(names.size(), 4u);
  std::vector<for_lub> blocks(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The blocks point into these strings, so the vector must not be changed or sorted from here
    // on. The expected order is made from a copy for that reason.
    blocks[i].file_name = names[i].data();
    ASSERT_EQ(for__register_open_file(&blocks[i]), 0);
  }
  std::vector<std::string> order;
  const for_shared_file* prev = nullptr;
  for (const auto* e = for__open_file_table[target].head; e; prev = e, e = e->next) {
    order.emplace_back(e->name);
    EXPECT_EQ(e->prev, prev);
  }
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
  for (auto& b : blocks) for__unregister_open_file(&b);
  EXPECT_EQ(for__open_file_table[target].head, nullptr);
}

// Names closed and opened again, in and out of order, land where a search from the head
// puts them, and a name still open is shared, not filed twice.
TEST(UnitTable, RegistryNamesFiledAgainKeepTheirPlace) {
  std::vector<std::string> names;
  const int target = zrt::units::registry_bucket("f0", 2);
  names.push_back("f0");
  for (int i = 1; names.size() < 5 && i < 200000; ++i) {
    std::string n = "f" + std::to_string(i);
    if (zrt::units::registry_bucket(n.c_str(), n.size()) == target) names.push_back(n);
  }
  ASSERT_EQ(names.size(), 5u);
  // Sorted before the blocks take their pointers, so a lower block number also means an earlier
  // name.
  std::sort(names.begin(), names.end());
  // Blocks: one for each name and a second for name 2, to share its entry.
  std::vector<for_lub> blocks(names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) blocks[i].file_name = names[i].data();
  blocks[5].file_name = names[2].data();
  struct step {
    bool open;
    std::size_t block;
  } steps[] = {
      {true, 3},  {true, 1},  {true, 4},  {false, 3}, {true, 3},  {true, 0},  {false, 1},
      {true, 2},  {true, 1},  {false, 2}, {true, 2},  {true, 5},  {false, 0}, {false, 5},
      {true, 0},  {false, 4}, {true, 4},  {false, 1}, {false, 3}, {true, 3},  {false, 0},
      {false, 2}, {false, 3}, {false, 4},
  };
  std::vector<std::size_t> open_blocks;
  for (const step& st : steps) {
    for_lub& b = blocks[st.block];
    if (st.open) {
      ASSERT_EQ(for__register_open_file(&b), 0);
      open_blocks.push_back(st.block);
    } else {
      ASSERT_EQ(for__unregister_open_file(&b), 0);
      open_blocks.erase(std::find(open_blocks.begin(), open_blocks.end(), st.block));
    }
    // Works out afresh after each step what the bucket should hold, from the names of the blocks
    // open at that moment.
    std::vector<std::string> want;
    for (const std::size_t k : open_blocks) want.emplace_back(blocks[k].file_name);
    std::sort(want.begin(), want.end());
    // Blocks 2 and 5 have the same name, which must appear once. When both are open and 5 closes,
    // the name stays because block 2 still holds it.
    want.erase(std::unique(want.begin(), want.end()), want.end());
    std::vector<std::string> order;
    const for_shared_file* prev = nullptr;
    for (const auto* e = for__open_file_table[target].head; e; prev = e, e = e->next) {
      order.emplace_back(e->name);
      EXPECT_EQ(e->prev, prev);
    }
    ASSERT_EQ(order, want) << (st.open ? "after opening " : "after closing ") << st.block;
    for (const std::size_t k : open_blocks) {
      ASSERT_NE(blocks[k].shared_file, nullptr);
      EXPECT_STREQ(blocks[k].shared_file->name, blocks[k].file_name);
    }
    const auto is_open = [&](std::size_t k) {
      return std::find(open_blocks.begin(), open_blocks.end(), k) != open_blocks.end();
    };
    if (is_open(2) && is_open(5)) EXPECT_EQ(blocks[2].shared_file, blocks[5].shared_file);
  }
  // The steps close every block they open, so the bucket has to end up empty.
  EXPECT_EQ(for__open_file_table[target].head, nullptr);
}

// A prompt left pending by unit 6 on the console is written when unit 5 reads.
ZRT_CHILD(pending_prompt) {
  const int kind = std::atoi(argv[0]);
  for_lub* out = direct(6);
  for_lub* in = direct(5);
  char con_out[] = "CONOUT$";
  char con_in[] = "CONOUT$";
  out->file_name = con_out;
  in->file_name = con_in;
  // Codes 90 to 92 tell which part of the setup failed; the parent accepts only 0.
  if (for__register_open_file(out) || for__register_open_file(in)) return 90;
  if (out->shared_file != in->shared_file) return 91;
  static char record[32] = "Name? ";
  out->buffer = out->record_start = record;
  // The prompt "Name? " has six characters, so the cursor stands just after its last blank. That
  // distance is all that tells how much of the buffer to write.
  out->cursor = record + 6;
  out->handle = zrt::plat::std_handle(1);
  out->open_flags = in->open_flags = open_formatted;
  out->io_flags = io_pending_prompt;
  out->record_number = 1;
  out->status_flags = st_position_asis;
  // The pending prompt is recorded in the entry both units share. That is how a READ on unit 5 can
  // find and write out the buffer of unit 6.
  in->shared_file->prompt_unit = out;
  in->shared_file->marks[2] = 1;
  for_lub* b = nullptr;
  if (for__acquire_lub(5, &b, nullptr, kind) != 0) return 92;
  // The bar separates this report from the prompt. As the prompt has to come out during the
  // acquire above, it appears before the bar, or not at all for a query.
  std::printf("|mark=%d rec=%lld asis=%d", in->shared_file->marks[2],
              static_cast<long long>(out->record_number),
              (out->status_flags & st_position_asis) ? 1 : 0);
  return 0;
}

TEST(UnitTable, PendingPromptIsWrittenWhenTheConsoleIsRead) {
  struct row {
    const char* kind;
    const char* out;
  } rows[] = {
      {"2", "Name? |mark=0 rec=2 asis=0"},  // list-directed READ
      {"1", "Name? |mark=1 rec=2 asis=0"},  // formatted READ writes it but keeps the mark
      {"15", "|mark=1 rec=1 asis=1"},       // a query leaves it pending
  };
  for (const auto& r : rows) {
    zrt::test::child_options o;
    o.args = {r.kind};
    const auto res = run_child("pending_prompt", o);
    EXPECT_EQ(res.status, 0) << r.kind << res.err;
    EXPECT_EQ(res.out, r.out) << r.kind;
  }
}

TEST(UnitTable, BlocksMarkedDeletedCountAsAbsent) {
  // Covers both ways of filing: 20 has a direct slot and 1142 is in a hash chain.
  for (const std::int32_t u : {20, 1142}) {
    for_lub* old = touch(u);
    ASSERT_NE(old, nullptr);
    old->table_flags |= tbl_deleted;  // being removed by someone else
    EXPECT_EQ(zrt::units::find_lub(u), nullptr);
    // The deleted block still occupies the place, yet the acquire must build a new one and not
    // revive it.
    for_lub* fresh = touch(u);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(fresh->table_flags & tbl_deleted);
    EXPECT_EQ(zrt::units::find_lub(u), fresh);
    if (u > 99) {
      EXPECT_EQ(chain_units(for__unit_bucket(u)), (std::vector<std::int32_t>{u}));
    }
    // The new block has replaced this one in the table, so the test is now its only holder and has
    // to free it.
    for__vm_free(old);
    EXPECT_EQ(for__deallocate_lub(u), 0);
  }
  // The iterator skips and unlinks a deleted block met in a chain.
  for_lub* a = touch(100);
  for_lub* b = touch(621);
  a->table_flags |= tbl_deleted;
  // Places the cursor on unit 6 (key 6 + 6 = 12), the last preconnected unit, so the next block in
  // use should come from chain 212.
  for_lub* cb = direct(6);
  std::int32_t key = 12;
  ASSERT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 0);
  EXPECT_EQ(cb, b);
  EXPECT_EQ(chain_units(212), (std::vector<std::int32_t>{621}));
  // The iterator only unlinked this block and did not free it, so that is left to the test.
  for__vm_free(a);
  EXPECT_EQ(for__deallocate_lub(621), 0);
}

// Lookups and removals that end at the last block of a chain agree with a walk of the
// whole chain however units come and go: last removed, middle removed, one added after the
// last, one added just before it.
TEST(UnitTable, ChainLookupsAgreeWithAWalkAsUnitsComeAndGo) {
  // All six fall in slot 212: 1663 + 6 = 1669 leaves 106 when divided by 521, and the two negative
  // units lie exactly 521 apart.
  const std::int32_t probes[] = {100, 621, 1142, 1663, -31792, -32313};
  for (const std::int32_t u : probes) ASSERT_EQ(for__unit_bucket(u), 212) << u;
  struct step {
    bool add;
    std::int32_t unit;
  } steps[] = {
      {true, 621},     {true, -32313}, {true, 100},    {false, -32313}, {true, 1663},
      {true, -31792},  {true, -32313}, {false, 1663},  {false, -32313}, {false, -31792},
      {true, 1142},    {false, 621},   {false, 1142},  {true, -32313},  {false, 100},
      {false, -32313}, {true, 100},    {true, -32313}, {true, 621},     {false, -32313},
      {true, -31792},  {true, 1142},   {false, 1142},  {true, -32313},  {false, -32313},
      {true, -32313},  {false, -31792}, {false, -32313}, {false, 621},  {false, 100},
  };
  std::vector<std::int32_t> model;  // the chain as it must be: ascending unsigned order
  for (const step& st : steps) {
    if (st.add) {
      ASSERT_NE(touch(st.unit, st.unit < 0 ? for_kind_open_newunit : for_kind_query), nullptr);
      model.push_back(st.unit);
    } else {
      ASSERT_EQ(for__deallocate_lub(st.unit), 0);
      model.erase(std::find(model.begin(), model.end(), st.unit));
    }
    // Compared as unsigned, -32313 becomes 4294934983, so negative units come after all the
    // positive ones and -32313 comes before -31792.
    std::sort(model.begin(), model.end(), [](std::int32_t a, std::int32_t b) {
      return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    });
    const std::vector<std::int32_t> chain = chain_units(212);
    ASSERT_EQ(chain, model) << (st.add ? "after adding " : "after removing ") << st.unit;
    for (const std::int32_t u : probes) {
      // The walk's answer: the first block not below u (unsigned), and the one before it.
      for_lub* want = nullptr;
      for_lub* want_pred = nullptr;
      for (for_lub* b = for__unit_table[212].first; b; b = b->chain_next) {
        if (static_cast<std::uint32_t>(b->unit) >= static_cast<std::uint32_t>(u)) {
          want = b;
          break;
        }
        // Moves along only past blocks below u. With 100 and 1142 in the chain and u = 621, want
        // is 1142 and want_pred is 100; if every block is lower, want stays null and want_pred is
        // the last one.
        want_pred = b;
      }
      int bucket = 0;
      for_lub* b = nullptr;
      for_lub* pred = nullptr;
      // This search gives the place where a unit belongs, so its block may be a different unit or
      // null. Callers have to compare the number, whereas find_lub below returns exact matches
      // only.
      for__hash_find_lub(u, &bucket, &b, &pred);
      EXPECT_EQ(b, want) << "unit " << u << (st.add ? " after adding " : " after removing ") << st.unit;
      EXPECT_EQ(pred, want_pred) << "unit " << u;
      const bool in = std::find(chain.begin(), chain.end(), u) != chain.end();
      for_lub* const found = zrt::units::find_lub(u);
      EXPECT_EQ(found != nullptr, in) << "unit " << u;
      if (found) EXPECT_EQ(found->unit, u);
    }
  }
  EXPECT_TRUE(chain_units(212).empty());
}

// Run as a child because the failure ends the process. Returning 0 would mean the hand-off came
// back, and the parent expects the status for error 8 instead.
ZRT_CHILD(prompt_unknown_kind) {
  for_lub* b = direct(5);
  static for_shared_file entry{};
  // Marks a prompt as waiting, so the hand-off has to decide by statement kind.
  entry.marks[2] = 1;
  b->shared_file = &entry;
  b->open_flags = open_formatted;
  for__sync_console_unit(b, 26);  // a kind the hand-off does not know
  return 0;
}

TEST(UnitTable, UnknownKindAtTheHandOffIsAnInternalFailure) {
  zrt::test::child_options o;
  o.env_set = {"FOR_DISABLE_STACK_TRACE=true"};
  const auto res = run_child("prompt_unknown_kind", o);
  EXPECT_EQ(res.status, zrt::test::visible_status(8));
  // A search for the last match at or before position 0 finds the text only at the very start, so
  // nothing may be printed ahead of the message.
  EXPECT_EQ(res.err.rfind("forrtl: severe (8): ", 0), 0u) << res.err;
}

namespace {

TEST(UnitTable, LargestUnitNumbersHashWithoutOverflow) {
  // Keys of units near the top of the range wrap as unsigned numbers.
  for (const std::int64_t u : {2147483641LL, 2147483642LL, 2147483647LL}) {
    // Converting before adding matters: 2147483642 + 6 is 2147483648, one more than a signed
    // 32-bit integer holds. Unsigned, it leaves 319 when divided by 521 and gives slot 425.
    const std::uint32_t key = static_cast<std::uint32_t>(u) + 6u;
    EXPECT_EQ(for__unit_bucket(static_cast<std::int32_t>(u)),
              for_unit_direct_slots + static_cast<int>(key % for_unit_hash_slots))
        << u;
  }
  for (const std::int32_t u : {2147483647, 2147483642}) touch(u);
  std::vector<std::int32_t> seen;
  for_lub* cb = nullptr;
  std::int32_t key = -1;
  for (int guard = 0; guard < 100; ++guard) {
    ASSERT_EQ(for__next_connected_lub(&cb, &key, for_kind_close), 0);
    if (key == -1) break;
    // The walk also passes the preconnected units, so only those above 99 are kept for the
    // comparison.
    if (cb->unit > 99) seen.push_back(cb->unit);
  }
  // The walk goes by slot, not by unit number, so the result is sorted to keep the check
  // independent of the hash.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::int32_t>{2147483642, 2147483647}));
  for (const std::int32_t u : {2147483647, 2147483642}) EXPECT_EQ(for__deallocate_lub(u), 0);
  EXPECT_EQ(zrt::units::find_lub(2147483647), nullptr);
}

}  // namespace
