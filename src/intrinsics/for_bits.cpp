// Bit intrinsics of the for_ family, and CHAR, ICHAR and SELECTED_CHAR_KIND.  Every bad
// position, length or shift gives a defined result; all arithmetic is on unsigned values, so
// no shift reaches the width of its operand.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "intrinsics/bit_tables.h"
#include "zorbelrt/bits.h"

namespace {

// Implements the bit intrinsics as small templates over the signed integer type, which the extern
// "C" entry points further down instantiate for each integer size. Two tables built at compile
// time feed both the templates and the exported arrays: the masks serve field extraction, circular
// shifts and MVBITS, and the byte counts serve the population count. Where a template takes the
// address of its operand, it settles position and length first and then lets read_width choose how
// many bytes to load, so the range checks must stay ahead of every mask lookup and narrowed load.
// Nothing here keeps mutable state.
constexpr std::array<std::uint64_t, 66> make_masks() {
  std::array<std::uint64_t, 66> m{};
  for (int n = 0; n < 64; ++n) m[n] = (std::uint64_t(1) << n) - 1;
  // Shifting a 64-bit value by 64 is undefined, so the loop stops at 63 and the all-ones entry is
  // written by hand.
  m[64] = ~std::uint64_t(0);
  m[65] = 0;
  return m;
}
constexpr std::array<std::int32_t, 256> make_popcounts() {
  std::array<std::int32_t, 256> p{};
  for (int b = 0; b < 256; ++b) p[b] = std::popcount(static_cast<unsigned>(b));
  return p;
}

constexpr auto kMasks = make_masks();
constexpr auto kPopcounts = make_popcounts();

}  // namespace

extern "C" {
// The array is spelled out entry by entry from kMasks, so it is constant data, usable before any
// dynamic initialization runs.
const std::uint64_t for__bit_masks[66] = {
#define M(n) kMasks[n],
    M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15) M(16)
        M(17) M(18) M(19) M(20) M(21) M(22) M(23) M(24) M(25) M(26) M(27) M(28) M(29) M(30) M(31)
            M(32) M(33) M(34) M(35) M(36) M(37) M(38) M(39) M(40) M(41) M(42) M(43) M(44) M(45)
                M(46) M(47) M(48) M(49) M(50) M(51) M(52) M(53) M(54) M(55) M(56) M(57) M(58) M(59)
                    M(60) M(61) M(62) M(63) M(64) M(65)
#undef M
};
}

namespace {

template <class T>
struct kind {
  using U = std::make_unsigned_t<T>;
  static constexpr int bits = sizeof(T) * 8;
};
template <class T>
using U_t = typename kind<T>::U;

// The lookup has no bounds check: n must lie in 0 to 65. The 64-bit entry is cut to the width of
// T, so mask<int16_t>(16) is 0xFFFF.
template <class T>
constexpr U_t<T> mask(std::int64_t n) {
  return static_cast<U_t<T>>(kMasks[n]);
}

// Loads `bytes` low bytes of *p, sign-extended to T (little-endian).
template <class T>
T load(const T* p, int bytes = sizeof(T)) {
  // The narrow loads fill the upper part of T with copies of the sign bit, not with the real
  // contents of memory. Callers may therefore use only the bits below the bound they gave
  // read_width. memcpy keeps unaligned addresses valid.
  if (bytes == 2) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<T>(v);
  }
  if (bytes == 4 && sizeof(T) > 4) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<T>(v);
  }
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(T* p, T v, int bytes = sizeof(T)) {
  // Little-endian order puts the low bytes first, so a smaller count writes the low part of v and
  // leaves the bytes after it untouched.
  std::memcpy(p, &v, bytes);
}
inline bool misaligned(const void* p, std::uintptr_t n) {
  return reinterpret_cast<std::uintptr_t>(p) % n != 0;
}

// A wide argument that is not aligned to its size is read only as far as the bits that
// matter reach (a short variable passed to a wide form must not be read past its end).
template <class T>
int read_width(const void* p, std::int64_t bound) {
  // `bound` is one more than the highest bit position the caller needs. For a 4-byte kind at an
  // address that is 2 modulo 4, a bound of 10 gives a 2-byte load.
  if constexpr (sizeof(T) == 4) {
    if (misaligned(p, 4) && bound < 16) return 2;
  } else if constexpr (sizeof(T) == 8) {
    if (misaligned(p, 8) && bound < 32) return 4;
  }
  return sizeof(T);
}

