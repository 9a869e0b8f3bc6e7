// File identity, length, position, deletion and the disposition commands on Windows.
#include "platform/connection.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace zrt::plat {
namespace {
// Volume serial number and file index together tell whether two handles stand on the same file.
void identity_of(const BY_HANDLE_FILE_INFORMATION& fi, file_identity* id) {
  id->volume = fi.dwVolumeSerialNumber;
  id->index_high = fi.nFileIndexHigh;
  id->index_low = fi.nFileIndexLow;
}

// One argument quoted for the C runtime's command-line parser: backslashes are doubled
// only where they come before a quote.
void append_quoted(std::string& line, const char* arg) {
  line += '"';
  std::size_t slashes = 0;
  for (const char* p = arg; *p; ++p) {
    if (*p == '\\') {
      ++slashes;
      continue;
    }
    // Before a quote the run is doubled and one more backslash escapes the quote itself: one
    // backslash and a quote become three backslashes and a quote.
    if (*p == '"')
      line.append(slashes * 2 + 1, '\\');
    else
      line.append(slashes, '\\');
    slashes = 0;
    line += *p;
  }
  line.append(slashes * 2, '\\');
  line += '"';
}

struct delete_job {
  HANDLE process;
  char name[1];
};

// Owns the job and its process handle and releases both. The file goes only after exit code 0; if
// this process ends first, the thread ends with it and the file stays.
DWORD WINAPI delete_when_done(void* arg) {
  auto* job = static_cast<delete_job*>(arg);
  WaitForSingleObject(job->process, INFINITE);
  DWORD code = 1;
  if (GetExitCodeProcess(job->process, &code) && code == 0) DeleteFileA(job->name);
  CloseHandle(job->process);
  HeapFree(GetProcessHeap(), 0, job);
  return 0;
}
}  // namespace

bool handle_identity(os_handle h, file_identity* id) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (handle_unusable(h) || !GetFileInformationByHandle(h, &fi)) return false;
  identity_of(fi, id);
  return true;
}

bool name_identity(const char* name, file_identity* id) {
  // Asking for no access rights is enough to read the identity. A folder cannot be opened this way
  // and gives false.
  HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = handle_identity(h, id);
  CloseHandle(h);
  return ok;
}

bool handle_length(os_handle h, std::int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) return false;
  *length = size.QuadPart;
  return true;
}

bool seek_handle(os_handle h, std::int64_t distance, int whence, std::int64_t* position) {
  static const DWORD how[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  // Checked before whence is used as an index into how. With whence 2, a distance of -10 in a file
  // of 100 bytes leads to position 90.
  if (whence < 0 || whence > 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  LARGE_INTEGER d, r;
  d.QuadPart = distance;
  if (!SetFilePointerEx(h, d, &r, how[whence])) return false;
  if (position) *position = r.QuadPart;
  return true;
}

bool delete_file(const char* name) { return DeleteFileA(name) != 0; }

bool print_file(const char* file, const char* device, std::uint32_t* error) {
  // The copy is the only program that needs the command interpreter; it is done here
  // instead, so no name is ever read by a command parser.
  if (!CopyFileA(file, device, FALSE)) {
    *error = GetLastError();
    return false;
  }
  return true;
}

bool submit_file(const char* file, bool then_delete, std::uint32_t* error) {
  std::string line;
  append_quoted(line, file);
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  // Created suspended so that the lower priority is in place before the program runs its first
  // instruction.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_DEFAULT_ERROR_MODE | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    *error = GetLastError();
    return false;
  }
  bool ok = true;
  // A failure here is reported, but the process is still resumed and a wanted deletion still
  // arranged.
  if (!SetThreadPriority(pi.hThread, THREAD_PRIORITY_BELOW_NORMAL)) {
    *error = GetLastError();
    ok = false;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  if (then_delete) {
    const std::size_t n = std::strlen(file);
    // delete_job already has room for one character, so adding n leaves space for the name and its
    // terminator.
    auto* job = static_cast<delete_job*>(HeapAlloc(GetProcessHeap(), 0, sizeof(delete_job) + n));
    if (job) {
      job->process = pi.hProcess;
      std::memcpy(job->name, file, n + 1);
      HANDLE t = CreateThread(nullptr, 0, delete_when_done, job, 0, nullptr);
      if (t) {
        // The running thread now owns the job and the process handle, so only the thread's own
        // handle is closed here.
        CloseHandle(t);
        return ok;
      }
      HeapFree(GetProcessHeap(), 0, job);
    }
  }
  CloseHandle(pi.hProcess);
  return ok;
}

}  // namespace zrt::plat
