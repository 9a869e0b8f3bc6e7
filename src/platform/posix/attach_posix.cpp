// On Linux there is no DLL entry routine: a load-time constructor does its work.
#include <cstdint>

extern "C" int DllMain(void* module, std::uint32_t reason, void* reserved);

namespace {
__attribute__((constructor)) void zrt_process_attach() { DllMain(nullptr, 1, nullptr); }
}  // namespace
