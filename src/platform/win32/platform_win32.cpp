// The real Windows calls behind the platform interface.
#include "platform/platform.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zrt::plat {

// Returns -1 for an unset variable, otherwise the value's length without the NUL. The value was
// stored only if the result is below cap: abc gives 3 either way, but with cap 3 buf is left
// untouched.
long env_get(const char* name, char* buf, std::size_t cap) {
  // A zero result is told apart by the last error, so a code left by an earlier call must be
  // cleared.
  SetLastError(0);
  char probe[1];
  DWORD need = GetEnvironmentVariableA(name, probe, 0);
  if (need == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return -1;
    if (cap > 0) buf[0] = '\0';
    return 0;
  }
  std::size_t len = need - 1;  // without the NUL
  if (len < cap) {
    DWORD got = GetEnvironmentVariableA(name, buf, static_cast<DWORD>(cap));
    // The value may have grown between the two calls. The result is then at least cap, which still
    // tells the caller that buf was too short.
    if (got >= cap) return static_cast<long>(got);
    return static_cast<long>(got);
  }
  return static_cast<long>(len);
}

// The ANSI copy of the whole block that GetEnvironmentStringsA makes costs more than a
// few lookups, and the lookups keep the host's matching of names (case, '=' entries).
void env_get_many(env_lookup* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    items[i].length = env_get(items[i].name, items[i].buf, items[i].cap);
}

bool env_set(const char* name, const char* value) {
  // Keep the C runtime's copy in step with the process environment.
  if (value) {
    std::string s = std::string(name) + "=" + value;
    _putenv(s.c_str());
  } else {
    // An empty right side makes _putenv delete the name.
    std::string s = std::string(name) + "=";
    _putenv(s.c_str());
  }
  // Comes last because _putenv treats an empty value as a deletion; this call then sets the name
  // to the empty value. A null value deletes it.
  return SetEnvironmentVariableA(name, value) != 0;
}

const char* command_line() { return GetCommandLineA(); }

void set_last_error(std::uint32_t code) { SetLastError(code); }
std::uint32_t last_error() { return GetLastError(); }
void set_error_mode(std::uint32_t mode) { SetErrorMode(mode); }

namespace {
console_handler g_console_handler = nullptr;
// Windows calls this on a thread of its own. FALSE passes the event to the next handler in the
// list, in the end to the default one.
BOOL WINAPI console_trampoline(DWORD event) {
  return g_console_handler ? g_console_handler(event) : FALSE;
}
}  // namespace

// There is one slot, so a new handler replaces the one before. The slot is filled before the
// trampoline is registered, so an event arriving at once already finds it.
bool set_console_ctrl_handler(console_handler handler, bool add) {
  g_console_handler = add ? handler : nullptr;
  return SetConsoleCtrlHandler(console_trampoline, add ? TRUE : FALSE) != 0;
}

// Takes no reference on the module, unlike module_load, so the pointer is good only while
// something else keeps the module loaded.
void* module_if_loaded(const char* name) { return reinterpret_cast<void*>(GetModuleHandleA(name)); }

void* module_load(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }

void* module_symbol(void* module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// Names the module that contains address, or the one holding this function when address is null.
// The reference count is left alone, so nothing has to be released. Failure gives 0 and an empty
// string.
std::size_t module_file_name(const void* address, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  HMODULE mod = nullptr;
  if (!address) address = reinterpret_cast<const void*>(&module_file_name);
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &mod)) {
    out[0] = '\0';
    return 0;
  }
  DWORD n = GetModuleFileNameA(mod, out, static_cast<DWORD>(cap));
  // A path too long for the buffer makes the call return cap; clipping to cap - 1 leaves room for
  // the NUL.
  if (n >= cap) n = static_cast<DWORD>(cap - 1);
  out[n] = '\0';
  return n;
}

// Counts 100 ns steps since 1601 in UTC, joined from two 32-bit halves.
std::uint64_t system_time_100ns() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void local_time(local_time_fields& t) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  t = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {
// Signed, so that unix_time_100ns can subtract two values and get a negative difference where
// there is one.
std::int64_t file_time_value(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime);
}
}  // namespace

std::int64_t unix_time_100ns() {
  // Both terms carry the zone bias, so it cancels.
  const std::uint64_t epoch = 116444736000000000ULL;
  FILETIME utc_epoch{static_cast<DWORD>(epoch), static_cast<DWORD>(epoch >> 32)}, local_epoch{};
  // Shifts 1970 into local time to match the clock read next. Two hours east of UTC, both terms
  // are larger by 72,000,000,000 steps, and the subtraction removes them.
  FileTimeToLocalFileTime(&utc_epoch, &local_epoch);
  SYSTEMTIME st;
  GetLocalTime(&st);
  FILETIME now{};
  SystemTimeToFileTime(&st, &now);
  // The clock reading carries whole milliseconds, so the result advances in steps of 10,000.
  return file_time_value(now) - file_time_value(local_epoch);
}

