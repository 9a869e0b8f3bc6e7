// Stack traceback: the walk, the terse table and the verbose frame blocks, the register
// dump of an exception context, TRACEBACKQQ and the host-side continuation.
//
// The skip counts name frames counted from tbk_walk_frames itself, so every routine on the
// path from tbk_append_traceback down to the walk keeps a frame of its own: none may be
// inlined or turned into a tail call.
#include "core/traceback.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/runtime.h"
#include "core/termination.h"
#include "platform/diag.h"
#include "platform/platform.h"
#include "platform/stackwalk.h"
#include "platform/threads.h"
#include "zorbelrt/traceback.h"

#if defined(__clang__)
// Builds a traceback as text in a caller's buffer and, for two of the entry points, displays it
// and goes on or ends the program. Requests pass through tbk_append_traceback, which fixes the
// skip count, to tbk_format_stack, which sets room aside for a closing message, and on to
// tbk_walk_frames, which drives the platform's stack walker. The walker calls back for each frame,
// and tbk_format_frame appends it, tracking the space used in a shared tbk_frame_state. A busy
// flag turns away nested requests, and a lock surrounds the walk.
#define ZRT_TBK_FRAME [[gnu::noinline]]
#else
// GCC may still clone or reshape a noinline routine through interprocedural optimisation, which
// would upset the frame counts; noipa rules that out. Clang has no such attribute.
#define ZRT_TBK_FRAME [[gnu::noinline, gnu::noipa]]
#endif

namespace {
// Null before creation and after deletion. Locking and unlocking then do nothing, so a traceback
// can still be made without the lock.
zrt::plat::crit_section* g_tbk_cs = nullptr;
}  // namespace

extern "C" void for__traceback_lock_create() { g_tbk_cs = zrt::plat::crit_create(); }
extern "C" void for__traceback_lock_delete() {
  zrt::plat::crit_section* const cs = g_tbk_cs;
  // Cleared before the section is deleted, so a later lock call finds null and not a deleted
  // section.
  g_tbk_cs = nullptr;
  if (cs) zrt::plat::crit_delete(cs);
}
extern "C" void for__traceback_lock() {
  if (g_tbk_cs) zrt::plat::crit_enter(g_tbk_cs);
}
extern "C" void for__traceback_unlock() {
  if (g_tbk_cs) zrt::plat::crit_leave(g_tbk_cs);
}

namespace {

// Keeps the call before it from becoming a tail call.
inline void keep_frame() { asm volatile("" ::: "memory"); }

const char* const mode_names[4] = {"AddrMode1616", "AddrMode1632", "AddrModeReal", "AddrModeFlat"};
// A mode outside the table gives an empty text, which keeps the frame block printable.
const char* mode_name(std::uint32_t mode) { return mode < 4 ? mode_names[mode] : ""; }

const char* const end_abnormal = "\nStack trace terminated abnormally.\n";
const char* const end_overflow = "\nStack trace buffer overflow; further frames not shown.\n";

// File name and extension of a path (no drive or directory).
const char* base_name(const char* path) {
  // Each separator moves the start past itself: C:\src\a.f90 gives a.f90, C:a.f90 gives a.f90, and
  // a path ending in a separator gives an empty text.
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') b = p + 1;
  return b;
}

// Appends printf text to the NUL-terminated text in buf, never past cap bytes from buf.
[[gnu::format(printf, 3, 4)]] void append_bounded(char* buf, std::size_t cap, const char* fmt,
                                                  ...) {
  const std::size_t len = strnlen(buf, cap);
  // Needs space for at least one character and the NUL. A buffer with no NUL within cap gives len
  // == cap and is left alone as well.
  if (len + 1 >= cap) return;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf + len, cap - len, fmt, args);
  va_end(args);
}

constexpr std::uint32_t msg_no_message_memory = 501;

}  // namespace

