// IEEE binary32/binary64 to and from VAX F, D, G, H, IBM short and long, and CRAY single.
//
// Every conversion unpacks its source into one common form (sign, class, binary exponent x and a
// significand of up to 113 bits left-aligned in 128, the value being 0.1f x 2^x), rounds that to
// the target's precision and packs it. Integer arithmetic only: exact and the same on every host.
#include <cstdint>
#include <cstring>

#include "zorbelrt/cvt_foreign.h"

namespace {

using u128 = unsigned __int128;

enum class fmt { ieee_s, ieee_t, vax_f, vax_d, vax_g, vax_h, ibm_s, ibm_l, cray };
enum class cls { zero, normal, infinity, invalid };

struct unpacked {
  cls kind;
  bool neg;
  std::int32_t x;
  u128 sig;  // leading 1 in bit 127 for a normal value
};

// These serve as case labels beside case 0 in convert, so each must be nonzero and distinct; 0
// means that the caller chose no mode.
constexpr int mode_nearest = CVT_FP_ROUND_NEAREST, mode_truncate = CVT_FP_ROUND_TRUNCATE,
              mode_up = CVT_FP_ROUND_UP, mode_down = CVT_FP_ROUND_DOWN, mode_vax = CVT_FP_ROUND_VAX;

constexpr bool is_vax(fmt f) {
  return f == fmt::vax_f || f == fmt::vax_d || f == fmt::vax_g || f == fmt::vax_h;
}
constexpr bool is_ieee(fmt f) { return f == fmt::ieee_s || f == fmt::ieee_t; }

// The default covers the 8-byte formats: ieee_t, vax_d, vax_g, ibm_l and cray. A new format of
// another size needs its own case, since the store helpers and zero() take their lengths from
// here.
constexpr int size_of(fmt f) {
  switch (f) {
    case fmt::ieee_s:
    case fmt::vax_f:
    case fmt::ibm_s:
      return 4;
    case fmt::vax_h:
      return 16;
    default:
      return 8;
  }
}

inline std::uint64_t load_be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}
inline std::uint64_t load_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline void store_be(std::uint8_t* p, int n, std::uint64_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}
inline void store_le(std::uint8_t* p, int n, std::uint64_t v) {
  for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// v must not be 0, because __builtin_clzll has no defined result for 0; unpack_ibm tests its
// fraction first.
inline int clz128(u128 v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  return hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
}

// ---- VAX layout: word 0 holds sign, exponent and the top fraction bits; later words 16 bits each.
struct vax_shape {
  int words, exp_bits, excess;
  // Word 0 gives up one bit to the sign and exp_bits to the exponent, and every later word is all
  // fraction: 23 bits for F, 55 for D, 52 for G and 112 for H.
  constexpr int frac_bits() const { return 15 - exp_bits + 16 * (words - 1); }
};
// The default stands for vax_h, so a format that is not VAX would silently get the H shape;
// callers must have ruled that out.
constexpr vax_shape vax_of(fmt f) {
  switch (f) {
    case fmt::vax_f:
      return {2, 8, 128};
    case fmt::vax_d:
      return {4, 8, 128};
    case fmt::vax_g:
      return {4, 11, 1024};
    default:
      return {8, 15, 16384};
  }
}

// ---- unpacking --------------------------------------------------------------------------------

unpacked unpack_ieee(std::uint64_t bits, int mant_bits, int exp_bits) {
  const int total = 1 + exp_bits + mant_bits;
  unpacked u{cls::normal, ((bits >> (total - 1)) & 1) != 0, 0, 0};
  const std::uint64_t e = (bits >> mant_bits) & ((1ull << exp_bits) - 1);
  const std::uint64_t m = bits & ((1ull << mant_bits) - 1);
  const int bias = (1 << (exp_bits - 1)) - 1;
  if (e == (1ull << exp_bits) - 1) {
    // A NaN's sign and payload go no further: invalid() writes one fixed pattern per target.
    u.kind = m ? cls::invalid : cls::infinity;
  } else if (e == 0) {
    if (m == 0) {
      u.kind = cls::zero;
    } else {
      const int len = 64 - __builtin_clzll(m);
      // The highest set bit becomes the leading 1. The smallest binary32 subnormal has m = 1, so
      // len = 1 and x = 1 - (126 + 23) = -148, which is 2^-149 written as 0.1 binary x 2^-148.
      u.x = len - (bias - 1 + mant_bits);
      u.sig = static_cast<u128>(m) << (128 - len);
    }
  } else {
    // The stored exponent belongs to 1.m but the common form is 0.1m, so x is one higher than the
    // unbiased exponent: binary32 1.0 has e = 127 and x = 1.
    u.x = static_cast<std::int32_t>(e) - (bias - 1);
    u.sig = static_cast<u128>(m | (1ull << mant_bits)) << (127 - mant_bits);
  }
  return u;
}

unpacked unpack_vax(const std::uint8_t* p, vax_shape s) {
  // Each word is stored low byte first, yet word 0 is the most significant one, so the value
  // cannot be loaded as one little-endian integer.
  const unsigned w0 = static_cast<unsigned>(p[0] | p[1] << 8);
  unpacked u{cls::normal, (w0 >> 15) != 0, 0, 0};
  const int top_bits = 15 - s.exp_bits;
  const int e = static_cast<int>((w0 >> top_bits) & ((1u << s.exp_bits) - 1));
  // With exponent 0 the fraction is ignored: a set sign marks the reserved operand, a clear one
  // means zero. The sign is cleared because it only served to tell the two apart.
  if (e == 0) {
    u.kind = u.neg ? cls::invalid : cls::zero;
    u.neg = false;
    return u;
  }
  u128 f = w0 & ((1u << top_bits) - 1);
  for (int i = 1; i < s.words; ++i)
    f = f << 16 | static_cast<unsigned>(p[2 * i] | p[2 * i + 1] << 8);
  const int fb = s.frac_bits();
  // The hidden bit goes in just above the fraction, and the shift brings it to bit 127; for F it
  // moves from bit 23 by 104 places.
  u.sig = (f | static_cast<u128>(1) << fb) << (127 - fb);
  // VAX already counts its fraction as 0.1f, so no adjustment by one is needed: F 1.0 has word 0 =
  // 0x4080, e = 129 and x = 1.
  u.x = e - s.excess;
  return u;
}

unpacked unpack_ibm(std::uint64_t raw, int frac_bits) {
  unpacked u{cls::normal, ((raw >> (frac_bits + 7)) & 1) != 0, 0, 0};
  const std::uint64_t rest = raw & ((1ull << (frac_bits + 7)) - 1);
  if (rest == 0) {
    u.kind = cls::zero;
    return u;
  }
  const int e = static_cast<int>(rest >> frac_bits);
  const std::uint64_t f = rest & ((1ull << frac_bits) - 1);
  u128 sig = static_cast<u128>(f) << (128 - frac_bits);
  // A zero fraction under a nonzero exponent gets 128, which fails the test below and keeps 0 away
  // from clz128.
  const int lz = f ? clz128(sig) : 128;
  if (lz > 3) {  // first hexadecimal digit 0: not normalized
    u.kind = cls::invalid;
    return u;
  }
  // Up to three leading zero bits are normal, since the exponent counts hexadecimal digits. Short
  // 1.0 is 0x41100000: e = 65, the fraction starts with digit 1, lz = 3 and x = 4 * 1 - 3 = 1.
  u.sig = sig << lz;
  u.x = 4 * (e - 64) - lz;
  return u;
}

unpacked unpack_cray(std::uint64_t raw) {
  unpacked u{cls::normal, (raw >> 63) != 0, 0, 0};
  if ((raw << 1) == 0) {
    u.kind = cls::zero;
    return u;
  }
  const int e = static_cast<int>((raw >> 48) & 0x7FFF);
  const std::uint64_t f = raw & 0xFFFFFFFFFFFFull;
  // The leading fraction bit is stored, not hidden, and must be set. The exponent 0x6000 that
  // packer writes for infinity and invalid lies outside the range, so those patterns read back as
  // invalid.
  if (e < 0x2000 || e > 0x5FFF || !(f >> 47)) {
    u.kind = cls::invalid;
    return u;
  }
  u.x = e - 16384;
  u.sig = static_cast<u128>(f) << 80;
  return u;
}

// ieee_big affects only the two IEEE cases; IBM and CRAY are always read high byte first, and VAX
// has its own word order.
unpacked unpack(fmt f, const std::uint8_t* in, bool ieee_big) {
  switch (f) {
    case fmt::ieee_s:
      return unpack_ieee(ieee_big ? load_be(in, 4) : load_le(in, 4), 23, 8);
    case fmt::ieee_t:
      return unpack_ieee(ieee_big ? load_be(in, 8) : load_le(in, 8), 52, 11);
    case fmt::ibm_s:
      return unpack_ibm(load_be(in, 4), 24);
    case fmt::ibm_l:
      return unpack_ibm(load_be(in, 8), 56);
    case fmt::cray:
      return unpack_cray(load_be(in, 8));
    default:
      return unpack_vax(in, vax_of(f));
  }
}

// ---- rounding ---------------------------------------------------------------------------------

// The top p bits of sig (1 <= p <= 120), rounded; the result may be 2^p (a carry out of the top).
u128 round_sig(u128 sig, int p, int mode, bool neg) {
  // Both shifts need 0 < p < 128, as shifting a 128-bit value by 128 is undefined. rem holds the
  // dropped bits left-aligned, so its top bit is worth half a unit of keep.
  const u128 keep = sig >> (128 - p);
  const u128 rem = sig << p;
  if (rem == 0) return keep;
  const bool half = (rem >> 127) != 0;
  bool up = false;
  switch (mode) {
    case mode_nearest:
      // On an exact half the even neighbour wins. With p = 2, binary 10 and a half stays 10, while
      // 11 and a half becomes 100, which is the carry that callers must handle.
      up = half && ((rem << 1) != 0 || (keep & 1));
      break;
    case mode_truncate:
      up = false;
      break;
    case mode_up:
      // The significand has no sign, so rounding toward plus infinity enlarges positive values
      // only; mode_down mirrors this.
      up = !neg;
      break;
    case mode_down:
      up = neg;
      break;
    default:
      up = half;
      break;  // VAX rounding: ties away from zero
  }
  return keep + (up ? 1 : 0);
}

// ---- packing ----------------------------------------------------------------------------------

struct packer {
  fmt target;
  // Already resolved by convert, so it is never 0 here.
  int mode;
  bool ieee_big, report_underflow;
  std::uint8_t* out;

  void put_ieee(std::uint64_t bits) const {
    const int n = size_of(target);
    if (ieee_big)
      store_be(out, n, bits);
    else
      store_le(out, n, bits);
  }
  void put_be(std::uint64_t raw) const { store_be(out, size_of(target), raw); }
  // w[0] is the most significant word and goes first, each word low byte first: F 1.0 is 0x4080,
  // 0x0000 and leaves as bytes 80 40 00 00.
  void put_vax_words(const std::uint16_t* w, int n) const {
    for (int i = 0; i < n; ++i) store_le(out + 2 * i, 2, w[i]);
  }
  // Sign set with exponent 0, the pattern unpack_vax reports as invalid.
  void put_vax_reserved() const {
    std::uint16_t w[8] = {0x8000};
    put_vax_words(w, vax_of(target).words);
  }
  void put_vax_largest(bool neg) const {
    std::uint16_t w[8];
    for (auto& v : w) v = 0xFFFF;
    w[0] = neg ? 0xFFFF : 0x7FFF;
    put_vax_words(w, vax_of(target).words);
  }
  // Zero has been stored in either case; the option changes only the status.
  cvt_fp_status underflow() const { return report_underflow ? CVT_FP_UNDERFLOW : CVT_FP_NORMAL; }

  // The sign survives except for VAX, where a set sign with exponent 0 would turn the zero into
  // the reserved operand.
  cvt_fp_status zero(bool neg) const {
    switch (target) {
      case fmt::ieee_s:
        put_ieee(neg ? 0x80000000ull : 0);
        break;
      case fmt::ieee_t:
        put_ieee(neg ? 0x8000000000000000ull : 0);
        break;
      case fmt::ibm_s:
        put_be(neg ? 0x80000000ull : 0);
        break;
      case fmt::ibm_l:
      case fmt::cray:
        put_be(neg ? 0x8000000000000000ull : 0);
        break;
      default:
        std::memset(out, 0, static_cast<std::size_t>(size_of(target)));
        break;
    }
    return CVT_FP_NORMAL;
  }

  // The IEEE patterns are NaNs with the top fraction bit clear. The IBM ones pair exponent 127
  // with a zero fraction, which unpack_ibm rejects as not normalized.
  cvt_fp_status invalid() const {
    switch (target) {
      case fmt::ieee_s:
        put_ieee(0x7FBFFFFFull);
        break;
      case fmt::ieee_t:
        put_ieee(0x7FF7FFFFFFFFFFFFull);
        break;
      case fmt::ibm_s:
        put_be(0xFF000000ull);
        break;
      case fmt::ibm_l:
        put_be(0xFF00000000000000ull);
        break;
      case fmt::cray:
        put_be(0x6000000000000000ull);
        break;
      default:
        put_vax_reserved();
        break;
    }
    return CVT_FP_INVALID_OPERAND;
  }

  void ibm_largest(bool neg) const {
    if (target == fmt::ibm_s)
      put_be(neg ? 0xFFFFFFFFull : 0x7FFFFFFFull);
    else
      put_be(neg ? 0xFFFFFFFFFFFFFFFFull : 0x7FFFFFFFFFFFFFFFull);
  }

  // VAX stores the same reserved operand for both signs, so there only the returned status tells
  // plus from minus infinity.
  cvt_fp_status infinity(bool neg) const {
    if (target == fmt::ibm_s || target == fmt::ibm_l) {
      // IBM has no infinity: the largest magnitude stands for it, as a normal result.
      ibm_largest(neg);
      return CVT_FP_NORMAL;
    }
    if (target == fmt::cray)
      put_be(neg ? 0xE000000000000000ull : 0x6000000000000000ull);
    else if (is_vax(target))
      put_vax_reserved();
    else
      put_ieee(target == fmt::ieee_s ? (neg ? 0xFF800000ull : 0x7F800000ull)
                                     : (neg ? 0xFFF0000000000000ull : 0x7FF0000000000000ull));
    return neg ? CVT_FP_MINUS_INFINITY : CVT_FP_PLUS_INFINITY;
  }

  // Packs in three ranges of x: normal numbers from x_min up, subnormals for the mant_bits
  // exponents below that, and one more exponent where only rounding can still yield a nonzero
  // result.
  cvt_fp_status ieee(const unpacked& u, int mant_bits, int exp_bits) const {
    const int bias = (1 << (exp_bits - 1)) - 1;
    const int x_min = 2 - bias;  // -125, -1021
    const int x_max = bias + 1;  // 128, 1024
    const std::uint64_t sign = static_cast<std::uint64_t>(u.neg) << (mant_bits + exp_bits);
    const std::uint64_t inf = static_cast<std::uint64_t>((1u << exp_bits) - 1) << mant_bits;
    std::int32_t x = u.x;
    if (x >= x_min) {
      u128 keep = round_sig(u.sig, mant_bits + 1, mode, u.neg);
      // The carry makes keep exactly 2^(mant_bits + 1), so halving it loses nothing and x takes up
      // the factor of two.
      if (keep >> (mant_bits + 1)) {
        keep >>= 1;
        ++x;
      }
      // Tested after rounding, because a carry can lift a value from x_max to just past it.
      if (x > x_max) {
        bool to_inf = false;
        switch (mode) {
          case mode_truncate:
            to_inf = false;
            break;
          case mode_up:
            to_inf = !u.neg;
            break;
          case mode_down:
            to_inf = u.neg;
            break;
          default:
            to_inf = true;
            break;
        }
        // inf - 1 borrows out of the exponent field and gives the largest finite number: for
        // binary32, 0x7F800000 - 1 = 0x7F7FFFFF.
        put_ieee(sign | (to_inf ? inf : inf - 1));
        return CVT_FP_OVERFLOW;
      }
      const std::uint64_t mant = static_cast<std::uint64_t>(keep) & ((1ull << mant_bits) - 1);
      // The mask removed the leading 1, which is implied. The field undoes unpack_ieee: x = 1 in
      // binary32 gives 1 + 127 - 1 = 127.
      put_ieee(sign | static_cast<std::uint64_t>(x + bias - 1) << mant_bits | mant);
      return CVT_FP_NORMAL;
    }
    if (x >= x_min - mant_bits) {
      // Subnormal: the bits that remain; a carry lands on the next encoding, possibly the
      // smallest normal number.
      const u128 keep = round_sig(u.sig, x - (x_min - mant_bits) + 1, mode, u.neg);
      // The exponent field is 0, so keep is the encoding itself. In binary32, x = -148 keeps 1 bit
      // and x = -126 keeps 23; if those 23 are all ones and round up, keep becomes 0x00800000, the
      // smallest normal number.
      put_ieee(sign | static_cast<std::uint64_t>(keep));
      return CVT_FP_NORMAL;
    }
    if (x == x_min - mant_bits - 1) {
      // No bit remains: the value lies in [1/2, 1) of the smallest subnormal, and rounding
      // may still carry into it.
      bool up = false;
      switch (mode) {
        case mode_nearest:
          // The shift drops the leading 1, worth exactly half the smallest subnormal. Any bit left
          // means more than half; a bare half is a tie and goes to the even neighbour, 0.
          up = (u.sig << 1) != 0;
          break;
        case mode_truncate:
          up = false;
          break;
        case mode_up:
          up = !u.neg;
          break;
        case mode_down:
          up = u.neg;
          break;
        default:
          up = true;
          break;
      }
      if (up) {
        put_ieee(sign | 1);
        return CVT_FP_NORMAL;
      }
    }
    zero(u.neg);
    return underflow();
  }

  cvt_fp_status vax(const unpacked& u) const {
    const vax_shape s = vax_of(target);
    const int fb = s.frac_bits();
    std::int32_t x = u.x;
    u128 keep = round_sig(u.sig, fb + 1, mode, u.neg);
    // As in ieee, a carry leaves a power of two, so one shift and one exponent step restore fb + 1
    // bits.
    if (keep >> (fb + 1)) {
      keep >>= 1;
      ++x;
    }
    // The exponent field holds x + excess and ends at 2 * excess - 1, so F takes x up to 127.
    // Modes that round away from zero on this side give the reserved operand, the others the
    // largest magnitude.
    if (x > s.excess - 1) {
      bool reserved = true;
      switch (mode) {
        case mode_truncate:
          reserved = false;
          break;
        case mode_up:
          reserved = !u.neg;
          break;
        case mode_down:
          reserved = u.neg;
          break;
        default:
          break;
      }
      if (reserved)
        put_vax_reserved();
      else
        put_vax_largest(u.neg);
      return CVT_FP_OVERFLOW;
    }
    // Field 0 is taken by zero and the reserved operand, and VAX has no subnormals, so the
    // smallest F exponent is x = -127. Anything below becomes a positive zero in every mode.
    if (x < 1 - s.excess) {
      zero(false);
      return underflow();
    }
    const u128 f = keep & ((static_cast<u128>(1) << fb) - 1);
    std::uint16_t w[8];
    const int top_bits = 15 - s.exp_bits;
    // The top fraction bits share word 0 with the exponent: 7 for F and D, 4 for G and none for H.
    w[0] = static_cast<std::uint16_t>((u.neg ? 0x8000u : 0u) |
                                      static_cast<unsigned>(x + s.excess) << top_bits |
                                      static_cast<unsigned>(f >> (16 * (s.words - 1))));
    for (int i = 1; i < s.words; ++i)
      w[i] = static_cast<std::uint16_t>(f >> (16 * (s.words - 1 - i)));
    put_vax_words(w, s.words);
    return CVT_FP_NORMAL;
  }

  cvt_fp_status ibm(const unpacked& u) const {
    const int fb = target == fmt::ibm_s ? 24 : 56;
    std::int32_t x = u.x;
    if (x < -255) {
      zero(u.neg);
      return underflow();
    }
    // The exponent moves in steps of four bits, and shift (0 to 3) is the number of zero bits that
    // open the first hexadecimal digit. For 1.0, x = 1 gives e = 65 and shift = 3, so that digit
    // is 0001.
    std::int32_t e = 64 + ((x + 3) >> 2);  // the smallest e with x <= 4 (e - 64)
    int shift = 4 * (e - 64) - x;
    std::uint64_t frac;
    // Those leading zeros cost precision: a short keeps 21 to 24 bits, and rounding must happen at
    // that place.
    const int p = fb - shift;
    const u128 keep = round_sig(u.sig, p, mode, u.neg);
    // After a carry the value is a power of two with a single fraction bit, but e may have moved.
    // A short just under 16 has x = 4, e = 65 and shift 0; rounded up it gets x = 5, e = 66, shift
    // 3 and frac = 2^20, that is 0x42100000.
    if (keep >> p) {
      ++x;
      e = 64 + ((x + 3) >> 2);
      shift = 4 * (e - 64) - x;
      frac = 1ull << (fb - 1 - shift);
    } else {
      frac = static_cast<std::uint64_t>(keep);
    }
    // The rounding mode plays no part here, unlike in ieee and vax: the largest magnitude is
    // stored each time.
    if (e > 127) {
      ibm_largest(u.neg);
      return CVT_FP_OVERFLOW;
    }
    put_be(static_cast<std::uint64_t>(u.neg) << (fb + 7) | static_cast<std::uint64_t>(e) << fb |
           frac);
    return CVT_FP_NORMAL;
  }

  cvt_fp_status cray(const unpacked& u) const {
    std::int32_t x = u.x;
    // 48 bits hold any binary32 significand exactly; a binary64 one loses its last 5 bits to
    // rounding.
    u128 keep = round_sig(u.sig, 48, mode, u.neg);
    if (keep >> 48) {
      keep >>= 1;
      ++x;
    }
    if (x > 0x5FFF - 16384) {
      // Beyond the exponent range (no IEEE source gets here): the plus/minus infinity encodings.
      put_be(u.neg ? 0xE000000000000000ull : 0x6000000000000000ull);
      return CVT_FP_OVERFLOW;
    }
    if (x < 0x2000 - 16384) {
      zero(u.neg);
      return underflow();
    }
    // keep goes in whole, as this format has no hidden bit: 1.0 becomes 0x4001800000000000.
    put_be(static_cast<std::uint64_t>(u.neg) << 63 | static_cast<std::uint64_t>(x + 16384) << 48 |
           static_cast<std::uint64_t>(keep));
    return CVT_FP_NORMAL;
  }

  cvt_fp_status normal(const unpacked& u) const {
    switch (target) {
      case fmt::ieee_s:
        return ieee(u, 23, 8);
      case fmt::ieee_t:
        return ieee(u, 52, 11);
      case fmt::ibm_s:
      case fmt::ibm_l:
        return ibm(u);
      case fmt::cray:
        return cray(u);
      default:
        return vax(u);
    }
  }
};

cvt_fp_status convert(fmt from, fmt to, const void* in, std::int32_t options, void* out) {
  // What is left after the two flags must be exactly one known mode or 0. Any other bit ends the
  // call before the result is touched.
  const std::int32_t mode_bits = options & ~(CVT_FP_BIG_ENDIAN_IEEE | CVT_FP_REPORT_UNDERFLOW);
  switch (mode_bits) {
    case 0:
    case mode_nearest:
    case mode_truncate:
    case mode_up:
    case mode_down:
    case mode_vax:
      break;
    default:
      return CVT_FP_INVALID_OPTIONS;
  }
  const bool ieee_big = (options & CVT_FP_BIG_ENDIAN_IEEE) != 0;
  // Without a chosen mode the target decides: ties away from zero for VAX, ties to even for the
  // rest.
  const packer pk{to, mode_bits ? mode_bits : (is_vax(to) ? mode_vax : mode_nearest), ieee_big,
                  (options & CVT_FP_REPORT_UNDERFLOW) != 0, static_cast<std::uint8_t*>(out)};
  // The source may overlap the result: unpack it completely first.
  const unpacked u = unpack(from, static_cast<const std::uint8_t*>(in), ieee_big && is_ieee(from));
  switch (u.kind) {
    case cls::zero:
      return pk.zero(u.neg);
    case cls::invalid:
      return pk.invalid();
    case cls::infinity:
      return pk.infinity(u.neg);
    default:
      return pk.normal(u);
  }
}

}  // namespace

