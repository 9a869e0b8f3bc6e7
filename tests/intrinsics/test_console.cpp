// The console QQ routines: keyboard and line input from a pipe, a file and (Linux) a
// pseudo-terminal, the window routines of a console application and the windowed-console
// stubs, with a user error handler that lets message 655 go on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "platform/record_io.h"
#include "support/child.h"
#include "support/tmpdir.h"
#include "units/open_support.h"
#include "zorbelrt/console.h"
#include "zorbelrt/diagnostics.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

using namespace zrt::test;

namespace {

std::vector<std::uint32_t> g_numbers;
std::int32_t note_and_continue(const std::uint32_t* message, const std::uint32_t*, const char*,
                               std::intptr_t*, std::uint32_t) {
  g_numbers.push_back(message[0]);
  return 1;
}
// Message 655 goes on while one of these lives; the numbers reported are kept.
struct continue_after_messages {
  for_user_error_handler old = nullptr;
  std::intptr_t old_context = 0;
  continue_after_messages() {
    g_numbers.clear();
    const std::intptr_t context = 0;
    for__establish_user_error_handler(note_and_continue, &context, &old, &old_context);
  }
  ~continue_after_messages() {
    for__establish_user_error_handler(old, &old_context, nullptr, nullptr);
  }
  // Reports of 655 since the last call.
  int taken() {
    int n = 0;
    for (std::uint32_t m : g_numbers) n += m == 655 ? 1 : 0;
    const bool only_655 = n == static_cast<int>(g_numbers.size());
    g_numbers.clear();
    return only_655 ? n : -1;
  }
};

TEST(Console, StubsAnswerAsAConsoleApplication) {
  EXPECT_EQ(for__tessera_mode, 0);
  struct row {
    const char* name;
    std::int64_t (*call)();
    std::int64_t result;
    int reports;
  };
  const row rows[] = {
      {"for__tessera_stub_m1", [] { return for__tessera_stub_m1(); }, -1, 1},
      {"for__tessera_stub_m1_i4", [] { return std::int64_t{for__tessera_stub_m1_i4()}; }, -1, 1},
      {"for__tessera_stub_0", [] { return std::int64_t{for__tessera_stub_0()}; }, 0, 1},
      {"for__tessera_stub", [] { return std::int64_t{for__tessera_stub()}; }, 0, 1},
      {"for__tessera_stub_tail", [] { return std::int64_t{for__tessera_stub_tail()}; }, 0, 1},
      {"_KJdisplaycursor", [] { return std::int64_t{_KJdisplaycursor()}; }, 0, 1},
      {"_KJclearscreen", [] { return std::int64_t{_KJclearscreen()}; }, 0, 1},
      {"_KJscrolltextwindow", [] { return std::int64_t{_KJscrolltextwindow()}; }, 0, 1},
      {"_kj_gettextposition", [] { return std::int64_t{_kj_gettextposition()}; }, 0, 1},
      {"_kj_settextposition", [] { return std::int64_t{_kj_settextposition()}; }, 0, 1},
      {"_kj_outtext", [] { return std::int64_t{_kj_outtext("abc", 3)}; }, 0, 3},
      {"INQFOCUSQQ",
       [] {
         std::int32_t unit = 77;
         const std::int32_t r = INQFOCUSQQ(&unit);
         return unit == 77 ? std::int64_t{r} : 99;
       },
       -1, 2},
      {"GETHWNDQQ",
       [] {
         const std::int32_t unit = 5;
         return std::int64_t{GETHWNDQQ(&unit)};
       },
       0, 0},
      {"SETWSIZEQQ of the frame window",
       [] {
         const std::int32_t unit = FOR_FRAME_WINDOW_UNIT;
         const for_wsize_record rec{};
         return std::int64_t{SETWSIZEQQ(&unit, &rec)};
       },
       0, 2},
      {"GETUNITQQ of the frame-window handle",
       [] {
         const std::int32_t h = -1;
         return std::int64_t{GETUNITQQ(&h)};
       },
       0, 1},
  };
  continue_after_messages c;
  for (const row& r : rows) {
    EXPECT_EQ(r.call(), r.result) << r.name;
    EXPECT_EQ(c.taken(), r.reports) << r.name;
  }
}

TEST(Console, WindowSizesOfAConsoleApplication) {
  continue_after_messages c;
  const std::int32_t frame = FOR_FRAME_WINDOW_UNIT, never = 71;
  for_wsize_record rec;
  struct row {
    std::int32_t unit, request, result;
  };
  const row rows[] = {{never, 1, 0},  {never, 2, 0},  {frame, 3, 0},  {frame, 4, 0},
                      {never, 3, -1}, {never, 4, -1}, {frame, 5, -1}, {never, 0, -1}};
  for (const row& r : rows) {
    std::memset(&rec, 0x55, sizeof rec);
    EXPECT_EQ(GETWSIZEQQ(&r.unit, &r.request, &rec), r.result) << r.unit << " " << r.request;
    if (r.result == 0) {
      for (std::int16_t f : rec.field) EXPECT_EQ(f, 0);
    }
  }
  EXPECT_EQ(SETWSIZEQQ(&never, &rec), -1);
  // A unit that no OPEN connected and that has no default connection stays unconnected.
  EXPECT_EQ(FOCUSQQ(&never), -1);
  EXPECT_EQ(GETHANDLEQQ(&never), -1);
  for_lub* u = zrt::units::find_lub(never);
  EXPECT_TRUE(u == nullptr || !(u->conn_flags & zrt::lub::conn_connected));
}

TEST(Console, UnitOfAHandle) {
  temp_dir t;
  const std::string path = t.file("h.txt");
  for_open_block b{};
  set_file(b, path);
  b.access = 1;
  b.form = 1;
  b.status = 4;
  for_lub* u = nullptr;
  ASSERT_EQ(open_unit(44, b, &u), 0);
  const auto handle = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(u->handle));
  ASSERT_EQ(for__release_lub(44), 0);
  continue_after_messages c;
  EXPECT_EQ(GETUNITQQ(&handle), 44);
  const std::int32_t none = 0x7FFFFFF0;
  EXPECT_EQ(GETUNITQQ(&none), -1);
  EXPECT_EQ(c.taken(), 2);
  ASSERT_EQ(for__acquire_lub(44, &u, nullptr, for_kind_close), 0);
  drop_unit(u);
}