extern "C" {

// Set to 1 while a traceback is being built; see tbk_append_traceback_skip.
std::uint32_t tbk_busy = 0;

std::uint64_t tbk_peek_word(const void* address) {
  std::uint64_t w;
  // Copying the bytes works at any alignment, where reading through a cast pointer would need an
  // aligned address.
  std::memcpy(&w, address, sizeof w);
  return w;
}

void tbk_module_file_name(std::uint64_t address, char* out, std::size_t size) {
  if (size == 0) return;
  // Set first, so an address that belongs to no known image yields an empty name. A name that is
  // too long is cut to size - 1 characters.
  out[0] = '\0';
  char path[zrt::tbk::image_size];
  if (zrt::plat::image_path(address, path, sizeof path) == 0) return;
  const char* name = base_name(path);
  std::size_t n = std::strlen(name);
  if (n >= size) n = size - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

std::int32_t tbk_lookup_trace_section(tbk_lookup_result* result, std::uint64_t pc) {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  void* owned = nullptr;
  if (!zrt::plat::trace_section(pc, &data, &size, &owned)) {
    // With no section to search, the lookup still runs on empty data, so that it is the one place
    // that fills the result.
    zrt::tbk::lookup_trace(nullptr, 0, pc, result);
    return 0;
  }
  zrt::tbk::lookup_trace(data, size, pc, result);
  // Must follow the lookup, which reads the section's data.
  zrt::plat::release_trace_section(owned);
  return 0;
}

// Returns 0 to go on, -1 for a frame that cannot be shown and -2 when the buffer is full. Between
// frames, used counts the characters without the NUL and stays below room, so the next frame
// overwrites that NUL; used == room marks a full buffer. A skipped frame writes nothing and is not
// counted, so the heading comes with the first frame shown.
std::int32_t tbk_format_frame(const tbk_frame* frame, tbk_frame_state* st, std::uint32_t skipping) {
  if (skipping) return 0;
  char* const buf = st->buffer;
  const std::uint64_t room = st->room;
  if (st->frames == 0) {
    if (!st->verbose) {
      char head[zrt::tbk::terse_header_size + 1];
      // The four leading columns take 19 + 18 + 19 + 12 = 68 characters. The rows below use 17,
      // 16, 17 and 10 with two blanks after each, also 68, so the source names line up under their
      // heading. The widths must change together.
      const int n = std::snprintf(head, sizeof head, "%-19.19s%-18.18s%-19.19s%-12.12s%-19.19s\n",
                                  "Image", "PC", "Routine", "Line", "Source");
      // The heading is 88 characters and needs 89 bytes with its NUL. In less room it is cut,
      // still terminated, and the walk is told the buffer is full.
      if (room <= static_cast<std::uint64_t>(n)) {
        if (room > 0) {
          std::memcpy(buf, head, static_cast<std::size_t>(room - 1));
          buf[room - 1] = '\0';
        }
        st->used = room;
        return -2;
      }
      std::memcpy(buf, head, static_cast<std::size_t>(n) + 1);
      st->used += static_cast<std::uint64_t>(n);
    } else {
      const char* head = "\n\nTraceback symbolic or hex stack dump follows:\n\n";
      const std::size_t n = std::strlen(head);
      if (room <= n) {
        if (room > 0) {
          std::memcpy(buf, head, static_cast<std::size_t>(room - 1));
          buf[room - 1] = '\0';
        }
        st->used = room;
        return -2;
      }
      std::memcpy(buf, head, n + 1);
      st->used += n;
    }
  }

  const std::uint64_t pc = frame->pc.offset;
  // A program counter of 0 has no routine to look up. The heading may already be in the buffer by
  // now.
  if (pc == 0) return -1;
  char image[zrt::tbk::image_size];
  tbk_module_file_name(pc, image, sizeof image);
  tbk_lookup_result where;
  tbk_lookup_trace_section(&where, pc);

  char* const at = buf + st->used;
  const std::uint64_t rest = room - st->used;
  int len;
  if (!st->verbose) {
    const char* source = base_name(where.source);
    // This first pass writes nothing and just measures, since the source name has no width limit.
    len = std::snprintf(nullptr, 0, "%-17.17s  %16.16" PRIX64 "  %-17.17s  %10.10s  %s\n", image,
                        pc, where.routine, where.line, source);
    if (len < 0) return -1;
    // Equality counts as full because the NUL needs a byte too. After the 88-character heading, a
    // row of 74 needs room for 163: with 162, 88 + 74 >= 162 holds and the row is cut.
    if (st->used + static_cast<std::uint64_t>(len) >= room) {
      // The part of the row that fits is kept, and snprintf stops at rest bytes.
      std::snprintf(at, rest, "%-17.17s  %16.16" PRIX64 "  %-17.17s  %10.10s  %s\n", image, pc,
                    where.routine, where.line, source);
      buf[room - 1] = '\0';
      st->used = room;
      return -2;
    }
    std::snprintf(at, rest, "%-17.17s  %16.16" PRIX64 "  %-17.17s  %10.10s  %s\n", image, pc,
                  where.routine, where.line, source);
  } else {
    char number[16];
    // Frames are numbered from 0 in the order they are shown, so skipped ones leave no gap. Ten
    // digits and a NUL fit in 16 bytes.
    std::snprintf(number, sizeof number, "%u", st->frames);
    const char* fmt =
        "--------- Frame # %s ---------------------------------------\n\n"
        "Image:         %s\nPC:            %16.16" PRIX64
        "\nRoutine name:  %s\nSource file:   %s\n"
        "Line number:   %s\n\n"
        "%s%s%16.16" PRIX64 "%s%4.4lX%s%s\n%s%16.16" PRIX64 "%s%4.4lX%s%s\n%s%16.16" PRIX64
        "%s%4.4lX%s%s\n%s%16.16" PRIX64
        "%s%4.4lX%s%s\n\n"
        "%s%16.16" PRIX64 "%s%16.16" PRIX64 "\n%s%16.16" PRIX64 "%s%16.16" PRIX64 "\n\n";
// One argument list serves the measuring pass, the cut write and the full write, so the three
// cannot drift apart. Its order must match fmt item by item, as the compiler may not check a
// format held in a variable.
#define ZRT_TBK_VERBOSE_ARGS                                                                       \
  number, image, pc, where.routine, where.source, where.line, "Info from StackFrame is:\n\n",      \
      "PC.Offset:       ", frame->pc.offset,                                                       \
      "  PC.Segment:       ", static_cast<unsigned long>(frame->pc.segment),                       \
      "  PC.Mode:       ", mode_name(frame->pc.mode), "Return.Offset:   ", frame->ret.offset,      \
      "  Return.Segment:   ", static_cast<unsigned long>(frame->ret.segment),                      \
      "  Return.Mode:   ", mode_name(frame->ret.mode), "Frame.Offset:    ", frame->frame.offset,   \
      "  Frame.Segment:    ", static_cast<unsigned long>(frame->frame.segment),                    \
      "  Frame.Mode:    ", mode_name(frame->frame.mode), "Stack.Offset:    ", frame->stack.offset, \
      "  Stack.Segment:    ", static_cast<unsigned long>(frame->stack.segment),                    \
      "  Stack.Mode:    ", mode_name(frame->stack.mode), "Params[0]:       ", frame->params[0],    \
      "  Params[1]:   ", frame->params[1], "Params[2]:       ", frame->params[2],                  \
      "  Params[3]:   ", frame->params[3]
    len = std::snprintf(nullptr, 0, fmt, ZRT_TBK_VERBOSE_ARGS);
    if (len < 0) return -1;
    if (st->used + static_cast<std::uint64_t>(len) >= room) {
      std::snprintf(at, rest, fmt, ZRT_TBK_VERBOSE_ARGS);
      buf[room - 1] = '\0';
      st->used = room;
      return -2;
    }
    std::snprintf(at, rest, fmt, ZRT_TBK_VERBOSE_ARGS);
#undef ZRT_TBK_VERBOSE_ARGS
  }
  // Advance by what was written, so the next frame follows this one exactly.
  st->used += static_cast<std::uint64_t>(len);
  // Reached just after a complete frame, and it also keeps the heading from being written twice.
  ++st->frames;
  return 0;
}

namespace {
int frame_trampoline(const zrt::plat::stack_frame* frame, void* state, std::uint32_t skipping) {
  return tbk_format_frame(frame, static_cast<tbk_frame_state*>(state), skipping);
}
}  // namespace

namespace {

// The diagnostic routine asks with the default skip count, meant to land on the routine that
// raised the diagnostic.  How many frames the diagnostic routine itself takes depends on the
// build (its helpers may or may not be inlined), so when for__issue_diagnostic is among the
// innermost frames everything up to and including it is skipped instead.
constexpr std::uint32_t early_frames = 12;

// Holds back the innermost frames until it is known how many to skip. Up to that point they
// collect in early, with gathered at most 12; from then on decided is true and to_skip counts the
// skipped frames still to come.
struct anchored_walk {
  zrt::plat::frame_callback callback;
  void* state;
  std::uint64_t anchor;
  std::uint32_t fallback;
  std::uint32_t gathered;
  bool decided;
  std::uint32_t to_skip;
  zrt::plat::stack_frame early[early_frames];
};

int flush_early(anchored_walk* w) {
  // Set before any callback runs, so that when a callback ends the walk, tbk_walk_frames does not
  // hand out the same frames again.
  w->decided = true;
  std::uint32_t skip = w->fallback;
  for (std::uint32_t i = 0; i < w->gathered; ++i)
    if (w->anchor != 0 && w->early[i].function_start == w->anchor) {
      // The innermost match counts, and the matching frame is skipped too: an anchor at index 3
      // gives skip = 4, and index 4 is the first frame shown.
      skip = i + 1;
      break;
    }
  for (std::uint32_t i = 0; i < w->gathered; ++i) {
    // Skipped frames are passed on as well, marked 1, and the callback decides what to do with
    // them.
    const int r = w->callback(&w->early[i], w->state, i < skip ? 1u : 0u);
    if (r != 0) return r;
  }
  // Carries over what the gathered frames did not use up: a skip of 5 with 3 frames gathered
  // leaves 2 for the frames that follow.
  w->to_skip = skip > w->gathered ? skip - w->gathered : 0;
  return 0;
}

int anchored_frame(const zrt::plat::stack_frame* frame, void* arg, std::uint32_t) {
  auto* w = static_cast<anchored_walk*>(arg);
  if (!w->decided) {
    // A copy is kept because the frame is needed after this call has returned. The index stays in
    // range, since the twelfth frame triggers the flush below.
    w->early[w->gathered++] = *frame;
    const bool hit = w->anchor != 0 && frame->function_start == w->anchor;
    // Gathering goes on until the anchor turns up, the array is full or a zero return address
    // marks the outermost frame.
    if (!hit && w->gathered < early_frames && frame->ret.offset != 0) return 0;
    return flush_early(w);
  }
  const std::uint32_t skipping = w->to_skip > 0 ? 1u : 0u;
  if (w->to_skip > 0) --w->to_skip;
  return w->callback(frame, w->state, skipping);
}

std::uint64_t diagnostic_entry() {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&for__issue_diagnostic));
}

}  // namespace

