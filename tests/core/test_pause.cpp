// PAUSE with scripted console input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime.h"
#include "platform/files.h"
#include "support/child.h"
#include "units/units.h"
#include "zorbelrt/zorbelrt.h"

using zrt::test::child_options;
using zrt::test::lf_lines;
using zrt::test::run_child;

namespace {
const std::string k_default_prompt = "Fortran Pause - Enter command<CR> or <CR> to continue.\n";
}

// PAUSE with the child's first argument as its text ("-" for none), then a line after it.
ZRT_CHILD(pause) {
  const std::string text = argv[0];
  if (text == "-")
    for_pause(nullptr, 0);
  else
    for_pause(text.data(), static_cast<int>(text.size()));
  std::fflush(stdout);
  std::printf("continued\n");
  return 0;
}

TEST(Pause, Prompts) {
  struct row {
    const char* text;
    std::string prompt;
  };
  // Text made up of digits alone gets the "Fortran Pause - " prefix; a single other character, as
  // in "12a", makes it plain text that is shown unchanged.
  const row rows[] = {
      {"-", k_default_prompt},
      {"123", "Fortran Pause - 123\n"},
      {"0", "Fortran Pause - 0\n"},
      {"Insert disk", "Insert disk\n"},
      {"12a", "12a\n"},
  };
  for (const auto& r : rows) {
    child_options o;
    o.args = {r.text};
    o.stdin_text = "\n";
    auto res = run_child("pause", o);
    EXPECT_EQ(res.status, 0) << r.text;
    EXPECT_EQ(lf_lines(res.out), r.prompt + "continued\n") << r.text;
  }
}

TEST(Pause, RunsTypedCommandsUntilAnEmptyLine) {
  child_options o;
  o.args = {"-"};
  // Two commands and the empty line make three reads, each with its own prompt. The carriage
  // return before the second line end is not part of the command, and input after the empty line
  // is left alone.
  o.stdin_text = "echo hello-from-pause\necho second\r\n\nignored\n";
  auto res = run_child("pause", o);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(lf_lines(res.out), k_default_prompt + "hello-from-pause\n" + k_default_prompt +
                                   "second\n" + k_default_prompt + "continued\n");
}

TEST(Pause, LongLineIsOneCommand) {
  // The word has to come back whole: a line split at a buffer limit would run its remainder as a
  // second command and add a prompt.
  const std::string word(3000, 'A');
  child_options o;
  o.args = {"7"};
  o.stdin_text = "echo " + word + "\n\n";
  auto res = run_child("pause", o);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(lf_lines(res.out), "Fortran Pause - 7\n" + word + "\nFortran Pause - 7\ncontinued\n");
}

TEST(Pause, EndOfInputContinues) {
  // A last line without a line end still runs as a command. The prompt then appears once more, and
  // the end of input counts as an empty line.
  for (const char* input : {"", "echo last"}) {
    child_options o;
    o.args = {"5"};
    o.stdin_text = input;
    auto res = run_child("pause", o);
    EXPECT_EQ(res.status, 0);
    const std::string ran = *input ? "last\nFortran Pause - 5\n" : "";
    EXPECT_EQ(lf_lines(res.out), "Fortran Pause - 5\n" + ran + "continued\n") << input;
  }
}

TEST(Pause, CarriageReturnContinues) {
  child_options o;
  o.args = {"-"};
  // A line holding nothing but a carriage return is empty, so the echo after it must not run.
  o.stdin_text = "\r\necho never\n";
  auto res = run_child("pause", o);
  EXPECT_EQ(lf_lines(res.out), k_default_prompt + "continued\n");
}

TEST(Pause, LongTextIsCutToThePromptArea) {
  const std::string text(2000, 'x');
  child_options o;
  o.args = {text};
  o.stdin_text = "\n";
  auto res = run_child("pause", o);
  EXPECT_EQ(res.status, 0);
  // Of the 2000 characters 1022 are kept, and the line end is still written after them.
  EXPECT_EQ(lf_lines(res.out), std::string(1022, 'x') + "\ncontinued\n");
}

// A console WRITE on unit 6 left "partial" without its line end; PAUSE ends that line first.
ZRT_CHILD(pause_after_open_line) {
  const bool open_line = std::atoi(argv[0]) != 0;
  for_iocb iocb{};
  for_lub* six = nullptr;
  if (for__acquire_lub(6, &six, &iocb, 9) != 0) return 90;
  void* name = nullptr;
  if (for__vm_get(8, 0, &name) != 0) return 91;
  // Eight bytes hold the seven characters and the terminating NUL.
  std::memcpy(name, "CONOUT$", 8);
  six->file_name = static_cast<char*>(name);
  if (for__register_open_file(six) != 0) return 92;
  six->conn_flags |= zrt::lub::conn_connected;
  six->handle = zrt::plat::std_handle(1);
  // The unit is released before for_pause, which consults unit 6 itself to learn whether a line is
  // open.
  for__release_lub(6);
  // Writing through the handle bypasses stdio and the unit's own bookkeeping, so the open-line
  // mark has to be set by hand below.
  zrt::plat::write_handle(six->handle, "partial", 7);
  if (open_line) six->shared_file->marks[1] = 1;
  for_pause(nullptr, 0);
  // Prints the mark after the pause; 0 shows that the line is no longer considered open.
  std::printf("%d\n", six->shared_file->marks[1]);
  return 0;
}

TEST(Pause, EndsAnOpenConsoleLineFirst) {
  child_options o;
  o.args = {"1"};
  o.stdin_text = "\n";
  auto res = run_child("pause_after_open_line", o);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(lf_lines(res.out), "partial\n" + k_default_prompt + "0\n");
  o.args = {"0"};
  res = run_child("pause_after_open_line", o);
  // Without the mark the prompt follows "partial" on the same line, so the extra line end depends
  // on the mark and not on what was written.
  EXPECT_EQ(lf_lines(res.out), "partial" + k_default_prompt + "0\n");
}
