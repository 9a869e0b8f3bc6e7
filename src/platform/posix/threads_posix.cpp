// Threads and locks on pthreads.  Threads have no handles here and are never stopped from
// outside: a thread that must not go on stays blocked until the process ends.
#include "platform/threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/files.h"

namespace zrt::plat {

struct crit_section {
  pthread_mutex_t m;
};

crit_section* crit_create() {
  auto* cs = new (std::nothrow) crit_section;
  if (!cs) return nullptr;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->m, &a);
  pthread_mutexattr_destroy(&a);
  return cs;
}
void crit_enter(crit_section* cs) { pthread_mutex_lock(&cs->m); }
void crit_leave(crit_section* cs) { pthread_mutex_unlock(&cs->m); }
void crit_delete(crit_section* cs) {
  if (!cs) return;
  pthread_mutex_destroy(&cs->m);
  delete cs;
}

struct handoff_lock {
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
};

handoff_lock* handoff_create() { return new (std::nothrow) handoff_lock; }
void handoff_enter(handoff_lock* h) {
  std::unique_lock<std::mutex> g(h->m);
  h->cv.wait(g, [h] { return !h->held; });
  h->held = true;
}
void handoff_leave(handoff_lock* h) {
  // Notified under the mutex: the next holder may delete the lock as soon as it has it.
  std::lock_guard<std::mutex> g(h->m);
  h->held = false;
  h->cv.notify_one();
}
void handoff_delete(handoff_lock* h) { delete h; }

struct event {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
};

event* event_create() { return new (std::nothrow) event; }
void event_set(event* e) {
  // Notified under the mutex: the waiter may close the event as soon as it sees the flag.
  std::lock_guard<std::mutex> g(e->m);
  e->set = true;
  e->cv.notify_all();
}
void event_wait(event* e) {
  std::unique_lock<std::mutex> g(e->m);
  e->cv.wait(g, [e] { return e->set; });
}
void event_close(event* e) { delete e; }

bool threads_bind() { return true; }

namespace {
struct start_block {
  std::uint32_t (*fn)(void*);
  void* arg;
  std::mutex m;
  std::condition_variable cv;
  std::uint32_t id = 0;
};

void* trampoline(void* p) {
  auto* s = static_cast<start_block*>(p);
  std::uint32_t (*const fn)(void*) = s->fn;
  void* const arg = s->arg;
  {
    std::lock_guard<std::mutex> g(s->m);
    s->id = thread_id();
    s->cv.notify_all();
  }
  // s belongs to the creator from here on.
  fn(arg);
  return nullptr;
}
}  // namespace

bool thread_create(std::uint32_t (*fn)(void*), void* arg, void** handle, std::uint32_t* id) {
  start_block s;
  s.fn = fn;
  s.arg = arg;
  pthread_attr_t a;
  pthread_attr_init(&a);
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  const int r = pthread_create(&t, &a, trampoline, &s);
  pthread_attr_destroy(&a);
  if (r != 0) return false;
  std::unique_lock<std::mutex> g(s.m);
  s.cv.wait(g, [&s] { return s.id != 0; });
  if (handle) *handle = nullptr;
  if (id) *id = s.id;
  return true;
}

void* thread_open(std::uint32_t) { return nullptr; }
void thread_terminate(void*) {}
void thread_handle_close(void*) {}

void thread_exit_self() { pthread_exit(nullptr); }

void sleep_ms(std::uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace zrt::plat
