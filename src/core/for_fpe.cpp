// The floating-point word, its mapping onto MXCSR and the x87 control word, and the trap
// counters that the end of run reports.
#include <xmmintrin.h>

#include "core/fpe.h"
#include "core/runtime.h"
#include "zorbelrt/fpe.h"

extern "C" {

// Translates between the library's floating-point word and two hardware registers, MXCSR and the
// x87 control word. The registers hold exception masks, where a set bit keeps a trap off, so each
// trap bit of the word is the inverse of its mask bit. Setting a word stores it, takes the old
// state from MXCSR and then rewrites both registers; getting one reads MXCSR alone. The trap
// counters lie beside this path and are just copied in and out.
uint32_t for_fpe_word = 0;
std::uint32_t for__fpe_trap_counts[5] = {0, 0, 0, 0, 0};

}  // extern "C"

namespace {
using namespace zrt::fpe;

// MXCSR exception masks and the denormal controls.
constexpr std::uint32_t mx_invalid = 0x80, mx_denormal = 0x100, mx_divide = 0x200,
                        mx_overflow = 0x400, mx_underflow = 0x800, mx_inexact = 0x1000,
                        mx_ftz = 0x8000, mx_daz = 0x40;

std::uint16_t read_x87_control() {
  std::uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void write_x87_control(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
}  // namespace

namespace zrt::fpe {

// An MXCSR of 0x1F80, all exceptions masked and no flushing, gives 0; 0x1D80, with the divide mask
// clear, gives trap_divide alone.
std::uint32_t word_from_mxcsr(std::uint32_t mx) {
  std::uint32_t w = 0;
  if (!(mx & mx_underflow)) w |= trap_underflow;
  if (!(mx & mx_overflow)) w |= trap_overflow;
  if (!(mx & mx_divide)) w |= trap_divide;
  if (!(mx & mx_invalid)) w |= trap_invalid;
  if (!(mx & mx_inexact)) w |= trap_inexact;
  // Flushing results is what the denormal control's flush bit stands for.
  if (mx & mx_ftz) w |= flush_to_zero;
  return w;
}

std::uint32_t mxcsr_for_word(std::uint32_t mx, std::uint32_t w) {
  // Clears just the bits that the word decides, so the rounding mode and the sticky exception
  // flags in mx pass through unchanged.
  mx &= ~(mx_invalid | mx_divide | mx_overflow | mx_underflow | mx_inexact | mx_ftz | mx_daz);
  // The denormal-operand exception is not one of the word's traps: it stays masked.
  mx |= mx_denormal;
  if (!(w & trap_underflow)) mx |= mx_underflow;
  if (!(w & trap_overflow)) mx |= mx_overflow;
  if (!(w & trap_divide)) mx |= mx_divide;
  if (!(w & trap_invalid)) mx |= mx_invalid;
  if (!(w & trap_inexact)) mx |= mx_inexact;
  if (w & flush_to_zero) mx |= mx_ftz | mx_daz;
  return mx;
}

std::uint16_t x87_for_word(std::uint16_t cw, std::uint32_t w) {
  // Starts with all six x87 exceptions masked. The denormal mask, 0x02, is not cleared below, so
  // trap_divide alone leaves 0x3B in the low six bits.
  cw = static_cast<std::uint16_t>(cw | 0x3F);
  if (w & trap_invalid) cw &= static_cast<std::uint16_t>(~0x01);
  if (w & trap_divide) cw &= static_cast<std::uint16_t>(~0x04);
  if (w & trap_overflow) cw &= static_cast<std::uint16_t>(~0x08);
  if (w & trap_underflow) cw &= static_cast<std::uint16_t>(~0x10);
  if (w & trap_inexact) cw &= static_cast<std::uint16_t>(~0x20);
  return cw;
}

std::uint32_t read_mxcsr() { return _mm_getcsr(); }
void write_mxcsr(std::uint32_t mx) { _mm_setcsr(mx); }
std::uint16_t read_x87() { return read_x87_control(); }
std::uint16_t read_x87_status() {
  std::uint16_t sw = 0;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}
void write_x87(std::uint16_t cw) { write_x87_control(cw); }

void set_trap_counts(const std::uint32_t counts[5]) {
  for (int i = 0; i < 5; ++i) for__fpe_trap_counts[i] = counts[i];
}

}  // namespace zrt::fpe

extern "C" {

uint32_t for_get_fpe_(void) { return zrt::fpe::word_from_mxcsr(_mm_getcsr()); }

uint32_t for_set_fpe_(const uint32_t* word) {
  const std::uint32_t w = *word;
  for_fpe_word = w;
  // Must come before the MXCSR write below, or the caller would get the new state back as the
  // previous one.
  const std::uint32_t previous = for_get_fpe_();
  _mm_setcsr(zrt::fpe::mxcsr_for_word(_mm_getcsr(), w));
  write_x87_control(zrt::fpe::x87_for_word(read_x87_control(), w));
  return previous;
}

// The word is read just when store is nonzero, so a plain query may pass null.
uint32_t for__set_fpe_ieee(int32_t store, int32_t, const uint32_t* word) {
  if (store != 0) return for_set_fpe_(word);
  return for_get_fpe_();
}

void for_enable_underflow(void) { for_fpe_word |= 0x10201u; }

void for_get_fpe_counts_(int32_t n, uint32_t* counts) {
  if (n <= 0 || !counts) return;
  // At most five counters are copied; with n = 8, the caller's last three elements keep their
  // values.
  const int m = n < 5 ? n : 5;
  for (int i = 0; i < m; ++i) counts[i] = for__fpe_trap_counts[i];
}

}  // extern "C"
