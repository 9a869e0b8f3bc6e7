// Record-layer file services on Linux.
#include "platform/record_io.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/uio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/offsets.h"

namespace zrt::plat {

const std::uint32_t err_invalid_handle = EBADF;
// End of file is a read of 0 bytes here, never an error code.
const std::uint32_t err_handle_eof = 0xFFFFFFFFu;
const std::uint32_t err_broken_pipe = EPIPE;
const std::uint32_t err_operation_aborted = ECANCELED;

namespace {
int fd_of(os_handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }

// Owed offset + 1 per descriptor, 0 when none; descriptors past the table move at once.
// k_fresh: nothing owed, and the offset has stood at 0 since the open.
constexpr int k_owed_fds = 4096;
constexpr std::int64_t k_fresh = INT64_MIN;
std::atomic<std::int64_t> g_owed[k_owed_fds];

// What is known of a descriptor's offset against its file's end (posix::ends_at_offset).
// A byte a descriptor, for as many as programs with ten thousands of units open use; past
// the owed table the offset-at-0 mark lives here too.
constexpr std::uint8_t k_own = 1, k_at_zero = 2, k_at_end = 4;
constexpr int k_marked_fds = 65536;
std::atomic<std::uint8_t> g_end[k_marked_fds];
bool tracked(int fd) { return fd >= 0 && fd < k_marked_fds; }
void drop_marks(int fd, std::uint8_t marks) {
  if (tracked(fd) && (g_end[fd].load(std::memory_order_relaxed) & marks))
    g_end[fd].fetch_and(static_cast<std::uint8_t>(~marks));
}
bool at_zero(int fd) {
  if (fd >= 0 && fd < k_owed_fds) return g_owed[fd].load(std::memory_order_relaxed) == k_fresh;
  return tracked(fd) && (g_end[fd].load(std::memory_order_relaxed) & k_at_zero);
}

// The write shim's answer for one request of n bytes: false with the last error set when
// the write is to fail, else *n possibly shortened.
bool pass_shim(std::size_t* n) {
  const write_shim_fn shim = write_shim();
  if (!shim) return true;
  for (;;) {
    std::size_t k = *n;
    switch (shim(&k)) {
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
    if (k < *n) *n = k;
    return true;
  }
}
}  // namespace

namespace posix {
void settle_offset(int fd) {
  if (fd < 0 || fd >= k_owed_fds) {
    // Whatever uses the offset may move it off the start.
    drop_marks(fd, k_at_zero);
    return;
  }
  // A relaxed load keeps the common case (nothing owed) at one read.
  if (g_owed[fd].load(std::memory_order_relaxed) == 0) return;
  const std::int64_t v = g_owed[fd].exchange(0);
  if (v != 0 && v != k_fresh) (void)::lseek(fd, static_cast<off_t>(v - 1), SEEK_SET);
}

void forget_offset(int fd) {
  forget_end(fd);
  if (fd >= 0 && fd < k_owed_fds && g_owed[fd].load(std::memory_order_relaxed) != 0)
    g_owed[fd].store(0);
}

void owe_offset(int fd, std::int64_t pos) {
  drop_marks(fd, k_at_zero | k_at_end);
  if (fd >= 0 && fd < k_owed_fds) {
    g_owed[fd].store(pos + 1);
    return;
  }
  (void)::lseek(fd, static_cast<off_t>(pos), SEEK_SET);
}

void mark_fresh(int fd, bool empty) {
  if (!tracked(fd)) return;
  const bool owed_table = fd < k_owed_fds;
  g_end[fd].store(
      static_cast<std::uint8_t>(k_own | (empty ? k_at_end : 0) | (owed_table ? 0 : k_at_zero)));
  if (owed_table) g_owed[fd].store(k_fresh);
}
void mark_emptied(int fd) {
  if (!tracked(fd)) return;
  if (at_zero(fd))
    g_end[fd].fetch_or(k_at_end);
  else
    drop_marks(fd, k_at_end);
}
void mark_cut(int fd) {
  if (tracked(fd) && (g_end[fd].load(std::memory_order_relaxed) & k_own))
    g_end[fd].fetch_or(k_at_end);
}
void forget_end(int fd) { drop_marks(fd, k_own | k_at_zero | k_at_end); }
bool ends_at_offset(int fd) {
  if (!tracked(fd) ||
      (g_end[fd].load(std::memory_order_relaxed) & (k_own | k_at_end)) != (k_own | k_at_end))
    return false;
  if (fd >= k_owed_fds) return true;
  const std::int64_t v = g_owed[fd].load(std::memory_order_relaxed);
  return v == 0 || v == k_fresh;
}
bool empty_at_start(int fd) { return ends_at_offset(fd) && at_zero(fd); }
}  // namespace posix

bool read_handle_at(os_handle h, std::int64_t at, void* data, std::size_t len, std::size_t* got) {
  *got = 0;
  if (handle_unusable(h) || at < 0) {
    set_last_error(handle_unusable(h) ? err_invalid_handle : EINVAL);
    return false;
  }
  const int fd = fd_of(h);
  auto* p = static_cast<char*>(data);
  bool ok = true;
  while (*got < len) {
    const ssize_t r = ::pread(fd, p + *got, len - *got, static_cast<off_t>(at) + *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      set_last_error(static_cast<std::uint32_t>(errno));
      ok = false;
      break;
    }
    if (r == 0) break;  // the end of the file
    *got += static_cast<std::size_t>(r);
  }
  posix::owe_offset(fd, at + static_cast<std::int64_t>(*got));
  return ok;
}

bool write_handle_at(os_handle h, std::int64_t at, const void* data, std::size_t len,
                     std::size_t* done) {
  *done = 0;
  if (handle_unusable(h) || at < 0) {
    set_last_error(handle_unusable(h) ? err_invalid_handle : EINVAL);
    return false;
  }
  const int fd = fd_of(h);
  const auto* p = static_cast<const char*>(data);
  bool ok = true;
  while (*done < len) {
    std::size_t n = len - *done;
    if (!pass_shim(&n)) {
      ok = false;
      break;
    }
    const ssize_t w = ::pwrite(fd, p + *done, n, static_cast<off_t>(at) + *done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      set_last_error(static_cast<std::uint32_t>(errno));
      ok = false;
      break;
    }
    if (w == 0) {
      ok = false;  // no progress: the caller's write fault
      break;
    }
    *done += static_cast<std::size_t>(w);
  }
  posix::owe_offset(fd, at + static_cast<std::int64_t>(*done));
  return ok;
}

bool write_once(os_handle h, const void* data, std::size_t len, std::size_t* done) {
  *done = 0;
  if (handle_unusable(h)) {
    set_last_error(err_invalid_handle);
    return false;
  }
  posix::settle_offset(fd_of(h));
  for (;;) {
    std::size_t n = len;
    if (!pass_shim(&n)) return false;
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

bool write_gather(os_handle h, const write_piece* pieces, int count, std::size_t* done) {
  *done = 0;
  if (handle_unusable(h)) {
    set_last_error(err_invalid_handle);
    return false;
  }
  posix::settle_offset(fd_of(h));
  constexpr int k_most = 16;
  if (count > k_most) count = k_most;
  for (;;) {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].len;
    std::size_t n = total;
    if (!pass_shim(&n)) return false;
    // A shortened request keeps the leading bytes.
    iovec v[k_most];
    int k = 0;
    for (std::size_t left = n; k < count && left > 0; ++k) {
      const std::size_t take = pieces[k].len < left ? pieces[k].len : left;
      v[k].iov_base = const_cast<void*>(pieces[k].data);
      v[k].iov_len = take;
      left -= take;
    }
    const ssize_t w = ::writev(fd_of(h), v, k);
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
  if (const cut_shim_fn shim = cut_shim())
    if (const std::uint32_t e = shim()) {
      set_last_error(e);
      return false;
    }
  // A file that already ends where the handle stands is left as it is.
  if (!handle_unusable(h) && posix::ends_at_offset(fd_of(h))) return true;
  std::int64_t here = 0;
  if (!seek_handle(h, 0, 1, &here)) return false;
  if (::ftruncate(fd_of(h), static_cast<off_t>(here)) != 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return false;
  }
  posix::mark_cut(fd_of(h));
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
  // Every write asks: after the first, one load answers.
  static const bool done = (::signal(SIGPIPE, SIG_IGN), ::signal(SIGXFSZ, SIG_IGN), true);
  (void)done;
}

os_handle open_path(const char* path, int mode) {
  const int flags = mode == 0 ? O_RDONLY : mode == 1 ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDWR;
  const int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return invalid_handle();
  }
  posix::forget_offset(fd);
  return reinterpret_cast<os_handle>(static_cast<std::intptr_t>(fd) + 1);
}

bool set_std_handle(int which, os_handle h) {
  if (handle_unusable(h) || which < 0 || which > 2) return false;
  posix::settle_offset(fd_of(h));
  posix::forget_offset(which);
  return ::dup2(fd_of(h), which) == which;
}

}  // namespace zrt::plat