ZRT_CHILD(focus_on_unit_5) {
  const std::int32_t unit = 5;
  if (argc > 0) {
    continue_after_messages c;
    const std::int32_t r = FOCUSQQ(&unit);
    std::printf("%d %d", r, c.taken());
    return 0;
  }
  FOCUSQQ(&unit);
  return 91;
}

TEST(Console, FocusStopsAConsoleApplication) {
  auto res = run_child("focus_on_unit_5");
  EXPECT_NE(res.status, 0);
  EXPECT_NE(res.status, 91);
  EXPECT_NE(lf_lines(res.err).find("forrtl: severe (655): Using Tessera is illegal in console "
                                   "application\n"),
            std::string::npos)
      << res.err;
  // A handler that goes on: unit 5 is connected, is bound to standard input, has no window.
  child_options o;
  o.args = {"continue"};
  res = run_child("focus_on_unit_5", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "-1 2");
}

// Unit 5 cannot be connected: the preparation fails with the open's own number.
ZRT_CHILD(prepare_fails) {
  const std::int32_t r = for__prepare_console_input();
  std::printf("%d %u", r, for__errsns.error_number);
  return 0;
}

TEST(Console, PreparationKeepsTheOpenFailure) {
  temp_dir t;
  child_options o;
  o.env_set = {"FORT5=" + t.file("missing/dir/in.txt")};
  const auto res = run_child("prepare_fails", o);
  EXPECT_EQ(res.status, 0) << res.err;
  int r = 0;
  unsigned number = 0;
  ASSERT_EQ(std::sscanf(res.out.c_str(), "%d %u", &r, &number), 2) << res.out;
  EXPECT_EQ(r, -1);
  EXPECT_NE(number, 0u) << "the open's own error number";
}

