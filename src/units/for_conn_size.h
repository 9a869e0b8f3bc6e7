// Record, buffer and block sizes, buffering and the list-directed line width of a
// connection: steps of the platform open, each returning 0 or a run-time error number.
#pragma once

#include <cstdint>

#include "units/open_block.h"

struct for_lub;
namespace zrt::units {
struct connection_env;
}

extern "C" {

// RECL= or its default and the record size (errors 37/577, 99, 100, 112, 118, 581).
int for__conn_record_size(const for_open_block* block, for_lub* unit);
// What the final carriage control and organization add to the record size.
void for__conn_record_additions(for_lub* unit);
// BUFFERED=, FORT_BUFFERED, FORT_BUFFERING_THRESHOLD, FORT_BUFFER_STDOUT (48, 119).
// `env`: the connection's variables when already read; else they are read here.
int for__conn_buffering(const for_open_block* block, for_lub* unit,
                        const zrt::units::connection_env* env = nullptr);
// The list-directed line width.
void for__conn_line_width(for_lub* unit);
// Buffer count, block size, buffer unit and buffer size (106, 107, 41); the block's
// BLOCKSIZE and BUFFERCOUNT slots receive the values used.
int for__conn_buffer_sizes(for_open_block* block, for_lub* unit);
// The record buffer with its guard; the buffer pointers start at its beginning (41).
int for__conn_allocate_buffer(for_lub* unit);

}  // extern "C"

namespace zrt::units {
constexpr std::uint64_t default_block_size = 131072;
constexpr std::uint64_t strict_block_size = 1024;
constexpr std::uint64_t default_buffer_unit = 8192;
constexpr std::int64_t largest_strict_blocksize = 2147483136;
constexpr std::int64_t largest_strict_recl = 4294967290LL;
constexpr std::uint64_t largest_fixed_record = 2147483647;
constexpr std::uint64_t buffer_guard = 16;
}  // namespace zrt::units
