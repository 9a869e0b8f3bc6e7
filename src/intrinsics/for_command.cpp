// Command line, environment and process: NARGS, IARGC, GETARG, GET_COMMAND_ARGUMENT,
// GET_COMMAND, GET_ENVIRONMENT_VARIABLE, EXECUTE_COMMAND_LINE and the thin getenv and
// putenv wrappers.
#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "intrinsics/fortran_text.h"
#include "platform/platform.h"
#include "zorbelrt/core.h"
#include "zorbelrt/intrinsics.h"

namespace {

// Copies arguments, the command line and environment values into the caller's blank-padded
// variables, and hands commands and environment settings to the platform layer. A lookup yields a
// C string or a failure; store_result or store_missing then fills value, length and status for the
// routines that share this form. Working copies that need a terminating NUL live in for__vm_get
// blocks and are freed before the routine returns. The exception is the text for__getenv returns,
// which for__getenv_buffer owns until the next call of that function.
constexpr int msg_no_memory = zrt::err::insufficient_memory;
constexpr int msg_invalid_command = 124;
// Longest command in bytes that for_execute_command_line accepts; one byte more fails with
// msg_invalid_command before anything is allocated.
constexpr std::int64_t k_longest_command = 32760;

// GET_COMMAND_ARGUMENT and kin: STATUS values.
constexpr std::int32_t st_ok = 0, st_truncated = -1, st_missing = 1, st_failed = 3;

using zrt::store_blank_padded;

// Lengths beyond the 32-bit range are reported as 2147483647 and do not wrap to a negative number.
std::int32_t clamp_length(std::size_t n) {
  return n > 2147483647u ? 2147483647 : static_cast<std::int32_t>(n);
}

// Index 0 is valid and gives the first entry of for__argv. The text returned is the argument
// vector's own, so callers must not free it.
const char* argument(std::int64_t n) {
  if (n < 0 || n >= for__argc || !for__argv) return nullptr;
  return for__argv[n];
}

// The shared tail of GET_COMMAND_ARGUMENT, GET_COMMAND and GET_ENVIRONMENT_VARIABLE.
void store_result(const char* text, std::size_t n, char* value, std::int64_t value_len,
                  std::int32_t* length, std::int32_t* status) {
  std::int32_t st = st_ok;
  if (value) {
    store_blank_padded(value, value_len, text, n);
    // Truncation is judged only when there is a variable to fill, so a call without one can ask
    // for the length and still get status 0. A negative variable length counts as 0.
    if (static_cast<std::int64_t>(n) > (value_len < 0 ? 0 : value_len)) st = st_truncated;
  }
  if (status) *status = st;
  // The length is that of the full text, even when it was cut: "hello" into 3 characters gives
  // length 5 and status -1.
  if (length) *length = clamp_length(n);
}

void store_missing(char* value, std::int64_t value_len, std::int32_t* length, std::int32_t* status,
                   std::int32_t st) {
  store_blank_padded(value, value_len, "", 0);
  if (length) *length = 0;
  if (status) *status = st;
}

// Here the status doubles as the length: the argument's full length on success, even if the buffer
// is shorter, and -1 for an index out of range.
template <class Int>
void getarg(std::int64_t n, char* buffer, Int* status, std::int32_t len) {
  const char* arg = argument(n);
  if (!arg) {
    store_blank_padded(buffer, len, "", 0);
    if (status) *status = static_cast<Int>(-1);
    return;
  }
  const std::size_t l = std::strlen(arg);
  store_blank_padded(buffer, len, arg, l);
  if (status) *status = static_cast<Int>(clamp_length(l));
}

// Returned by for__getenv when it has no value to give, so its callers get an empty text and not
// null. It is static and must not be freed.
char g_empty_text[1] = {'\0'};

}  // namespace

