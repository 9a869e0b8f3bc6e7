// What a statement leaves in a unit that a later statement or the file could see, taken as a
// value, so that two ways of running the same statements can be compared.
#pragma once

#include <cstdint>
#include <string>

#include "units/for_lub.h"
#include "units/units.h"

namespace zrt::test {

struct unit_state {
  bool present = false;
  std::int64_t record_number = 0, current_pos = 0, file_pos = 0;
  std::int64_t cursor = -1, record_start = -1, data_end = -1, output_high = -1, held = -1;
  unsigned io = 0, stmt = 0, busy = 0, ret = 0, status = 0, overrides = 0, mode = 0, xfer = 0;
  unsigned fmt = 0, kind = 0;
  bool iocb = false, owner = false;
  bool operator==(const unit_state&) const = default;
};

inline unit_state unit_state_of(std::int32_t unit) {
  auto offset = [](const for_lub* u, const char* p) -> std::int64_t {
    return p ? p - u->buffer : -1;
  };
  unit_state s;
  const for_lub* u = zrt::units::find_lub(unit);
  if (!u) return s;
  s.present = true;
  s.record_number = u->record_number;
  s.current_pos = u->current_pos;
  s.file_pos = u->file_pos;
  if (u->buffer) {
    s.cursor = offset(u, u->cursor);
    s.record_start = offset(u, u->record_start);
    s.data_end = offset(u, u->data_end);
    s.output_high = offset(u, u->output_high);
    s.held = offset(u, u->buffered_end);
  }
  s.io = u->io_flags;
  s.stmt = u->stmt_flags;
  s.busy = u->busy;
  s.ret = u->return_flags;
  s.status = u->status_flags;
  s.overrides = u->override_flags;
  s.mode = u->mode_flags;
  s.xfer = u->stmt->xfer_flags;
  // The mark of a record room left as it stood is no state a later statement sees: the room
  // reads as blanks to every writer that leaves columns to them (see room_as_seen).
  s.fmt = u->stmt->fmt_stmt_flags |
          (u->fmt_record_flags & static_cast<std::uint8_t>(~zrt::lub::frec_room_unblanked));
  s.kind = u->stmt_kind;
  s.iocb = u->stmt->iocb != nullptr;
  s.owner = u->owner_thread != 0;
  return s;
}

// The bytes of the unit's record room from its start to data_end as a later statement sees
// them: blanks after the cursor where the ready record was left as it stood.
inline std::string room_as_seen(const for_lub* u) {
  if (!u || !u->buffer || !u->record_start || u->data_end <= u->record_start) return {};
  std::string area(u->record_start, static_cast<std::size_t>(u->data_end - u->record_start));
  if ((u->fmt_record_flags & zrt::lub::frec_room_unblanked) &&
      (u->record_flags & zrt::lub::rec_area_ready) && u->cursor >= u->record_start &&
      u->cursor < u->data_end)
    area.replace(static_cast<std::size_t>(u->cursor - u->record_start), std::string::npos,
                 static_cast<std::size_t>(u->data_end - u->cursor), ' ');
  return area;
}

}  // namespace zrt::test
