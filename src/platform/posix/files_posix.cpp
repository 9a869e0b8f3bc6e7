// Handles on Linux: descriptors plus one.
#include "platform/files.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/offsets.h"
#include "platform/posix/open_table.h"

namespace zrt::plat {
namespace {
int fd_of(os_handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
os_handle handle_of(int fd) {
  return reinterpret_cast<os_handle>(static_cast<std::intptr_t>(fd) + 1);
}
}  // namespace

os_handle std_handle(int which) {
  if (which < 0 || which > 2) return invalid_handle();
  return handle_of(which);
}

bool is_std_handle(os_handle h) {
  return h == std_handle(0) || h == std_handle(1) || h == std_handle(2);
}

bool close_handle(os_handle h) {
  if (handle_unusable(h)) return false;
  std::string remove;
  const bool last_delete_on_close = posix::forget_open_file(fd_of(h), &remove);
  posix::forget_offset(fd_of(h));
  const bool ok = ::close(fd_of(h)) == 0;
  if (!ok) set_last_error(static_cast<std::uint32_t>(errno));
  if (last_delete_on_close) ::unlink(remove.c_str());
  return ok;
}

namespace posix {
int mode_file_type(unsigned mode) {
  if (S_ISREG(mode) || S_ISDIR(mode) || S_ISBLK(mode)) return file_type_disk;
  if (S_ISCHR(mode)) return file_type_char;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return file_type_pipe;
  return file_type_unknown;
}
}  // namespace posix

int handle_file_type(os_handle h) {
  if (handle_unusable(h)) return file_type_unknown;
  // A file the library opened by name was looked at then; asking again costs a call.
  if (int type; posix::open_file_type(fd_of(h), &type)) return type;
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return file_type_unknown;
  return posix::mode_file_type(st.st_mode);
}

bool write_handle(os_handle h, const void* data, std::size_t len) {
  if (handle_unusable(h)) {
    set_last_error(6);  // ERROR_INVALID_HANDLE
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    posix::settle_offset(fd_of(h));
    const ssize_t w = ::write(fd_of(h), p, len);
    if (w < 0) {
      if (errno == EINTR) continue;
      set_last_error(static_cast<std::uint32_t>(errno));
      return false;
    }
    p += w;
    len -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_handle(os_handle h, void* data, std::size_t cap, std::size_t* got) {
  *got = 0;
  if (handle_unusable(h)) {
    set_last_error(6);
    return false;
  }
  for (;;) {
    posix::settle_offset(fd_of(h));
    const ssize_t r = ::read(fd_of(h), data, cap);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      set_last_error(static_cast<std::uint32_t>(errno));
      return false;
    }
    *got = static_cast<std::size_t>(r);
    return true;
  }
}

std::size_t system_message_text(std::uint32_t code, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  // Unknown numbers have no text, as FormatMessageA fails for them.
  if (code >= 4096) return 0;
  const char* text = std::strerror(static_cast<int>(code));
  if (!text || !*text) return 0;
  std::size_t n = std::strlen(text);
  if (n > cap - 2) n = cap > 2 ? cap - 2 : 0;
  std::memcpy(out, text, n);
  // The system's texts end with a line break, this system's own.
  if (n + 1 < cap) out[n++] = '\n';
  out[n] = '\0';
  return n;
}

// Every statement asks twice; the system call is cached per thread.
std::uint32_t thread_id() {
  // Found at a fixed offset from the thread pointer: no lookup call on every statement.
  [[gnu::tls_model("initial-exec")]] thread_local std::uint32_t id = 0;
  if (id == 0) id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  return id;
}

}  // namespace zrt::plat
