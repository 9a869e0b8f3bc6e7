// Outside bytes as a record file: every record type and byte order is read to its end;
// corrupt length words must give an error number, never a crash or an oversized buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime.h"
#include "support/fuzz_env.h"
#include "platform/files.h"
#include "platform/record_io.h"
#include "records/for_get.h"
#include "records/for_rseq.h"
#include "records/records.h"
#include "units/for_lub.h"

using namespace zrt::lub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The file lives in the private folder, which is removed at exit.
  static const std::string path = zrt::fuzz::private_dir() + "/records.bin";
  const std::uint8_t sel = data[0];
  {
    zrt::plat::os_handle h = zrt::plat::open_path(path.c_str(), 1);
    if (size > 1) zrt::plat::write_handle(h, data + 1, size - 1);
    zrt::plat::close_handle(h);
  }
  for_lub u;
  for_stmt stmt{};
  std::memset(&u, 0, sizeof u);
  u.stmt = &stmt;
  u.unit = 10;
  u.handle = zrt::plat::open_path(path.c_str(), 0);
  u.record_type = static_cast<std::uint8_t>(1 + sel % 8);
  const bool formatted = (sel & 8) != 0 && u.record_type != 3;
  u.open_flags = formatted ? open_formatted : open_unformatted;
  u.access_class = formatted ? 3 : 11;
  u.access_flags = acc_sequential | acc_buf_growable;
  u.return_flags = ret_seekable_disk;
  if (sel & 16) u.io_flags |= io_byte_swap;
  if (sel & 32) u.stmt->xfer_flags |= xfer_strip_trailing_cr;
  const std::uint64_t bsize = (sel & 64) ? 16 : 64;
  void* mem = nullptr;
  for__vm_get(bsize + 16, 0, &mem);
  u.buffer = static_cast<char*>(mem);
  std::memcpy(u.buffer + bsize, zrt::records::buffer_guard, 16);
  u.buffer_size = bsize;
  u.record_size = u.record_type == 1 ? 8 : bsize;
  u.block_size = (sel & 128) ? 32 : 0;  // small chunks stream long records
  u.cursor = u.data_end = u.read_ahead_end = u.buffer;
  char sink[64];
  // STREAM with the strip bit: read as the byte-blocked form.
  const bool blocked = u.record_type == 5 && !formatted && (sel & 32);
  if (blocked) u.format_flags |= fmt_byte_blocked | fmt_at_file_start;
  // A byte-blocked record is read whole, byte by byte, as the READ statement reads it.
  auto blocked_record = [&]() {
    if (const int r = for__get_seq_record(&u, nullptr, nullptr)) return r;
    if (u.format_flags & fmt_at_file_start) {
      u.format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
      if (*u.cursor != 'K') return 605;
      ++u.cursor;
    }
    u.last_control = 0x83;
    u.subrecord_room = 0;
    for (;;) {
      char c = 0;
      void* d = &c;
      std::uint64_t n = 1;
      std::int32_t at_end = 0, mode = 0, message = 0, iostat = 0;
      const int r =
          for__rseq_get_blocked_bytes(&u, &n, &d, &at_end, 0, 2, 0, &mode, &message, &iostat);
      if (r == 620) {
        u.next_record = u.cursor;
        return 0;
      }
      if (r) return r;
    }
  };
  for (int k = 0; k < 10000; ++k) {
    const int rc = blocked ? blocked_record() : for__get_seq_record(&u, nullptr, nullptr);
    if (rc != 0) break;
    if (u.cursor > u.data_end || u.data_end > u.buffer + u.buffer_size) std::abort();
    if (u.record_flags & rec_streamed) {
      int r = 0;
      while ((r = for__get_unf_data(&u, sink, sizeof sink)) == 0) {
      }
      if (r != 67 && r != 39 && r != 24) {
        std::fprintf(stderr, "unexpected %d\n", r);
        std::abort();
      }
      if (r == 39 || r == 24) break;
    }
  }
  // Nothing is sized from a length word beyond what the file holds.
  if (u.buffer_size > 2 * (size + 64) + bsize) std::abort();
  if (std::memcmp(u.buffer + u.buffer_size, zrt::records::buffer_guard, 16) != 0) std::abort();
  zrt::plat::close_handle(u.handle);
  for__vm_free(u.buffer);
  return 0;
}
