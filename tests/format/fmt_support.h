// Helpers of the format tests: compiling a text and showing an item stream as words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "format/format.h"

namespace zrt::test {

// One word per item: start, end, (, ), 'text', DT[iotype|vlist]*r, else op{r,w,d,e}.
inline std::string show_stream(const std::uint8_t* p) {
  // Walks the stream by item size until the end item. There is no other bound, so the stream must
  // be complete.
  std::string out;
  for (;;) {
    if (!out.empty()) out += ' ';
    const std::uint8_t op = *p;
    if (op == FOR_FMT_START) {
      out += "start";
      p += 12;
      continue;
    }
    if (op == FOR_FMT_END) return out + "end";
    if (op == FOR_FMT_GROUP_END) {
      out += ")";
      p += 12;
      continue;
    }
    if (op == FOR_FMT_LITERAL) {
      std::uint16_t len;
      std::memcpy(&len, p + 2, 2);
      out += "'" + std::string(reinterpret_cast<const char*>(p + 4), len) + "'";
      // A literal takes a 4-byte head plus its text, rounded up to a multiple of 4: 5 characters
      // give (4 + 5 + 3) & ~3 = 12 bytes.
      p += (4 + len + 3) & ~3u;
      continue;
    }
    if (op == FOR_FMT_DT) {
      const char* io;
      const char* vl;
      std::uint32_t r;
      // The two pointers sit at offsets 4 and 12, which cannot both be 8-byte aligned, so they are
      // copied out instead of read in place.
      std::memcpy(&io, p + 4, 8);
      std::memcpy(&vl, p + 12, 8);
      std::memcpy(&r, p + 20, 4);
      out += "DT[" + std::string(io ? io : "-") + "|" + std::string(vl ? vl : "-") + "]*" +
             std::to_string(r);
      p += 24;
      continue;
    }
    for_fmt_item it;
    std::memcpy(&it, p, 12);
    // The width is shown as signed, so a field with all 32 bits set prints as -1.
    out += std::to_string(op) + "{" + std::to_string(it.repeat) + "," +
           std::to_string(static_cast<std::int32_t>(it.width)) + "," + std::to_string(it.digits) +
           "," + std::to_string(it.exp_digits) + "}";
    p += 12;
  }
}

// The stream's words, or "error N".
inline std::string compile_text(const std::string& text, int diagnose = 0,
                                std::size_t* bytes = nullptr) {
  for_fmt_text t{static_cast<std::int32_t>(text.size()), text.data()};
  std::uint8_t* s = nullptr;
  const int r = for__compile_format(&t, &s, diagnose);
  if (r != 0) return "error " + std::to_string(r);
  // The words are copied out here because the stream is freed before returning.
  std::string words = show_stream(s);
  if (bytes) {
    // Byte length up to and including the end item.
    const std::uint8_t* p = s;
    // Repeats the item sizes of show_stream: 12 bytes, 24 for DT, and the rounded length for
    // literals. A change to one walk must be made in both.
    while (*p != FOR_FMT_END) {
      if (*p == FOR_FMT_LITERAL) {
        std::uint16_t len;
        std::memcpy(&len, p + 2, 2);
        p += (4 + len + 3) & ~3u;
      } else {
        p += *p == FOR_FMT_DT ? 24 : 12;
      }
    }
    *bytes = static_cast<std::size_t>(p - s) + 12;
  }
  for__free_format(s);
  return words;
}

}  // namespace zrt::test