template <class T>
T ibits(const T* ip, T pos, T len) {
  constexpr int bs = kind<T>::bits;
  // A field that does not fit returns the whole value unchanged. The sum is reached only after
  // both terms are known to be at most the bit width, so it cannot overflow.
  if (pos < 0 || pos >= bs || len < 0 || len > bs || pos + len > bs) return load(ip);
  const T i = load(ip, read_width<T>(ip, pos + len));
  // Masking below the end of the field and then shifting down isolates it: for 0xB4 with pos 2 and
  // len 4, 0xB4 & 0x3F is 0x34, and shifting by 2 gives 13. A len of 0 gives 0.
  return static_cast<T>((static_cast<U_t<T>>(i) & mask<T>(pos + len)) >> pos);
}
template <class T>
T ibset(T i, T pos) {
  // The unsigned comparison rejects negative positions too, since they turn into huge values. A
  // bad position gives 0, not the unchanged argument.
  if (static_cast<U_t<T>>(pos) >= static_cast<U_t<T>>(kind<T>::bits)) return 0;
  return static_cast<T>(static_cast<U_t<T>>(i) | (U_t<T>(1) << pos));
}
template <class T>
T ibclr(T i, T pos) {
  if (static_cast<U_t<T>>(pos) >= static_cast<U_t<T>>(kind<T>::bits)) return 0;
  return static_cast<T>(static_cast<U_t<T>>(i) & ~(U_t<T>(1) << pos));
}
template <class T>
bool btest(const T* ip, T pos) {
  if (static_cast<U_t<T>>(pos) >= static_cast<U_t<T>>(kind<T>::bits)) return false;
  // Only the bits up to and including `pos` matter, hence the bound of pos + 1.
  const T i = load(ip, read_width<T>(ip, pos + 1));
  return ((static_cast<U_t<T>>(i) >> pos) & 1) != 0;
}
template <class T>
T ishft(T i, T shift) {
  constexpr int bs = kind<T>::bits;
  // This check also protects the negation below: the most negative shift returns here, before
  // -shift could overflow.
  if (shift <= -bs || shift >= bs) return 0;
  const U_t<T> u = static_cast<U_t<T>>(i);
  // The right shift is logical because u is unsigned: a 16-bit -1 shifted by -4 gives 0x0FFF, not
  // -1.
  return static_cast<T>(shift >= 0 ? U_t<T>(u << shift) : U_t<T>(u >> -shift));
}
template <class T>
T ishftc(T i, T shift, T size) {
  if (shift == 0 || shift == size || size < 1 || size > kind<T>::bits) return i;
  // The magnitude is formed in unsigned 64-bit arithmetic, so even the most negative 64-bit shift
  // has a defined value. Reducing it modulo `size` then allows shifts larger than the field.
  const std::uint64_t mag =
      shift < 0 ? 0 - static_cast<std::uint64_t>(shift) : static_cast<std::uint64_t>(shift);
  const int n = static_cast<int>(mag % static_cast<std::uint64_t>(size));
  if (n == 0) return i;
  // With n from 1 to size - 1, m lies in the same range, so both partial shifts stay inside the
  // field.
  const int m = size - n;
  const U_t<T> u = static_cast<U_t<T>>(i), field = mask<T>(size);
  U_t<T> low, high;
  if (shift > 0) {
    // The lower m bits move up by n and the top n bits wrap to the bottom. For 0x1A with shift 1
    // and size 4, low is 4, high is 1 and the bits outside the field are 0x10, giving 0x15.
    low = static_cast<U_t<T>>((u & mask<T>(m)) << n);
    high = static_cast<U_t<T>>((u & field) >> m);
  } else {
    low = static_cast<U_t<T>>((u & mask<T>(n)) << m);
    high = static_cast<U_t<T>>((u & field) >> n);
  }
  return static_cast<T>((u & ~field) | low | high);
}