// Chooses between three starts: a given context with no skipping, a captured stack with the
// caller's fixed skip, or, with neither, a captured stack that skips through
// for__issue_diagnostic. If that routine is not among the gathered frames, the fallback count
// applies.
ZRT_TBK_FRAME std::int32_t tbk_walk_frames(const void* context, tbk_frame_state* state,
                                           zrt::plat::frame_callback callback,
                                           std::uint32_t use_skip, std::uint32_t skip) {
  // Only a captured stack is skipped into; a given context starts at its own frame.
  if (context || use_skip) {
    const int status = zrt::plat::walk_stack(context, state, callback, context ? 0 : skip);
    keep_frame();
    return status;
  }
  anchored_walk w{};
  w.callback = callback;
  w.state = state;
  w.anchor = diagnostic_entry();
  w.fallback = 5;
  int status = zrt::plat::walk_stack(nullptr, &w, anchored_frame, 0);
  keep_frame();
  // The walk can end before the gathering does, and the frames held back would then be lost. A
  // full buffer found here is turned into the walker's own status, so tbk_format_stack adds the
  // overflow text.
  if (!w.decided) {
    const int r = flush_early(&w);
    if (r == -2) status = zrt::plat::walk_buffer_full;
  }
  return status;
}

ZRT_TBK_FRAME std::uint64_t tbk_format_stack(const void* context, char* out, std::uint64_t room,
                                             std::uint32_t terse, std::uint32_t use_skip,
                                             std::uint32_t skip) {
  const std::size_t abnormal_len = std::strlen(end_abnormal);
  const std::size_t overflow_len = std::strlen(end_overflow);
  // The overflow text is the longer one at 56 characters, which makes the reserve 57. Either text
  // then fits behind the frames, however full their share is.
  const std::uint64_t reserve = (abnormal_len > overflow_len ? abnormal_len : overflow_len) + 1;
  if (room <= reserve) {
    // No room for frames: the overflow text, cut to the room; nothing at all in no room.
    if (room == 0) return 0;
    // Appends to whatever text is already in the buffer. An empty buffer with room 20 gets the
    // first 19 characters and a NUL, and the result is 20.
    std::size_t n = overflow_len;
    if (n > room - 1) n = static_cast<std::size_t>(room - 1);
    const std::size_t len = strnlen(out, static_cast<std::size_t>(room - 1));
    const std::size_t fit = static_cast<std::size_t>(room - 1) - len;
    if (n > fit) n = fit;
    std::memcpy(out + len, end_overflow, n);
    out[len + n] = '\0';
    return len + n + 1;
  }
  // The frames see a smaller buffer than there is: of 1000 bytes they get 942, and the rest is
  // kept for the closing text.
  tbk_frame_state state{out, room - reserve - 1, 0, terse ? 0u : 1u, 0};
  out[0] = '\0';
  const std::int32_t status = tbk_walk_frames(context, &state, frame_trampoline, use_skip, skip);
  keep_frame();
  // Walks that end before writing anything leave the buffer as an empty text.
  if (state.used == 0) out[0] = '\0';
  if (status == zrt::plat::walk_no_symbols) {
    // Needs no length check: the frames end in a NUL inside their own share, and the reserve
    // covers this text.
    std::strcat(out, end_abnormal);
    state.used += abnormal_len + 1;
  } else if (status == zrt::plat::walk_buffer_full) {
    std::strcat(out, end_overflow);
    state.used += overflow_len + 1;
  }
  return state.used < room ? state.used : room;
}

