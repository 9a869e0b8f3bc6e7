// Linux stand-ins for the Windows services the library uses.
#include "platform/platform.h"
#include "platform/exceptions.h"
#include "platform/console.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zrt::plat {

namespace {
thread_local std::uint32_t t_last_error = 0;
console_handler g_console_handler = nullptr;
// Plain pointer, not a std::string: it is built during static initialisation, before
// this file's own dynamic initialisers may have run.
char* g_command_line = nullptr;

void build_command_line() {
  std::string line;
  FILE* f = std::fopen("/proc/self/cmdline", "rbe");
  if (!f) {
    g_command_line = static_cast<char*>(std::calloc(1, 1));
    return;
  }
  std::string raw;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) raw.append(chunk, got);
  std::fclose(f);
  std::size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\0', pos);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(pos, end - pos);
    std::vector<char> q(arg.size() * 3 + 3);
    quote_argument(arg.c_str(), q.data(), q.size());
    if (!first) line += ' ';
    line += q.data();
    first = false;
    pos = end + 1;
  }
  g_command_line = static_cast<char*>(std::malloc(line.size() + 1));
  if (g_command_line) std::memcpy(g_command_line, line.c_str(), line.size() + 1);
}
}  // namespace

long env_get(const char* name, char* buf, std::size_t cap) {
  const char* v = std::getenv(name);
  if (!v) return -1;
  std::size_t len = std::strlen(v);
  if (len < cap) std::memcpy(buf, v, len + 1);
  return static_cast<long>(len);
}

namespace {
// Takes entry s for the first item it names that has no value yet; false when none.
bool take_entry(const char* s, env_lookup* items, const std::size_t* name_len, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    env_lookup& q = items[i];
    const std::size_t n = name_len[i];
    // getenv takes the first entry of a name; later ones are not looked at.
    if (q.length >= 0 || n == 0) continue;
    if (std::strncmp(s, q.name, n) != 0 || s[n] != '=') continue;
    const char* v = s + n + 1;
    const std::size_t len = std::strlen(v);
    if (len < q.cap) std::memcpy(q.buf, v, len + 1);
    q.length = static_cast<long>(len);
    return true;
  }
  return false;
}
}  // namespace

void env_get_many(env_lookup* items, std::size_t count) {
  std::size_t name_len[8];
  if (count == 0) return;
  if (count > 8) {
    for (std::size_t i = 0; i < count; ++i)
      items[i].length = env_get(items[i].name, items[i].buf, items[i].cap);
    return;
  }
  const char lead = items[0].name[0];
  bool one_lead = lead != '\0';
  for (std::size_t i = 0; i < count; ++i) {
    items[i].length = -1;
    name_len[i] = std::strlen(items[i].name);
    one_lead = one_lead && items[i].name[0] == lead;
  }
  std::size_t left = count;
  char** e = environ;
  if (e == nullptr) return;
  if (one_lead) {
    // All the names start with one character: most entries are passed over on it alone.
    for (const char* s; (s = *e) != nullptr; ++e) {
      if (s[0] != lead) continue;
      if (take_entry(s, items, name_len, count) && --left == 0) return;
    }
    return;
  }
  for (const char* s; (s = *e) != nullptr; ++e)
    if (take_entry(s, items, name_len, count) && --left == 0) return;
}

