// Record-layer file services on Windows.
#include "platform/record_io.h"

#include <io.h>
#include <windows.h>

namespace zrt::plat {

const std::uint32_t err_invalid_handle = ERROR_INVALID_HANDLE;
const std::uint32_t err_handle_eof = ERROR_HANDLE_EOF;
const std::uint32_t err_broken_pipe = ERROR_BROKEN_PIPE;
const std::uint32_t err_operation_aborted = ERROR_OPERATION_ABORTED;

namespace {
// The write shim's answer for one request of *n bytes: false with the last error set when
// the write is to fail, else *n possibly shortened.
bool pass_shim(std::size_t* n) {
  const write_shim_fn shim = write_shim();
  if (!shim) return true;
  for (;;) {
    std::size_t k = *n;
    const write_fault f = shim(&k);
    if (f == write_fault::interrupted) continue;
    if (f == write_fault::disk_full) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    if (f == write_fault::broken_pipe) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    if (k < *n) *n = k;
    return true;
  }
}

OVERLAPPED at_offset(std::int64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
  return o;
}
constexpr std::size_t k_most_per_call = 0x40000000u;
}  // namespace

bool write_once(os_handle h, const void* data, std::size_t len, std::size_t* done) {
  *done = 0;
  if (handle_unusable(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!pass_shim(&len)) return false;
  const DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
  DWORD written = 0;
  if (!WriteFile(h, data, chunk, &written, nullptr)) return false;
  *done = written;
  return true;
}

// On a handle opened without FILE_FLAG_OVERLAPPED the transfer completes before the call
// returns and the file pointer moves past the bytes moved.
bool read_handle_at(os_handle h, std::int64_t at, void* data, std::size_t len, std::size_t* got) {
  *got = 0;
  if (handle_unusable(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (at < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  auto* p = static_cast<char*>(data);
  while (*got < len) {
    const std::size_t rest = len - *got;
    const DWORD chunk = static_cast<DWORD>(rest > k_most_per_call ? k_most_per_call : rest);
    OVERLAPPED o = at_offset(at + static_cast<std::int64_t>(*got));
    DWORD n = 0;
    if (!ReadFile(h, p + *got, chunk, &n, &o)) {
      // A read that starts at or past the end of the file is the end, as for read_handle.
      const DWORD e = GetLastError();
      if (e != ERROR_HANDLE_EOF && e != ERROR_BROKEN_PIPE) return false;
      // The pointer stands at the offset asked for, as after a seek and a read of nothing.
      LARGE_INTEGER to;
      to.QuadPart = at + static_cast<std::int64_t>(*got);
      (void)SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
      SetLastError(e);
      return true;
    }
    if (n == 0) break;
    *got += n;
  }
  return true;
}

bool write_handle_at(os_handle h, std::int64_t at, const void* data, std::size_t len,
                     std::size_t* done) {
  *done = 0;
  if (handle_unusable(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (at < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  while (*done < len) {
    std::size_t n = len - *done;
    if (!pass_shim(&n)) return false;
    const DWORD chunk = static_cast<DWORD>(n > k_most_per_call ? k_most_per_call : n);
    OVERLAPPED o = at_offset(at + static_cast<std::int64_t>(*done));
    DWORD w = 0;
    if (!WriteFile(h, p + *done, chunk, &w, &o)) return false;
    if (w == 0) return false;  // no progress: the caller's write fault
    *done += w;
  }
  return true;
}

bool set_end_of_file(os_handle h) {
  if (const cut_shim_fn shim = cut_shim())
    if (const std::uint32_t e = shim()) {
      SetLastError(e);
      return false;
    }
  return SetEndOfFile(h) != 0;
}

bool flush_to_disk(os_handle h) { return FlushFileBuffers(h) != 0; }

void yield_processor() { Sleep(0); }

int crt_write(int fd, const void* data, unsigned len) { return _write(fd, data, len); }

void ignore_broken_pipe() {}

os_handle open_path(const char* path, int mode) {
  const DWORD access = mode == 0 ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  const DWORD disp = mode == 1 ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disp,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? invalid_handle() : h;
}

bool set_std_handle(int which, os_handle h) {
  const DWORD id = which == 0   ? STD_INPUT_HANDLE
                   : which == 1 ? STD_OUTPUT_HANDLE
                                : STD_ERROR_HANDLE;
  return SetStdHandle(id, h) != 0;
}

}  // namespace zrt::plat
