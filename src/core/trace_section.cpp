// ".trace" section reader and its line-program interpreter.  Every length read from the
// section is checked against the end of its record before it is used, so a damaged
// section gives "Unknown" and never a read past its end or an endless walk.
#include "core/trace_section.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zrt::tbk {

namespace {

// The name table begins at this offset, and it is also the least length a record may state.
constexpr std::size_t record_header = 26;  // fixed part before the source-file name table
constexpr std::uint8_t item_padding = 0;
constexpr std::uint8_t item_record = 10;

// Little-endian, read byte by byte so that p needs no alignment: 34 12 gives 0x1234.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

void set_unknown(lookup_result* out) {
  std::strcpy(out->routine, "Unknown");
  std::strcpy(out->source, "Unknown");
  std::strcpy(out->line, "Unknown");
}

// The field must hold field_size bytes. A longer name is cut, so 300 characters become 259 and a
// NUL in the last byte; a length of 0 gives an empty string.
void copy_name(char* field, const std::uint8_t* name, std::size_t len) {
  if (len > field_size - 1) len = field_size - 1;
  if (len) std::memcpy(field, name, len);
  field[len] = '\0';
}

// Points into the section bytes and has no NUL, so the length must travel with it.
struct name_ref {
  const std::uint8_t* text;
  std::size_t len;
};

// Runs the line program of one record.  `table` is where its name table starts.
bool run_program(const std::uint8_t* table, const std::uint8_t* end, std::uint32_t names,
                 std::uint64_t pc, lookup_result* out) {
  // The name table: each entry a u16 length and that many characters.
  const std::uint8_t* p = table;
  // This pass finds where the opcodes start and proves each entry lies inside the record. An entry
  // takes at least two bytes, so a huge count runs out of record and fails.
  for (std::uint32_t i = 0; i < names; ++i) {
    if (end - p < 2) return false;
    const std::size_t n = u16(p);
    if (static_cast<std::size_t>(end - p - 2) < n) return false;
    p += 2 + n;
  }

  // Unsigned, so a negative line step is added modulo 2^64: the byte 0xFE extends to 2^64 - 2,
  // which takes 2 off.
  std::uint64_t address = 0;
  std::uint64_t line = 0;
  std::uint32_t file = 0;
  bool have_routine = false;
  name_ref routine{nullptr, 0};

  bool found = false;
  while (p < end && !found) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::uint8_t op = *p;
    std::size_t len = 0;
    bool test = false;
    // The low six bits hold the address step less one. 0x85 adds 1 to the line and 6 to the
    // address; 0xC3 0xFE adds 4 to the address and takes 2 off the line.
    if (op >= 0x80) {
      if (op < 0xC0) {
        len = 1;
        line += 1;
        address += (op & 0x3Fu) + 1;
      } else {
        len = 2;
        if (left < len) return false;
        address += (op & 0x3Fu) + 1;
        line +=
            static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(p[1])));
      }
      test = true;
    } else {
      switch (op) {
        case 0x00:
          len = 1;
          break;
        case 0x02:
        case 0x0C: {
          // The name follows the fixed part, which ends in a 4-byte address for 0x02 and an 8-byte
          // one for 0x0C.
          const std::size_t fixed = op == 0x02 ? 8 : 12;
          if (left < fixed) return false;
          const std::size_t n = u16(p + 2);
          if (left - fixed < n) return false;
          const std::uint64_t at = op == 0x02 ? u32(p + 4) : u64(p + 4);
          // The rows so far ended below pc and this one starts above it, so pc falls in a gap.
          if (pc < at) return false;
          address = at;
          if (n > 0) {
            routine = {p + fixed, n};
            have_routine = true;
          } else if (have_routine) {
            routine.len = 0;
          }
          len = fixed + n;
          break;
        }
        case 0x03:
          len = 5;
          if (left < len) return false;
          file = u32(p + 1);
          break;
        case 0x04:
          len = 2;
          if (left < len) return false;
          line +=
              static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(p[1])));
          break;
        case 0x05:
          len = 3;
          if (left < len) return false;
          line += static_cast<std::uint64_t>(
              static_cast<std::int64_t>(static_cast<std::int16_t>(u16(p + 1))));
          break;
        case 0x06:
          len = 5;
          if (left < len) return false;
          line += static_cast<std::uint64_t>(
              static_cast<std::int64_t>(static_cast<std::int32_t>(u32(p + 1))));
          break;
        case 0x07:
          len = 2;
          if (left < len) return false;
          address += static_cast<std::uint64_t>(p[1]) + 1;
          test = true;
          break;
        case 0x08:
          len = 3;
          if (left < len) return false;
          address += static_cast<std::uint64_t>(u16(p + 1)) + 1;
          test = true;
          break;
        case 0x09:
          len = 5;
          if (left < len) return false;
          address += static_cast<std::uint64_t>(u32(p + 1)) + 1;
          test = true;
          break;
        // Moves nothing but tests the address again, so a pc equal to an address just set is found
        // without a step.
        case 0x0D:
          len = 9;
          if (left < len) return false;
          test = true;
          break;
        default:
          // The length of an unlisted opcode is not known, so the walk cannot step over it.
          return false;
      }
    }
    if (left < len) return false;
    p += len;
    // The first tested address at or past pc decides: from 0x1000, 0x85 leads to 0x1006 and
    // answers for pc 0x1004 with the line already stepped.
    if (test && address >= pc) found = true;
  }
  if (!found) return false;

  std::snprintf(out->line, field_size, "%" PRIu64, line);
  if (have_routine)
    copy_name(out->routine, routine.text, routine.len);
  else
    std::strcpy(out->routine, "Unknown");
  // The current file: an index outside the table names no file.
  const std::uint8_t* q = table;
  bool named = false;
  // No bounds checks are needed here, because the first pass went over these same entries.
  for (std::uint32_t i = 0; i < names; ++i) {
    const std::size_t n = u16(q);
    if (i == file) {
      copy_name(out->source, q + 2, n);
      named = true;
      break;
    }
    q += 2 + n;
  }
  if (!named) std::strcpy(out->source, "Unknown");
  return true;
}

}  // namespace

bool lookup_trace(const std::uint8_t* section, std::size_t size, std::uint64_t pc,
                  lookup_result* out) {
  set_unknown(out);
  if (!section || size < record_header) return false;
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t kind = section[pos];
    if (kind == item_padding) {
      ++pos;
      continue;
    }
    if (kind != item_record) return false;
    const std::size_t left = size - pos;
    if (left < record_header) return false;
    const std::uint8_t* rec = section + pos;
    if (u16(rec + 1) != 2 || rec[3] != 0) return false;
    const std::uint32_t length = u32(rec + 4);
    // The lower bound keeps the name table start inside the record and makes each step forward at
    // least 26 bytes.
    if (length < record_header || length > left) return false;
    const std::uint64_t start = u64(rec + 8);
    const std::uint32_t names = u32(rec + 16);
    const std::uint32_t covered = u32(rec + 20);
    // Subtracting after the first test avoids overflow in start + covered. The end is inclusive:
    // start 0x1000 with covered 0x20 takes pc 0x1020.
    if (pc >= start && pc - start <= covered) {
      if (run_program(rec + record_header, rec + length, names, pc, out)) return true;
      set_unknown(out);
      // The first record that covers pc settles the lookup; later ones are not tried.
      return false;
    }
    pos += length;
  }
  return false;
}

}  // namespace zrt::tbk
