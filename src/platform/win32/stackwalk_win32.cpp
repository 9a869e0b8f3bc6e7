// The traceback's Windows services: the debug-help library (loaded by name, so nothing is
// linked against it), RtlCaptureContext from NTDLL.DLL, and the PE headers of each module.
#include "platform/stackwalk.h"

#include "platform/image_sections.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstring>

namespace zrt::plat {

namespace {

using sym_initialize_fn = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using sym_cleanup_fn = BOOL(WINAPI*)(HANDLE);
using stack_walk_fn = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID,
                                    PREAD_PROCESS_MEMORY_ROUTINE64,
                                    PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                                    PTRANSLATE_ADDRESS_ROUTINE64);
using capture_fn = VOID(WINAPI*)(PCONTEXT);

// Entry points looked up once and kept for the life of the process. All of them stay null when the
// library cannot be loaded.
struct debug_help {
  bool tried;
  sym_initialize_fn initialize;
  sym_cleanup_fn cleanup;
  stack_walk_fn walk;
  PFUNCTION_TABLE_ACCESS_ROUTINE64 table_access;
  PGET_MODULE_BASE_ROUTINE64 module_base;
};
debug_help g_dbghelp{};
capture_fn g_capture = nullptr;
constexpr std::uint32_t max_frames = 100000;

// True when the three required entries were found. table_access and module_base are optional:
// without them walk_impl leaves function_start at zero.
bool load_debug_help() {
  if (!g_dbghelp.tried) {
    // Set before the load, so a failed attempt is not repeated at the next walk.
    g_dbghelp.tried = true;
    // The module is not freed here, because the stored pointers lead into its code.
    HMODULE m = LoadLibraryA("dbghelp.dll");
    if (m) {
      g_dbghelp.initialize = reinterpret_cast<sym_initialize_fn>(
          reinterpret_cast<void*>(GetProcAddress(m, "SymInitialize")));
      g_dbghelp.cleanup = reinterpret_cast<sym_cleanup_fn>(
          reinterpret_cast<void*>(GetProcAddress(m, "SymCleanup")));
      g_dbghelp.walk = reinterpret_cast<stack_walk_fn>(
          reinterpret_cast<void*>(GetProcAddress(m, "StackWalk64")));
      // The library's own helpers, the ones it would use for null callbacks.
      g_dbghelp.table_access = reinterpret_cast<PFUNCTION_TABLE_ACCESS_ROUTINE64>(
          reinterpret_cast<void*>(GetProcAddress(m, "SymFunctionTableAccess64")));
      g_dbghelp.module_base = reinterpret_cast<PGET_MODULE_BASE_ROUTINE64>(
          reinterpret_cast<void*>(GetProcAddress(m, "SymGetModuleBase64")));
    }
  }
  return g_dbghelp.initialize && g_dbghelp.cleanup && g_dbghelp.walk;
}

// Copies one step of the walk into the platform-neutral form. function_start stays zero until
// walk_impl can work it out.
stack_frame to_frame(const STACKFRAME64& s) {
  stack_frame f{};
  f.pc = {s.AddrPC.Offset, s.AddrPC.Segment, static_cast<std::uint32_t>(s.AddrPC.Mode)};
  f.ret = {s.AddrReturn.Offset, s.AddrReturn.Segment,
           static_cast<std::uint32_t>(s.AddrReturn.Mode)};
  f.frame = {s.AddrFrame.Offset, s.AddrFrame.Segment, static_cast<std::uint32_t>(s.AddrFrame.Mode)};
  f.stack = {s.AddrStack.Offset, s.AddrStack.Segment, static_cast<std::uint32_t>(s.AddrStack.Mode)};
  for (int i = 0; i < 4; ++i) f.params[i] = s.Params[i];
  return f;
}

}  // namespace

namespace {

int walk_impl(const void* context, void* state, frame_callback callback, std::uint32_t skip);

// A given context often comes from a fault on a stack that has no room left (a stack
// overflow): the walk and the formatting then run on a thread of their own.
struct walk_job {
  const void* context;
  void* state;
  frame_callback callback;
  // Written by walk_thread and read by walk_stack after the wait, so it needs no lock.
  int status;
};

DWORD WINAPI walk_thread(LPVOID arg) {
  auto* job = static_cast<walk_job*>(arg);
  // Skip is 0 because walk_impl ignores it when a context is given.
  job->status = walk_impl(job->context, job->state, job->callback, 0);
  return 0;
}

}  // namespace