bool env_set(const char* name, const char* value) {
  return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

const char* command_line() {
  if (!g_command_line) build_command_line();
  return g_command_line ? g_command_line : "";
}

void set_last_error(std::uint32_t code) { t_last_error = code; }
std::uint32_t last_error() { return t_last_error; }
void set_error_mode(std::uint32_t) {}

bool set_console_ctrl_handler(console_handler handler, bool add) {
  g_console_handler = add ? handler : nullptr;
  return install_console_delivery(handler, add);
}

namespace {
struct loaded_query {
  const char* name;
  bool found;
};
int match_loaded(dl_phdr_info* info, std::size_t, void* arg) {
  auto* q = static_cast<loaded_query*>(arg);
  const char* path = info->dlpi_name ? info->dlpi_name : "";
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  if (std::strcmp(path, q->name) == 0 || std::strcmp(base, q->name) == 0) q->found = true;
  return q->found ? 1 : 0;
}
}  // namespace

// Asking dlopen about a module that is not there takes the heap (its error text); the
// loaded objects are looked through first.
void* module_if_loaded(const char* name) {
  if (!name) return nullptr;
  loaded_query q{name, false};
  ::dl_iterate_phdr(match_loaded, &q);
  if (!q.found) return nullptr;
  return ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
}

void* module_load(const char* path) { return ::dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* module_symbol(void* module, const char* name) {
  return module ? ::dlsym(module, name) : nullptr;
}

std::size_t module_file_name(const void* address, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  Dl_info info{};
  if (!address) address = reinterpret_cast<const void*>(&module_file_name);
  if (!::dladdr(address, &info) || !info.dli_fname) {
    out[0] = '\0';
    return 0;
  }
  std::size_t n = std::strlen(info.dli_fname);
  if (n >= cap) n = cap - 1;
  std::memcpy(out, info.dli_fname, n);
  out[n] = '\0';
  return n;
}

std::uint64_t system_time_100ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const std::uint64_t epoch_diff = 11644473600ULL;  // 1601-01-01 to 1970-01-01 in seconds
  return (static_cast<std::uint64_t>(ts.tv_sec) + epoch_diff) * 10000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

void local_time(local_time_fields& t) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm f{};
  const time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &f);
  t = {f.tm_year + 1900,
       f.tm_mon + 1,
       f.tm_mday,
       f.tm_hour,
       f.tm_min,
       f.tm_sec,
       static_cast<int>(ts.tv_nsec / 1000000)};
}

std::int64_t unix_time_100ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000) * 10000;
}

namespace {
bool calendar(std::int64_t seconds, bool local, calendar_fields& f) {
  const time_t s = static_cast<time_t>(seconds);
  tm t{};
  if (!(local ? ::localtime_r(&s, &t) : ::gmtime_r(&s, &t))) return false;
  f = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_yday};
  return true;
}
}  // namespace

bool calendar_local(std::int64_t seconds, calendar_fields& f) { return calendar(seconds, true, f); }
bool calendar_utc(std::int64_t seconds, calendar_fields& f) { return calendar(seconds, false, f); }

bool process_times(std::uint64_t& kernel, std::uint64_t& user) {
  rusage u{};
  if (::getrusage(RUSAGE_SELF, &u) != 0) return false;
  auto units = [](const timeval& v) {
    return static_cast<std::uint64_t>(v.tv_sec) * 10000000ULL +
           static_cast<std::uint64_t>(v.tv_usec) * 10ULL;
  };
  kernel = units(u.ru_stime);
  user = units(u.ru_utime);
  return true;
}

namespace {
// A command started without waiting is reaped by a thread of its own, so it leaves no
// zombie and no signal disposition of the program is touched.
void* reap_child(void* arg) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(arg));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}
}  // namespace

bool run_shell_command(const char* command, bool wait, std::uint32_t& exit_code) {
  // The library's own descriptors are all close-on-exec, so the child gets the standard
  // ones only.  It starts with no signal blocked and a default SIGPIPE, whatever the
  // library set for itself.
  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char sh[] = "sh", dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  if (!wait) {
    pthread_t t;
    pthread_attr_t ta;
    if (::pthread_attr_init(&ta) == 0) {
      ::pthread_attr_setdetachstate(&ta, PTHREAD_CREATE_DETACHED);
      ::pthread_attr_setstacksize(&ta, 64 * 1024);
      if (::pthread_create(&t, &ta, reap_child,
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(pid))) != 0) {
        // Without a reaper the child stays a zombie until this process ends; still started.
      }
      ::pthread_attr_destroy(&ta);
    }
    return true;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    // SIGCHLD ignored by the program: the child ran and was reaped by the system.
    exit_code = 0;
    return true;
  }
  // A shell's own convention for a command ended by a signal.
  exit_code = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                : 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return true;
}

