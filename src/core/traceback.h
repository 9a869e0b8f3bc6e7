// The stack traceback appended to diagnostic lines and printed by TRACEBACKQQ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/trace_section.h"
#include "platform/stackwalk.h"

namespace zrt::tbk {
// A traceback never writes past this many bytes from the start of the buffer given to
// tbk_append_traceback (text already there counts).
constexpr std::size_t text_limit = 16384;
constexpr std::size_t image_size = 512;
constexpr std::size_t terse_header_size = 88;
}  // namespace zrt::tbk

extern "C" {

// The traceback lock: one traceback at a time (a no-op before it is made and after it is
// deleted).  The run-time's set-up makes it with the other critical sections.
void for__traceback_lock_create();
void for__traceback_lock_delete();
void for__traceback_lock();
void for__traceback_unlock();

using tbk_frame = zrt::plat::stack_frame;
using tbk_lookup_result = zrt::tbk::lookup_result;

// Handed from tbk_format_stack to the frame callback.
struct tbk_frame_state {
  char* buffer;           // first free byte
  std::uint64_t room;     // bytes available for frame text
  std::uint64_t used;     // bytes written so far
  std::uint32_t verbose;  // 1 for the verbose form
  std::uint32_t frames;   // frames printed so far
};

// Appends the traceback of the current stack (or of the exception in `exception_pointers`)
// to the NUL-terminated text in `buffer`, never past 16384 bytes from its start.
std::int32_t tbk_append_traceback(void* exception_pointers, char* buffer, std::uint32_t use_skip);
std::int32_t tbk_append_traceback_skip(void* exception_pointers, char* buffer,
                                       std::uint32_t use_skip, std::uint32_t skip);
// Result: bytes produced, at most `room`.
std::uint64_t tbk_format_stack(const void* context, char* out, std::uint64_t room,
                               std::uint32_t terse, std::uint32_t use_skip, std::uint32_t skip);
std::int32_t tbk_walk_frames(const void* context, tbk_frame_state* state,
                             zrt::plat::frame_callback callback, std::uint32_t use_skip,
                             std::uint32_t skip);
// 0 go on, -1 stop the walk, -2 buffer full.
std::int32_t tbk_format_frame(const tbk_frame* frame, tbk_frame_state* state,
                              std::uint32_t skipping);
// Appends the register dump of a context record, within the 16384-byte limit of `buffer`.
std::int32_t tbk_dump_context(const void* context, char* buffer);
void tbk_module_file_name(std::uint64_t address, char* out, std::size_t size);
std::int32_t tbk_lookup_trace_section(tbk_lookup_result* result, std::uint64_t pc);
std::uint64_t tbk_peek_word(const void* address);

// 1 while a traceback is being built; a request that finds it set is dropped.
extern std::uint32_t tbk_busy;
}