// Reports frames to the callback, from the given context or, with none, from the caller of this
// function. With a context the callback normally runs on another thread, so it must reach its data
// through state and not through thread-local storage.
int walk_stack(const void* context, void* state, frame_callback callback, std::uint32_t skip) {
  if (context) {
    walk_job job{context, state, callback, walk_ok};
    // Asks for a stack of 1 MiB. If no thread can be made, the walk falls through to the current
    // stack.
    HANDLE t = CreateThread(nullptr, 1u << 20, walk_thread, &job, 0, nullptr);
    if (t) {
      // job lives on this stack frame, so the wait has no time limit: returning earlier would
      // leave the thread writing to a dead frame.
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
      return job.status;
    }
  }
  const int status = walk_impl(context, state, callback, skip);
  asm volatile("" ::: "memory");  // keeps this frame out of a tail call
  return status;
}

namespace {

// Kept out of line because the count of own frames below relies on this routine and walk_stack
// each having a real frame.
[[gnu::noinline]] int walk_impl(const void* context, void* state, frame_callback callback,
                                std::uint32_t skip) {
  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  SetLastError(0);
  // Once initialize has succeeded, each way out below calls cleanup, so the next walk can
  // initialize again.
  if (!load_debug_help() || !g_dbghelp.initialize(process, nullptr, TRUE)) return walk_no_symbols;

  STACKFRAME64 frame;
  std::memset(&frame, 0, sizeof frame);
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Mode = AddrModeFlat;

  alignas(16) CONTEXT copy;
  std::memset(&copy, 0, sizeof copy);
  std::uint32_t own = 0;
  if (context) {
    // StackWalk64 changes the context as it unwinds, so it works on a copy and the caller's record
    // stays intact.
    std::memcpy(&copy, context, sizeof copy);
    skip = 0;
    // A call through a null procedure pointer faults at address 0 with the return address
    // on top of the stack: the walk starts at that caller.
    if (copy.Rip == 0 && copy.Rsp != 0) {
      // Does what a return instruction would: with Rsp 0x1000, Rip takes the eight bytes stored
      // there and Rsp becomes 0x1008.
      std::memcpy(&copy.Rip, reinterpret_cast<const void*>(copy.Rsp), sizeof copy.Rip);
      copy.Rsp += 8;
    }
  } else {
    // The pointer is shared with capture_context; whichever runs first looks it up.
    if (!g_capture) {
      HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
      if (!ntdll) {
        g_dbghelp.cleanup(process);
        return walk_no_ntdll;
      }
      g_capture = reinterpret_cast<capture_fn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlCaptureContext")));
      if (!g_capture) {
        g_dbghelp.cleanup(process);
        return walk_no_capture;
      }
    }
    g_capture(&copy);
    // The first two steps give walk_impl and walk_stack and are dropped without a callback, so the
    // third, the caller of walk_stack, is the first one reported.
    own = 2;  // the captured context is this routine's own frame, called from walk_stack
  }
  frame.AddrPC.Offset = copy.Rip;
  frame.AddrFrame.Offset = copy.Rbp;
  frame.AddrStack.Offset = copy.Rsp;

  int status = walk_ok;
  // A damaged stack can make the walk go round in circles; no real one is this deep.
  for (std::uint32_t n = 0; n < max_frames; ++n) {
    // Both frame and copy carry the position from step to step, so nothing in the loop may alter
    // them.
    if (!g_dbghelp.walk(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &copy, nullptr,
                        g_dbghelp.table_access, g_dbghelp.module_base, nullptr)) {
      // Frames already given to the callback stand; the status just tells that the walk stopped on
      // a failed step.
      status = walk_step_failed;
      break;
    }
    if (own > 0) {
      --own;
      continue;
    }
    stack_frame f = to_frame(frame);
    // The routine holding the return address: its unwind entry names where it starts.
    if (g_dbghelp.table_access && g_dbghelp.module_base && f.pc.offset > 1) {
      // A return address is the byte after the call. If a call is the last instruction before
      // 0x2000, the return address 0x2000 may already belong to the next routine, while 0x1FFF is
      // still in the calling one.
      const auto* entry = static_cast<const IMAGE_RUNTIME_FUNCTION_ENTRY*>(
          g_dbghelp.table_access(process, f.pc.offset - 1));
      const DWORD64 base = g_dbghelp.module_base(process, f.pc.offset - 1);
      // BeginAddress is relative to the image base: base 0x140000000 and 0x1500 give 0x140001500.
      // Without an entry or a base the field stays zero.
      if (entry && base) f.function_start = base + entry->BeginAddress;
    }
    // Skipped frames still reach the callback, marked by a third argument of 1: skip 2 gives 1, 1,
    // 0, 0 and so on.
    const int r = callback(&f, state, skip > 0 ? 1u : 0u);
    if (skip > 0) --skip;
    if (r == -2) {
      status = walk_buffer_full;
      break;
    }
    // The callback's -1 ends the walk early but leaves walk_ok, unlike -2 above; other answers let
    // it go on.
    if (r == -1) break;
    // Tested after the callback, so the outermost frame, which has no return address, is reported
    // too.
    if (frame.AddrReturn.Offset == 0) break;
  }
  g_dbghelp.cleanup(process);
  return status;
}

}  // namespace

