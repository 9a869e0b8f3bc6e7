// The floating-point word and its mapping onto MXCSR and the x87 control word.
#include <xmmintrin.h>

#include "core/runtime.h"
#include "core/fpe.h"

extern "C" {

uint32_t for_fpe_word = 0;

namespace {
constexpr std::uint32_t trap_underflow = 0x1, trap_overflow = 0x2, trap_divide = 0x4,
                        trap_invalid = 0x8, trap_inexact = 0x10, flush_to_zero = 0x10000;
// MXCSR exception masks and the flush bits.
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

uint32_t for_get_fpe_(void) {
  const std::uint32_t mx = _mm_getcsr();
  std::uint32_t w = 0;
  if (!(mx & mx_underflow)) w |= trap_underflow;
  if (!(mx & mx_overflow)) w |= trap_overflow;
  if (!(mx & mx_divide)) w |= trap_divide;
  if (!(mx & mx_invalid)) w |= trap_invalid;
  if (!(mx & mx_inexact)) w |= trap_inexact;
  if (mx & mx_ftz) w |= flush_to_zero;
  return w;
}

uint32_t for_set_fpe_(const uint32_t* word) {
  const std::uint32_t w = *word;
  for_fpe_word = w;
  const std::uint32_t previous = for_get_fpe_();
  std::uint32_t mx = _mm_getcsr();
  mx &= ~(mx_invalid | mx_divide | mx_overflow | mx_underflow | mx_inexact | mx_ftz | mx_daz);
  mx |= mx_denormal;
  if (!(w & trap_underflow)) mx |= mx_underflow;
  if (!(w & trap_overflow)) mx |= mx_overflow;
  if (!(w & trap_divide)) mx |= mx_divide;
  if (!(w & trap_invalid)) mx |= mx_invalid;
  if (!(w & trap_inexact)) mx |= mx_inexact;
  if (w & flush_to_zero) mx |= mx_ftz | mx_daz;
  _mm_setcsr(mx);
  std::uint16_t cw = read_x87_control();
  cw = static_cast<std::uint16_t>(cw | 0x3F);
  if (w & trap_invalid) cw &= static_cast<std::uint16_t>(~0x01);
  if (w & trap_divide) cw &= static_cast<std::uint16_t>(~0x04);
  if (w & trap_overflow) cw &= static_cast<std::uint16_t>(~0x08);
  if (w & trap_underflow) cw &= static_cast<std::uint16_t>(~0x10);
  if (w & trap_inexact) cw &= static_cast<std::uint16_t>(~0x20);
  write_x87_control(cw);
  return previous;
}

}  // extern "C"

namespace zrt {
// Console control events are not handled yet: the default action of the system applies.
int console_ctrl_event(std::uint32_t) { return 0; }
}  // namespace zrt
