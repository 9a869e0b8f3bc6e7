// Opening by name on Linux with the Windows rules: access and creation disposition map to
// open(2) flags; sharing is checked against the other handles of this process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/open.h"
#include "platform/platform.h"
#include "platform/posix/offsets.h"
#include "platform/posix/open_table.h"

namespace zrt::plat {
namespace {

int fd_of(os_handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
os_handle handle_of(int fd) {
  return reinterpret_cast<os_handle>(static_cast<std::intptr_t>(fd) + 1);
}

// Access and share bits as the compatibility rule sees them; delete-on-close asks for
// delete access, which no share mode of the library grants.
constexpr unsigned kRead = 1, kWrite = 2, kDelete = 4;

struct open_file {
  int fd;
  dev_t dev;
  ino_t ino;
  unsigned access;
  unsigned share;
  bool delete_on_close;
  int type;
  std::string name;
};

struct file_id {
  dev_t dev;
  ino_t ino;
  bool operator==(const file_id&) const = default;
};
struct file_id_hash {
  std::size_t operator()(const file_id& f) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(f.ino) * 0x9E3779B97F4A7C15u ^
                                      static_cast<std::uint64_t>(f.dev));
  }
};

// The file type of every descriptor the table holds (type + 1; 0: not in the table), read
// without the lock: the type is asked at every OPEN, CLOSE and console check.
constexpr int k_typed_fds = 65536;
std::atomic<std::uint8_t> g_type[k_typed_fds];
void note_type(int fd, int type) {
  if (fd >= 0 && fd < k_typed_fds) g_type[fd].store(static_cast<std::uint8_t>(type + 1));
}

// Indexed by descriptor and by file, so that opening and closing cost the same with ten
// thousand files open as with ten.
struct open_table {
  std::unordered_map<int, open_file> by_fd;
  std::unordered_multimap<file_id, int, file_id_hash> by_file;

  void erase(std::unordered_map<int, open_file>::iterator it) {
    note_type(it->first, -1);
    auto range = by_file.equal_range(file_id{it->second.dev, it->second.ino});
    for (auto f = range.first; f != range.second; ++f) {
      if (f->second == it->first) {
        by_file.erase(f);
        break;
      }
    }
    by_fd.erase(it);
  }
};

std::mutex g_lock;
open_table& table() {
  static open_table* t = new open_table;  // outlives exit-time closes
  return *t;
}

bool compatible(unsigned access, unsigned share, const open_file& o) {
  if ((access & kRead) && !(o.share & kRead)) return false;
  if ((access & kWrite) && !(o.share & kWrite)) return false;
  if ((access & kDelete) && !(o.share & kDelete)) return false;
  if ((o.access & kRead) && !(share & kRead)) return false;
  if ((o.access & kWrite) && !(share & kWrite)) return false;
  if ((o.access & kDelete) && !(share & kDelete)) return false;
  return true;
}

int open_name(const char* name, int of) {
  int fd;
  do {
    fd = ::open(name, of, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

os_handle fail(int e) {
  set_last_error(static_cast<std::uint32_t>(e));
  return invalid_handle();
}

}  // namespace

namespace posix {
bool forget_open_file(int fd, std::string* remove_name) {
  std::lock_guard<std::mutex> g(g_lock);
  auto& t = table();
  const auto it = t.by_fd.find(fd);
  if (it == t.by_fd.end()) return false;
  const open_file gone = std::move(it->second);
  t.erase(it);
  if (!gone.delete_on_close || t.by_file.count(file_id{gone.dev, gone.ino}) != 0) return false;
  *remove_name = gone.name;
  return true;
}

bool open_file_type(int fd, int* type) {
  if (fd >= 0 && fd < k_typed_fds) {
    const int t = g_type[fd].load(std::memory_order_acquire);
    if (t == 0) return false;
    *type = t - 1;
    return true;
  }
  std::lock_guard<std::mutex> g(g_lock);
  auto& t = table();
  const auto it = t.by_fd.find(fd);
  if (it == t.by_fd.end()) return false;
  *type = it->second.type;
  return true;
}
}  // namespace posix

os_handle create_file(const char* name, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags, bool* existed_before) {
  if (existed_before) *existed_before = false;
  if (!name) return fail(ENOENT);
  const bool r = (access & access_read) != 0, w = (access & access_write) != 0;
  int of = O_CLOEXEC | (w ? (r ? O_RDWR : O_WRONLY) : O_RDONLY);
  bool truncate = false;
  switch (disposition) {
    case disp_create_new:
      of |= O_CREAT | O_EXCL;
      break;
    case disp_create_always:
      of |= O_CREAT;
      truncate = true;
      break;
    case disp_open_existing:
      break;
    case disp_open_always:
      of |= O_CREAT;
      break;
    case disp_truncate_existing:
      if (!w) return fail(EINVAL);
      truncate = true;
      break;
    default:
      return fail(EINVAL);
  }
  struct stat st;
  bool existed = false;
  int fd = -1;
  // Opening an existing file costs one call less when the open comes first and the
  // descriptor is looked at afterwards; whatever does not go through plainly (a failure,
  // a name made in between) takes the way that looks at the name first.
  if (disposition == disp_open_always || disposition == disp_open_existing) {
    fd = open_name(name, of & ~O_CREAT);
    existed = fd >= 0;
    if (fd < 0 && errno == ENOENT && (of & O_CREAT)) fd = open_name(name, of | O_EXCL);
    if (fd >= 0) {
      if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
      }
      if (existed) {
        int refuse = 0;
        if (S_ISDIR(st.st_mode))
          refuse = EISDIR;
        else if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0 && (w || truncate))
          refuse = EACCES;
        if (refuse != 0) {
          ::close(fd);
          if (existed_before) *existed_before = true;
          return fail(refuse);
        }
      }
    }
  }
  if (fd < 0) {
    struct stat before;
    existed = ::stat(name, &before) == 0;
    if (existed_before) *existed_before = existed;
    if (existed) {
      if (S_ISDIR(before.st_mode)) return fail(EISDIR);
      // The read-only attribute: a regular file that nobody may write.
      if (S_ISREG(before.st_mode) && (before.st_mode & 0222) == 0 && (w || truncate))
        return fail(EACCES);
    }
    fd = open_name(name, of);
    if (fd < 0) return fail(errno);
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
  }
  if (existed_before) *existed_before = existed;
  const bool doc = (flags & flag_delete_on_close) != 0;
  const unsigned acc = (r ? kRead : 0) | (w ? kWrite : 0) | (doc ? kDelete : 0);
  const unsigned shr = share & 7u;
  bool alone = true;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto& t = table();
    // A descriptor number seen again was closed behind the table's back.
    if (const auto stale = t.by_fd.find(fd); stale != t.by_fd.end()) t.erase(stale);
    const file_id id{st.st_dev, st.st_ino};
    if (S_ISREG(st.st_mode)) {
      auto range = t.by_file.equal_range(id);
      for (auto o = range.first; o != range.second; ++o) {
        if (!compatible(acc, shr, t.by_fd.at(o->second))) {
          ::close(fd);
          return fail(ETXTBSY);
        }
      }
      // Another descriptor on the file may move its end behind this one's back.
      for (auto o = range.first; o != range.second; ++o) {
        posix::forget_end(o->second);
        alone = false;
      }
    }
    if (truncate && existed && S_ISREG(st.st_mode)) {
      const int rc = w ? ::ftruncate(fd, 0) : ::truncate(name, 0);
      if (rc != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
      }
    }
    t.by_fd.emplace(fd, open_file{fd, st.st_dev, st.st_ino, acc, shr, doc,
                                       posix::mode_file_type(st.st_mode), name});
    note_type(fd, posix::mode_file_type(st.st_mode));
    t.by_file.emplace(id, fd);
    posix::forget_offset(fd);
    if (alone && w && S_ISREG(st.st_mode))
      posix::mark_fresh(fd, st.st_size == 0 || (truncate && existed));
  }
  if (flags & flag_sequential_scan)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  else if (flags & flag_random_access)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  set_last_error(0);
  return handle_of(fd);
}

