// The one interface between the run-time library and the operating system.
// Backends: platform/win32 (the real Windows calls) and platform/posix (Linux stand-ins).
// Nothing outside src/platform includes an OS header; everything the library needs of
// the system goes through these functions.  Further topics live in their own headers
// beside this one (platform/<topic>.h) with one source per backend.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

// ---- environment and command line ---------------------------------------------
// Reads a variable the way GetEnvironmentVariableA does: -1 when absent; otherwise the
// length of its value.  The value and a NUL are stored only when length < cap.
long env_get(const char* name, char* buf, std::size_t cap);
// Several env_get lookups at once: each item's length and buf are set as env_get would
// set them for its name (the first entry of a name wins), in one walk where the host allows.
struct env_lookup {
  const char* name;
  char* buf;
  std::size_t cap;
  long length;
};
void env_get_many(env_lookup* items, std::size_t count);
// Sets (value != nullptr) or removes a variable of this process.
bool env_set(const char* name, const char* value);
// The command line as one text (GetCommandLineA; on posix rebuilt from the process's
// own arguments, quoted so the library's parser gives back exactly those arguments).
const char* command_line();
// Quotes one argument for a command line that the library's parser splits.
// Returns the number of bytes written (without the NUL), cut at cap-1.
std::size_t quote_argument(const char* arg, char* out, std::size_t cap);

// ---- last-error code, error mode, console control ------------------------------
void set_last_error(std::uint32_t code);
std::uint32_t last_error();
void set_error_mode(std::uint32_t mode);
using console_handler = int (*)(std::uint32_t event);
bool set_console_ctrl_handler(console_handler handler, bool add);

// ---- modules ------------------------------------------------------------------
// A module already loaded in the process, by name; never loads one.
void* module_if_loaded(const char* name);
void* module_symbol(void* module, const char* name);
// Loads a module by path (tests and explicitly named libraries only).
void* module_load(const char* path);
// File name of the module holding `address` (this library when null), cut at cap.
std::size_t module_file_name(const void* address, char* out, std::size_t cap);

// ---- time ---------------------------------------------------------------------
// System time in 100-nanosecond units since 1601-01-01 00:00 UTC.
std::uint64_t system_time_100ns();
// The local time of day as the system's time zone gives it (GetLocalTime).
struct local_time_fields {
  int year, month, day, hour, minute, second, millisecond;  // month 1 to 12
};
void local_time(local_time_fields& t);
// Time since 1970-01-01 00:00 UTC in 100-nanosecond units, whole milliseconds only: the
// local time and the epoch, both as local file times, subtracted.
std::int64_t unix_time_100ns();
// Calendar fields of a count of seconds since 1970 (as _localtime64 and _gmtime64 give
// them); false when the count cannot be broken down.
struct calendar_fields {
  int year;   // since 1900
  int month;  // 0 to 11
  int day, hour, minute, second;
  int yday;  // 0 to 365
};
bool calendar_local(std::int64_t seconds, calendar_fields& f);
bool calendar_utc(std::int64_t seconds, calendar_fields& f);
// Kernel and user time of this process in 100-nanosecond units; false when unreadable.
bool process_times(std::uint64_t& kernel, std::uint64_t& user);

// ---- processes ----------------------------------------------------------------
[[noreturn]] void exit_process(int status);        // runs the C runtime's exit table
[[noreturn]] void quick_exit_process(int status);  // ends at once
std::uint64_t current_thread_id();
std::uint32_t current_process_id();
bool debugger_present();

// Starts a program with an argument vector (no shell) and waits for it.
struct spawn_request {
  const char* const* argv = nullptr;       // argv[0] is the program path
  const char* const* env_set = nullptr;    // "NAME=VALUE" entries added or replaced
  const char* const* env_unset = nullptr;  // names removed
  const char* stdin_text = nullptr;        // fed to standard input, then closed (null: empty)
  std::size_t stdin_len = 0;
  bool capture = true;                 // capture standard output and error
  const char* command_line = nullptr;  // Windows: the child's command line as given
};
struct spawn_result {
  int exit_code = -1;   // full status on Windows, low 8 bits on posix (-signal when killed)
  char* out = nullptr;  // heap texts owned by the caller (free with std::free)
  std::size_t out_len = 0;
  char* err = nullptr;
  std::size_t err_len = 0;
};
bool spawn_and_wait(const spawn_request& req, spawn_result& res);

// Runs a command text through the system's own shell (/bin/sh -c; the command interpreter
// in the Windows system folder with /C), the standard handles inherited and nothing else.
// With `wait` it waits for the end and stores the exit code; otherwise it returns once the
// shell has started.  False when the shell could not be started.
bool run_shell_command(const char* command, bool wait, std::uint32_t& exit_code);

// ---- standard streams ---------------------------------------------------------
// Writes all bytes to standard output (1) or standard error (2); false on failure.
bool write_std(int which, const void* data, std::size_t len);

}  // namespace zrt::plat
