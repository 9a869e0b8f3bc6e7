// Closing the units at the end of the run.
#pragma once

extern "C" {
// Closes every unit with a lock record, then every other connected unit in the order of the
// unit table (units -6 to 99, then the hash buckets, each chain ascending), and frees their
// blocks; only in the first run after a unit was taken.  A unit whose busy mark another
// thread holds is never closed under it; with `held_flush_only` (the end of run started
// from a console event) its pending output is flushed and its buffers are left alone.
// Deletes no lock.  False when no unit was ever taken.
bool for__close_units_at_exit(bool held_flush_only);
}
