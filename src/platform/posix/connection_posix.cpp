// File identity, length, position, deletion and the disposition commands on Linux.
#include "platform/connection.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/offsets.h"

// Answers questions about open handles through fstat, moves their position with lseek, and
// deletes, prints or runs files by name. The handle functions test handle_unusable first and then
// get the descriptor from fd_of. Length, seek and deletion failures leave errno in the last-error
// code through fail(); the two identity functions only return false, and print_file and
// submit_file store the error number in *error, which they leave alone on success.
extern char** environ;

namespace zrt::plat {
namespace {
// A handle holds its descriptor plus one, so descriptor 0 is the handle value 1 and a null handle
// gives -1.
int fd_of(os_handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }

// Device and inode together identify a file; the inode fits whole in index_low, so index_high
// stays 0.
void identity_of(const struct stat& st, file_identity* id) {
  id->volume = static_cast<std::uint64_t>(st.st_dev);
  id->index_high = 0;
  id->index_low = static_cast<std::uint64_t>(st.st_ino);
}

// Call it right after the failed system call, before anything else can change errno.
bool fail() {
  set_last_error(static_cast<std::uint32_t>(errno));
  return false;
}
}  // namespace

bool handle_identity(os_handle h, file_identity* id) {
  struct stat st;
  if (handle_unusable(h) || ::fstat(fd_of(h), &st) != 0) return false;
  identity_of(st, id);
  return true;
}

// stat follows symbolic links, so a link yields the identity of its target.
bool name_identity(const char* name, file_identity* id) {
  struct stat st;
  if (::stat(name, &st) != 0) return false;
  identity_of(st, id);
  return true;
}

bool handle_length(os_handle h, std::int64_t* length) {
  struct stat st;
  if (handle_unusable(h)) {
    errno = EBADF;
    return fail();
  }
  if (::fstat(fd_of(h), &st) != 0) return fail();
  *length = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool seek_handle(os_handle h, std::int64_t distance, int whence, std::int64_t* position) {
  static const int how[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The range test also guards the index into how[] below.
  if (handle_unusable(h) || whence < 0 || whence > 2) {
    errno = EBADF;
    return fail();
  }
  // A move from the current position starts where the last positioned transfer ended.
  if (whence == 1)
    posix::settle_offset(fd_of(h));
  else
    posix::forget_offset(fd_of(h));
  if (distance != 0) posix::forget_end(fd_of(h));
  // From the end, a distance of -10 in a 100-byte file gives position 90.
  const off_t r = ::lseek(fd_of(h), static_cast<off_t>(distance), how[whence]);
  if (r == static_cast<off_t>(-1)) return fail();
  if (position) *position = static_cast<std::int64_t>(r);
  return true;
}

bool delete_file(const char* name) { return ::unlink(name) == 0 || fail(); }

bool print_file(const char* file, const char* device, std::uint32_t* error) {
  // The copy is made here, as on Windows: no name is read by another program, and a
  // failed copy reports the system's own error.
  const int in = ::open(file, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = static_cast<std::uint32_t>(errno);
    return false;
  }
  const int out = ::open(device, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    *error = static_cast<std::uint32_t>(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false;
      break;
    }
    // A write may take only part of the chunk: if 4096 of 65536 bytes went out, the next one
    // starts at chunk + 4096.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, chunk + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  // Read errno before the closes below, which may change it.
  if (!ok) *error = static_cast<std::uint32_t>(errno ? errno : EIO);
  ::close(in);
  // The output is closed in either case, and a late write error can surface here; an earlier error
  // is kept.
  if (::close(out) != 0 && ok) {
    *error = static_cast<std::uint32_t>(errno);
    ok = false;
  }
  return ok;
}

bool submit_file(const char* file, bool then_delete, std::uint32_t* error) {
  // A middle process starts the command and ends at once, so nothing is left for this
  // process to reap; the command's starter reports a failure to start through the pipe.
  int report[2];
  // Close-on-exec makes a successful exec close the write end, which the caller sees as end of
  // file.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = static_cast<std::uint32_t>(errno);
    return false;
  }
  const char* argv[] = {file, nullptr};
  const pid_t middle = ::fork();
  if (middle < 0) {
    *error = static_cast<std::uint32_t>(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    if (::fork() != 0) ::_exit(0);
    ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + 1);
    if (!then_delete) {
      ::execv(file, const_cast<char* const*>(argv));
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, file, nullptr, nullptr, const_cast<char* const*>(argv), environ);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
      (void)!::write(report[1], &rc, sizeof rc);
      ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The file stays when the command ends with a nonzero status or is killed by a signal.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ::unlink(file);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t got;
  // This blocks until every write end is closed, so the caller's own copy had to go first. Zero
  // bytes mean the command started; a whole int is the error that stopped it.
  while ((got = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    *error = static_cast<std::uint32_t>(e);
    return false;
  }
  return true;
}

}  // namespace zrt::plat