// The parent sees only the low 8 bits of a status: a failure whose number ends in 0x00 would
// read as success.
static int visible_exit_status(int status) {
  return status != 0 && (status & 0xFF) == 0 ? 255 : status;
}

void exit_process(int status) {
  restore_console_mode();
  std::exit(visible_exit_status(status));
}
// The system call itself: _exit may be wrapped (sanitizers flush C stdio there), and this
// also ends runs whose threads may hold C stdio.
void quick_exit_process(int status) {
  restore_console_mode();
  ::syscall(SYS_exit_group, visible_exit_status(status));
  ::_exit(visible_exit_status(status));
}
std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }
std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

// Read without C stdio or the heap: the fault report asks too.
bool debugger_present() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  std::size_t have = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buf + have, sizeof buf - 1 - have);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    have += static_cast<std::size_t>(r);
    if (have == sizeof buf - 1) break;
  }
  ::close(fd);
  buf[have] = '\0';
  const char* p = std::strstr(buf, "TracerPid:");
  if (!p) return false;
  p += 10;
  while (*p == ' ' || *p == '\t') ++p;
  return *p >= '1' && *p <= '9';
}

bool spawn_and_wait(const spawn_request& req, spawn_result& res) {
  res = spawn_result{};
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    bool drop = false;
    for (auto s = req.env_set; s && *s; ++s) {
      std::string k(*s);
      if (k.substr(0, k.find('=')) == key) drop = true;
    }
    for (auto u = req.env_unset; u && *u; ++u)
      if (key == *u) drop = true;
    if (!drop) env_store.push_back(entry);
  }
  for (auto s = req.env_set; s && *s; ++s) env_store.emplace_back(*s);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  int in_pipe[2], out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (req.capture && (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0))
    return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  if (req.capture) {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  }
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, req.argv[0], &fa, nullptr, const_cast<char* const*>(req.argv),
                         envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  if (req.capture) {
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
  }
  if (rc != 0) {
    ::close(in_pipe[1]);
    if (req.capture) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
    }
    return false;
  }
  // Feed standard input and drain both outputs together so no pipe fills up.
  std::string out, err;
  std::size_t in_off = 0;
  int in_fd = in_pipe[1];
  if (!req.stdin_text || req.stdin_len == 0) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  int out_fd = req.capture ? out_pipe[0] : -1, err_fd = req.capture ? err_pipe[0] : -1;
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd p[3];
    int n = 0;
    if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) p[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) p[n++] = {err_fd, POLLIN, 0};
    if (::poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, req.stdin_text + in_off, req.stdin_len - in_off);
        if (w > 0) in_off += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) in_off = req.stdin_len;
        if (in_off >= req.stdin_len) {
          ::close(in_fd);
          in_fd = -1;
        }
      } else {
        char buf[65536];
        ssize_t r = ::read(p[i].fd, buf, sizeof buf);
        std::string& dst = p[i].fd == out_fd ? out : err;
        if (r > 0) {
          dst.append(buf, static_cast<std::size_t>(r));
        } else if (r == 0 || errno != EINTR) {
          ::close(p[i].fd);
          (p[i].fd == out_fd ? out_fd : err_fd) = -1;
        }
      }
    }
  }
  ::sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  auto dup = [](const std::string& s, char*& p, std::size_t& len) {
    p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    len = s.size();
  };
  dup(out, res.out, res.out_len);
  dup(err, res.err, res.err_len);
  return true;
}

bool write_std(int which, const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t w = ::write(which, p, len);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    len -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace zrt::plat