namespace {
// The fields keep the bases of tm: year 124 is 2024, month 0 is January and day of the year 0 is
// the first. A time the runtime rejects returns false and leaves f unchanged.
bool calendar(std::int64_t seconds, bool local, calendar_fields& f) {
  const __time64_t s = seconds;
  tm t{};
  if ((local ? _localtime64_s(&t, &s) : _gmtime64_s(&t, &s)) != 0) return false;
  f = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_yday};
  return true;
}
}  // namespace

bool calendar_local(std::int64_t seconds, calendar_fields& f) { return calendar(seconds, true, f); }
bool calendar_utc(std::int64_t seconds, calendar_fields& f) { return calendar(seconds, false, f); }

// Both values are in 100 ns units and are written only on success.
bool process_times(std::uint64_t& kernel, std::uint64_t& user) {
  FILETIME created, ended, k, u;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &k, &u)) return false;
  kernel = static_cast<std::uint64_t>(file_time_value(k));
  user = static_cast<std::uint64_t>(file_time_value(u));
  return true;
}

// Starts the command with its window hidden and the caller's standard handles. True means the
// interpreter started, whatever the command did. exit_code is written only when wait is set.
bool run_shell_command(const char* command, bool wait, std::uint32_t& exit_code) {
  // The interpreter of the system folder, never one found through the search path or the
  // environment.
  char shell[MAX_PATH + 16];
  const UINT n = GetSystemDirectoryA(shell, MAX_PATH);
  // On success n leaves out the NUL, and the 16 spare bytes of shell hold the name appended next.
  if (n == 0 || n >= MAX_PATH) return false;
  std::strcpy(shell + n, "\\cmd.exe");
  const std::size_t len = std::strlen(command);
  std::string line;
  try {
    // Reserving here turns a lack of memory into a false result, as the appends below then need no
    // more room. For dir the line is /C "dir", 8 characters of the 9 reserved.
    line.reserve(len + 6);
  } catch (...) {
    return false;
  }
  line = "/C \"";
  line.append(command, len);
  line += '"';
  // Library handles are created non-inheritable; the standard ones are passed explicitly.
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // Handle inheritance must be on, or the standard handles passed in si would mean nothing in the
  // child.
  if (!CreateProcessA(shell, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return false;
  if (wait) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    exit_code = code;
  }
  // Closing the handles does not stop the child; without wait it simply runs on.
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return true;
}

// Runs the exit handlers and static destructors, which quick_exit_process skips.
void exit_process(int status) { std::exit(status); }
void quick_exit_process(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  // Reached only if TerminateProcess fails.
  ExitProcess(static_cast<UINT>(status));
}
std::uint64_t current_thread_id() { return GetCurrentThreadId(); }
std::uint32_t current_process_id() { return GetCurrentProcessId(); }
bool debugger_present() { return IsDebuggerPresent() != 0; }

namespace {
// Builds a command line that the Microsoft C runtime splits back into argv.
std::string ms_quote(const char* arg) {
  std::string s(arg);
  // Plain arguments go through unchanged. An empty one must become a pair of quotes, or it would
  // vanish from the line.
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string q = "\"";
  // Backslashes are held back and counted, since how they must be written depends on the character
  // that follows.
  std::size_t bs = 0;
  for (char c : s) {
    if (c == '\\') {
      ++bs;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: a\"b is written
    // "a\\\"b". Before any other character backslashes stand for themselves.
    if (c == '"')
      q.append(bs * 2 + 1, '\\');
    else
      q.append(bs, '\\');
    bs = 0;
    q += c;
  }
  // Backslashes at the end meet the closing quote and must be doubled, or they would escape it.
  q.append(bs * 2, '\\');
  q += '"';
  return q;
}

// Reads until the pipe breaks, which happens once each copy of its write end is closed.
void drain(HANDLE h, std::string* dst) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) dst->append(buf, got);
}
}  // namespace

