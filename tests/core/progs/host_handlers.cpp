// A host program (an interpreter, say) that installs signal handlers of its own and then
// loads the library, as it would load a Fortran extension module.
//   host_handlers MODE LIBRARY
// MODE int: a control-C reaches the host's own handler (exit 7).
// MODE segv: a fault that the library's filter declines reaches the host's handler (exit 42).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
extern "C" __declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
#else
#include <dlfcn.h>
#endif

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
void on_int(int) { g_interrupted = 1; }
void on_segv(int) { std::_Exit(42); }
volatile int* volatile g_bad = reinterpret_cast<volatile int*>(0x40);
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool segv = std::strcmp(argv[1], "segv") == 0;
  if (segv)
    std::signal(SIGSEGV, on_segv);
  else
    std::signal(SIGINT, on_int);
#if defined(_WIN32)
  if (!LoadLibraryA(argv[2])) return 3;
#else
  if (!dlopen(argv[2], RTLD_NOW | RTLD_LOCAL)) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
#endif
  if (segv) return *g_bad;
  std::raise(SIGINT);
  return g_interrupted ? 7 : 90;
}
