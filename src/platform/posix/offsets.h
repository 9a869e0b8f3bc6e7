// The descriptor offsets that positioned transfers leave owed on posix.  pread and pwrite
// leave a descriptor's offset where it was, whereas the handle of the platform interface
// stands after the bytes moved (as on Windows).  Moving the offset at once would cost the
// seek that the positioned call saves, so it is owed and moved only when something next
// relies on it: every call here that reads, writes or asks for the offset settles it first.
#pragma once

#include <cstdint>

namespace zrt::plat::posix {
// Before anything that uses the descriptor's own offset.
void settle_offset(int fd);
// The descriptor is new, goes away or is moved absolutely: nothing is owed any more.
void forget_offset(int fd);
// After a positioned transfer: where the descriptor's offset belongs.
void owe_offset(int fd, std::int64_t pos);

// Whether a descriptor's offset is known to stand at its file's end, so that cutting the
// file there changes nothing.  Only a descriptor that the library opened by name and that
// alone has the file open in the process is known so; any move, positioned transfer or
// other descriptor on the file forgets it.
// A descriptor just opened by name, at offset 0; `empty`: its file has no bytes.
void mark_fresh(int fd, bool empty);
// The file was emptied through the descriptor.
void mark_emptied(int fd);
// The file was cut where the descriptor stands.
void mark_cut(int fd);
// The descriptor is handed on or shares its file: nothing is known any more.
void forget_end(int fd);
bool ends_at_offset(int fd);
// Known to stand at offset 0 of an empty file.
bool empty_at_start(int fd);
}  // namespace zrt::plat::posix
