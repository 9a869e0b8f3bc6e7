// Record-layer file services on Windows.
#include "platform/record_io.h"

#include <io.h>
#include <windows.h>

namespace zrt::plat {

const std::uint32_t err_invalid_handle = ERROR_INVALID_HANDLE;
const std::uint32_t err_handle_eof = ERROR_HANDLE_EOF;
const std::uint32_t err_broken_pipe = ERROR_BROKEN_PIPE;
const std::uint32_t err_operation_aborted = ERROR_OPERATION_ABORTED;

bool write_once(os_handle h, const void* data, std::size_t len, std::size_t* done) {
  *done = 0;
  if (handle_unusable(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (const write_shim_fn shim = write_shim()) {
    for (;;) {
      std::size_t n = len;
      const write_fault f = shim(&n);
      if (f == write_fault::interrupted) continue;
      if (f == write_fault::disk_full) {
        SetLastError(ERROR_DISK_FULL);
        return false;
      }
      if (f == write_fault::broken_pipe) {
        SetLastError(ERROR_BROKEN_PIPE);
        return false;
      }
      if (n < len) len = n;
      break;
    }
  }
  const DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
  DWORD written = 0;
  if (!WriteFile(h, data, chunk, &written, nullptr)) return false;
  *done = written;
  return true;
}

bool set_end_of_file(os_handle h) { return SetEndOfFile(h) != 0; }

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
