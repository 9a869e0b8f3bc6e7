// Code of the stand-in translated-message library.  It must never run: the library is
// taken as data only, so an entry point that runs ends the process with a telling status.
extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned code);

extern "C" int __stdcall DllMain(void*, unsigned long reason, void*) {
  if (reason == 1) ExitProcess(77);
  return 1;
}
