// A unit block connected to a file in a temp folder, set up the way the platform open
// leaves one, for driving the record layer directly.
#pragma once

#include <cstring>
#include <string>

#include "core/runtime.h"
#include "platform/record_io.h"
#include "records/for_get.h"
#include "records/for_rseq.h"
#include "records/records.h"
#include "units/for_lub.h"

namespace zrt::test {

struct rec_opts {
  int type = 4;
  bool formatted = false;
  std::uint64_t buffer_size = 256;
  std::uint64_t record_size = 0;  // 0: the buffer size
  int cc = 3;
  bool big_endian = false;
  bool buffered = false;
  bool growable = true;
  bool direct = false;
};

class record_unit {
 public:
  record_unit(const std::string& path, const rec_opts& o, int mode = 1) : path_(path) {
    using namespace zrt::lub;
    std::memset(&u, 0, sizeof u);
    u.stmt = &stmt;
    u.unit = 10;
    u.handle = zrt::plat::open_path(path.c_str(), mode);
    u.std_handle_kind = -1;
    u.c_descriptor = -1;
    u.record_type = static_cast<std::uint8_t>(o.type);
    u.carriage_control = static_cast<std::uint8_t>(o.cc);
    u.open_flags = o.formatted ? open_formatted : open_unformatted;
    u.access_class = o.formatted ? (o.direct ? 2 : 3) : (o.direct ? 6 : 11);
    u.access_flags = o.direct ? acc_direct : acc_sequential;
    if (o.growable) u.access_flags |= acc_buf_growable;
    u.conn_flags = conn_connected;
    u.return_flags = ret_seekable_disk;
    if (o.big_endian) u.io_flags |= io_byte_swap | io_convert_given;
    if (o.buffered) u.naming_flags |= name_buffered;
    u.record_number = 1;
    set_buffer(o.buffer_size, o.record_size ? o.record_size : o.buffer_size);
  }
  ~record_unit() {
    if (!zrt::plat::handle_unusable(u.handle)) zrt::plat::close_handle(u.handle);
    if (u.buffer) for__vm_free(u.buffer);
  }
  record_unit(const record_unit&) = delete;
  record_unit& operator=(const record_unit&) = delete;

  void set_buffer(std::uint64_t size, std::uint64_t rec) {
    if (u.buffer) for__vm_free(u.buffer);
    void* mem = nullptr;
    for__vm_get(size + 16, 0, &mem);
    u.buffer = static_cast<char*>(mem);
    std::memcpy(u.buffer + size, zrt::records::buffer_guard, 16);
    u.buffer_size = size;
    u.record_size = rec;
    u.recl = rec;
    u.cursor = u.record_start = u.output_high = u.buffer;
    u.data_end = u.buffer + rec;
    u.read_ahead_end = u.buffer;
    if (u.open_flags & zrt::lub::open_formatted) std::memset(u.buffer, ' ', size);
  }

  // One unformatted record through the buffer (the whole of an unformatted WRITE).
  int write_unf(const std::string& data) {
    zrt::records::start_unf_record(&u);
    std::memcpy(u.cursor, data.data(), data.size());
    u.cursor += data.size();
    if (u.record_type == 3) u.record_start[2] |= 2;  // the last segment
    return for__put_unf_seq_record(&u);
  }
  // One unformatted record whose data go straight to the file.
  int write_through(const std::string& data) {
    zrt::records::start_unf_record(&u);
    char* start = u.record_start;
    const auto held = static_cast<std::uint64_t>(u.cursor - start);
    u.cursor = u.buffer;
    if (int r = for__wseq_put_subrecord(&u, start, held)) return r;
    if (int r = for__wseq_put_subrecord(&u, data.data(), data.size())) return r;
    return for__wseq_end_record(&u);
  }
  // One formatted record.
  int write_fmt(const std::string& text) {
    char* start = u.buffered_end ? u.buffered_end : u.buffer;
    if (u.record_type == 2 || u.record_type == 4) start += 4;
    std::memcpy(start, text.data(), text.size());
    u.record_start = u.buffered_end ? u.buffered_end : u.buffer;
    u.cursor = u.output_high = start + text.size();
    return for__put_fmt_seq_record(&u);
  }
  // The next record's data, or "" with *rc set.
  std::string read(int* rc, const std::uint8_t* desc = nullptr,
                   const std::uint64_t* slots = nullptr) {
    *rc = for__get_seq_record(&u, desc, slots);
    if (*rc != 0) return {};
    return std::string(u.cursor, static_cast<std::size_t>(u.data_end - u.cursor));
  }
  // The whole of the current unformatted record, streamed parts included.
  std::string read_unf(int* rc) {
    std::string s = read(rc);
    if (*rc != 0 || !(u.record_flags & zrt::lub::rec_streamed)) return s;
    s.clear();
    // The buffered part and the rest from the file, one byte at a time past the buffer.
    while (true) {
      char c;
      const int r = for__get_unf_data(&u, &c, 1);
      if (r == 67) break;
      if (r != 0) {
        *rc = r;
        return {};
      }
      s.push_back(c);
    }
    return s;
  }
  void close() {
    for__write_output(&u, nullptr, 0);
    zrt::plat::close_handle(u.handle);
    u.handle = zrt::plat::invalid_handle();
  }

  for_lub u;
  for_stmt stmt{};

 private:
  std::string path_;
};

// Reads the next record of a byte-blocked unit whole, as the READ statement does: the 'K'
// at the file start, then the record byte by byte through the block reader until it ends.
// 0 with the record's bytes, or the message.
inline int read_blocked_record(for_lub* u, std::string* out) {
  using namespace zrt::lub;
  out->clear();
  if (const int r = for__get_seq_record(u, nullptr, nullptr)) return r;
  if (u->format_flags & fmt_at_file_start) {
    u->format_flags &= static_cast<std::uint8_t>(~fmt_at_file_start);
    if (*u->cursor != 'K') return 605;
    ++u->cursor;
  }
  u->last_control = 0x83;
  u->subrecord_room = 0;
  for (;;) {
    char c = 0;
    void* d = &c;
    std::uint64_t n = 1;
    std::int32_t at_end = 0, mode = 0, message = 0, iostat = 0;
    const int r =
        for__rseq_get_blocked_bytes(u, &n, &d, &at_end, 0, 2, 0, &mode, &message, &iostat);
    if (r == 620) {  // the record's last block is passed; the next record follows
      u->next_record = u->cursor;
      return 0;
    }
    if (r) return r;
    out->push_back(c);
  }
}

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

inline std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

}  // namespace zrt::test
