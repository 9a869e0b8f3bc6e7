// Integer intrinsics by reference: b_ INTEGER(1), h_ (2), i_ (4), k_ (8).  Some members report
// a bad bit position through the C runtime's errno with a result of 0; the others check
// nothing and give a defined result for every argument (two's-complement wrap, no shift by
// the operand's width or more).
#include <cstdint>
#include <type_traits>

#include "platform/open.h"
#include "zorbelrt/bits.h"

namespace {

constexpr std::uint32_t kEinval = 22, kEdom = 33, kErange = 34;

template <class T>
using U_t = std::make_unsigned_t<T>;
template <class T>
constexpr int bits_of = sizeof(T) * 8;

template <class T>
T wrap_neg(T a) {
  return static_cast<T>(U_t<T>(0) - static_cast<U_t<T>>(a));
}
template <class T>
T iabs(T a) {
  return a < 0 ? wrap_neg(a) : a;
}
template <class T>
T idim(T a, T b) {
  return a > b ? static_cast<T>(static_cast<U_t<T>>(a) - static_cast<U_t<T>>(b)) : T(0);
}
// P = -1 gives 0 for every A (the most negative A would overflow the division); P = 0 is
// outside what callers may pass and gives 0 rather than a trap.
template <class T>
T imod(T a, T p) {
  if (p == 0 || p == -1) return 0;
  return static_cast<T>(a % p);
}
template <class T>
T isign(T a, T b) {
  return b >= 0 ? iabs(a) : wrap_neg(iabs(a));
}

template <class T>
T btest(T i, T pos) {
  if (pos < 0) {
    zrt::plat::set_crt_errno(kEdom);
    return 0;
  }
  if (pos > 64) {
    zrt::plat::set_crt_errno(kErange);
    return 0;
  }
  if (pos >= bits_of<T>) return 0;  // passes the checks; no such bit
  return static_cast<T>((static_cast<U_t<T>>(i) >> pos) & 1);
}
template <class T>
T ibset(T i, T pos) {
  if (pos == 0) return static_cast<T>(i | 1);
  if (pos < 0) {
    zrt::plat::set_crt_errno(kEdom);
    return 0;
  }
  if (pos > 64) {
    zrt::plat::set_crt_errno(kErange);
    return 0;
  }
  if (pos >= bits_of<T>) return i;
  return static_cast<T>(static_cast<U_t<T>>(i) | static_cast<U_t<T>>(U_t<T>(1) << pos));
}
// No check: a position outside the value leaves it unchanged.
template <class T>
T ibclr(T i, T pos) {
  if (pos < 0 || pos >= bits_of<T>) return i;
  return static_cast<T>(static_cast<U_t<T>>(i) & static_cast<U_t<T>>(~(U_t<T>(1) << pos)));
}
// The LEN bits from POS, right-adjusted; bits beyond the value are zero.
template <class T>
T ibits_checked(T i, T pos, T len) {
  if (pos < 0 || len < 0) {
    zrt::plat::set_crt_errno(kEdom);
    return 0;
  }
  if (pos >= bits_of<T>) return 0;
  const U_t<T> field = static_cast<U_t<T>>(static_cast<U_t<T>>(i) >> pos);
  if (len >= bits_of<T>) return static_cast<T>(field);
  return static_cast<T>(field & static_cast<U_t<T>>((U_t<T>(1) << len) - 1));
}
// Out-of-range SHIFT or SIZE leave I unchanged.
template <class T>
T ishftc(T i, T shift, T size) {
  if (size < 1 || size > bits_of<T> || shift < -size || shift > size) return i;
  const int s = shift < 0 ? shift + size : shift;
  if (s == 0 || s == size) return i;
  const U_t<T> u = static_cast<U_t<T>>(i);
  const U_t<T> m = static_cast<U_t<T>>(static_cast<U_t<T>>(~U_t<T>(0)) >> (bits_of<T> - size));
  const U_t<T> f = u & m;
  return static_cast<T>((u & static_cast<U_t<T>>(~m)) | static_cast<U_t<T>>(f >> (size - s)) |
                        static_cast<U_t<T>>(static_cast<U_t<T>>(f << s) & m));
}
// |SHIFT| from the width up gives 0.
template <class T>
T ishft(T i, T shift) {
  if (shift >= bits_of<T> || shift <= -bits_of<T>) return 0;
  const U_t<T> u = static_cast<U_t<T>>(i);
  return static_cast<T>(shift > 0 ? static_cast<U_t<T>>(u << shift)
                                  : static_cast<U_t<T>>(u >> -shift));
}

}  // namespace

