// Record-layer file services on Linux.
#include "platform/record_io.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/platform.h"

namespace zrt::plat {

const std::uint32_t err_invalid_handle = EBADF;
// End of file is a read of 0 bytes here, never an error code.
const std::uint32_t err_handle_eof = 0xFFFFFFFFu;
const std::uint32_t err_broken_pipe = EPIPE;
const std::uint32_t err_operation_aborted = ECANCELED;

namespace {
int fd_of(os_handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
}  // namespace

bool write_once(os_handle h, const void* data, std::size_t len, std::size_t* done) {
  *done = 0;
  if (handle_unusable(h)) {
    set_last_error(err_invalid_handle);
    return false;
  }
  for (;;) {
    std::size_t n = len;
    if (const write_shim_fn shim = write_shim()) {
      switch (shim(&n)) {
        case write_fault::interrupted:
          continue;  // as EINTR: asked again
        case write_fault::disk_full:
          set_last_error(ENOSPC);
          return false;
        case write_fault::broken_pipe:
          set_last_error(err_broken_pipe);
          return false;
        case write_fault::none:
          break;
      }
      if (n > len) n = len;
    }
    const ssize_t w = ::write(fd_of(h), data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      set_last_error(static_cast<std::uint32_t>(errno));
      return false;
    }
    *done = static_cast<std::size_t>(w);
    return true;
  }
}

bool set_end_of_file(os_handle h) {
  std::int64_t here = 0;
  if (!seek_handle(h, 0, 1, &here)) return false;
  if (::ftruncate(fd_of(h), static_cast<off_t>(here)) != 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return false;
  }
  return true;
}

bool flush_to_disk(os_handle h) {
  if (handle_unusable(h)) {
    set_last_error(err_invalid_handle);
    return false;
  }
  while (::fsync(fd_of(h)) != 0) {
    if (errno == EINTR) continue;
    set_last_error(static_cast<std::uint32_t>(errno));
    return false;
  }
  return true;
}

void yield_processor() { ::sched_yield(); }

int crt_write(int fd, const void* data, unsigned len) {
  for (;;) {
    const ssize_t w = ::write(fd, data, len);
    if (w < 0 && errno == EINTR) continue;
    return w < 0 ? -1 : static_cast<int>(w);
  }
}

void ignore_broken_pipe() {
  // A write past the file size limit likewise fails with EFBIG instead of killing the
  // process with its buffered units unwritten.
  static std::once_flag once;
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
  });
}

os_handle open_path(const char* path, int mode) {
  const int flags = mode == 0 ? O_RDONLY : mode == 1 ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDWR;
  const int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return invalid_handle();
  }
  return reinterpret_cast<os_handle>(static_cast<std::intptr_t>(fd) + 1);
}

bool set_std_handle(int which, os_handle h) {
  if (handle_unusable(h) || which < 0 || which > 2) return false;
  return ::dup2(fd_of(h), which) == which;
}

}  // namespace zrt::plat