std::int32_t tbk_dump_context(const void* context, char* buffer) {
  zrt::plat::context_registers r;
  // With no registers to show, not even the heading is added.
  if (!zrt::plat::read_context(context, &r) || r.flags == 0) return 0;
  // Each append below measures the text so far and stops at this limit. The buffer must therefore
  // hold text_limit bytes and start with terminated text.
  const std::size_t cap = zrt::tbk::text_limit;
  append_bounded(buffer, cap, "%s", "\nHex Dump Of Exception Record Context Information:\n\n");
  if (r.flags & 0x1)
    append_bounded(buffer, cap,
                   "%s\n\n%s%8.8X\n%s%8.8X%s%16.16" PRIX64 "%s%8.8X\n%s%16.16" PRIX64
                   "%s%16.16" PRIX64 "\n\n",
                   "Exception Context:  Processor Control and Status Registers.",
                   "EFlags:  ", r.eflags, "CS:  ", static_cast<unsigned>(r.cs), "  EIP:  ", r.rip,
                   "  SS:   ", static_cast<unsigned>(r.ss), "RSP:  ", r.rsp, "  RBP:  ", r.rbp);
  if (r.flags & 0x2) {
    const char* three = "%s%16.16" PRIX64 "%s%16.16" PRIX64 "%s%16.16" PRIX64 "\n";
    append_bounded(buffer, cap, "%s\n\n", "Exception Context:  Processor Integer Registers.");
    append_bounded(buffer, cap, three, "RAX: ", r.rax, "  RBX: ", r.rbx, "  RCX: ", r.rcx);
    append_bounded(buffer, cap, three, "RDX: ", r.rdx, "  RSI: ", r.rsi, "  RDI: ", r.rdi);
    append_bounded(buffer, cap, three, "R8:  ", r.r8, "  R9:  ", r.r9, "  R10: ", r.r10);
    append_bounded(buffer, cap, three, "R11: ", r.r11, "  R12: ", r.r12, "  R13: ", r.r13);
    append_bounded(buffer, cap, "%s%16.16" PRIX64 "%s%16.16" PRIX64 "\n\n", "R14: ", r.r14,
                   "  R15: ", r.r15);
  }
  if (r.flags & 0x4)
    append_bounded(
        buffer, cap, "%s\n\n%s%8.8lX%s%8.8lX%s%8.8lX%s%8.8lX\n\n",
        "Exception Context:  Processor Segment Registers.",
        "DS:  ", static_cast<unsigned long>(r.ds), "  ES:   ", static_cast<unsigned long>(r.es),
        "  FS:   ", static_cast<unsigned long>(r.fs), "  GS:   ", static_cast<unsigned long>(r.gs));
  append_bounded(buffer, cap, "%s\n\n", "Exception Context:  Processor XMM Registers.");
  // Two registers go on each line, upper half first, so that the 32 digits read as one 128-bit
  // number.
  for (int i = 0; i < 16; i += 2) {
    char left[16];
    char right[16];
    // One blank fewer from register 10 on keeps the label at seven characters, and the columns
    // straight.
    std::snprintf(left, sizeof left, i < 10 ? "Xmm%d:  " : "Xmm%d: ", i);
    std::snprintf(right, sizeof right, i + 1 < 10 ? "  Xmm%d:  " : "  Xmm%d: ", i + 1);
    append_bounded(buffer, cap,
                   "%s%16.16" PRIX64 "%16.16" PRIX64 "%s%16.16" PRIX64 "%16.16" PRIX64 "\n", left,
                   r.xmm[i][1], r.xmm[i][0], right, r.xmm[i + 1][1], r.xmm[i + 1][0]);
  }
  append_bounded(buffer, cap, "%s", "\n");
  return 0;
}

