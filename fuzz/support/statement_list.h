// Specifier lists as compiled code lays them out, built from fuzz input: 4-byte entries
// {type code, form, specifier code, 0} with their 8-byte value slots, ended by type code 1.
// Texts and variables live in the list object, so the statement may read and write them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "support/fuzz_env.h"

namespace zrt::fuzz {

class specifier_list {
 public:
  void text(int code, const std::string& s) {
    texts_.push_back(s);
    entry(56, 4, code);
    values_.push_back(texts_.back().size());
    values_.push_back(reinterpret_cast<std::uint64_t>(texts_.back().data()));
  }
  // A CHARACTER variable of n characters (IOMSG=, character answers).
  void var(int code, std::size_t n) {
    texts_.emplace_back(n, '#');
    entry(56, 4, code);
    values_.push_back(n);
    values_.push_back(reinterpret_cast<std::uint64_t>(texts_.back().data()));
  }
  void value(int type, int code, std::int64_t v) {
    entry(type, 1, code);
    values_.push_back(static_cast<std::uint64_t>(v));
  }
  // A variable given by its address; `type` says how much of it the statement may store.
  std::int64_t* address(int type, int code) {
    cells_.push_back(0);
    entry(type, 3, code);
    values_.push_back(reinterpret_cast<std::uint64_t>(&cells_.back()));
    return &cells_.back();
  }
  const std::uint8_t* list() {
    if (!ended_) {
      list_.insert(list_.end(), {1, 0, 0, 0});
      ended_ = true;
    }
    return list_.data();
  }
  const std::uint64_t* values() {
    if (values_.empty()) values_.push_back(0);
    return values_.data();
  }

 private:
  void entry(int type, int form, int code) {
    list_.insert(list_.end(), {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(form),
                               static_cast<std::uint8_t>(code), 0});
  }
  std::vector<std::uint8_t> list_;
  std::vector<std::uint64_t> values_;
  std::deque<std::string> texts_;  // stable addresses
  std::deque<std::int64_t> cells_;
  bool ended_ = false;
};

// Keyword values OPEN and CLOSE know, and some they do not.
inline const char* keyword_word(std::uint8_t b) {
  static const char* const words[] = {
      "SEQUENTIAL",
      "DIRECT",
      "STREAM",
      "APPEND",
      "KEYED",
      "FORMATTED",
      "UNFORMATTED",
      "BINARY",
      "OLD",
      "NEW",
      "SCRATCH",
      "REPLACE",
      "UNKNOWN",
      "READ",
      "WRITE",
      "READWRITE",
      "ASIS",
      "REWIND",
      "NULL",
      "ZERO",
      "APOSTROPHE",
      "QUOTE",
      "NONE",
      "YES",
      "NO",
      "FORTRAN",
      "LIST",
      "FIXED",
      "VARIABLE",
      "SEGMENTED",
      "STREAM_LF",
      "STREAM_CR",
      "BIG_ENDIAN",
      "LITTLE_ENDIAN",
      "NATIVE",
      "VAXD",
      "IBM",
      "CRAY",
      "KEEP",
      "SAVE",
      "DELETE",
      "PRINT",
      "SUBMIT",
      "PRINT/DELETE",
      "SUBMIT/DELETE",
      "DENYNONE",
      "DENYRW",
      "COMPAT",
      "UP",
      "COMMA",
      "POINT",
      "UTF-8",
      "DEFAULT",
      "PLUS",
      "SUPPRESS",
      "  old  ",
      "sequential",
      "",
      "X",
  };
  return words[b % (sizeof words / sizeof words[0])];
}

// A record length, block size or count: the edges, or a size that a buffer may really take
// (the sizes themselves are the library's to refuse, but a run must not hold gigabytes).
inline std::int64_t size_value(input& in) {
  // Sizes near 2^31 are left out: they are accepted and take gigabytes.
  static const std::int64_t edges[] = {0,
                                       -1,
                                       -5,
                                       1,
                                       2,
                                       3,
                                       4,
                                       80,
                                       132,
                                       511,
                                       512,
                                       513,
                                       65536,
                                       16777216,
                                       -2147483647 - 1,
                                       -0x7FFFFFFFFFFFFFFFll};
  const std::uint8_t k = in.u8();
  if (k < 0x40) return edges[k % (sizeof edges / sizeof edges[0])];
  return static_cast<std::int64_t>(in.u32() % (1u << 20));
}

// Adds `count` random OPEN specifiers to `s`.  File names stay in the private folder.
inline void open_specifiers(input& in, specifier_list& s, int count) {
  static const int looked_up[] = {2,  6,  8,  12, 15, 18, 23, 26, 52, 58, 59,
                                  60, 61, 67, 68, 71, 75, 81, 82, 83, 84};
  static const int numbers[] = {20, 25, 49, 50, 51, 54, 55, 56, 66, 72};
  for (int i = 0; i < count && !in.empty(); ++i) {
    const std::uint8_t k = in.u8();
    switch (k % 12) {
      case 0:
      case 1:
      case 2: {
        const int code = looked_up[in.u8() % (sizeof looked_up / sizeof looked_up[0])];
        if (k & 0x80)
          s.text(code, in.text(16));
        else if (k & 0x40)
          // A value index as compiled code gives it for a constant: within the value table
          // (CONVERT= has nine values, the others at most four).
          s.value(11, code, in.u8() % (code == 52 ? 10 : 5));
        else
          s.text(code, keyword_word(in.u8()));
        break;
      }
      case 3:
        s.text(13, in.name(24));
        break;
      case 4:
        s.text(10, in.name(24));
        break;
      case 5:
        s.text(69, in.text(24));
        break;
      case 6:
        s.var(78, in.u8() % 80);
        break;
      case 7:
        s.value((k & 0x10) ? 11 : 9, 21, size_value(in));
        break;
      case 8:
        s.value(11, 65, size_value(in));
        break;
      case 9: {
        // BUFFERCOUNT= times BLOCKSIZE= is the buffer: counts stay near the real ones.
        const int code = numbers[in.u8() % (sizeof numbers / sizeof numbers[0])];
        s.value(11, code, code == 51 ? static_cast<std::int64_t>(in.u8()) - 2 : size_value(in));
        break;
      }
      case 10: {
        static const int types[] = {5, 7, 9, 11};
        s.address(types[in.u8() % 4], 86);
        break;
      }
      default: {
        // Any other code: refused, except the three whose value is an address to call or
        // store through (USEROPEN=, ASSOCIATEVARIABLE=), which compiled code alone gives.
        int code = in.u8();
        if (code == 4 || code == 5 || code == 57 || code == 10 || code == 13 || code == 43 ||
            code == 69 || code == 78)
          code = 99;
        const std::int32_t v = static_cast<std::int32_t>(in.u32());
        bool keyword = false;
        for (const int c : looked_up) keyword = keyword || c == code;
        // A keyword given as a number is an index that compiled code took from the value
        // table; one outside it is no statement's, and stops the program.
        if (keyword)
          s.value(11, code, static_cast<std::uint32_t>(v) % (code == 52 ? 10 : 5));
        else
          s.value(11, code, v);
        break;
      }
    }
  }
}

}  // namespace zrt::fuzz