extern "C" {

// clang-format off
#define ZRT_KINDS(X) X(b, int8_t, int32_t) X(h, int16_t, int32_t) X(i, int32_t, int32_t) \
  X(k, int64_t, int64_t)
// clang-format on
#define ZRT_DEFINE(p, T, R)                                                                     \
  R p##_abs(const T* a) { return iabs(*a); }                                                    \
  R p##_dim(const T* a, const T* b) { return idim(*a, *b); }                                    \
  R p##_iand(const T* a, const T* b) { return static_cast<T>(*a & *b); }                        \
  R p##_ieor(const T* a, const T* b) { return static_cast<T>(*a ^ *b); }                        \
  R p##_ior(const T* a, const T* b) { return static_cast<T>(*a | *b); }                         \
  R p##_mod(const T* a, const T* p_) { return imod(*a, *p_); }                                  \
  R p##_not(const T* a) { return static_cast<T>(~*a); }                                         \
  R p##_sign(const T* a, const T* b) { return isign(*a, *b); }                                  \
  R p##_btest(const T* i, const T* pos) { return btest(*i, *pos); }                             \
  R p##_ibset(const T* i, const T* pos) { return ibset(*i, *pos); }                             \
  R p##_ishftc(const T* i, const T* shift, const T* size) { return ishftc(*i, *shift, *size); } \
  R p##_ishft(const T* i, const T* shift) { return ishft(*i, *shift); }
ZRT_KINDS(ZRT_DEFINE)
#undef ZRT_DEFINE

// Only the INTEGER(1) form checks its position: a missing one, or a negative one (which
// leaves I unchanged).
int32_t b_ibclr(const int8_t* i, const int8_t* pos) {
  if (pos == nullptr) {
    zrt::plat::set_crt_errno(kEinval);
    return *i;
  }
  if (*pos < 0) {
    zrt::plat::set_crt_errno(kEdom);
    return *i;
  }
  return ibclr(*i, *pos);
}
int32_t h_ibclr(const int16_t* i, const int16_t* pos) { return ibclr(*i, *pos); }
int32_t i_ibclr(const int32_t* i, const int32_t* pos) { return ibclr(*i, *pos); }
int64_t k_ibclr(const int64_t* i, const int64_t* pos) { return ibclr(*i, *pos); }

// The INTEGER(1) extraction without checks, I, POS and LEN as unsigned bytes; a length above
// 8 takes the whole byte and a position from 8 up gives 0.
int32_t b_ibits(const int8_t* i, const int8_t* pos, const int8_t* len) {
  const unsigned u = static_cast<std::uint8_t>(*i), p = static_cast<std::uint8_t>(*pos),
                 l = static_cast<std::uint8_t>(*len);
  if (p >= 8) return 0;
  const unsigned m = (l >= 8 ? 0xFFu : 0xFFu >> (8 - l)) << p;
  return static_cast<int8_t>(static_cast<std::uint8_t>((u & m) >> p));
}
int32_t f_ibits1(const int8_t* i, const int8_t* pos, const int8_t* len) {
  return ibits_checked(*i, *pos, *len);
}
int32_t f_ibits2(const int16_t* i, const int16_t* pos, const int16_t* len) {
  return ibits_checked(*i, *pos, *len);
}
int64_t k_ibits(const int64_t* i, const int64_t* pos, const int64_t* len) {
  return ibits_checked(*i, *pos, *len);
}

}  // extern "C"