extern "C" {

char* for__getenv_buffer = nullptr;

int32_t for_nargs(void) { return for__argc; }

// The program name is not counted, unlike in for_nargs: a for__argc of 3 gives 2.
int32_t for_iargc(void) { return for__argc - 1; }

void for_getarg(const int32_t* n, char* buffer, int32_t* status, int32_t length) {
  getarg(*n, buffer, status, length);
}

void for_getarg_i2(const int16_t* n, char* buffer, int16_t* status, int32_t length) {
  getarg(*n, buffer, status, length);
}

void for_getcmd_arg(const int32_t* number, char* value, int32_t* length, int32_t* status,
                    int64_t value_length) {
  const char* arg = argument(*number);
  if (!arg) {
    store_missing(value, value_length, length, status, st_missing);
    return;
  }
  store_result(arg, std::strlen(arg), value, value_length, length, status);
}

void for_get_command(char* command, int32_t* length, int32_t* status, int64_t command_length) {
  const char* line = zrt::plat::command_line();
  if (!line) {
    store_missing(command, command_length, length, status, st_missing);
    return;
  }
  store_result(line, std::strlen(line), command, command_length, length, status);
}

void for_getenv(const char* name, char* value, int32_t* length, int32_t* status,
                const int32_t* trim_name, int64_t name_length, int64_t value_length) {
  std::int64_t n = name_length < 0 ? 0 : name_length;
  // An absent trim_name means trimming; otherwise only the low bit of the logical decides.
  const bool trim = !trim_name || (*trim_name & 1);
  if (trim)
    while (n > 0 && name[n - 1] == ' ') --n;
  // A name holding a NUL would stand for a shorter one: no variable has such a name.
  if (n == 0 || std::memchr(name, '\0', static_cast<std::size_t>(n))) {
    store_missing(value, value_length, length, status, st_missing);
    return;
  }
  void* name_block = nullptr;
  if (for__vm_get(static_cast<std::uint64_t>(n) + 1, 0, &name_block) != 0 || !name_block) {
    store_missing(value, value_length, length, status, st_failed);
    return;
  }
  char* z = static_cast<char*>(name_block);
  std::memcpy(z, name, static_cast<std::size_t>(n));
  z[n] = '\0';
  // The first call passes no buffer and only asks for the size; the second one below fetches the
  // text. The name block must therefore outlive both calls, and each early return from here on has
  // to free it.
  const long size = zrt::plat::env_get(z, nullptr, 0);
  if (size <= 0) {
    // Unset, or set to nothing: both read as not set.
    for__vm_free(z);
    store_missing(value, value_length, length, status, st_missing);
    return;
  }
  void* value_block = nullptr;
  if (for__vm_get(static_cast<std::uint64_t>(size) + 1, 0, &value_block) != 0 || !value_block) {
    for__vm_free(z);
    store_missing(value, value_length, length, status, st_failed);
    return;
  }
  char* v = static_cast<char*>(value_block);
  const long got = zrt::plat::env_get(z, v, static_cast<std::size_t>(size) + 1);
  // The environment can change between the two calls, so the second answer is checked against the
  // size the block was made for.
  if (got <= 0 || got > size) {
    // Gone or grown since the first answer: taken as empty.
    store_missing(value, value_length, length, status, st_missing);
  } else {
    store_result(v, static_cast<std::size_t>(got), value, value_length, length, status);
  }
  for__vm_free(v);
  for__vm_free(z);
}

void for_execute_command_line(const char* command, int64_t command_length, int32_t no_wait,
                              int64_t* exitstat, int64_t* cmdstat, char* cmdmsg,
                              int64_t cmdmsg_length) {
  int failure = 0;
  // The command goes to the shell as one NUL-terminated text: a NUL inside it would run
  // something other than what was given.
  if (command_length <= 0 || command_length > k_longest_command ||
      std::memchr(command, '\0', static_cast<std::size_t>(command_length))) {
    failure = msg_invalid_command;
  } else {
    void* block = nullptr;
    if (for__vm_get(static_cast<std::uint64_t>(command_length) + 1, 0, &block) != 0 || !block) {
      failure = msg_no_memory;
    } else {
      char* text = static_cast<char*>(block);
      std::memcpy(text, command, static_cast<std::size_t>(command_length));
      text[command_length] = '\0';
      std::uint32_t code = 0;
      const bool wait = no_wait == 0;
      // exitstat is set only when the command was started and waited for; in the other cases the
      // caller's value stays as it was.
      if (!zrt::plat::run_shell_command(text, wait, code))
        failure = msg_invalid_command;
      else if (wait && exitstat)
        *exitstat = static_cast<int64_t>(code);
      for__vm_free(text);
    }
  }
  // Success leaves cmdmsg untouched.
  if (failure == 0) {
    if (cmdstat) *cmdstat = 0;
    return;
  }
  // A caller that passes cmdstat handles the failure itself; without it the failure is issued as a
  // diagnostic. If that call returns, cmdmsg is still filled below.
  if (cmdstat)
    *cmdstat = failure;
  else
    for__issue_diagnostic(static_cast<std::uint32_t>(failure), 0);
  if (cmdmsg) {
    const char* text = for__get_msg(static_cast<std::uint32_t>(failure), 0);
    store_blank_padded(cmdmsg, cmdmsg_length, text, std::strlen(text));
  }
}

const char* for__getenv(const char* name) {
  // Every call, even one with a null name, ends the life of the text returned before. Clearing the
  // pointer at once keeps the early returns from leaving a freed block to be freed again.
  for__vm_free(for__getenv_buffer);
  for__getenv_buffer = nullptr;
  if (!name) return g_empty_text;
  const long size = zrt::plat::env_get(name, nullptr, 0);
  if (size <= 0) return g_empty_text;
  void* block = nullptr;
  if (for__vm_get(static_cast<std::uint64_t>(size) + 1, 0, &block) != 0 || !block) {
    for__issue_diagnostic(msg_no_memory, 0);
    return g_empty_text;
  }
  char* v = static_cast<char*>(block);
  const long got = zrt::plat::env_get(name, v, static_cast<std::size_t>(size) + 1);
  if (got <= 0 || got > size) {
    for__vm_free(v);
    return g_empty_text;
  }
  for__getenv_buffer = v;
  return v;
}

int32_t for__putenv(const char* text) {
  // The environment keeps its own copy: the caller's text may go away after the call.
  if (!text) return -1;
  // The first '=' ends the name, so "A=B=C" sets A to "B=C". Text without '=' or with an empty
  // name is refused with -1.
  const char* eq = std::strchr(text, '=');
  if (!eq || eq == text) return -1;
  const std::size_t n = static_cast<std::size_t>(eq - text);
  void* block = nullptr;
  if (for__vm_get(n + 1, 0, &block) != 0 || !block) return -1;
  char* name = static_cast<char*>(block);
  std::memcpy(name, text, n);
  name[n] = '\0';
  // "NAME=" removes the variable, as the C runtime's _putenv does.
  const bool removing = eq[1] == '\0';
  const bool ok = zrt::plat::env_set(name, removing ? nullptr : eq + 1);
  for__vm_free(name);
  // A removal reports 0 whatever env_set answers; only setting a value can fail here.
  return ok || removing ? 0 : -1;
}

}  // extern "C"
