/*
 * Gives each fuzz run a scratch folder as its current directory and cuts the input bytes into
 * texts, names and files. The folder is made once per process, on the first call that needs it,
 * and that call also records the starting directory that later steps return to. A run_scope enters
 * the folder, and its destructor closes the units, empties the folder and goes back, so that files
 * and open units do not carry over into the next run.
 */
#include "support/fuzz_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/record_io.h"
#include "units/for_lub.h"
#include "units/units.h"
#include "zorbelrt/iocb.h"
#include "zorbelrt/units.h"

namespace zrt::fuzz {

namespace {
std::filesystem::path g_dir;
std::filesystem::path g_home;

// Leaves the folder before deleting it, as some systems refuse to remove a current directory. The
// error codes keep a failure from throwing during exit.
void remove_private_dir() {
  std::error_code ec;
  std::filesystem::current_path(g_home, ec);
  std::filesystem::remove_all(g_dir, ec);
}
}  // namespace

const std::string& private_dir() {
  static const std::string dir = [] {
    std::error_code ec;
    g_home = std::filesystem::current_path(ec);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    g_dir = std::filesystem::temp_directory_path() / ("zrt_fuzz_" + std::to_string(stamp));
    std::filesystem::create_directories(g_dir);
    // Registered once g_dir and g_home exist, so the handler runs before their destructors.
    std::atexit(remove_private_dir);
    return g_dir.string();
  }();
  return dir;
}

void empty_private_dir() {
  private_dir();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_dir, ec)) {
    std::error_code ec2;
    std::filesystem::remove_all(e.path(), ec2);
  }
}

run_scope::run_scope() {
  private_dir();
  std::error_code ec;
  std::filesystem::current_path(g_dir, ec);
}

// Units are closed first, because a CLOSE may still write held records and an open file can resist
// deletion.
run_scope::~run_scope() {
  close_all_units();
  empty_private_dir();
  std::error_code ec;
  std::filesystem::current_path(g_home, ec);
}

void set_env(const char* name, const std::string* value) {
  zrt::plat::env_set(name, value ? value->c_str() : nullptr);
}

void feed_stdin(const std::string& text) {
  const std::string path = private_dir() + "/.stdin";
  zrt::plat::os_handle h = zrt::plat::open_path(path.c_str(), 1);
  if (!text.empty()) zrt::plat::write_handle(h, text.data(), text.size());
  zrt::plat::close_handle(h);
  zrt::plat::os_handle r = zrt::plat::open_path(path.c_str(), 0);
  zrt::plat::set_std_handle(0, r);
  zrt::plat::close_handle(r);
}

// Unit numbers are gathered before anything is closed, so the walk never continues from an entry
// that a CLOSE has changed. A key of -1 or a null cursor ends it, and the guard bounds it
// otherwise.
void close_all_units() {
  std::vector<std::int32_t> units;
  for_lub* cursor = nullptr;
  std::int32_t key = -1;
  for (int guard = 0; guard < 100000; ++guard) {
    (void)for__next_connected_lub(&cursor, &key, for_kind_close);
    if (key == -1 || !cursor) break;
    if (cursor->conn_flags & zrt::lub::conn_connected) units.push_back(cursor->unit);
  }
  const std::uint8_t end[4] = {1, 0, 0, 0};
  const std::uint64_t none[1] = {0};
  for (const std::int32_t u : units) {
    for_iocb iocb{};
    (void)for_close(&iocb, u, 1, end, none);
  }
}

// The length byte is reduced modulo max + 1, so with max 200 a byte of 205 asks for 4 characters.
// Input that runs out gives a shorter text.
std::string input::text(std::size_t max) {
  const std::size_t n = u8() % (max + 1);
  std::string s;
  for (std::size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(u8()));
  return s;
}

std::size_t input::rest_to_file(const char* path) {
  const std::size_t n = p_ < end_ ? static_cast<std::size_t>(end_ - p_) : 0;
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fwrite(p_, 1, n, f);
    std::fclose(f);
  }
  p_ = end_;
  return n;
}

std::string input::name(std::size_t max) {
  static const char set[] = "abcXYZ019._- \0";
  const std::size_t n = u8() % (max + 1);
  std::string s;
  for (std::size_t i = 0; i < n && !empty(); ++i) {
    const std::uint8_t b = u8();
    // The set's written NUL counts as a choice and only the terminator is left out, so byte 13
    // gives a NUL. Bytes from 0xC0 keep their low seven bits: 0xDC becomes a backslash, which the
    // loop below turns into an underscore.
    s.push_back(b < 0xC0 ? set[b % (sizeof set - 1)] : static_cast<char>(b & 0x7F));
  }
  // Nothing that could lead out of the folder: separators, drives, variables, home folders.
  for (char& c : s)
    if (c == '/' || c == '\\' || c == ':' || c == '$' || c == '%' || c == '~') c = '_';
  // The first nonblank is tested, not the first character, so " .." becomes " d." and cannot name
  // the parent folder even if leading blanks are dropped.
  const std::size_t first = s.find_first_not_of(" \t");
  if (first != std::string::npos && s[first] == '.') s[first] = 'd';
  return s;
}

}  // namespace zrt::fuzz
