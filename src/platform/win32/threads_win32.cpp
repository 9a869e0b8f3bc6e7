// Threads and locks on the Windows kernel.  The thread and event services are looked up by
// name in kernel32.dll; the hand-over lock is a semaphore of one count, which any thread
// may release.
#include "platform/threads.h"

#include <windows.h>

#include <new>

namespace zrt::plat {

namespace {
using create_event_fn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using set_event_fn = BOOL(WINAPI*)(HANDLE);
using wait_fn = DWORD(WINAPI*)(HANDLE, DWORD);
using create_thread_fn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                         LPVOID, DWORD, LPDWORD);
using exit_thread_fn = VOID(WINAPI*)(DWORD);
using terminate_thread_fn = BOOL(WINAPI*)(HANDLE, DWORD);
using open_thread_fn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);

// Most slots start with the linked function, so a failed lookup still leaves something to call.
// open_thread alone starts null, and thread_open tests for that.
struct kernel_entries {
  bool bound = false;
  bool found = false;
  create_event_fn create_event = ::CreateEventA;
  set_event_fn set_event = ::SetEvent;
  wait_fn wait = ::WaitForSingleObject;
  create_thread_fn create_thread = ::CreateThread;
  exit_thread_fn exit_thread = ::ExitThread;
  terminate_thread_fn terminate_thread = ::TerminateThread;
  open_thread_fn open_thread = nullptr;
};
kernel_entries g_k;

template <class F>
void take(HMODULE m, const char* name, F& slot) {
  // A missing export leaves the slot's earlier value in place.
  if (FARPROC p = GetProcAddress(m, name)) slot = reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

// Binds on first use, so callers need not call threads_bind beforehand.
const kernel_entries& k() {
  if (!g_k.bound) threads_bind();
  return g_k;
}

struct start_block {
  std::uint32_t (*fn)(void*);
  void* arg;
};

DWORD WINAPI trampoline(LPVOID p) {
  // The block is copied and freed before fn runs, because fn may end the thread through
  // thread_exit_self and never come back here.
  start_block s = *static_cast<start_block*>(p);
  delete static_cast<start_block*>(p);
  return s.fn(s.arg);
}
}  // namespace

// Owned by a thread: the owner may enter again and must leave as often as it entered. handoff_lock
// has no owner.
struct crit_section {
  CRITICAL_SECTION cs;
};

crit_section* crit_create() {
  auto* c = new (std::nothrow) crit_section;
  if (c) InitializeCriticalSection(&c->cs);
  return c;
}
void crit_enter(crit_section* c) { EnterCriticalSection(&c->cs); }
void crit_leave(crit_section* c) { LeaveCriticalSection(&c->cs); }
void crit_delete(crit_section* c) {
  if (!c) return;
  DeleteCriticalSection(&c->cs);
  delete c;
}

struct handoff_lock {
  HANDLE sem;
};

handoff_lock* handoff_create() {
  // Count 1 of at most 1 means the lock starts free. A second enter waits, even on the same
  // thread, until some thread leaves.
  HANDLE s = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  if (!s) return nullptr;
  auto* h = new (std::nothrow) handoff_lock;
  if (!h) {
    CloseHandle(s);
    return nullptr;
  }
  h->sem = s;
  return h;
}
void handoff_enter(handoff_lock* h) { k().wait(h->sem, INFINITE); }
void handoff_leave(handoff_lock* h) { ReleaseSemaphore(h->sem, 1, nullptr); }
void handoff_delete(handoff_lock* h) {
  if (!h) return;
  CloseHandle(h->sem);
  delete h;
}

struct event {
  HANDLE h;
};

event* event_create() {
  // Manual reset and initially unset: once event_set has run, current and later waits all pass, as
  // nothing here resets the event.
  HANDLE h = k().create_event(nullptr, TRUE, FALSE, nullptr);
  if (!h) return nullptr;
  auto* e = new (std::nothrow) event;
  if (!e) {
    CloseHandle(h);
    return nullptr;
  }
  e->h = h;
  return e;
}
void event_set(event* e) { k().set_event(e->h); }
void event_wait(event* e) { k().wait(e->h, INFINITE); }
void event_close(event* e) {
  if (!e) return;
  CloseHandle(e->h);
  delete e;
}

// The outcome is remembered either way, so a failed module lookup is not tried again and later
// calls return the same answer.
bool threads_bind() {
  if (g_k.bound) return g_k.found;
  HMODULE m = GetModuleHandleA("kernel32.dll");
  if (m) {
    take(m, "CreateEventA", g_k.create_event);
    take(m, "SetEvent", g_k.set_event);
    take(m, "WaitForSingleObject", g_k.wait);
    take(m, "CreateThread", g_k.create_thread);
    take(m, "ExitThread", g_k.exit_thread);
    take(m, "TerminateThread", g_k.terminate_thread);
    take(m, "OpenThread", g_k.open_thread);
  }
  g_k.found = m != nullptr;
  // Set last, after the slots are filled, because k() takes it as the sign that they can be used.
  g_k.bound = true;
  return g_k.found;
}

bool thread_create(std::uint32_t (*fn)(void*), void* arg, void** handle, std::uint32_t* id) {
  auto* s = new (std::nothrow) start_block{fn, arg};
  if (!s) return false;
  DWORD tid = 0;
  // From here a started thread owns the block and frees it in trampoline; it is deleted below only
  // if no thread was made.
  HANDLE h = k().create_thread(nullptr, 0, trampoline, s, 0, &tid);
  if (!h) {
    delete s;
    return false;
  }
  // A caller that takes the handle must close it with thread_handle_close. Otherwise it is closed
  // at once, which does not stop the thread.
  if (handle)
    *handle = h;
  else
    CloseHandle(h);
  if (id) *id = tid;
  return true;
}

void* thread_open(std::uint32_t id) {
  if (!k().open_thread) return nullptr;
  // The handle carries the right to terminate and no other, so it cannot be used for waiting.
  return k().open_thread(THREAD_TERMINATE, FALSE, id);
}
void thread_terminate(void* handle) {
  if (handle) k().terminate_thread(static_cast<HANDLE>(handle), 0);
}
void thread_handle_close(void* handle) {
  if (handle) CloseHandle(static_cast<HANDLE>(handle));
}

void thread_exit_self() {
  k().exit_thread(0);
  // Keeps the function from returning to its caller even if the exit call should come back.
  for (;;) Sleep(INFINITE);
}

void sleep_ms(std::uint32_t ms) { Sleep(ms); }

}  // namespace zrt::plat
