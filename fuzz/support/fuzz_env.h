// Shared pieces of the fuzz targets: a private working folder that is emptied between runs
// and removed at exit, a reader of the fuzz input, and names confined to the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrt::fuzz {

// The process's private folder (made on first use, removed at exit).  A run works inside it:
// `run_scope` makes it the working directory for the run, empties it afterwards and goes
// back, so the fuzzer's own files (corpus, artifacts) stay where it was started.
const std::string& private_dir();
void empty_private_dir();
class run_scope {
 public:
  run_scope();
  ~run_scope();
  run_scope(const run_scope&) = delete;
  run_scope& operator=(const run_scope&) = delete;
};

// Sets or removes an environment variable through the library's platform layer.
void set_env(const char* name, const std::string* value);

// Standard input reads `text` (a file of the private folder), so no run waits on a terminal.
void feed_stdin(const std::string& text);

// Closes every connected unit with a CLOSE statement (IOSTAT= given), so one run leaves
// nothing connected for the next.
void close_all_units();

// Consumes the fuzz input front to back; past its end every value is 0 or empty.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
  }
  std::uint64_t u64() { return u32() | static_cast<std::uint64_t>(u32()) << 32; }
  bool empty() const { return p_ >= end_; }
  // A text of at most `max` bytes: its length is the next byte (mod max + 1).
  std::string text(std::size_t max);
  // A file name of at most `max` characters that stays inside the private folder: no
  // separators, drive colons or leading dots, with blanks and NULs kept.
  std::string name(std::size_t max);
  // The rest of the input, written as the file `path` (the file the statements then read);
  // gives its length.
  std::size_t rest_to_file(const char* path);

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace zrt::fuzz
