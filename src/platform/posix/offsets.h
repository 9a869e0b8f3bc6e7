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
}  // namespace zrt::plat::posix
