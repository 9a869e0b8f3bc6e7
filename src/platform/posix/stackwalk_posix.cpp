// Linux stand-ins for the traceback's platform services: the C++ runtime's unwinder walks
// the stack, dladdr names the image, and the ".trace" section is found through the ELF
// section headers of the loaded object's file.
#include "platform/stackwalk.h"

#include "platform/exceptions.h"
#include "platform/image_sections.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>

namespace zrt::plat {

namespace {

// A damaged stack can make the walk go round in circles; no real one is this deep.
constexpr std::uint32_t max_frames = 100000;

// The unwinder gives one instruction pointer per frame, and a frame's return address is the
// pointer of the next one out. So the walk runs one frame behind: on_frame builds a frame, parks
// it in prev, and emit_prev hands it over when the next frame, or the end of the walk, supplies
// the missing address.
struct walk_state {
  frame_callback callback;
  void* state;
  std::uint32_t own_frames;  // frames of the walker itself, never reported
  std::uint32_t skip;
  bool from_context;       // a context was given (whatever its instruction pointer)
  std::uint64_t start_ip;  // given context: report from this instruction pointer on
  bool started;
  bool have_prev;
  bool stopped;
  int status;
  std::uint32_t seen;
  stack_frame prev;
};

// Hands the previous frame to the callback now that its return address is known.
bool emit_prev(walk_state* w, std::uint64_t return_address) {
  // Nothing is held yet at the first reported frame, so the walk simply goes on.
  if (!w->have_prev) return true;
  w->prev.ret.offset = return_address;
  // The counter is read before it is lowered: with skip 2 the first two frames arrive with
  // skipping 1 and the third with 0.
  const std::uint32_t skipping = w->skip > 0 ? 1u : 0u;
  const int r = w->callback(&w->prev, w->state, skipping);
  if (w->skip > 0) --w->skip;
  w->have_prev = false;
  if (r == -2) {
    w->status = walk_buffer_full;
    return false;
  }
  if (r == -1) return false;
  // A return address of 0 marks the outermost frame, so the walk ends there even if the callback
  // wanted more.
  return return_address != 0;
}

_Unwind_Reason_Code on_frame(_Unwind_Context* ctx, void* arg) {
  auto* w = static_cast<walk_state*>(arg);
  int before = 0;
  const std::uint64_t ip = _Unwind_GetIPInfo(ctx, &before);
  // Counts the walker's own frame and the ones before the start too, so walk_stack can tell from 0
  // that the unwinder never got going.
  ++w->seen;
  if (w->seen > max_frames) {
    w->stopped = true;
    return _URC_END_OF_STACK;
  }
  if (w->own_frames > 0) {
    --w->own_frames;
    return _URC_NO_REASON;
  }
  if (!w->started) {
    // With a context the unwinder still starts at the present stack, inside the fault handling.
    // Frames are passed over until one has exactly the context's instruction pointer; that frame
    // becomes the first one reported.
    if (w->from_context && ip != w->start_ip) return _URC_NO_REASON;
    w->started = true;
  }
  if (!emit_prev(w, ip)) {
    // Tells walk_stack that the walk was ended here, so it must not hand over a last frame of its
    // own.
    w->stopped = true;
    return _URC_END_OF_STACK;
  }
  stack_frame f{};
  f.pc = {ip, 0, 3};
  const std::uint64_t cfa = _Unwind_GetCFA(ctx);
  // Worked out from the CFA, not read from a register: a CFA of 0x7000 gives 0x6ff0. A CFA below
  // 16 gives 0 instead of wrapping round.
  f.frame = {cfa >= 16 ? cfa - 16 : 0, 0, 3};
  f.stack = {cfa, 0, 3};
  f.ret.mode = 3;
  f.function_start = _Unwind_GetRegionStart(ctx);
  w->prev = f;
  w->have_prev = true;
  // Only a first reported frame gets here with address 0, since with a frame held emit_prev has
  // already returned false. It has no caller to wait for, so it is handed over at once.
  if (ip == 0) {
    emit_prev(w, 0);
    w->stopped = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

std::uint64_t context_ip(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
}

}  // namespace

int walk_stack(const void* context, void* state, frame_callback callback, std::uint32_t skip) {
  walk_state w{};
  w.callback = callback;
  w.state = state;
  // Without a context the first frame the unwinder reports is walk_stack itself, which is dropped.
  // With one, the search for start_ip passes over it anyway.
  w.own_frames = context ? 0 : 1;
  w.skip = context ? 0 : skip;
  w.from_context = context != nullptr;
  w.start_ip = context ? context_ip(context) : 0;
  w.status = walk_ok;
  // A call through a null procedure pointer faults at address 0 with the return address
  // on top of the stack: the walk starts at that caller.  The saved state is changed for
  // the walk only (the unwinder reads the very record a fault handed on).
  auto* uc = const_cast<ucontext_t*>(static_cast<const ucontext_t*>(context));
  greg_t saved_rip = 0, saved_rsp = 0;
  const bool null_call = uc && w.start_ip == 0 && uc->uc_mcontext.gregs[REG_RSP] != 0;
  if (null_call) {
    saved_rip = uc->uc_mcontext.gregs[REG_RIP];
    saved_rsp = uc->uc_mcontext.gregs[REG_RSP];
    std::uint64_t ret = 0;
    std::memcpy(&ret, reinterpret_cast<const void*>(saved_rsp), sizeof ret);
    // Does to the record what a return instruction would: if rsp is 0x7000 and the eight bytes
    // there hold 0x401234, rip becomes 0x401234 and rsp 0x7008. start_ip must follow, or on_frame
    // would wait for a frame at address 0.
    uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(ret);
    uc->uc_mcontext.gregs[REG_RSP] = saved_rsp + 8;
    w.start_ip = ret;
  }
  _Unwind_Backtrace(on_frame, &w);
  // The record belongs to the caller, and read_context on it must show the registers of the fault,
  // not the adjusted ones.
  if (null_call) {
    uc->uc_mcontext.gregs[REG_RIP] = saved_rip;
    uc->uc_mcontext.gregs[REG_RSP] = saved_rsp;
  }
  // The unwinder ran out of stack by itself, so the outermost frame is still held and goes out
  // with return address 0.
  if (!w.stopped) {
    if (context && !w.started) {
      // The faulting frame is not on this thread's stack: show it alone.
      stack_frame f{};
      f.pc = {w.start_ip, 0, 3};
      f.ret.mode = f.frame.mode = f.stack.mode = 3;
      w.prev = f;
      w.have_prev = true;
    }
    emit_prev(&w, 0);
  }
  // Takes precedence over any status the callback caused; the lone frame of a context has been
  // handed over by then all the same.
  if (w.seen == 0) return walk_step_failed;
  asm volatile("" ::: "memory");  // keeps this frame out of a tail call
  return w.status;
}

std::uint32_t fault_code(const void* exception_pointers) {
  const auto* ep = static_cast<const exc_pointers*>(exception_pointers);
  if (!ep || !ep->record) return 0;
  return ep->record->code;
}

const void* fault_context(const void* exception_pointers) {
  const auto* ep = static_cast<const exc_pointers*>(exception_pointers);
  return ep ? ep->context : nullptr;
}

std::size_t context_size() { return sizeof(ucontext_t); }

bool capture_context(void* out) {
  // Fields that getcontext does not fill in read as 0 afterwards.
  std::memset(out, 0, sizeof(ucontext_t));
  return ::getcontext(static_cast<ucontext_t*>(out)) == 0;
}

// The output is cleared before the null test, so a missing context leaves flags at 0, which means
// nothing to show. ds and es are not in the register array and stay 0.
bool read_context(const void* context, context_registers* out) {
  std::memset(out, 0, sizeof *out);
  if (!context) return false;
  const auto* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  out->flags = 0x7;
  out->eflags = static_cast<std::uint32_t>(g[REG_EFL]);
  // Four 16-bit selectors share this word, cs lowest: 0x002b000000000033 gives cs 0x33, gs 0, fs 0
  // and ss 0x2b.
  const std::uint64_t csgsfs = static_cast<std::uint64_t>(g[REG_CSGSFS]);
  out->cs = static_cast<std::uint16_t>(csgsfs & 0xFFFF);
  out->gs = static_cast<std::uint16_t>((csgsfs >> 16) & 0xFFFF);
  out->fs = static_cast<std::uint16_t>((csgsfs >> 32) & 0xFFFF);
  out->ss = static_cast<std::uint16_t>((csgsfs >> 48) & 0xFFFF);
  out->rip = static_cast<std::uint64_t>(g[REG_RIP]);
  out->rsp = static_cast<std::uint64_t>(g[REG_RSP]);
  out->rbp = static_cast<std::uint64_t>(g[REG_RBP]);
  out->rax = static_cast<std::uint64_t>(g[REG_RAX]);
  out->rbx = static_cast<std::uint64_t>(g[REG_RBX]);
  out->rcx = static_cast<std::uint64_t>(g[REG_RCX]);
  out->rdx = static_cast<std::uint64_t>(g[REG_RDX]);
  out->rsi = static_cast<std::uint64_t>(g[REG_RSI]);
  out->rdi = static_cast<std::uint64_t>(g[REG_RDI]);
  out->r8 = static_cast<std::uint64_t>(g[REG_R8]);
  out->r9 = static_cast<std::uint64_t>(g[REG_R9]);
  out->r10 = static_cast<std::uint64_t>(g[REG_R10]);
  out->r11 = static_cast<std::uint64_t>(g[REG_R11]);
  out->r12 = static_cast<std::uint64_t>(g[REG_R12]);
  out->r13 = static_cast<std::uint64_t>(g[REG_R13]);
  out->r14 = static_cast<std::uint64_t>(g[REG_R14]);
  out->r15 = static_cast<std::uint64_t>(g[REG_R15]);
  // The vector registers lie behind a pointer; when it is null they keep the zeros from the
  // clearing above.
  if (uc->uc_mcontext.fpregs) {
    for (int i = 0; i < 16; ++i) {
      const auto& x = uc->uc_mcontext.fpregs->_xmm[i].element;
      // Joins 32-bit pieces, low one first: 0x11111111 and 0x22222222 become 0x2222222211111111.
      out->xmm[i][0] = static_cast<std::uint64_t>(x[0]) | (static_cast<std::uint64_t>(x[1]) << 32);
      out->xmm[i][1] = static_cast<std::uint64_t>(x[2]) | (static_cast<std::uint64_t>(x[3]) << 32);
    }
  }
  return true;
}

std::size_t image_path(std::uint64_t address, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(address), &info) || !info.dli_fname) return 0;
  const char* name = info.dli_fname;
  char self[4096];
  if (name[0] == '\0') {
    // readlink writes no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = '\0';
    name = self;
  }
  std::size_t n = std::strlen(name);
  // With cap 8, "/usr/bin/app" is cut to the seven characters "/usr/bi"; the returned length is
  // that of the cut text.
  if (n >= cap) n = cap - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
  return n;
}

namespace {

// pc is an address in the running process, while seg_lo and seg_hi are addresses as the file
// states them, without base, so that section addresses compare with them directly.
struct object_query {
  std::uint64_t pc;
  bool found;
  std::uint64_t base;
  char path[4096];
  // The loaded segments, to check an allocated section lies inside the image.
  std::uint64_t seg_lo[16];
  std::uint64_t seg_hi[16];
  int segs;
};

// Callback of dl_iterate_phdr: 0 moves on to the next object, 1 ends the search. The query is
// filled only once a loaded segment is known to hold pc.
int find_object(dl_phdr_info* info, std::size_t, void* arg) {
  auto* q = static_cast<object_query*>(arg);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uint64_t lo = info->dlpi_addr + ph.p_vaddr;
    if (q->pc >= lo && q->pc < lo + ph.p_memsz) holds = true;
  }
  if (!holds) return 0;
  q->found = true;
  q->base = info->dlpi_addr;
  q->segs = 0;
  // Only the first 16 loaded segments are kept; an allocated section outside them is later turned
  // down.
  for (int i = 0; i < info->dlpi_phnum && q->segs < 16; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    q->seg_lo[q->segs] = ph.p_vaddr;
    q->seg_hi[q->segs] = ph.p_vaddr + ph.p_memsz;
    ++q->segs;
  }
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  if (name[0] == '\0') name = "/proc/self/exe";
  std::size_t n = std::strlen(name);
  if (n >= sizeof q->path) n = sizeof q->path - 1;
  std::memcpy(q->path, name, n);
  q->path[n] = '\0';
  return 1;
}

// pread may deliver less than asked, so it is repeated until len bytes are in. End of file or an
// error before that gives false.
bool read_at(int fd, void* out, std::size_t len, std::uint64_t offset) {
  auto* p = static_cast<char*>(out);
  while (len > 0) {
    const ssize_t got = ::pread(fd, p, len, static_cast<off_t>(offset));
    if (got <= 0) return false;
    p += got;
    len -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Scratch memory straight from the system: the lookup also runs in the report of a fault
// that may have hit inside the heap.
void* scratch_get(std::size_t n) {
  // The 16 bytes in front hold the total size, which munmap needs later, and keep the returned
  // pointer 16-byte aligned.
  const std::size_t total = n + 16;
  void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::memcpy(p, &total, sizeof total);
  return static_cast<char*>(p) + 16;
}

void scratch_free(void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  std::size_t total = 0;
  std::memcpy(&total, base, sizeof total);
  ::munmap(base, total);
}

constexpr std::uint64_t max_section_read = 64u << 20;

bool read_fd(void* ctx, void* out, std::size_t len, std::uint64_t offset) {
  return read_at(*static_cast<int*>(ctx), out, len, offset);
}

bool section_from_file(const object_query& q, const std::uint8_t** data, std::size_t* size,
                       void** owned) {
  // Every way out of the block below is a break, so the descriptor is closed on each path.
  int fd = ::open(q.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  do {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
    elf_section hit{};
    if (!elf_find_section(read_fd, &fd, file_size, ".trace", &hit, scratch_get, scratch_free))
      break;
    if (hit.allocated) {
      // Mapped with the image: use the bytes in memory, once they lie in a loaded segment.
      bool inside = false;
      for (int s = 0; s < q.segs; ++s)
        if (hit.addr >= q.seg_lo[s] && hit.addr <= q.seg_hi[s] &&
            hit.size <= q.seg_hi[s] - hit.addr)
          inside = true;
      if (!inside) break;
      *data = reinterpret_cast<const std::uint8_t*>(q.base + hit.addr);
      *size = static_cast<std::size_t>(hit.size);
      *owned = nullptr;
      ok = true;
      break;
    }
    // Subtracting instead of adding keeps huge header values from wrapping: in a file of 1000
    // bytes, offset 900 allows a size of at most 100.
    if (hit.no_bits || hit.size > max_section_read || hit.offset > file_size ||
        hit.size > file_size - hit.offset)
      break;
    auto* copy = static_cast<std::uint8_t*>(scratch_get(hit.size ? hit.size : 1));
    if (!copy) break;
    if (!read_at(fd, copy, hit.size, hit.offset)) {
      // Ownership has not passed to the caller yet, so the copy is given back here.
      scratch_free(copy);
      break;
    }
    *data = copy;
    *size = static_cast<std::size_t>(hit.size);
    *owned = copy;
    ok = true;
  } while (false);
  ::close(fd);
  return ok;
}

}  // namespace

bool trace_section(std::uint64_t pc, const std::uint8_t** data, std::size_t* size, void** owned) {
  *data = nullptr;
  *size = 0;
  *owned = nullptr;
  object_query q{};
  q.pc = pc;
  ::dl_iterate_phdr(find_object, &q);
  if (!q.found) return false;
  return section_from_file(q, data, size, owned);
}

// Null, as set for mapped bytes and on failure, does nothing.
void release_trace_section(void* owned) { scratch_free(owned); }

}  // namespace zrt::plat