// MVBITS: FROM is read before TO, so both may be one variable.  A negative position would
// address bits outside the arguments: TO is left unchanged then.
template <class T>
void mvbits(const T* fromp, const T* fromposp, const T* lenp, T* top, const T* toposp) {
  constexpr int bs = kind<T>::bits;
  const T frompos = *fromposp, len = *lenp, topos = *toposp;
  // Comparing with bs - len instead of adding len to a position avoids overflow, as len is already
  // known to be from 1 to bs.
  if (len < 1 || len > bs || frompos < 0 || topos < 0 || frompos > bs - len || topos > bs - len)
    return;
  int to_read = read_width<T>(top, topos + len), to_write = to_read;
  // For an 8-byte kind on an address not even aligned to 4, a field ending below bit 16 is written
  // back as 2 bytes, which hold every changed bit.
  if constexpr (sizeof(T) == 8)
    if (to_read == 4 && misaligned(top, 4) && topos + len < 16) to_write = 2;
  const U_t<T> from = static_cast<U_t<T>>(load(fromp, read_width<T>(fromp, frompos + len)));
  const U_t<T> to = static_cast<U_t<T>>(load(top, to_read));
  const U_t<T> field = static_cast<U_t<T>>((from >> frompos) & mask<T>(len));
  // The XOR of two low masks leaves just the target field: topos 4 and len 3 give 0x7F ^ 0x0F,
  // which is 0x70.
  const U_t<T> hole = mask<T>(topos + len) ^ mask<T>(topos);
  store(top, static_cast<T>((to & ~hole) | static_cast<U_t<T>>(field << topos)), to_write);
}

// A zero argument gives the full bit width of T, as it does in leadz.
template <class T>
int trailz(T i) {
  return std::countr_zero(static_cast<U_t<T>>(i));
}
template <class T>
int leadz(T i) {
  return std::countl_zero(static_cast<U_t<T>>(i));
}
template <class T>
int ilen(T i) {
  // Negative values are complemented first, so the sign bits do not count: 8 needs 4 bits, -8
  // becomes 7 and needs 3, and both 0 and -1 give 0.
  return std::bit_width(static_cast<U_t<T>>(i < 0 ? ~i : i));
}
template <class T>
int popcnt(T i) {
  U_t<T> u = static_cast<U_t<T>>(i);
  int n = 0;
  // Each pass counts the low byte through the table and drops it, in two steps of 4 so that no
  // single shift is as wide as the 1-byte kind.
  for (std::size_t b = 0; b < sizeof(T); ++b, u = static_cast<U_t<T>>(u >> 4 >> 4))
    n += kPopcounts[u & 0xFF];
  return n;
}
template <class T>
int poppar(T i) {
  std::uint64_t f = static_cast<U_t<T>>(i);
  if constexpr (sizeof(T) > 4) f ^= f >> 32;
  if constexpr (sizeof(T) > 2) f ^= f >> 16;
  if constexpr (sizeof(T) > 1) f ^= f >> 8;
  f ^= f >> 4;
  // The folds above keep the parity while gathering it into the low 4 bits. Bit n of 0x6996 is the
  // parity of n: for 7, bit 7 is set, so the answer is 1.
  return (0x6996 >> (f & 15)) & 1;
}

}  // namespace

