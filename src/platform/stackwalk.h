// Stack walking, module images and exception contexts for the traceback.
// Backends: platform/win32 (debug-help library loaded by name, RtlCaptureContext from
// NTDLL.DLL, PE headers) and platform/posix (the C++ runtime's unwinder, dladdr, ELF
// headers of each loaded object).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrt::plat {

// One frame as the walk reports it; the fields of STACKFRAME64 that the verbose form prints.
struct frame_address {
  std::uint64_t offset;
  std::uint16_t segment;
  std::uint32_t mode;  // 0 AddrMode1616, 1 AddrMode1632, 2 AddrModeReal, 3 AddrModeFlat
};
struct stack_frame {
  frame_address pc;
  frame_address ret;
  frame_address frame;
  frame_address stack;
  std::uint64_t params[4];
  std::uint64_t function_start;  // first byte of the routine holding pc; 0 when unknown
};

// Walk statuses shared with the traceback.
enum : int {
  walk_ok = 0,
  walk_no_symbols = 1,   // the symbol handler failed to initialise
  walk_no_ntdll = 2,     // "NTDLL.DLL" not loaded
  walk_no_capture = 3,   // RtlCaptureContext missing
  walk_step_failed = 4,  // the unwinder failed
  walk_fault = 6,        // a processor fault during the walk
  walk_buffer_full = 7,  // the callback said the buffer is full
};

// Called for each frame from the innermost out; `skipping` is true while the skip counter
// is above 0.  Result 0 goes on, -1 stops the walk, -2 stops it as buffer full (status 7).
using frame_callback = int (*)(const stack_frame* frame, void* state, std::uint32_t skipping);

// Walks the stack of `context` (a platform context record) or, when null, of the current
// thread captured inside this call.  For a captured stack, frame 0 is the caller of
// walk_stack and the first `skip` frames are passed with skipping set; a given context
// is walked from its own instruction pointer, nothing skipped.
[[gnu::noinline]] int walk_stack(const void* context, void* state, frame_callback callback,
                                 std::uint32_t skip);

// Exception pointers are the {exception record, context} pair of platform/exceptions.h
// (EXCEPTION_POINTERS on Windows; on posix the signal's ucontext_t is the context).
// Exception code of the record (0 when there is none), and the context record (or null).
std::uint32_t fault_code(const void* exception_pointers);
const void* fault_context(const void* exception_pointers);

// The registers of a context record that the register dump prints.
struct context_registers {
  std::uint32_t flags;  // the record's flags word: bit 0 control, bit 1 integer, bit 2 segments;
                        // 0: nothing to show
  std::uint32_t eflags;
  std::uint16_t cs, ss, ds, es, fs, gs;
  std::uint64_t rip, rsp, rbp;
  std::uint64_t rax, rbx, rcx, rdx, rsi, rdi;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t xmm[16][2];  // [0] low 64 bits, [1] high 64 bits
};
bool read_context(const void* context, context_registers* out);
// Size of the platform's context record, for copies.
std::size_t context_size();
// Records the calling thread's registers in `out` (context_size() bytes, 16-byte aligned),
// for a register dump where no fault handed a context on.  False when it cannot be had.
bool capture_context(void* out);

// File path of the module holding `address` (empty text when none), cut at cap.
std::size_t image_path(std::uint64_t address, char* out, std::size_t cap);

// The ".trace" section of the module holding `pc`: its bytes up to the virtual size.
// `owned` receives memory to hand to release_trace_section (null when the bytes are the
// mapped image itself).  False when the module has no such section.
bool trace_section(std::uint64_t pc, const std::uint8_t** data, std::size_t* size, void** owned);
void release_trace_section(void* owned);

}  // namespace zrt::plat
