// Builds ".trace" section bytes for the traceback tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrt::test {

using bytes = std::vector<std::uint8_t>;

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
inline void put16(bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put64(bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Line-program byte codes.
struct program {
  bytes code;
  // Entry layout: opcode, a zero byte, 16-bit name length, address, then the name without a
  // terminator. The name must be shorter than 65536 bytes to fit its length field.
  program& routine32(std::uint32_t at, const std::string& name) {
    code.push_back(0x02);
    code.push_back(0);
    put16(code, static_cast<std::uint16_t>(name.size()));
    put32(code, at);
    code.insert(code.end(), name.begin(), name.end());
    return *this;
  }
  // Same layout as routine32, but with an 8-byte address, so the name starts at byte 12 instead of
  // 8.
  program& routine64(std::uint64_t at, const std::string& name) {
    code.push_back(0x0C);
    code.push_back(0);
    put16(code, static_cast<std::uint16_t>(name.size()));
    put64(code, at);
    code.insert(code.end(), name.begin(), name.end());
    return *this;
  }
  program& file(std::uint32_t index) {
    code.push_back(0x03);
    put32(code, index);
    return *this;
  }
  // Deltas are signed and stored in two's complement: -5 becomes 0xFB.
  program& line8(std::int8_t d) {
    code.push_back(0x04);
    code.push_back(static_cast<std::uint8_t>(d));
    return *this;
  }
  program& line16(std::int16_t d) {
    code.push_back(0x05);
    put16(code, static_cast<std::uint16_t>(d));
    return *this;
  }
  program& line32(std::int32_t d) {
    code.push_back(0x06);
    put32(code, static_cast<std::uint32_t>(d));
    return *this;
  }
  program& step8(std::uint8_t n) {  // address += n + 1, test
    code.push_back(0x07);
    code.push_back(n);
    return *this;
  }
  // As with step8, the move is one more than the operand: step16(0x10) from 0x2000 tests at
  // 0x2011.
  program& step16(std::uint16_t n) {
    code.push_back(0x08);
    put16(code, n);
    return *this;
  }
  program& step32(std::uint32_t n) {
    code.push_back(0x09);
    put32(code, n);
    return *this;
  }
  // Tests the pc at the present address without moving it. Eight operand bytes follow the opcode.
  program& test_only() {
    code.push_back(0x0D);
    put64(code, 0);
    return *this;
  }
  // Appends bytes unchecked, for short steps, invalid opcodes and operands cut short.
  program& raw(std::initializer_list<std::uint8_t> b) {
    code.insert(code.end(), b);
    return *this;
  }
};

// The defaults describe a well-formed record; tests override single fields to damage it.
struct record {
  std::uint64_t address = 0;
  std::uint32_t size = 0;
  std::vector<std::string> files;
  program prog;
  std::uint16_t version = 2;
  std::uint8_t byte3 = 0;
  // When set, written in place of the true length.
  bool fake_length = false;
  std::uint32_t length = 0;
  std::uint32_t name_count = 0xFFFFFFFFu;  // in place of files.size() when set

  // The header takes 26 bytes: kind 10 at 0, version at 1, byte3 at 3, length at 4, address at 8,
  // name count at 16, size at 20 and two zero bytes at 24. The names and then the program follow
  // with no padding.
  bytes build() const {
    bytes b;
    b.push_back(10);
    put16(b, version);
    b.push_back(byte3);
    put32(b, 0);  // length, patched below
    put64(b, address);
    put32(b, name_count != 0xFFFFFFFFu ? name_count : static_cast<std::uint32_t>(files.size()));
    put32(b, size);
    put16(b, 0);
    for (const auto& f : files) {
      put16(b, static_cast<std::uint16_t>(f.size()));
      b.insert(b.end(), f.begin(), f.end());
    }
    b.insert(b.end(), prog.code.begin(), prog.code.end());
    // The length counts the whole record, header included, so it is known only once everything has
    // been appended.
    const std::uint32_t len = fake_length ? length : static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(len >> (8 * i));
    return b;
  }
};

// Joins the items with nothing between them; padding has to be passed as an item of zero bytes.
inline bytes section_of(std::initializer_list<bytes> items) {
  bytes s;
  for (const auto& i : items) s.insert(s.end(), i.begin(), i.end());
  return s;
}

}  // namespace zrt::test