// Each use defines two functions: one takes the options by value, the other, with a trailing
// underscore, by address. A null address there counts as 0: default rounding, little-endian IEEE,
// underflow not reported.
#define ZRT_CVT_FP_DEFINE(name, from, to)                                           \
  cvt_fp_status name(const void* in, cvt_fp_options options, void* out) {           \
    return convert(fmt::from, fmt::to, in, options, out);                           \
  }                                                                                 \
  cvt_fp_status name##_(const void* in, const cvt_fp_options* options, void* out) { \
    return convert(fmt::from, fmt::to, in, options ? *options : 0, out);            \
  }

extern "C" {
// No lengths are passed, so the buffers must have the sizes size_of gives for the two formats:
// cvt_vax_h_to_ieee_double reads 16 bytes and writes 8.
ZRT_CVT_FP_DEFINE(cvt_vax_f_to_ieee_single, vax_f, ieee_s)
ZRT_CVT_FP_DEFINE(cvt_vax_d_to_ieee_double, vax_d, ieee_t)
ZRT_CVT_FP_DEFINE(cvt_vax_g_to_ieee_double, vax_g, ieee_t)
ZRT_CVT_FP_DEFINE(cvt_vax_h_to_ieee_double, vax_h, ieee_t)
ZRT_CVT_FP_DEFINE(cvt_cray_to_ieee_single, cray, ieee_s)
ZRT_CVT_FP_DEFINE(cvt_cray_to_ieee_double, cray, ieee_t)
ZRT_CVT_FP_DEFINE(cvt_ibm_short_to_ieee_single, ibm_s, ieee_s)
ZRT_CVT_FP_DEFINE(cvt_ibm_long_to_ieee_double, ibm_l, ieee_t)
ZRT_CVT_FP_DEFINE(cvt_ieee_double_to_cray, ieee_t, cray)
ZRT_CVT_FP_DEFINE(cvt_ieee_double_to_ibm_long, ieee_t, ibm_l)
ZRT_CVT_FP_DEFINE(cvt_ieee_double_to_vax_d, ieee_t, vax_d)
ZRT_CVT_FP_DEFINE(cvt_ieee_double_to_vax_g, ieee_t, vax_g)
ZRT_CVT_FP_DEFINE(cvt_ieee_double_to_vax_h, ieee_t, vax_h)
ZRT_CVT_FP_DEFINE(cvt_ieee_single_to_cray, ieee_s, cray)
ZRT_CVT_FP_DEFINE(cvt_ieee_single_to_ibm_short, ieee_s, ibm_s)
ZRT_CVT_FP_DEFINE(cvt_ieee_single_to_vax_f, ieee_s, vax_f)
}
