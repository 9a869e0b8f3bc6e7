// Platform services of the diagnostic routine: the translated-message library, the system
// message formatter, the windowed-program test and message box, and the raw and C-library
// writes of diagnostic lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

// The calling thread's locale identifier (GetThreadLocale).
std::uint32_t thread_locale();
// Path separator of file names on this platform.
char path_separator();

// Loads a message library from an absolute path as a data/resource image: none of its code
// runs (no entry point, no imports).  Null when it cannot be had.
void* message_module_load(const char* path);
void message_module_free(void* module);
// Text of message `id` in `language` from a message library, inserts left as they are.
// Returns a heap text (free with message_text_free) or null when there is none.
char* message_module_text(void* module, std::uint32_t id, std::uint32_t language);
void message_text_free(char* text);

// The character count the system message formatter gives for `text` used as its own
// template (inserts ignored) in an area of `cap` characters; 0 when it rejects the text or
// the result does not fit.
std::size_t format_message_count(const char* text, std::size_t cap);

// True when the executable of this process is a 64-bit windowed (GUI subsystem) program.
bool windowed_program();
// Shows a stop-icon, system-modal message box (user32 loaded by name); false when the
// library, the entry or the box cannot be had.
bool message_box(const char* text, const char* caption);

// Writes straight to the operating system's standard-error handle.
void stderr_write_os(const char* data, std::size_t len);
// fputs on the C library's standard error, then fflush.
void stderr_write_c(const char* text);
// Appends through the C library (fopen "a", fputs, fclose); failures ignored.
void file_append_c(const char* path, const char* text);
// Appends through the operating system (open always, seek to end, one write); failures ignored.
void file_append_os(const char* path, const char* data, std::size_t len);
// Points the C library's standard error at `path`, opened for appending.  On failure
// standard error stays as it was.
// `flush_stream`: the C stream is flushed first (not after a fault: C stdio may be held).
bool redirect_stderr_append(const char* path, bool flush_stream = true);

// Stops in an attached debugger.
void debug_break();

}  // namespace zrt::plat
