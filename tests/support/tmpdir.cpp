/*
 * Makes a new folder under the system's temporary directory for each object and deletes it with
 * its contents on destruction. The two free functions carry whole files as raw bytes.
 */
#include "support/tmpdir.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace zrt::test {

temp_dir::temp_dir() {
  static std::atomic<unsigned> counter{0};
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("zrt-" + std::to_string(zrt::plat::current_process_id()) + "-" +
                             std::to_string(counter++));
    std::error_code ec;
    // False when the name already exists, so the loop tries the next counter value.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

temp_dir::~temp_dir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zrt::test