// Lines of standard input: each GETSTRQQ result and its buffer.
ZRT_CHILD(getstr_lines) {
  if (argc > 1) {
    const auto h = zrt::plat::open_path(argv[1], 0);
    if (zrt::plat::handle_unusable(h) || !zrt::plat::set_std_handle(0, h)) return 90;
  }
  const int size = std::atoi(argv[0]);
  std::string out;
  for (int k = 0; k < 4; ++k) {
    std::vector<char> buf(static_cast<std::size_t>(size), '?');
    const std::int32_t n = GETSTRQQ(buf.data(), size);
    std::string text(buf.begin(), buf.end());
    const auto last = text.find_last_not_of(' ');
    const std::size_t blanks = text.size() - (last == std::string::npos ? 0 : last + 1);
    out += std::to_string(n) + ":" + text.substr(0, text.size() - blanks) + "+" +
           std::to_string(blanks) + ";";
  }
  std::printf("%s", out.c_str());
  return 0;
}

TEST(Console, GetStrReadsLinesFromAPipeAndAFile) {
  const std::string input = "abc\r\nxy\n";
  child_options o;
  o.args = {"10"};
  o.stdin_text = input;
  auto res = run_child("getstr_lines", o);
  EXPECT_EQ(res.status, 0) << res.err;
  // A line, another, then the end of the input: nothing read, all blanks.
  EXPECT_EQ(res.out, "3:abc+7;2:xy+8;0:+10;0:+10;");

  temp_dir t;
  const std::string path = t.file("in.txt");
  write_file(path, input);
  o.stdin_text.clear();
  o.args = {"10", path};
  res = run_child("getstr_lines", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "3:abc+7;2:xy+8;0:+10;0:+10;");
}

TEST(Console, GetStrTakesAtMost127CharactersAndLeavesTheRest) {
  child_options o;
  o.args = {"200"};
  o.stdin_text = std::string(130, 'a') + "bcd\nnext\n";
  auto res = run_child("getstr_lines", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "127:" + std::string(127, 'a') + "+73;6:aaabcd+194;4:next+196;0:+200;");
  // A buffer shorter than the limit takes its length and no more.
  o.args = {"2"};
  o.stdin_text = "abc\n";
  res = run_child("getstr_lines", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "2:ab+0;1:c+1;0:+2;0:+2;");
}

#if !defined(_WIN32)

ZRT_CHILD(getchar_keys) {
  // After each key: whether another one waits.
  std::string out;
  for (int k = 0; k < 3; ++k) {
    char c = '?';
    GETCHARQQ(&c);
    out += std::to_string(static_cast<unsigned char>(c)) + ":" + std::to_string(PEEKCHARQQ()) + ";";
  }
  std::printf("%s", out.c_str());
  return 0;
}

// On a terminal: nothing typed yet, so PEEKCHARQQ answers 0 at once; then three keys,
// each shown as it comes.
ZRT_CHILD(terminal_keys) {
  std::printf("p%d;", PEEKCHARQQ());
  std::fflush(stdout);
  for (int k = 0; k < 3; ++k) {
    char c = '?';
    GETCHARQQ(&c);
    std::printf("%d;", static_cast<unsigned char>(c));
    std::fflush(stdout);
  }
  return 0;
}

TEST(Console, GetCharFromAPipe) {
  child_options o;
  o.stdin_text = "xy";
  const auto res = run_child("getchar_keys", o);
  EXPECT_EQ(res.status, 0) << res.err;
  // The second key waits behind the first; the end of the input gives NUL.
  EXPECT_EQ(res.out, "120:1;121:0;0:0;");
}

// A child on a pseudo-terminal: standard input is the terminal (its controlling one),
// standard output and error go to one pipe.
struct pty_child {
  int master = -1;
  int out = -1;
  pid_t pid = -1;
  std::string output;
  int status = -1;

