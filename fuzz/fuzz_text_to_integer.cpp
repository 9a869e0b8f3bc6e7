// The text-to-integer, unsigned, bit-pattern and logical parsers on arbitrary fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorbelrt/cvt.h"

// The first six bytes choose the flags, radix and byte count, and the rest is the field. Each
// result starts at a nonzero value, so a parser that fails without storing zero is caught. The
// narrow and wide forms are then held against each other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::uint32_t flags;
  std::memcpy(&flags, data, 4);
  const int radix = data[4] % 18;
  // The remainders run past the useful range on purpose: the radix is 0 to 17 and the count -1 to
  // 18, so refusals are exercised too.
  const int nbytes = data[5] % 20 - 1;
  // The field in a heap block of its exact length, so that any read past it is caught.
  const std::size_t len = size - 6;
  std::vector<char> field(data + 6, data + size);
  const char* text = len ? field.data() : nullptr;
  const auto n = static_cast<std::int32_t>(len);
  const std::uint32_t in_flags = flags & 0x80002073u;  // mostly accepted words

  std::int32_t i32 = -1;
  const cvt_status s32 = cvt_text_to_integer(text, n, in_flags, &i32);
  if (s32 != 0 && i32 != 0) std::abort();
  std::int64_t i64 = -1;
  const cvt_status s64 = cvt_text_to_integer64(text, n, in_flags, &i64);
  if (s64 != 0 && i64 != 0) std::abort();
  // This holds one way only: a value too large for 32 bits may fail the narrow parser and still
  // pass the wide one.
  if (s32 == 0 && (s64 != 0 || i64 != i32)) std::abort();
  if (s64 == 0) {
    // What was read writes back and reads again as the same value.
    char buf[24];
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so a field of 24 must
    // always be enough.
    if (cvt_integer64_to_text(i64, 24, 1, 0, buf) != 0) std::abort();
    std::int64_t again = 0;
    if (cvt_text_to_integer64(buf, 24, 0, &again) != 0 || again != i64) std::abort();
  }

  std::uint32_t u32 = 1;
  const cvt_status su = cvt_text_to_unsigned(text, n, radix, in_flags, &u32);
  if (su != 0 && u32 != 0) std::abort();
  std::uint64_t u64 = 1;
  const cvt_status su64 = cvt_text_to_unsigned64(text, n, radix, in_flags, &u64);
  if (su64 != 0 && u64 != 0) std::abort();
  if (su == 0 && (su64 != 0 || u64 != u32)) std::abort();

  std::vector<std::uint8_t> dest(nbytes > 0 ? static_cast<std::size_t>(nbytes) : 0);
  const cvt_status sd =
      cvt_text_to_data(text, n, nbytes, radix, flags & 0x7F, dest.empty() ? nullptr : dest.data());
  if (nbytes < 1 && sd != 6) std::abort();
  std::vector<std::uint8_t> dest64(dest.size());
  // Both buffers start zeroed and are compared even after a failure, so the two forms must also
  // leave the same bytes behind when they refuse a field.
  if (cvt_text_to_data64(text, n, nbytes, radix, flags & 0x7F,
                         dest64.empty() ? nullptr : dest64.data()) != sd ||
      dest64 != dest)
    std::abort();

  std::int32_t b32 = 5;
  const cvt_status sb =
      cvt_text_to_boolean(text, n, static_cast<std::int32_t>(flags & 0x86000000u), &b32);
  if (sb != 0 && b32 != 0) std::abort();
  std::int64_t b64 = 5;
  if (cvt_text_to_boolean64(text, n, static_cast<std::int32_t>(flags & 0x86000000u), &b64) != sb ||
      b64 != b32)
    std::abort();
  return 0;
}
