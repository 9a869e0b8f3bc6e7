// The format interpreter: walks a compiled format from the current item, performs groups,
// modes, the scale factor and positioning itself, and stops at the next item that the
// formatted item loop must handle.
#include <initializer_list>
#include <cstring>

#include "core/codes.h"
#include "core/diagnostics.h"
#include "records/io_stmt.h"
#include "format/format.h"
#include "records/records.h"
#include "units/units.h"

using namespace zrt::fmt;

namespace {

// Each call decodes items from st->fmt_cur into the format state, acts on those it can settle
// alone, and returns 0 at the first one the caller must act on, with base_opcode naming it. The
// place in the format lives in that state, so the next call goes on where this one stopped.
// Positioning works on the unit's cursor, with pending_skip holding the columns beyond data_end
// while a pending tab is allowed. START must be met before groups and END, whose offsets count
// from fmt_start. Bad syntax, a bad expression or a record that cannot grow comes back as an error
// number.
constexpr int kSyntax = 62;
constexpr int kVfeValue = 68;
constexpr std::uint8_t kFixed = 1;

// Opcode 28 lies between the two ranges and is not a data descriptor.
bool is_data(std::uint8_t base) { return (base >= 19 && base <= 27) || (base >= 29 && base <= 51); }

int consistency(int line) {
  for__issue_diagnostic(zrt::err::internal_failure, 2, "for_intrp_fmt", line);
  return zrt::err::internal_failure;
}

// One variable format expression; 0 or the consistency failure.
int evaluate(for_lub* lub, const std::uint8_t* ref, std::int32_t* value) {
  // A reference is four bytes: a 16-bit slot index, the kind and the type.
  const std::uint16_t index = get16(ref);
  const std::uint8_t kind = ref[2];
  const std::uint8_t type = ref[3];
  if (type != FOR_TYPE_INT4 || !lub->stmt->iocb || !lub->stmt->iocb->vfe_table)
    return consistency(__LINE__);
  auto* slots = static_cast<const std::uint64_t*>(lub->stmt->iocb->vfe_table);
  if (kind == FOR_FMT_VFE_ADDRESS) {
    // The slot holds the variable's address, so the value is read anew whenever the item is met
    // and may differ between passes of a group.
    const auto* addr =
        reinterpret_cast<const std::int32_t*>(static_cast<std::uintptr_t>(slots[index]));
    if (!addr) return consistency(__LINE__);
    *value = *addr;
    return 0;
  }
  if (kind == FOR_FMT_VFE_ROUTINE) {
    // A routine takes two slots: the first must be zero and the second holds the function's
    // address.
    if (slots[index] != 0 || slots[index + 1] == 0) return consistency(__LINE__);
    auto fn = reinterpret_cast<std::int32_t (*)()>(static_cast<std::uintptr_t>(slots[index + 1]));
    *value = fn();
    return 0;
  }
  return consistency(__LINE__);
}

// X and TR: moves right by n.
int move_right(for_lub* lub, std::int64_t n) {
  if (n < 0) n = 0;  // counts of compiled data beyond 31 bits move nowhere
  if (lub->mode_flags & zrt::lub::mode_pending_tab) {
    // The cursor stops at data_end and the rest is counted. With 5 columns left, 8X puts the
    // cursor at data_end and pending_skip at 3; 2X after that only raises pending_skip to 5.
    if (lub->pending_skip == 0) {
      char* target = lub->cursor + n;
      if (target > lub->data_end) {
        lub->pending_skip = static_cast<std::uint64_t>(target - lub->data_end);
        lub->cursor = lub->data_end;
      } else {
        lub->cursor = target;
      }
    } else {
      lub->pending_skip += static_cast<std::uint64_t>(n);
    }
    return 0;
  }
  char* target = lub->cursor + n;
  const bool write = lub->stmt_kind == for_kind_write || lub->stmt_kind == for_kind_write_seq;
  // Input, or a negative unit, may leave the cursor beyond data_end here; read_field and
  // pass_literal then count no characters left. Output may fill a fixed record to its last byte,
  // but reaching data_end in another record type asks for more room first.
  if (target < lub->data_end || lub->unit < 0 || !write ||
      (lub->record_type == kFixed && target == lub->data_end)) {
    lub->cursor = target;
    return 0;
  }
  // The statement's error exit reports it: the exit frees what the statement holds.
  if (for__extend_record_buffer(lub, static_cast<std::uint64_t>(n > 512 ? n : 512)) != 0)
    return zrt::err::record_too_long;
  // n is added to the cursor as it stands after the extension: target was worked out before it and
  // would be stale if the buffer had moved.
  lub->cursor += n;
  return 0;
}

// TL: moves left by n, never before the record start.
void move_left(for_lub* lub, std::int64_t n) {
  if (n < 0) n = 0;
  char* const start = lub->record_start;
  if (!(lub->mode_flags & zrt::lub::mode_pending_tab) || lub->pending_skip == 0) {
    const std::int64_t room = lub->cursor - start;
    // Comparing n with the room first avoids forming a pointer before the record start.
    lub->cursor = n >= room ? start : lub->cursor - n;
    return;
  }
  const auto skip = static_cast<std::int64_t>(lub->pending_skip);
  if (skip - n > 0) {
    lub->pending_skip = static_cast<std::uint64_t>(skip - n);
    return;
  }
  // The skip is used up first and the rest is taken back from data_end. With pending_skip 3, TL5
  // clears the skip and leaves the cursor 2 before data_end.
  lub->pending_skip = 0;
  const std::int64_t back = n - skip;  // columns before data_end
  const std::int64_t room = lub->data_end - start;
  lub->cursor = back >= room ? start : lub->data_end - back;
}

// Tn: column n of the record; T0 is column 1.
int move_to(for_lub* lub, std::int64_t n) {
  char* target = lub->record_start + (n > 0 ? n - 1 : 0);
  // Output past the record's end on an external unit: the record grows there, blank-filled,
  // or the move fails; the position never passes the blank room.
  if (target > lub->data_end && !(lub->mode_flags & zrt::lub::mode_pending_tab))
    return move_right(lub, target - lub->cursor);
  if (lub->mode_flags & zrt::lub::mode_pending_tab) {
    if (target > lub->data_end) {
      // The column is absolute, so the skip is replaced here, where move_right would add to it.
      lub->pending_skip = static_cast<std::uint64_t>(target - lub->data_end);
      lub->cursor = lub->data_end;
    } else {
      lub->cursor = target;
      lub->pending_skip = 0;
    }
    return 0;
  }
  lub->cursor = target;
  return 0;
}

}  // namespace

