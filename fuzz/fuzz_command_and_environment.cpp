// GET_ENVIRONMENT_VARIABLE, getenv and putenv on arbitrary names and values, and GETARG and
// GET_COMMAND_ARGUMENT over an argument vector split from arbitrary text, each into variables
// of arbitrary length with guards after them: a value is cut or blank-padded to exactly its
// variable, and LENGTH and STATUS tell what was there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "support/fuzz_env.h"
#include "zorbelrt/intrinsics.h"

using namespace zrt::fuzz;

namespace {

constexpr unsigned char kGuard = 0xC3;

// A variable of `n` characters followed by guard bytes.
struct variable {
  explicit variable(std::size_t n) : length(n), bytes(n + 8, kGuard) {}
  char* data() { return reinterpret_cast<char*>(bytes.data()); }
  // The variable holds `text` cut to its length, then blanks; the guards are untouched.
  void expect(const std::string& text) const {
    for (std::size_t i = 0; i < length; ++i) {
      const char want = i < text.size() ? text[i] : ' ';
      if (static_cast<char>(bytes[i]) != want) std::abort();
    }
    for (std::size_t i = length; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) std::abort();
  }
  std::size_t length;
  std::vector<unsigned char> bytes;
};

// `s` without its NULs and the characters of `drop`.
std::string without(const std::string& s, const char* drop) {
  std::string out;
  for (char c : s)
    if (c != '\0' && !std::strchr(drop, c)) out.push_back(c);
  return out;
}

void check_environment(input& in) {
  // A name of the fuzzer's own, so no variable that the process relies on is touched.
  const std::string name = "ZRT_FUZZ_" + without(in.text(24), "=");
  const std::string value = without(in.text(200), "");
  const std::size_t blanks = in.u8() % 4;
  const std::uint8_t opts = in.u8();
  const std::size_t cap = in.u8() % 64;
  const bool set = (opts & 1) != 0;
  const bool trim_given = (opts & 2) != 0;
  const std::int32_t trim_value = (opts & 4) ? 1 : 0;
  set_env(name.c_str(), set ? &value : nullptr);

  const std::string asked = name + std::string(blanks, ' ');
  variable v(cap);
  std::int32_t length = -7, status = -7;
  for_getenv(asked.data(), (opts & 8) ? nullptr : v.data(), &length, &status,
             trim_given ? &trim_value : nullptr, static_cast<std::int64_t>(asked.size()),
             static_cast<std::int64_t>(cap));
  // The name looked up: trailing blanks go unless TRIM_NAME is present and false.  Another
  // name may still be set by someone else, so only a lookup of this one is checked.
  const bool trim = !trim_given || trim_value;
  std::string looked = asked;
  if (trim)
    while (!looked.empty() && looked.back() == ' ') looked.pop_back();
  if (looked == name) {
    if (set && !value.empty()) {
      if (length != static_cast<std::int32_t>(value.size())) std::abort();
      if (opts & 8) {
        if (status != 0) std::abort();
      } else {
        if (status != (value.size() > cap ? -1 : 0)) std::abort();
        v.expect(value);
      }
    } else {
      // Unset and set to nothing read alike.
      if (length != 0 || status != 1) std::abort();
      if (!(opts & 8)) v.expect("");
    }
  } else if (!(opts & 8)) {
    v.expect(status == 0 || status == -1 ? std::string(v.data(), cap) : std::string());
  }

  const char* got = for__getenv(name.c_str());
  if (!got || std::string(got) != (set ? value : std::string())) std::abort();

  // putenv replaces the value, and "NAME=" removes the variable.
  const std::string replacement = without(in.text(40), "");
  const std::string assignment = name + "=" + replacement;
  if (for__putenv(assignment.c_str()) != 0) std::abort();
  got = for__getenv(name.c_str());
  if (!got || std::string(got) != replacement) std::abort();
  set_env(name.c_str(), nullptr);
}

void check_arguments(input& in) {
  const std::string line = without(in.text(120), "");
  zrt::release_argument_vector();
  zrt::build_argument_vector(line.c_str());
  const std::size_t cap = in.u8() % 48;
  for (std::int32_t n = -1; n <= for__argc; ++n) {
    const std::string arg = n >= 0 && n < for__argc ? for__argv[n] : "";
    const bool exists = n >= 0 && n < for__argc;

    variable a(cap);
    std::int32_t status = -7;
    for_getarg(&n, a.data(), &status, static_cast<std::int32_t>(cap));
    a.expect(arg);
    if (status != (exists ? static_cast<std::int32_t>(arg.size()) : -1)) std::abort();

    variable b(cap);
    const auto n2 = static_cast<std::int16_t>(n);
    std::int16_t status2 = -7;
    for_getarg_i2(&n2, b.data(), &status2, static_cast<std::int32_t>(cap));
    b.expect(arg);

    variable c(cap);
    std::int32_t length = -7;
    status = -7;
    for_getcmd_arg(&n, c.data(), &length, &status, static_cast<std::int64_t>(cap));
    c.expect(arg);
    if (length != static_cast<std::int32_t>(arg.size())) std::abort();
    if (status != (!exists ? 1 : arg.size() > cap ? -1 : 0)) std::abort();
  }
  zrt::release_argument_vector();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  check_environment(in);
  check_arguments(in);
  return 0;
}