// Runs a child with a changed environment, feeds its input, optionally captures its output and
// waits for it to end. False means that the input pipe or the child could not be created; the
// child's own failure shows in exit_code. On success the caller owns res.out and res.err and
// releases them with free.
bool spawn_and_wait(const spawn_request& req, spawn_result& res) {
  res = spawn_result{};
  std::string cmd;
  for (auto a = req.argv; *a; ++a) {
    if (!cmd.empty()) cmd += ' ';
    cmd += ms_quote(*a);
  }
  // A ready-made line replaces the quoted arguments altogether.
  if (req.command_line) cmd = req.command_line;
  // Environment block: the current one with the requested changes.
  std::vector<std::string> entries;
  char* block = GetEnvironmentStringsA();
  for (char* p = block; *p; p += std::strlen(p) + 1) {
    std::string e(p);
    // The search starts at index 1 because Windows keeps entries that begin with an equals sign:
    // =C:=C:\dir has the key =C:.
    std::string key = e.substr(0, e.find('=', 1));
    bool drop = false;
    for (auto s = req.env_set; s && *s; ++s) {
      std::string k(*s);
      // Names match without regard to case, so setting PATH drops an inherited Path and the block
      // never holds both.
      if (_stricmp(k.substr(0, k.find('=')).c_str(), key.c_str()) == 0) drop = true;
    }
    for (auto u = req.env_unset; u && *u; ++u)
      if (_stricmp(key.c_str(), *u) == 0) drop = true;
    if (!drop) entries.push_back(e);
  }
  FreeEnvironmentStringsA(block);
  for (auto s = req.env_set; s && *s; ++s) entries.emplace_back(*s);
  std::string env;
  for (auto& e : entries) {
    env += e;
    env += '\0';
  }
  // A second NUL ends the block: A=1, NUL, B=2, NUL, NUL.
  env += '\0';

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in_r, in_w, out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
  if (!CreatePipe(&in_r, &in_w, &sa, 0)) return false;
  // The parent's end must not be inherited. A child holding the write end of its own input would
  // never see that input end.
  SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
  if (req.capture) {
    CreatePipe(&out_r, &out_w, &sa, 0);
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    CreatePipe(&err_r, &err_w, &sa, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r;
  si.hStdOutput = req.capture ? out_w : GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = req.capture ? err_w : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // CreateProcess wants a writable buffer, hence the copy.
  std::vector<char> cmdbuf(cmd.begin(), cmd.end());
  cmdbuf.push_back('\0');
  BOOL ok = CreateProcessA(nullptr, cmdbuf.data(), nullptr, nullptr, TRUE, 0, env.data(), nullptr,
                           &si, &pi);
  // The child has its own copies by now. If the parent kept the write ends of the output pipes,
  // drain would never reach the end.
  CloseHandle(in_r);
  if (req.capture) {
    CloseHandle(out_w);
    CloseHandle(err_w);
  }
  if (!ok) {
    CloseHandle(in_w);
    if (req.capture) {
      CloseHandle(out_r);
      CloseHandle(err_r);
    }
    return false;
  }
  std::string out, err;
  std::thread t_out, t_err;
  // Each pipe gets its own reader, started before the input is written. Otherwise a child blocked
  // on a full output pipe and a parent blocked on writing or waiting would hold each other up
  // forever.
  if (req.capture) {
    t_out = std::thread(drain, out_r, &out);
    t_err = std::thread(drain, err_r, &err);
  }
  if (req.stdin_text && req.stdin_len) {
    DWORD put = 0;
    std::size_t off = 0;
    // Ends early if the child closes its input; that is not treated as an error.
    while (off < req.stdin_len &&
           WriteFile(in_w, req.stdin_text + off, static_cast<DWORD>(req.stdin_len - off), &put,
                     nullptr) &&
           put > 0)
      off += put;
  }
  // Tells the child that its input is over. It must come before the wait, or a child that reads to
  // the end would never exit.
  CloseHandle(in_w);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (req.capture) {
    // The strings belong to the readers until they are joined, and the pipe handles are in use
    // until then.
    t_out.join();
    t_err.join();
    CloseHandle(out_r);
    CloseHandle(err_r);
  }
  res.exit_code = static_cast<int>(code);
  // The length leaves out the added NUL, so output containing zero bytes stays whole. Without
  // capture the results are empty strings, not null.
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

// 2 selects standard error and any other number standard output. Large data goes out in pieces of
// at most 1 GiB, because WriteFile counts in 32 bits.
bool write_std(int which, const void* data, std::size_t len) {
  HANDLE h = GetStdHandle(which == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    DWORD put = 0;
    DWORD chunk = len > 0x40000000 ? 0x40000000 : static_cast<DWORD>(len);
    // A write that succeeds with zero bytes counts as failure, which keeps the loop from running
    // forever.
    if (!WriteFile(h, p, chunk, &put, nullptr) || put == 0) return false;
    p += put;
    len -= put;
  }
  return true;
}

}  // namespace zrt::plat
