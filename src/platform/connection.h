// What OPEN and CLOSE need of the system beyond reading and writing a handle: the
// identity of a file, its length and position, deleting it, and starting the commands of
// the PRINT and SUBMIT dispositions.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace zrt::plat {

// Volume serial number and file index: equal for two names of one file.
struct file_identity {
  std::uint64_t volume;
  std::uint64_t index_high;
  std::uint64_t index_low;
};
// The identity of an open handle; false when it cannot be read.
bool handle_identity(os_handle h, file_identity* id);
// The identity of an existing file by name, opened for querying only (no read or write
// access, sharing read and write); false when it does not exist or cannot be read.
bool name_identity(const char* name, file_identity* id);

// Length of the file of a handle; false with the last-error code set.
bool handle_length(os_handle h, std::int64_t* length);
// Moves the file pointer (whence 0 start, 1 current, 2 end) and stores the new position;
// false with the last-error code set.
bool seek_handle(os_handle h, std::int64_t distance, int whence, std::int64_t* position);

// Deletes a file by name (DeleteFileA); false with the last-error code set.
bool delete_file(const char* name);

// PRINT disposition: copies the file to the device with the system's copy program, started
// with an argument vector (no command interpreter), and waits for it.  False with the
// system error code in *error when the program cannot be started or waited for.
bool print_file(const char* file, const char* device, std::uint32_t* error);
// SUBMIT disposition: starts the file itself as a program, below normal priority, without
// waiting.  then_delete: the file is deleted once the program has ended with status 0.
// False with the system error code in *error when it cannot be started.
bool submit_file(const char* file, bool then_delete, std::uint32_t* error);

}  // namespace zrt::plat