bool file_seek(os_handle h, std::int64_t distance, int whence, std::int64_t* position) {
  if (handle_unusable(h)) {
    set_last_error(EBADF);
    return false;
  }
  const int wh = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  if (wh == SEEK_CUR)
    posix::settle_offset(fd_of(h));
  else
    posix::forget_offset(fd_of(h));
  if (distance != 0) posix::forget_end(fd_of(h));
  const off_t p = ::lseek(fd_of(h), static_cast<off_t>(distance), wh);
  if (p < 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return false;
  }
  if (position) *position = p;
  return true;
}

bool file_set_end(os_handle h) {
  if (handle_unusable(h)) {
    set_last_error(EBADF);
    return false;
  }
  const int fd = fd_of(h);
  posix::settle_offset(fd);
  const off_t p = ::lseek(fd, 0, SEEK_CUR);
  if (p < 0 || ::ftruncate(fd, p) != 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return false;
  }
  posix::mark_cut(fd);
  return true;
}

bool file_empty_from_start(os_handle h) {
  if (handle_unusable(h)) {
    set_last_error(EBADF);
    return false;
  }
  // A file that was empty when it was opened has nothing to give up.
  if (posix::empty_at_start(fd_of(h))) return true;
  if (::ftruncate(fd_of(h), 0) != 0) {
    set_last_error(static_cast<std::uint32_t>(errno));
    return false;
  }
  posix::mark_emptied(fd_of(h));
  return true;
}

os_handle descriptor_handle(int fd) {
  if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) return invalid_handle();
  return handle_of(fd);
}

// The descriptor is the handle's own open file; the mode changes nothing here.
int handle_descriptor(os_handle h, int) {
  if (handle_unusable(h)) return -1;
  // The caller goes on at the descriptor's own offset, and may move it or write elsewhere.
  posix::settle_offset(fd_of(h));
  posix::forget_end(fd_of(h));
  return fd_of(h);
}

bool name_writable(const char* name) {
  struct stat st;
  if (!name || ::stat(name, &st) != 0) return false;
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return false;
  return ::access(name, W_OK) == 0;
}

void set_crt_errno(std::uint32_t e) { errno = static_cast<int>(e); }
std::uint32_t crt_errno() { return static_cast<std::uint32_t>(errno); }

bool is_access_denied(std::uint32_t e) {
  return e == EACCES || e == EPERM || e == EROFS || e == EISDIR;
}
bool is_sharing_violation(std::uint32_t e) { return e == ETXTBSY; }
std::uint32_t sharing_violation_code() { return ETXTBSY; }
std::uint32_t bad_handle_code() { return EBADF; }
std::uint32_t no_device_code() { return ENXIO; }

std::size_t open_file_table_size() {
  std::lock_guard<std::mutex> g(g_lock);
  return table().by_fd.size();
}

}  // namespace zrt::plat
