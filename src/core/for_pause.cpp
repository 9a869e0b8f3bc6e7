// PAUSE: prompt on the console, run the commands typed at it, go on at an empty line.
#include <cstdio>
#include <cstring>

#include "core/runtime.h"
#include "core/unit_layer.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "zorbelrt/termination.h"

namespace {

constexpr std::size_t k_prompt_area = 1024;
constexpr std::size_t k_input_piece = 1024;

std::size_t build_prompt(char* area, const char* text, std::size_t len) {
  std::memset(area, 0, k_prompt_area);
  const char* prefix = "";
  if (len == 0) {
    static const char def[] = "Fortran Pause - Enter command<CR> or <CR> to continue.\n";
    std::memcpy(area, def, sizeof def - 1);
    return sizeof def - 1;
  }
  bool digits = true;
  for (std::size_t i = 0; i < len; ++i)
    if (text[i] < '0' || text[i] > '9') digits = false;
  if (digits) prefix = "Fortran Pause - ";
  const std::size_t plen = std::strlen(prefix);
  std::memcpy(area, prefix, plen);
  // Room for the line feed and the NUL; a longer text is cut.
  std::size_t tlen = len;
  if (plen + tlen + 2 > k_prompt_area) tlen = k_prompt_area - plen - 2;
  std::memcpy(area + plen, text, tlen);
  area[plen + tlen] = '\n';
  return plen + tlen + 1;
}

void show(const char* prompt, std::size_t n) {
  std::fflush(stdout);
  zrt::unit_layer_entries.write_standard_output(prompt, n);
}

// Reads one whole line, however long, into a heap block (with its line feed when one was
// read).  Null at the end of input or when nothing could be read.
char* read_line(std::size_t* out_len) {
  void* block = nullptr;
  std::size_t cap = 0, len = 0;
  for (;;) {
    if (cap - len < k_input_piece) {
      const std::size_t grown = cap + k_input_piece * (cap ? 4 : 1);
      if (for__vm_realloc(grown, &block, static_cast<std::int64_t>(cap)) != 0) break;
      cap = grown;
    }
    char* buf = static_cast<char*>(block);
    buf[len] = '\0';
    if (!std::fgets(buf + len, static_cast<int>(cap - len), stdin)) break;
    len += std::strlen(buf + len);
    if (len > 0 && buf[len - 1] == '\n') break;
  }
  if (len == 0) {
    for__vm_free(block);
    return nullptr;
  }
  *out_len = len;
  return static_cast<char*>(block);
}

}  // namespace

extern "C" void for_pause(const char* text, int32_t length) {
  // A console WRITE that left its line open gets its line feed first, so the prompt starts
  // on a line of its own.
  zrt::unit_layer_entries.finish_console_line();
  char prompt[k_prompt_area];
  const std::size_t n =
      build_prompt(prompt, text, length > 0 && text ? static_cast<std::size_t>(length) : 0);
  for (;;) {
    show(prompt, n);
    std::size_t len = 0;
    char* line = read_line(&len);
    // The end of input continues the program, as an empty line would.
    if (!line) return;
    if (line[0] == '\r' || line[0] == '\n') {
      for__vm_free(line);
      return;
    }
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    // The whole line is one command for the command interpreter.
    zrt::plat::run_command_line(line);
    for__vm_free(line);
  }
}
