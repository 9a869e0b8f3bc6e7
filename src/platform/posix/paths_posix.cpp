// File names on Linux: '/' is written, '\' is accepted too, full names are made lexically
// except where a symbolic link decides what ".." means.
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zrt::plat {

bool is_absolute_path(const char* name) { return name && is_path_separator(name[0]); }

std::size_t temp_path(char* out, std::size_t cap) {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  std::string s(dir);
  if (!is_path_separator(s.back())) s += '/';
  if (s.size() + 1 > cap) return 0;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return s.size();
}

bool create_temp_file(const char* dir, const char* prefix, char* out, std::size_t cap) {
  std::string t = dir ? dir : "";
  if (!t.empty() && !is_path_separator(t.back())) t += '/';
  t += prefix;
  t += "XXXXXX.TMP";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  const int fd = ::mkstemps(buf.data(), 4);
  if (fd < 0) return false;
  ::close(fd);
  if (t.size() + 1 > cap) {
    ::unlink(buf.data());
    return false;
  }
  std::memcpy(out, buf.data(), t.size() + 1);
  return true;
}

namespace {
// An absolute name of plain segments ('/' only, none empty, "." or "..") is its own full
// name.
bool plain_full_name(const char* name) {
  if (name[0] != '/' || name[1] == '\0') return false;
  const char* seg = name + 1;
  for (const char* p = seg;; ++p) {
    if (*p == '/' || *p == '\0') {
      const auto len = static_cast<std::size_t>(p - seg);
      if (len == 0 || (len == 1 && seg[0] == '.') || (len == 2 && seg[0] == '.' && seg[1] == '.'))
        return false;
      if (*p == '\0') return true;
      seg = p + 1;
    } else if (is_path_separator(*p)) {
      return false;
    }
  }
}
}  // namespace

std::size_t full_path(const char* name, char* out, std::size_t cap) {
  if (!name || !*name) return 0;
  if (plain_full_name(name)) {
    const std::size_t n = std::strlen(name);
    if (n + 1 > cap) return n + 1;
    std::memmove(out, name, n + 1);
    return n;
  }
  std::string whole;
  if (!is_path_separator(name[0])) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 0;
    whole = cwd;
    whole += '/';
  }
  whole += name;
  std::vector<std::string> parts;
  std::string cur;
  // The system takes ".." from where a symbolic link leads, not from the link's own folder:
  // a link in the folders so far is resolved first, so the name stays the file the system
  // opens (and deletes).
  auto resolve_links = [&] {
    std::string prefix;
    for (const auto& p : parts) prefix += '/' + p;
    struct stat st;
    if (prefix.empty() || ::lstat(prefix.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
    char* real = ::realpath(prefix.c_str(), nullptr);
    if (!real) return;
    parts.clear();
    std::string segment;
    for (const char* q = real;; ++q) {
      if (*q == '/' || *q == '\0') {
        if (!segment.empty()) parts.push_back(segment);
        segment.clear();
        if (*q == '\0') break;
      } else {
        segment += *q;
      }
    }
    std::free(real);
  };
  auto flush = [&] {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      resolve_links();
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : whole) {
    if (is_path_separator(c))
      flush();
    else
      cur += c;
  }
  flush();
  std::string result;
  for (const auto& p : parts) result += '/' + p;
  if (result.empty()) result = "/";
  if (result.size() + 1 > cap) return result.size() + 1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return result.size();
}

std::size_t full_path_wide(const std::uint16_t* name, std::uint16_t* out, std::size_t cap) {
  std::string narrow;
  for (const std::uint16_t* p = name; *p; ++p) narrow += static_cast<char>(*p & 0xFF);
  std::vector<char> buf(cap ? cap : 1);
  const std::size_t n = full_path(narrow.c_str(), buf.data(), buf.size());
  if (n == 0 || n >= cap) return n;
  for (std::size_t i = 0; i <= n; ++i) out[i] = static_cast<unsigned char>(buf[i]);
  return n;
}

std::uint16_t user_default_lang_id() { return 0x409; }
std::uint16_t system_default_lang_id() { return 0x409; }

bool same_file_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool path_exists(const char* name) {
  struct stat st;
  return name && ::stat(name, &st) == 0;
}

const char* device_open_name(int kind, const char* name) {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case -6:
      return "/dev/tty";
    case -3:
      return "/dev/null";
    default:
      return nullptr;  // PRN, LPT1-4, COM1-4, AUX, LINE: no such device here
  }
}

}  // namespace zrt::plat
