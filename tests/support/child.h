// Child processes for tests: a test program re-runs itself with --zrt-child=NAME to run a
// registered body, so exit statuses and standard error can be checked from outside.
#pragma once

#include <string>
#include <vector>

namespace zrt::test {

using child_body = int (*)(int argc, char** argv);

struct child_registrar {
  child_registrar(const char* name, child_body body);
};

struct child_result {
  int status = -1;  // exit status: full on Windows, low 8 bits on Linux
  std::string out;
  std::string err;
};

struct child_options {
  std::vector<std::string> args;       // extra arguments after the child name
  std::vector<std::string> env_set;    // "NAME=VALUE"
  std::vector<std::string> env_unset;  // names
  std::string stdin_text;
  bool library_quoting = false;  // Windows: quote the command line for the library's own parser
};

// Text with every CR LF turned into LF (a Windows child writes text-mode lines).
std::string lf_lines(const std::string& text);

// Runs the registered body NAME in a child copy of this test program.
child_result run_child(const std::string& name, const child_options& opts = {});
// Runs any program with an argument vector.
child_result run_program(const std::vector<std::string>& argv, const child_options& opts = {});

// The exit status a child ending with `status` shows to its parent on this platform.
int visible_status(int status);
// This test program's path and folder; the library and the demo are built beside it.
std::string self_path();
std::string bin_dir();
std::string program_path(const std::string& name);  // adds .exe on Windows
// A shared library built beside the tests: libNAME.so or libNAME.dll.
std::string program_path_of_module(const std::string& name);
bool under_wine();

}  // namespace zrt::test

#define ZRT_CHILD_CAT2(a, b) a##b
#define ZRT_CHILD_CAT(a, b) ZRT_CHILD_CAT2(a, b)
// Defines a child body: ZRT_CHILD(name) { ...; return status; }
#define ZRT_CHILD(name)                                                                      \
  static int zrt_child_##name(int argc, char** argv);                                        \
  static ::zrt::test::child_registrar ZRT_CHILD_CAT(zrt_child_reg_, name)(#name,             \
                                                                          zrt_child_##name); \
  static int zrt_child_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