extern "C" int for__interpret_format(for_lub* lub) {
  auto* st = static_cast<for_fmt_state*>(lub->fmt_state);
  if (!st || !st->fmt_cur)
    return for__io_error(3, zrt::err::recursive_io, zrt::err::recursive_io, lub);

  // Group closes met in this call: a second visit means a whole pass returned no item.
  // Cleared at the first group item: most calls meet none.
  bool marks_ready = false;
  // Groups nest to depth 8 and are numbered from 1, so entry 0 stays unused.
  bool visited[9];
  char* mark_pos[9];
  std::uint64_t mark_skip[9];
  // TL, T and expressions met so far: a pass without them moves by the same amount each time.
  std::uint32_t uneven = 0;
  std::uint32_t mark_uneven[9];
  // Both group items call this, since a call may begin inside a group and meet its close without
  // its opening.
  auto ready_marks = [&] {
    if (marks_ready) return;
    marks_ready = true;
    std::memset(visited, 0, sizeof visited);
    std::memset(mark_pos, 0, sizeof mark_pos);
    std::memset(mark_skip, 0, sizeof mark_skip);
    std::memset(mark_uneven, 0, sizeof mark_uneven);
  };

  for (;;) {
    const std::uint8_t* p = st->fmt_cur;
    for_fmt_opcode_info_row row;
    if (!item_info(p, &row)) return kSyntax;
    const std::uint8_t base = row.base;
    const std::uint8_t cls = row.item_class;
    st->base_opcode = base;
    std::size_t size = row.size;
    bool vfe = false;
    std::uint8_t mask = 0;

    if (base == FOR_FMT_LITERAL) {
      const std::uint16_t len = get16(p + 2);
      st->width = len;
      st->repeat_left = 0;
      // Header and text are rounded up to a multiple of 4: 5 characters take 12 bytes, 4 take 8.
      size = (4 + static_cast<std::size_t>(len) + 3) & ~std::size_t{3};
    } else if (cls >= 1 && cls <= 5) {
      mask = p[1];
      st->repeat_left = static_cast<std::int32_t>(get32(p + 4));
      st->width = static_cast<std::int32_t>(get32(p + 8));
      st->digits = p[3];
      st->exp_digits = p[2];
      // Each mask bit marks a field given by an expression. The four references follow the 12-byte
      // header, which makes 28 bytes.
      if (mask) vfe = true, size = 28;
    } else if (cls >= 6 && cls <= 10) {
      // Cleared first, so that nothing of the previous item shows in a field this class does not
      // carry.
      st->repeat_left = 0;
      st->width = 0;
      st->digits = 0;
      st->exp_digits = 0;
      const std::uint16_t w16 = get16(p + 2);
      switch (cls) {
        case 7:
          st->repeat_left = w16;
          break;
        case 8:
          // The scale factor is one signed byte: 0xFE is -2, where an unsigned reading would give
          // 254.
          st->width =
              base == FOR_FMT_P ? static_cast<std::int8_t>(p[2]) : static_cast<std::int32_t>(w16);
          break;
        case 9:
          st->repeat_left = p[1], st->width = w16;
          break;
        case 10:
          st->repeat_left = p[1], st->width = p[2], st->digits = p[3];
          break;
        default:
          break;
      }
    } else if (cls == 11) {
      st->width = 0;
      st->digits = 0;
      st->exp_digits = 0;
    }
    // read_field changes st->width for a single field and puts it back from this copy.
    st->saved_width = static_cast<std::uint32_t>(st->width);
    st->saved_minimal = 0;

    if (vfe) {
      ++uneven;
      const bool first = !(st->stmt_flags & sf_vfe_seen);
      st->stmt_flags |= sf_vfe_seen;
      const bool calls_end = st->stmt_flags & sf_call_items_end;
      // fmt_cur is left on this item, so the next call decodes it again. By then sf_vfe_seen is
      // set, and only a data descriptor can be put off once more.
      if ((first && calls_end) || (!first && calls_end && is_data(base))) {
        // Evaluated in a later call, when items are at hand.
        st->repeat_left = st->width = 0;
        st->digits = st->exp_digits = 0;
        return 0;
      }
      // The compiled values stay where no expression replaces them. Bit i of the mask selects
      // v[i], so a mask of 2 evaluates only the width, from the reference at p + 16.
      std::int32_t v[4] = {st->repeat_left, st->width, st->digits, st->exp_digits};
      for (int i = 0; i < 4; ++i) {
        if (!(mask & (1u << i))) continue;
        if (int e = evaluate(lub, p + 12 + 4 * i, &v[i])) return e;
      }
      // At the end of the list only the data descriptors go unchecked: they edit nothing.
      const bool check = !(st->stmt_flags & sf_list_end_next) || !is_data(base);
      if (mask & FOR_FMT_VFE_REPEAT) {
        // A zero count is accepted for a move, which then goes nowhere; other items need at least
        // 1.
        if (base == FOR_FMT_X || base == FOR_FMT_TL || base == FOR_FMT_TR) {
          if (check && (v[0] < 0 || v[0] > 32767)) return kVfeValue;
        } else if (check && v[0] < 1) {
          return kVfeValue;
        }
      }
      if (mask & FOR_FMT_VFE_WIDTH) {
        // A scale factor may be negative, so it is exempt from the width's range check.
        if (base == FOR_FMT_P) {
          st->scale = static_cast<std::int8_t>(v[1] & 0xFF);
        } else if (check && (v[1] < 0 || v[1] > 32767)) {
          return kVfeValue;
        }
      }
      if ((mask & FOR_FMT_VFE_DIGITS) && check && static_cast<std::int16_t>(v[2]) < 0)
        return kVfeValue;
      if ((mask & FOR_FMT_VFE_EXP_DIGITS) && check && (v[3] < 0 || v[3] > 255)) return kVfeValue;
      st->repeat_left = v[0];
      st->width = v[1];
      st->digits = static_cast<std::int16_t>(v[2]);
      st->exp_digits = static_cast<std::int16_t>(v[3]);
      // The copy taken above held the compiled width; without this, read_field would restore that
      // instead of the evaluated one.
      st->saved_width = static_cast<std::uint32_t>(st->width);
    }

    const std::uint8_t* const next = p + size;
    // For the cases that hand an item to the caller. Those that break are advanced at the foot of
    // the loop, and those that continue have set fmt_cur themselves.
    auto done = [&](const std::uint8_t* to) {
      st->fmt_cur = to;
      if (!vfe) st->stmt_flags &= static_cast<std::uint8_t>(~sf_call_items_end);
      return 0;
    };

    switch (base) {
      case FOR_FMT_START: {
        st->reversion = 0;
        st->seen_flags &= static_cast<std::uint8_t>(~seen_data_desc);
        st->fmt_start = p;
        st->depth = 0;
        for_fmt_opcode_info_row nrow;
        // Looks one item ahead: START directly followed by END is an empty format.
        if (item_info(next, &nrow) && nrow.base == FOR_FMT_END) st->stmt_flags |= sf_empty_format;
        st->fmt_cur = next;
        continue;
      }
      case FOR_FMT_GROUP: {
        // Depth 8 is the limit because group_unlimited is handled with one bit of a byte for each
        // level.
        if (!st->fmt_start || st->depth >= 8) return kSyntax;
        ready_marks();
        const std::ptrdiff_t here = p - st->fmt_start;
        const std::ptrdiff_t body = next - st->fmt_start;
        // Offsets are kept in 16 bits, unsigned for the body and signed for the reversion point,
        // hence the limits 65535 and 32767.
        if (body > 65535) return kSyntax;
        ++st->depth;
        if (st->depth == 1) {
          if (here > 32767) return kSyntax;
          // Reversion goes to the last outermost group opened, and to its GROUP item, so its
          // repeat count applies again: (I5,2(F6.2)) goes on with 2(F6.2).
          st->reversion = static_cast<std::int16_t>(here);
          // From here the flag tells whether the part that reversion repeats has a data
          // descriptor. read_dir::format_end fails the statement if it has none and items are
          // left.
          st->seen_flags &= static_cast<std::uint8_t>(~seen_data_desc);
        }
        st->group_body[st->depth] = static_cast<std::uint16_t>(body);
        st->group_repeat[st->depth] = st->repeat_left;
        // An inner group is opened again on each pass of the outer one; its mark from the earlier
        // pass must not count.
        visited[st->depth] = false;
        const auto bit = static_cast<std::uint8_t>(1u << (st->depth - 1));
        // In a format compiled at run time the repeat count alone does not make a group unlimited;
        // the width must carry its mark too.
        const bool unlimited = st->repeat_left == group_unlimited_repeat &&
                               (!(st->stmt_flags & sf_runtime_compiled) ||
                                static_cast<std::uint32_t>(st->width) == group_unlimited_width);
        if (unlimited)
          st->group_unlimited |= bit;
        else
          st->group_unlimited &= static_cast<std::uint8_t>(~bit);
        st->fmt_cur = next;
        continue;
      }
      case FOR_FMT_GROUP_END: {
        if (st->depth <= 0) return kSyntax;
        ready_marks();
        const int dp = st->depth;
        if (st->group_repeat[dp] > 1 && visited[dp]) {
          // A pass that returned no item only repeats control items: a pass that moved
          // nothing changes nothing, and an unlimited group would never reach a data item.
          // A pass of X and TR only moves as far again each time: the passes left are one
          // move, whatever the count.
          const bool unlimited = st->group_unlimited & (1u << (dp - 1));
          // The distance of one pass is the cursor's move plus the growth of the skip, as a pass
          // may cross data_end.
          const std::int64_t moved = (lub->cursor - mark_pos[dp]) +
                                     static_cast<std::int64_t>(lub->pending_skip - mark_skip[dp]);
          if (mark_pos[dp] == lub->cursor && mark_skip[dp] == lub->pending_skip) {
            st->group_repeat[dp] = 1;
          } else if (mark_uneven[dp] == uneven && lub->cursor && moved > 0) {
            // For 1000(2X), the second close finds a count of 999 and moved 2, so 998 passes are
            // left and 1996 columns are added to the 4 already passed. The product can exceed 64
            // bits, hence the wider type.
            const auto left = static_cast<unsigned __int128>(st->group_repeat[dp] - 1);
            const unsigned __int128 total = left * static_cast<std::uint64_t>(moved);
            // Past any record: where the position ends up beyond that no longer matters.
            const std::uint64_t bound = zrt::records::max_buffer_size + 1;
            if (int e = move_right(lub, static_cast<std::int64_t>(total > bound ? bound : total)))
              return e;
            st->group_repeat[dp] = 1;
          } else if (unlimited) {
            // With TL, T or an expression in the pass the moves cannot be merged. An unlimited
            // group is left here, while a counted one runs out pass by pass.
            st->group_repeat[dp] = 1;
          }
        }
        // The marks are taken after any merged move, so the next close measures its own pass only.
        visited[dp] = true;
        mark_pos[dp] = lub->cursor;
        mark_skip[dp] = lub->pending_skip;
        mark_uneven[dp] = uneven;
        if (st->group_repeat[st->depth] <= 1) {
          --st->depth;
          st->fmt_cur = next;
        } else {
          --st->group_repeat[st->depth];
          // Back to the body, not to the GROUP item, which would set the count and the depth
          // again.
          st->fmt_cur = st->fmt_start + st->group_body[st->depth];
        }
        continue;
      }
      case FOR_FMT_BN:
        st->edit_modes = static_cast<std::uint8_t>((st->edit_modes & ~mode_bz) | mode_bn);
        break;
      case FOR_FMT_BZ:
        st->edit_modes = static_cast<std::uint8_t>((st->edit_modes & ~mode_bn) | mode_bz);
        break;
      case FOR_FMT_SP:
      case FOR_FMT_SS:
      case FOR_FMT_S: {
        const std::uint8_t bit = base == FOR_FMT_SP   ? mode_sp
                                 : base == FOR_FMT_SS ? mode_ss
                                                      : mode_s;
        st->edit_modes =
            static_cast<std::uint8_t>((st->edit_modes & ~(mode_sp | mode_ss | mode_s)) | bit);
        break;
      }
      case FOR_FMT_P:
        st->scale = static_cast<std::int8_t>(st->width & 0xFF);
        break;
      case FOR_FMT_RU:
      case FOR_FMT_RD:
      case FOR_FMT_RZ:
      case FOR_FMT_RN:
      case FOR_FMT_RC:
      case FOR_FMT_RP:
        // The round modes rely on their opcodes and their bits running in the same order: the
        // opcode two after RU sets the bit two above rb_ru.
        st->round_byte = static_cast<std::uint8_t>((st->round_byte & ~rb_round_mask) |
                                                   (rb_ru << (base - FOR_FMT_RU)));
        break;
      case FOR_FMT_DC:
      case FOR_FMT_DP:
        st->decimal_byte = static_cast<std::uint8_t>((st->decimal_byte & ~(db_dc | db_dp)) |
                                                     (base == FOR_FMT_DC ? db_dc : db_dp));
        break;
      case FOR_FMT_X:
      case FOR_FMT_TR:
        if (!lub->cursor) break;  // no record to move in
        // X carries its distance as the repeat count, TR as the width.
        if (int e = move_right(lub, base == FOR_FMT_X ? st->repeat_left : st->width)) return e;
        break;
      case FOR_FMT_TL:
        // TL stops at the record start, so equal passes may move by different amounts and must not
        // be merged.
        ++uneven;
        if (lub->cursor) move_left(lub, st->width);
        break;
      case FOR_FMT_T:
        // T goes to a fixed column, so a second pass does not move as far as the first.
        ++uneven;
        if (lub->cursor)
          if (int e = move_to(lub, st->width)) return e;
        break;
      case FOR_FMT_END:
        if (!st->fmt_start) return kSyntax;
        st->depth = 0;
        // fmt_cur already stands at the reversion point when the caller sees END; if items are
        // left, the caller fetches the next record and calls again.
        return done(st->fmt_start + st->reversion);
      case FOR_FMT_Q:
      case FOR_FMT_DOLLAR:
      case FOR_FMT_COLON:
      case FOR_FMT_SLASH:
        return done(next);
      case FOR_FMT_LITERAL:
        // The text is used in place and its length is in st->width; nothing is copied.
        st->literal = reinterpret_cast<const char*>(p + 4);
        return done(next);
      case FOR_FMT_I:
      case FOR_FMT_L:
      case FOR_FMT_O:
      case FOR_FMT_Z:
      case FOR_FMT_IW:
      case FOR_FMT_OW:
      case FOR_FMT_ZW:
      case FOR_FMT_B:
      case FOR_FMT_BW:
        st->digits = 1;
        st->seen_flags |= seen_data_desc;
        return done(next);
      case FOR_FMT_GWDE:
        // A zero width cannot be combined with an exponent width: G0.3E2 is refused.
        if (st->width == 0 && st->exp_digits != 0) return kSyntax;
        st->seen_flags |= seen_data_desc;
        return done(next);
      case FOR_FMT_DT: {
        if (st->stmt_flags & sf_runtime_compiled) {
          // The pointers lie at offsets 4 and 12, which need not be aligned for a pointer, so they
          // are copied by bytes.
          std::memcpy(&st->dt_iotype, p + 4, sizeof(char*));
          std::memcpy(&st->dt_vlist, p + 12, sizeof(char*));
          st->repeat_left = static_cast<std::int32_t>(get32(p + 20));
          return done(p + 24);
        }
        // Compiled code: a 24-byte header, then optional "u" and "v" parts.
        const std::uint8_t* q = p + 24;
        // Null means the part is absent: read_object then takes an empty text or passes no value
        // list.
        st->dt_iotype = st->dt_vlist = nullptr;
        st->repeat_left = 1;
        for (std::uint8_t mark : {FOR_FMT_DT_IOTYPE_MARK, FOR_FMT_DT_VLIST_MARK}) {
          // Both parts are optional but come in this order. Without a match q stays put and
          // already points at the next item.
          if (*q != mark) continue;
          const char* text = reinterpret_cast<const char*>(q + 24);
          const std::size_t len = std::strlen(text);
          (mark == FOR_FMT_DT_IOTYPE_MARK ? st->dt_iotype : st->dt_vlist) = text;
          // The extra 4 bytes leave room for the terminator when the text fills its rounded
          // length: texts of 3 and of 4 characters both take 32 bytes.
          q += 24 + ((len + 3) & ~std::size_t{3}) + 4;
        }
        return done(q);
      }
      default:
        if (is_data(base)) {
          st->seen_flags |= seen_data_desc;
          return done(next);
        }
        return kSyntax;
    }
    // Mode, scale and positioning items end here and the walk goes on within the same call.
    st->fmt_cur = next;
  }
}
