// Linux stand-ins for the diagnostic services.  There is no translated-message library and
// no windowed program here; lines always go to standard error.
#include "platform/diag.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zrt::plat {

std::uint32_t thread_locale() { return 0x409; }
char path_separator() { return '/'; }

void* message_module_load(const char*) { return nullptr; }
void message_module_free(void*) {}
char* message_module_text(void*, std::uint32_t, std::uint32_t) { return nullptr; }
void message_text_free(char*) {}

// Counts what FormatMessage with inserts ignored would produce: %0 ends the text, %n is a
// line break (CR LF), %1..%99 pass through, any other %c gives c.
std::size_t format_message_count(const char* text, std::size_t cap) {
  std::size_t count = 0;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      ++count;
      continue;
    }
    const char c = p[1];
    if (c == '\0') {
      ++count;
      break;
    }
    ++p;
    if (c == '0') break;
    if (c == 'n') {
      count += 2;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      count += 2;
      if (std::isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        ++count;
      }
    } else {
      ++count;
    }
  }
  if (count + 1 > cap) return 0;
  return count;
}

bool windowed_program() { return false; }
bool message_box(const char*, const char*) { return false; }

void stderr_write_os(const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t w = ::write(2, data, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    len -= static_cast<std::size_t>(w);
  }
}

void stderr_write_c(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void file_append_c(const char* path, const char* text) {
  if (FILE* f = std::fopen(path, "ae")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

void file_append_os(const char* path, const char* data, std::size_t len) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (::lseek(fd, 0, SEEK_END) >= 0) {
    const ssize_t w = ::write(fd, data, len);
    (void)w;
  }
  ::close(fd);
}

bool redirect_stderr_append(const char* path, bool flush_stream) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (flush_stream) std::fflush(stderr);
  const bool ok = ::dup2(fd, 2) >= 0;
  ::close(fd);
  return ok;
}

void debug_break() { ::raise(SIGTRAP); }

}  // namespace zrt::plat