extern "C" {

const std::int32_t for__byte_popcounts[256] = {
#define P4(b) kPopcounts[b], kPopcounts[b + 1], kPopcounts[b + 2], kPopcounts[b + 3],
#define P16(b) P4(b) P4(b + 4) P4(b + 8) P4(b + 12)
#define P64(b) P16(b) P16(b + 16) P16(b + 32) P16(b + 48)
    P64(0) P64(64) P64(128) P64(192)
#undef P64
#undef P16
#undef P4
};

// clang-format off
#define ZRT_BIT_KINDS(X) X(i, int16_t, int32_t) X(j, int32_t, int32_t) X(k, int64_t, int64_t)
// clang-format on
#define ZRT_DEFINE(c, T, R)                                                                 \
  R for_##c##ibits(const T* i, const T* pos, const T* len) { return ibits(i, *pos, *len); } \
  R for_##c##ibset(const T* i, const T* pos) { return ibset(*i, *pos); }                    \
  R for_##c##ibclr(const T* i, const T* pos) { return ibclr(*i, *pos); }                    \
  R for_##c##ishft(const T* i, const T* shift) { return ishft(*i, *shift); }
// Results of the 2-byte kind are sign-extended to the 32-bit return type: setting bit 15 of 0
// returns -32768.
ZRT_BIT_KINDS(ZRT_DEFINE)
#undef ZRT_DEFINE

int32_t for_bitest(const int16_t* i, const int16_t* pos) { return btest(i, *pos) ? -1 : 0; }
// The _msf forms return 1 for a set bit where the plain forms return -1; both return 0 for a clear
// bit or a position out of range.
int32_t for_bitest_msf(const int16_t* i, const int16_t* pos) { return btest(i, *pos) ? 1 : 0; }
int32_t for_bjtest(const int32_t* i, const int32_t* pos) { return btest(i, *pos) ? -1 : 0; }
int32_t for_bjtest_msf(const int32_t* i, const int32_t* pos) { return btest(i, *pos) ? 1 : 0; }
int32_t for_bktest(const int64_t* i, const int64_t* pos) { return btest(i, *pos) ? -1 : 0; }
int32_t for_bktest_msf(const int64_t* i, const int64_t* pos) { return btest(i, *pos) ? 1 : 0; }

// clang-format off
#define ZRT_ALL_KINDS(X) X(i1, b, int8_t, int32_t) X(ii, i, int16_t, int32_t) \
  X(ji, j, int32_t, int32_t) X(ki, k, int64_t, int64_t)
// clang-format on
#define ZRT_DEFINE(c, m, T, R)                                                                 \
  R for_##c##trailz(T i) { return trailz(i); }                                                 \
  R for_##c##leadz(T i) { return leadz(i); }                                                   \
  R for_##c##ilen(T i) { return ilen(i); }                                                     \
  R for_##c##popcnt(T i) { return popcnt(i); }                                                 \
  R for_##c##poppar(T i) { return poppar(i); }                                                 \
  void for_##m##mvbits(const T* from, const T* frompos, const T* len, T* to, const T* topos) { \
    mvbits(from, frompos, len, to, topos);                                                     \
  }
// The counting functions take their argument by value, while MVBITS takes addresses. Counts are
// relative to the kind's own width, so for_i1leadz(1) is 7.
ZRT_ALL_KINDS(ZRT_DEFINE)
#undef ZRT_DEFINE
int32_t for_i1shftc(const int8_t* i, const int8_t* shift, const int8_t* size) {
  return ishftc(*i, *shift, *size);
}
int32_t for_iishftc(const int16_t* i, const int16_t* shift, const int16_t* size) {
  return ishftc(*i, *shift, *size);
}
int32_t for_jishftc(const int32_t* i, const int32_t* shift, const int32_t* size) {
  return ishftc(*i, *shift, *size);
}
int64_t for_kishftc(const int64_t* i, const int64_t* shift, const int64_t* size) {
  return ishftc(*i, *shift, *size);
}

// CHAR: the low 8 bits, whatever I is.
void for_char(char* result, int64_t, const int32_t* i) { *result = static_cast<char>(*i & 0xFF); }
// ICHAR: the byte as a signed value, so codes from 128 give -128 to -1.
int32_t for_ichar(const char* c) { return static_cast<int8_t>(*c); }

// SELECTED_CHAR_KIND: "DEFAULT" or "ASCII" in any case with trailing blanks only.  NAME is
// the caller's and is only read.
int32_t for__selected_char_kind(const char* name, int32_t len) {
  if (name == nullptr || len < 5) return -1;
  // Only the first n characters of `up` are filled, so the DEFAULT comparison below must first
  // check for a length of at least 7.
  char up[9];
  const int n = len < 9 ? len : 9;
  for (int k = 0; k < n; ++k) {
    const char c = name[k];
    up[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The scan covers the caller's whole text, not the short copy, so a stray character far behind
  // the keyword still gives -1.
  auto blank_from = [&](int from) {
    for (int k = from; k < len; ++k)
      if (name[k] != ' ') return false;
    return true;
  };
  if (len >= 7 && std::memcmp(up, "DEFAULT", 7) == 0) return blank_from(7) ? 1 : -1;
  if (std::memcmp(up, "ASCII", 5) == 0) return blank_from(5) ? 1 : -1;
  return -1;
}

}  // extern "C"
