// The Windows calls behind the diagnostic services.
#include "platform/diag.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#ifndef LOAD_LIBRARY_AS_IMAGE_RESOURCE
// Fallback for SDK headers that do not define the flag; message_module_load needs it to compile.
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#endif

namespace zrt::plat {

std::uint32_t thread_locale() { return static_cast<std::uint32_t>(GetThreadLocale()); }
char path_separator() { return '\\'; }

void* message_module_load(const char* path) {
  // As data only: the module's entry point and imports never run.
  HMODULE m =
      LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // The second try drops the image-resource flag, so a load refused because of that flag alone
  // still succeeds.
  if (!m) m = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return reinterpret_cast<void*>(m);
}

// Pairs with message_module_load. A null module, the result of a failed load, is accepted and
// ignored.
void message_module_free(void* module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

// Windows allocates the text and stores its address in text, which is why the address of the
// pointer is passed as the buffer. The caller must hand the result to message_text_free, not to
// free. Inserts such as %1 stay in the text, because no arguments are supplied. Null means no
// module or no message found.
char* message_module_text(void* module, std::uint32_t id, std::uint32_t language) {
  if (!module) return nullptr;
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      module, id, language, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (n == 0 || !text) {
    if (text) LocalFree(text);
    return nullptr;
  }
  return text;
}

void message_text_free(char* text) {
  if (text) LocalFree(text);
}

// Formats into a scratch area just to learn the length, without the NUL. The count is 0 when cap
// is 0 or above 1024, and also when the formatted text does not fit in cap characters.
std::size_t format_message_count(const char* text, std::size_t cap) {
  char area[1024];
  if (cap == 0 || cap > sizeof area) return 0;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, text,
                                 0, 0, area, static_cast<DWORD>(cap), nullptr);
  return n;
}

// Reads the headers of the running executable where the loader mapped them. Each signature is
// checked before the next structure is used. The subsystem is read through the 64-bit layout, so
// an optional header with a magic other than 0x20B (PE32+) gives false.
bool windowed_program() {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  if (!base) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  return nt->OptionalHeader.Magic == 0x20B &&
         nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

// MessageBoxA is looked up at run time, so this function needs no link-time import of user32. A
// failed load, a failed lookup and a box that could not be shown all return false.
bool message_box(const char* text, const char* caption) {
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (!user32) return false;
  using box_fn = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
  auto box =
      reinterpret_cast<box_fn>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxA")));
  if (!box) return false;
  return box(nullptr, text, caption, 0x12010) != 0;
}

// Goes straight to the system handle, past the buffer of the C stream that stderr_write_c uses.
void stderr_write_os(const char* data, std::size_t len) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD put = 0;
  WriteFile(h, data, static_cast<DWORD>(len), &put, nullptr);
}

void stderr_write_c(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void file_append_c(const char* path, const char* text) {
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

// Share mode 0 keeps others from opening the file while this handle is open. If it cannot be
// opened, the text is dropped silently.
void file_append_os(const char* path, const char* data, std::size_t len) {
  HANDLE h =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // OPEN_ALWAYS leaves the pointer at 0 in an existing file, so without this move the write would
  // cover its beginning.
  SetFilePointer(h, 0, nullptr, FILE_END);
  DWORD put = 0;
  WriteFile(h, data, static_cast<DWORD>(len), &put, nullptr);
  CloseHandle(h);
}

bool redirect_stderr_append(const char* path, bool flush_stream) {
  // Open first, then move the descriptor under stderr: a failed open leaves stderr alone.
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  // Text still buffered in the stream must go to the old target, before the descriptor changes.
  if (flush_stream) std::fflush(stderr);
  const bool ok = _dup2(fd, _fileno(stderr)) == 0;
  // After _dup2 stderr has its own duplicate, so closing fd does not close the file under it.
  _close(fd);
  return ok;
}

void debug_break() { DebugBreak(); }

}  // namespace zrt::plat