  explicit pty_child(const char* name) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    // The terminal is opened through its master: a name under /dev/pts may belong to
    // another devpts instance than the one /dev/ptmx serves.
    int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
    if (slave < 0) {
      const char* name = ::ptsname(master);
      slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    }
    int p[2];
    if (slave < 0 || ::pipe(p) != 0) return;
    const std::string self = self_path(), arg = std::string("--zrt-child=") + name;
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(120);
      ::dup2(slave, 0);
      ::dup2(p[1], 1);
      ::dup2(p[1], 2);
      // Only standard input stays on the terminal.
      if (slave != 0) ::close(slave);
      ::close(p[0]);
      ::close(p[1]);
      ::execl(self.c_str(), self.c_str(), arg.c_str(), static_cast<char*>(nullptr));
      ::_exit(121);
    }
    ::close(slave);
    ::close(p[1]);
    out = p[0];
  }
  ~pty_child() {
    if (pid > 0 && status == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
    if (out >= 0) ::close(out);
  }
  bool terminal_raw() {
    struct termios t;
    return ::tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
  }
  bool terminal_cooked() {
    struct termios t;
    return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  // Waits up to 10 s for the child's raw read to begin (raw) or to end (!raw).
  bool wait_raw(bool raw = true) {
    for (int k = 0; k < 1000; ++k) {
      if (raw ? terminal_raw() : terminal_cooked()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void type(const std::string& keys) { (void)!::write(master, keys.data(), keys.size()); }
  // Collects the output until it holds `text` (20 s at most).
  bool wait_output(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      struct pollfd fd = {out, POLLIN, 0};
      char buf[256];
      if (::poll(&fd, 1, 10) > 0 && (fd.revents & POLLIN)) {
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      }
    }
    return output.find(text) != std::string::npos;
  }
  // Collects the output until the child ends (20 s at most); false when it does not.
  bool finish() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      char buf[4096];
      struct pollfd fds[2] = {{out, POLLIN, 0}, {master, POLLIN, 0}};
      if (::poll(fds, 2, 10) > 0) {
        if (fds[0].revents & POLLIN) {
          const ssize_t n = ::read(out, buf, sizeof buf);
          if (n > 0) output.append(buf, static_cast<std::size_t>(n));
        }
        // The terminal's own echo is drained so that the child never waits on it.
        if (fds[1].revents & POLLIN) (void)!::read(master, buf, sizeof buf);
        // A closed pipe or terminal answers at once: wait a little all the same.
        if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR))
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        ssize_t n;
        while ((n = ::read(out, buf, sizeof buf)) > 0)
          output.append(buf, static_cast<std::size_t>(n));
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      }
    }
    return false;
  }
};

TEST(Console, KeysOnAPseudoTerminal) {
  pty_child c("terminal_keys");
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(c.wait_output("p0;")) << c.output;
  // Each key is taken as it is typed, without a line end.
  std::string expect = "p0;";
  for (const auto& [key, code] : {std::pair{"k", "107;"}, {"\x1b", "27;"}, {"z", "122;"}}) {
    ASSERT_TRUE(c.wait_raw()) << key;
    c.type(key);
    expect += code;
    ASSERT_TRUE(c.wait_output(expect)) << c.output;
  }
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_EQ(c.output, "p0;107;27;122;");
  EXPECT_TRUE(c.terminal_cooked());
}

ZRT_CHILD(getchar_forever) {
  char c = 0;
  GETCHARQQ(&c);
  return 92;
}

TEST(Console, ControlCDuringAKeyReadRestoresTheTerminal) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds a signal back until the blocked read returns, and the "
                  "read restarts";
#endif
  pty_child c("getchar_forever");
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(c.wait_raw());
  c.type("\x03");
  ASSERT_TRUE(c.finish());
  EXPECT_EQ(c.status, 130) << c.output;
  EXPECT_NE(c.output.find("program aborting due to control-C event"), std::string::npos)
      << c.output;
  EXPECT_TRUE(c.terminal_cooked());
}

#else

TEST(Console, GetCharFromAPipe) {
  GTEST_SKIP() << "_getch reads the console, never a redirected standard input";
}
TEST(Console, KeysOnAPseudoTerminal) {
  GTEST_SKIP() << "a pseudo-terminal child is the posix stand-in's keyboard";
}
TEST(Console, ControlCDuringAKeyReadRestoresTheTerminal) {
  GTEST_SKIP() << "terminal modes are the posix stand-in's; _getch leaves the console mode alone";
}

#endif

}  // namespace
