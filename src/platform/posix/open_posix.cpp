// Opening by name on Linux with the Windows rules: access and creation disposition map to
// open(2) flags; sharing is checked against the other handles of this process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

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
  dev_t dev = 0;
  ino_t ino = 0;
  unsigned access = 0;
  unsigned share = 0;
  bool used = false;
  bool delete_on_close = false;
  int type = 0;
  // The other descriptors of the same file (-1: none), in no order.
  int next_same = -1, prev_same = -1;
  std::string name;  // kept for a delete-on-close file only
};

// The file type of every descriptor the table holds (type + 1; 0: not in the table), read
// without the lock: the type is asked at every OPEN, CLOSE and console check.
constexpr int k_typed_fds = 65536;
std::atomic<std::uint8_t> g_type[k_typed_fds];
void note_type(int fd, int type) {
  if (fd >= 0 && fd < k_typed_fds) g_type[fd].store(static_cast<std::uint8_t>(type + 1));
}

std::size_t hash_id(dev_t dev, ino_t ino) {
  std::uint64_t h = (static_cast<std::uint64_t>(ino) ^ (static_cast<std::uint64_t>(dev) << 32)) *
                    0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(h >> 32);
}

// Indexed by descriptor (a slot a descriptor number) and by file (an open-addressed table
// of the first descriptor of every file), so that opening and closing cost the same with
// ten thousand files open as with ten, and neither allocates once the table has grown.
struct open_table {
  std::vector<open_file> slots;
  std::vector<int> heads;  // -1: empty; linear probing, no tombstones
  std::size_t files = 0, handles = 0;

  const open_file* find(int fd) const {
    return fd >= 0 && static_cast<std::size_t>(fd) < slots.size() &&
                   slots[static_cast<std::size_t>(fd)].used
               ? &slots[static_cast<std::size_t>(fd)]
               : nullptr;
  }
  // The place of a file's first descriptor in `heads`, or of the empty place it would take.
  std::size_t place(dev_t dev, ino_t ino) const {
    const std::size_t mask = heads.size() - 1;
    for (std::size_t i = hash_id(dev, ino) & mask;; i = (i + 1) & mask) {
      const int h = heads[i];
      if (h < 0) return i;
      const open_file& o = slots[static_cast<std::size_t>(h)];
      if (o.dev == dev && o.ino == ino) return i;
    }
  }
  // The first descriptor of a file, -1 when the table has none.
  int first(dev_t dev, ino_t ino) const { return heads.empty() ? -1 : heads[place(dev, ino)]; }

  void grow_heads() {
    std::vector<int> old(heads.size() < 16 ? 32 : heads.size() * 2, -1);
    heads.swap(old);  // `old` now holds the places to move
    for (const int h : old)
      if (h >= 0) {
        const open_file& o = slots[static_cast<std::size_t>(h)];
        heads[place(o.dev, o.ino)] = h;
      }
  }

  open_file& add(int fd, dev_t dev, ino_t ino) {
    if (static_cast<std::size_t>(fd) >= slots.size())
      slots.resize(std::max<std::size_t>(static_cast<std::size_t>(fd) + 1, slots.size() * 2));
    if ((files + 1) * 2 > heads.size()) grow_heads();
    open_file& o = slots[static_cast<std::size_t>(fd)];
    o.used = true;
    o.dev = dev;
    o.ino = ino;
    o.prev_same = -1;
    const std::size_t i = place(dev, ino);
    o.next_same = heads[i];
    if (heads[i] >= 0)
      slots[static_cast<std::size_t>(heads[i])].prev_same = fd;
    else
      ++files;
    heads[i] = fd;
    ++handles;
    return o;
  }

  // Drops a descriptor's slot; true when another descriptor of its file stays.
  bool erase(int fd) {
    open_file& o = slots[static_cast<std::size_t>(fd)];
    note_type(fd, -1);
    o.used = false;
    --handles;
    if (o.prev_same >= 0) slots[static_cast<std::size_t>(o.prev_same)].next_same = o.next_same;
    if (o.next_same >= 0) slots[static_cast<std::size_t>(o.next_same)].prev_same = o.prev_same;
    if (o.prev_same >= 0) return true;
    std::size_t i = place(o.dev, o.ino);
    if (o.next_same >= 0) {
      heads[i] = o.next_same;
      return true;
    }
    // The file's last descriptor: the places after it move back over the hole.
    --files;
    const std::size_t mask = heads.size() - 1;
    for (std::size_t j = (i + 1) & mask; heads[j] >= 0; j = (j + 1) & mask) {
      const open_file& n = slots[static_cast<std::size_t>(heads[j])];
      const std::size_t home = hash_id(n.dev, n.ino) & mask;
      // Moved back unless its home lies cyclically in (i, j].
      if (((j - home) & mask) >= ((j - i) & mask)) {
        heads[i] = heads[j];
        i = j;
      }
    }
    heads[i] = -1;
    return false;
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
  if (!t.find(fd)) return false;
  open_file& o = t.slots[static_cast<std::size_t>(fd)];
  const bool others = t.erase(fd);
  if (!o.delete_on_close) return false;
  std::string name = std::move(o.name);
  o.name.clear();
  if (others) return false;
  *remove_name = std::move(name);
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
  const open_file* o = table().find(fd);
  if (!o) return false;
  *type = o->type;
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
    if (t.find(fd)) {
      t.erase(fd);
      t.slots[static_cast<std::size_t>(fd)].name.clear();
    }
    if (S_ISREG(st.st_mode)) {
      const int head = t.first(st.st_dev, st.st_ino);
      for (int o = head; o >= 0; o = t.slots[static_cast<std::size_t>(o)].next_same) {
        if (!compatible(acc, shr, t.slots[static_cast<std::size_t>(o)])) {
          ::close(fd);
          return fail(ETXTBSY);
        }
      }
      // Another descriptor on the file may move its end behind this one's back.
      for (int o = head; o >= 0; o = t.slots[static_cast<std::size_t>(o)].next_same) {
        posix::forget_end(o);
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
    open_file& o = t.add(fd, st.st_dev, st.st_ino);
    o.access = acc;
    o.share = shr;
    o.delete_on_close = doc;
    o.type = posix::mode_file_type(st.st_mode);
    if (doc) o.name = name;
    note_type(fd, o.type);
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
  return table().handles;
}

}  // namespace zrt::plat
