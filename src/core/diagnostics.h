// The one diagnostic routine every subsystem reports through, the catalog lookup and the
// services around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/msg_catalog.h"
#include "zorbelrt/config.h"
#include "zorbelrt/diagnostics.h"

extern "C" {

// 0 found (severity and text stored), 1 not in the catalog (outputs untouched).
std::int32_t for__lookup_msg(std::uint32_t number, std::uint32_t* severity, const char** text);
// The text of `number` formatted with `count` arguments in a static 256-character area that
// each call overwrites; a missing number gives the text of message 500.
const char* for__get_msg(std::uint32_t number, std::int32_t count, ...);
std::int32_t for__display_diagnostic(const char* line, std::uint32_t number);
// 0 when the box was shown, 1 when the program is not windowed or there is no box.
std::int32_t for__gui_message_box(const char* caption, const char* text);
void for__redirect_stderr();
void for__pelk_abort(const char* line);
std::int32_t for__this_image();
void for__unload_msg_library();

// IOMSG hand-over: the error exits point it at a statement's IOMSG= variable around their
// report, so the message text lands there (length 0: none).
struct for_iomsg_handover {
  char* address;
  std::uint64_t length;
};
extern for_iomsg_handover for__iomsg_handover;
void for__set_iomsg_handover(char* address, std::uint64_t length);
void for__clear_iomsg_handover();

// The bare prefix word of operating-system error lines and the message-box title.
extern char for__msg_prefix_word[16];
extern char for__msg_box_title[64];
}

namespace zrt::diag {
// for__issue_diagnostic whose message arguments are all 64-bit: every integer conversion of
// the message text reads a 64-bit value, so numbers of 2^31 and more print in full.
void issue_wide(std::uint32_t code, std::int32_t count, ...);
// Takes the message library at `path` (absolute) for translated texts and prefixes, as the
// first lookup does with the library beside this one.  False when one is in use already or
// it cannot be loaded.
bool adopt_message_library(const char* path);
// The printf conversions of a format, in order, each as written ("%d", "%8.8x", "%.*s").
// Two texts are interchangeable as formats when these sequences are equal.
bool same_conversions(const char* a, const char* b);
// Where the translated-message library of locale `lcid` lies: in a folder named by the
// locale beside the module file `module_path`.  False when there is no such absolute path
// or it does not fit `cap`.
bool message_library_path(const char* module_path, std::uint32_t lcid, char sep, char* out,
                          std::size_t cap);
// Makes the once-per-process FORT0 redirection of standard error now (when it has not been
// tried yet); true when standard error writes to the FORT0 file.
bool stderr_redirected_to_fort0();
}  // namespace zrt::diag