ZRT_TBK_FRAME std::int32_t tbk_append_traceback_skip(void* exception_pointers, char* buffer,
                                                     std::uint32_t use_skip, std::uint32_t skip) {
  // A request made while another is being built, for instance by a fault during the walk, returns
  // at once and leaves the buffer as it is.
  if (tbk_busy == 1) return 0;
  tbk_busy = 1;
  const bool verbose = for_check_env_name("TBK_ENABLE_VERBOSE_STACK_TRACE") ||
                       for_check_env_name("FOR_ENABLE_VERBOSE_STACK_TRACE");
  const void* context = exception_pointers ? zrt::plat::fault_context(exception_pointers) : nullptr;
  // The register dump needs verbose mode, a nonzero fault code and a context. It goes in before
  // the length is taken below, so the frames follow it.
  if (verbose && exception_pointers && zrt::plat::fault_code(exception_pointers) != 0 && context)
    tbk_dump_context(context, buffer);
  const std::size_t used = strnlen(buffer, zrt::tbk::text_limit);
  // The dump or the caller's own text may have filled the buffer, and then the walk is left out.
  if (used < zrt::tbk::text_limit) {
    for__traceback_lock();
    tbk_format_stack(context, buffer + used, zrt::tbk::text_limit - used, verbose ? 0u : 1u,
                     use_skip, skip);
    for__traceback_unlock();
    keep_frame();
  }
  tbk_busy = 0;
  return 0;
}

