/*
 * Runs child processes for tests and captures their exit status and both output streams.
 * Registrars fill a name-to-body map, and run_child starts this same executable with an argument
 * naming the body. That call goes through run_program, which lends the strings to the platform
 * spawn call as C arrays and copies back what the child wrote. Paths are built from g_self_path,
 * so it must be set before they are used.
 */
#include "support/child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/platform.h"

namespace zrt::test {

// The function-local static is built on first use, so registrars running during static
// initialization in other source files find a live map.
std::map<std::string, child_body>& child_registry() {
  static std::map<std::string, child_body> registry;
  return registry;
}

child_registrar::child_registrar(const char* name, child_body body) {
  // A repeated name replaces the earlier body.
  child_registry()[name] = body;
}

std::string g_self_path;

std::string self_path() { return g_self_path; }

std::string bin_dir() { return std::filesystem::path(g_self_path).parent_path().string(); }

std::string program_path(const std::string& name) {
#if defined(_WIN32)
  return (std::filesystem::path(bin_dir()) / (name + ".exe")).string();
#else
  return (std::filesystem::path(bin_dir()) / name).string();
#endif
}

std::string program_path_of_module(const std::string& name) {
#if defined(_WIN32)
  return (std::filesystem::path(bin_dir()) / ("lib" + name + ".dll")).string();
#else
  return (std::filesystem::path(bin_dir()) / ("lib" + name + ".so")).string();
#endif
}

bool under_wine() {
#if defined(_WIN32)
  void* ntdll = zrt::plat::module_if_loaded("ntdll.dll");
  return zrt::plat::module_symbol(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

int visible_status(int status) {
#if defined(_WIN32)
  return status;
#else
  // The parent sees only the low byte: -1 becomes 255 and 256 becomes 0.
  return status & 0xFF;
#endif
}

child_result run_program(const std::vector<std::string>& argv, const child_options& opts) {
  // These arrays borrow the strings' storage, so argv and opts must stay unchanged until the spawn
  // returns.
  std::vector<const char*> av, es, eu;
  for (auto& a : argv) av.push_back(a.c_str());
  av.push_back(nullptr);
  for (auto& e : opts.env_set) es.push_back(e.c_str());
  es.push_back(nullptr);
  for (auto& e : opts.env_unset) eu.push_back(e.c_str());
  eu.push_back(nullptr);
  zrt::plat::spawn_request req;
  req.argv = av.data();
  req.env_set = es.data();
  req.env_unset = eu.data();
  req.stdin_text = opts.stdin_text.data();
  req.stdin_len = opts.stdin_text.size();
  std::string line;
  if (opts.library_quoting) {
    for (auto& a : argv) {
      std::vector<char> q(a.size() * 3 + 3);
      zrt::plat::quote_argument(a.c_str(), q.data(), q.size());
      if (!line.empty()) line += ' ';
      line += q.data();
    }
    // Taken after the last append, since growing line could move its buffer.
    req.command_line = line.c_str();
  }
  child_result out;
  // A child that could not be started, or died before its first byte with status -1 (what
  // Wine gives when it cannot bring a process up on a loaded machine), is tried again: that
  // is the host failing, not the library.
  for (int attempt = 0; attempt < 3; ++attempt) {
    zrt::plat::spawn_result res;
    // Clears the previous attempt, so a failed start reports -1 with empty output.
    out = child_result{};
    const bool started = zrt::plat::spawn_and_wait(req, res);
    if (started) {
      out.status = res.exit_code;
      // Copying by length keeps embedded NUL bytes.
      out.out.assign(res.out, res.out_len);
      out.err.assign(res.err, res.err_len);
      std::free(res.out);
      std::free(res.err);
    }
    if (started && !(out.status == -1 && out.out.empty() && out.err.empty())) break;
    std::fprintf(stderr, "child %s did not start (attempt %d)\n",
                 argv.empty() ? "?" : argv[0].c_str(), attempt + 1);
  }
  return out;
}

std::string lf_lines(const std::string& text) {
  std::string r;
  r.reserve(text.size());
  // "a\r\nb" becomes "a\nb"; a CR without a following LF stays.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) r += text[i];
  return r;
}

child_result run_child(const std::string& name, const child_options& opts) {
  std::vector<std::string> argv{self_path(), "--zrt-child=" + name};
  argv.insert(argv.end(), opts.args.begin(), opts.args.end());
  return run_program(argv, opts);
}

}  // namespace zrt::test