std::uint32_t fault_code(const void* exception_pointers) {
  const auto* ep = static_cast<const EXCEPTION_POINTERS*>(exception_pointers);
  if (!ep || !ep->ExceptionRecord) return 0;
  return ep->ExceptionRecord->ExceptionCode;
}

// The result points into the caller's exception data and is valid no longer than that.
const void* fault_context(const void* exception_pointers) {
  const auto* ep = static_cast<const EXCEPTION_POINTERS*>(exception_pointers);
  return ep ? ep->ContextRecord : nullptr;
}

// The number of bytes capture_context writes and walk_impl copies from a given context.
std::size_t context_size() { return sizeof(CONTEXT); }

// The buffer must hold context_size() bytes and have the 16-byte alignment that CONTEXT requires.
bool capture_context(void* out) {
  if (!g_capture) {
    HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
    if (ntdll)
      g_capture = reinterpret_cast<capture_fn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlCaptureContext")));
  }
  // Cleared before the check, so after a failure the buffer has zero ContextFlags, which
  // read_context takes as a context without registers.
  std::memset(out, 0, sizeof(CONTEXT));
  if (!g_capture) return false;
  g_capture(static_cast<CONTEXT*>(out));
  return true;
}

bool read_context(const void* context, context_registers* out) {
  std::memset(out, 0, sizeof *out);
  if (!context) return false;
  const auto* c = static_cast<const CONTEXT*>(context);
  out->flags = c->ContextFlags;
  // Still a success: the caller gets zero flags and zero registers.
  if (c->ContextFlags == 0) return true;
  out->eflags = c->EFlags;
  out->cs = c->SegCs;
  out->ss = c->SegSs;
  out->ds = c->SegDs;
  out->es = c->SegEs;
  out->fs = c->SegFs;
  out->gs = c->SegGs;
  out->rip = c->Rip;
  out->rsp = c->Rsp;
  out->rbp = c->Rbp;
  out->rax = c->Rax;
  out->rbx = c->Rbx;
  out->rcx = c->Rcx;
  out->rdx = c->Rdx;
  out->rsi = c->Rsi;
  out->rdi = c->Rdi;
  out->r8 = c->R8;
  out->r9 = c->R9;
  out->r10 = c->R10;
  out->r11 = c->R11;
  out->r12 = c->R12;
  out->r13 = c->R13;
  out->r14 = c->R14;
  out->r15 = c->R15;
  const M128A* x = &c->Xmm0;
  for (int i = 0; i < 16; ++i) {
    // Element 0 is the low half of the register and element 1 the high half, which M128A declares
    // as signed.
    out->xmm[i][0] = x[i].Low;
    out->xmm[i][1] = static_cast<std::uint64_t>(x[i].High);
  }
  return true;
}

// The allocation base of a loaded image is also its module handle, so an address anywhere in a
// module leads to its path. Returns the length without the terminator, cut to fit: a 20-character
// path with cap 8 gives 7.
std::size_t image_path(std::uint64_t address, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &mbi, sizeof mbi) == 0 ||
      !mbi.AllocationBase)
    return 0;
  // The extra byte leaves room for the terminator when n equals MAX_PATH.
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(mbi.AllocationBase), path, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return 0;
  path[n] = '\0';
  std::size_t len = n;
  if (len >= cap) len = cap - 1;
  std::memcpy(out, path, len);
  out[len] = '\0';
  return len;
}

// Finds the .trace section of the module holding pc. The result points straight into the mapped
// image, so it lasts as long as the module stays loaded and *owned stays null.
bool trace_section(std::uint64_t pc, const std::uint8_t** data, std::size_t* size, void** owned) {
  *data = nullptr;
  *size = 0;
  *owned = nullptr;
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<LPCVOID>(pc), &mbi, sizeof mbi) == 0 || !mbi.AllocationBase)
    return false;
  // Heap, stack and mapped data have an allocation base as well, but no PE headers there to read.
  if (mbi.Type != MEM_IMAGE) return false;
  const auto* base = static_cast<const std::uint8_t*>(mbi.AllocationBase);
  // The headers are read only as far as their own region is mapped.
  MEMORY_BASIC_INFORMATION head;
  if (VirtualQuery(base, &head, sizeof head) == 0 || head.State != MEM_COMMIT ||
      (head.Protect & (PAGE_NOACCESS | PAGE_GUARD)))
    return false;
  std::uint32_t va = 0, vsize = 0;
  if (!pe_find_section(base, head.RegionSize, ".trace", &va, &vsize)) return false;
  *data = base + va;
  *size = vsize;
  return true;
}

// Nothing to free, since trace_section hands out no memory of its own.
void release_trace_section(void*) {}

}  // namespace zrt::plat