ZRT_TBK_FRAME std::int32_t tbk_append_traceback(void* exception_pointers, char* buffer,
                                                std::uint32_t use_skip) {
  // The 4 covers tbk_walk_frames, tbk_format_stack, tbk_append_traceback_skip and this routine, so
  // the first frame shown is the caller's. Adding or removing a routine on that path means
  // changing the number. It has no effect when a context is given or use_skip is 0.
  tbk_append_traceback_skip(exception_pointers, buffer, use_skip, 4);
  keep_frame();
  return 0;
}

ZRT_TBK_FRAME void TRACEBACKQQ(const char* string, const std::int32_t* user_exit_code,
                               std::int32_t* status, const std::int64_t* eptr,
                               std::int32_t length) {
  const bool disable = for_check_env_name("FOR_DISABLE_STACK_TRACE");
  const bool force = for_check_env_name("FOR_FORCE_STACK_TRACE");
  // An exit code of -1 asks to return to the caller, with the outcome in status when that is
  // present. Other codes, or none, lead to the end of the program once the text has been
  // displayed.
  const bool go_on = user_exit_code && *user_exit_code == -1;
  const std::size_t text_len = string && length > 0 ? static_cast<std::size_t>(length) : 0;

  void* block = nullptr;
  if (for__vm_get(text_len + zrt::tbk::text_limit + 1, 0, &block) != 0 || !block) {
    if (go_on) {
      if (status) *status = zrt::err::insufficient_memory;
      return;
    }
    for__issue_diagnostic(zrt::err::insufficient_memory, 0);
    return;
  }
  char* buffer = static_cast<char*>(block);
  // The later appends look for the end of the existing text, so the trace area must start out as
  // an empty one.
  std::memset(buffer, 0, text_len + zrt::tbk::text_limit + 1);
  char* trace_at = buffer;
  if (string) {
    std::memcpy(buffer, string, text_len);
    buffer[text_len] = '\n';
    // A text of 5 characters has its line feed at index 5 and the trace from index 6, which leaves
    // exactly text_limit bytes of the block, the size the traceback code assumes.
    trace_at = buffer + text_len + 1;
  }
  // Forcing wins over disabling. With the trace left out, the caller's text is still displayed.
  if (!disable || force) {
    // The argument holds the address of the exception pointers as an integer; an absent argument
    // or a 0 means the current stack is walked.
    void* pointers = eptr ? reinterpret_cast<void*>(static_cast<std::intptr_t>(*eptr)) : nullptr;
    tbk_append_traceback(pointers, trace_at, 1);
    keep_frame();
  }
  for__redirect_stderr();
  for__display_diagnostic(buffer,
                          user_exit_code ? static_cast<std::uint32_t>(*user_exit_code) : 0u);
  for__vm_free(buffer);

  if (go_on) {
    if (status) *status = 0;
    return;
  }
  if (zrt::plat::debugger_present() || for_check_env_name("FOR__IS_DEBUGGER_PRESENT") ||
      for_check_env_name("FOR_DEBUGGER_IS_PRESENT"))
    zrt::plat::debug_break();
  // Has to run before the abort below, which skips the normal exit handling and would leave the
  // units unclosed.
  for__exit_handler(0, 0);
  for__free_signal_state();
  if (for_check_env_name("FOR_DUMP_CORE_FILE") || for_check_env_name("f77_dump_flag") ||
      for_check_env_name("palfort_dump_flag"))
    std::abort();
  zrt::exit_run(user_exit_code ? *user_exit_code : 0);
}

std::int32_t for__continue_traceback() {
  for__redirect_stderr();
  void* block = nullptr;
  if (for__vm_get(zrt::tbk::text_limit, 0, &block) != 0 || !block) {
    // The catalog text goes straight to stderr, since there is no block to build a message in.
    std::fprintf(stderr, "%s\n", for__get_msg(msg_no_message_memory, 0));
    std::fflush(stderr);
    return 0;
  }
  char* buffer = static_cast<char*>(block);
  // Gives the block its terminated starting text, after which the traceback is appended.
  std::strcpy(buffer, "...Traceback continuing on host side:\n");
  // With use_skip at 0 the frames up to for__issue_diagnostic are left out when it is among the
  // innermost ones.
  tbk_append_traceback(nullptr, buffer, 0);
  std::fputs(buffer, stderr);
  std::fflush(stderr);
  for__vm_free(buffer);
  return 0;
}

}  // extern "C"
