// Threads, critical sections, events and the hand-over lock of the unit locks.
#pragma once

#include <cstdint>

namespace zrt::plat {

// A critical section: recursive, entered and left by the same thread.
struct crit_section;
crit_section* crit_create();  // null when it cannot be had
void crit_enter(crit_section* cs);
void crit_leave(crit_section* cs);
void crit_delete(crit_section* cs);

// A lock that one thread may enter and another leave (the hand-over of a unit's lock).
// Not recursive.
struct handoff_lock;
handoff_lock* handoff_create();
void handoff_enter(handoff_lock* h);
void handoff_leave(handoff_lock* h);
void handoff_delete(handoff_lock* h);

// A manual-reset event, created clear.
struct event;
event* event_create();
void event_set(event* e);
void event_wait(event* e);  // without limit
void event_close(event* e);

// Binds the thread services of the system ("kernel32.dll"): true when the module was found.
bool threads_bind();

// Starts a thread running fn(arg).  On success the handle (may be null where there are no
// handles) and the thread's identifier, as thread_id() reports it inside the new thread,
// are stored; the identifier is known when this returns.
bool thread_create(std::uint32_t (*fn)(void* arg), void* arg, void** handle, std::uint32_t* id);
// A handle with terminate rights on thread `id` (null where the system gives none).
void* thread_open(std::uint32_t id);
// Stops the thread of a handle.  Where threads cannot be stopped from outside this does
// nothing and the thread stays blocked until the process ends.
void thread_terminate(void* handle);
void thread_handle_close(void* handle);
// Ends the calling thread.
[[noreturn]] void thread_exit_self();
void sleep_ms(std::uint32_t ms);

}  // namespace zrt::plat
