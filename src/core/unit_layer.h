// What start-up, the end of run, PAUSE, STOP and the error queries ask of the unit and
// record layers.  The core comes before those layers and names none of them: the layers
// hand it this table of their entries.  It is constant data (records/unit_layer.cpp), there
// before the load-time start-up runs, whatever the order of the static initializers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt {

struct stop_message;

struct unit_layer {
  // Start-up: the lock words of the unit tables cleared.
  void (*clear_table_locks)();
  // Start-up: the preconnected units, asynchronous I/O and the I/O environment's defaults.
  void (*start)();
  // The end of run, first step: false when no unit was ever used; otherwise the mark is
  // cleared and asynchronous I/O is shut down.
  bool (*stop_unit_io)();
  // Closes every connected unit in the order of the unit table (the observer, when set, is
  // told of each); `console`: the end of run came from a console event.
  void (*close_units)(bool console, void (*observer)(std::int32_t unit, bool flushed_only));
  // One pass that writes out every unit no statement holds; how many a statement held.
  int (*flush_idle_units)();
  // The unit's file name copied to the heap (empty when it cannot be taken or has none);
  // false when the copy cannot be had.
  bool (*unit_file_name)(std::int32_t unit, char** copy);
  // A console WRITE's open line gets its line feed (before PAUSE's prompt).
  void (*finish_console_line)();
  // Bytes to standard output, as a unit's held output would go.
  void (*write_standard_output)(const char* data, std::size_t n);
  // Writes a STOP, ERROR STOP or ABORT text (core/termination.h).
  bool (*write_stop_message)(const stop_message& m, std::int32_t* returned);
};

extern const unit_layer unit_layer_entries;

}  // namespace zrt
