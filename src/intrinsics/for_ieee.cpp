// IEEE_EXCEPTIONS and IEEE_ARITHMETIC support.  The state lives in the calling thread's x87
// words and MXCSR and in the process's floating-point word; nothing is kept here.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/fpe.h"
#include "platform/mathlib.h"
#include "zorbelrt/core.h"
#include "zorbelrt/fpe.h"
#include "zorbelrt/ieee.h"

namespace sorva = zrt::plat::sorva;
using sorva::quad;

namespace {

constexpr std::uint32_t kFlagBits = 0x3F;

// Exception code (1 to 16) to the math library's exception bit; unlisted codes have none.
constexpr std::uint8_t kFlagTable[16] = {sorva::fe_underflow,
                                         sorva::fe_overflow,
                                         0,
                                         sorva::fe_divbyzero,
                                         0,
                                         0,
                                         0,
                                         sorva::fe_invalid,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         sorva::fe_inexact};
int flag_bit(std::int32_t code) { return code >= 1 && code <= 16 ? kFlagTable[code - 1] : 0; }

constexpr int kRounding[4] = {sorva::fe_tonearest, sorva::fe_downward, sorva::fe_upward,
                              sorva::fe_towardzero};

// The environment area: x87 control word at byte 0, status word at byte 4.
struct fenv_area {
  alignas(8) unsigned char bytes[32] = {};
  std::uint16_t word(int at) const {
    std::uint16_t w;
    std::memcpy(&w, bytes + at, 2);
    return w;
  }
  void set_word(int at, std::uint16_t w) { std::memcpy(bytes + at, &w, 2); }
};
constexpr int kControlAt = 0, kStatusAt = 4;

void dump(const char* when, const for_ieee_status* s) {
  if (!for_check_env_name("IEEE_DUMP_FP_STATUS")) return;
  std::printf("---%s---\n", when);
  std::printf("Fortran f-p control word = %x\n", s->fpe_word);
  std::printf("MXCSR register           = %x\n", s->mxcsr);
  std::printf("FPU control word         = %x\n", static_cast<unsigned>(s->x87_control));
  std::printf("FPU status word          = %x\n", static_cast<unsigned>(s->x87_status));
}

// Makes a word read from the registers the floating-point word and applies it.  The registers
// hold only the trap enables and flush-to-zero; the rest of the current word (which trap
// counts the end of the run reports) is kept rather than dropped.
void apply_word(std::uint32_t from_registers) {
  constexpr std::uint32_t held = zrt::fpe::trap_underflow | zrt::fpe::trap_overflow |
                                 zrt::fpe::trap_divide | zrt::fpe::trap_invalid |
                                 zrt::fpe::trap_inexact | zrt::fpe::flush_to_zero;
  const std::uint32_t w = (from_registers & held) | (for_fpe_word & ~held);
  for__set_fpe_ieee(1, 0, &w);
}

quad load(const for_quad* p) {
  quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}
void store(for_quad* p, quad q) { std::memcpy(p, &q, sizeof q); }

// FP_CLASS from the fields: sign, exponent field all ones or zero, fraction and its top bit.
template <class U>
std::int32_t fp_class(U bits, int frac_bits, int exp_bits) {
  const bool neg = (bits >> (frac_bits + exp_bits)) & 1;
  const U e = (bits >> frac_bits) & ((U(1) << exp_bits) - 1);
  const U f = bits & ((U(1) << frac_bits) - 1);
  const U all = (U(1) << exp_bits) - 1;
  if (f == 0) {
    if (e == 0) return neg ? for_fp_neg_zero : for_fp_pos_zero;
    if (e == all) return neg ? for_fp_neg_inf : for_fp_pos_inf;
    return neg ? for_fp_neg_norm : for_fp_pos_norm;
  }
  if (e == 0) return neg ? for_fp_neg_denorm : for_fp_pos_denorm;
  if (e == all) return (f >> (frac_bits - 1)) & 1 ? for_fp_qnan : for_fp_snan;
  return neg ? for_fp_neg_norm : for_fp_pos_norm;
}
template <class T, class U>
U bits_of(const T* x) {
  U u;
  std::memcpy(&u, x, sizeof u);
  return u;
}

}  // namespace

extern "C" {

void __for_ieee_get_flag_(const int32_t* code, int32_t* value) {
  const int bit = flag_bit(*code);
  *value = bit != 0 && sorva::fetestexcept(bit) != 0 ? -1 : 0;
}

// Sets a flag without signalling its exception.
void __for_ieee_set_flag_(const int32_t* code, const int32_t* value) {
  const int bit = flag_bit(*code);
  if (*value & 1) {
    std::uint16_t flags = 0;
    sorva::fegetexceptflag(&flags, kFlagBits);
    flags = static_cast<std::uint16_t>(flags | bit);
    sorva::fesetexceptflag(&flags, kFlagBits);
  } else {
    sorva::feclearexcept(bit);
  }
}

void __for_ieee_get_halting_mode_(const int32_t* code, int32_t* value) {
  *value = (static_cast<std::uint32_t>(*code) & for_get_fpe_()) != 0 ? -1 : 0;
}

void __for_ieee_set_halting_mode_(const int32_t* code, const int32_t* value) {
  std::uint32_t w = for_get_fpe_();
  if (*value & 1)
    w |= static_cast<std::uint32_t>(*code);
  else
    w &= ~static_cast<std::uint32_t>(*code);
  apply_word(w);
}

void __for_ieee_get_rounding_mode_(int32_t* code) {
  const int r = sorva::fegetround();
  *code = for_ieee_other;
  for (int c = 0; c < 4; ++c)
    if (kRounding[c] == r) *code = c;
}

void __for_ieee_set_rounding_mode_(const int32_t* code) {
  if (*code >= 0 && *code <= 3) sorva::fesetround(kRounding[*code]);
}

void __for_ieee_get_status_(for_ieee_status* status) {
  status->x87_status = zrt::fpe::read_x87_status();
  status->x87_control = zrt::fpe::read_x87();
  status->mxcsr = zrt::fpe::read_mxcsr();
  status->fpe_word = for_get_fpe_();
}

void __for_ieee_set_status_(const for_ieee_status* status) {
  fenv_area env;
  sorva::fegetenv(env.bytes);
  env.set_word(kStatusAt, status->x87_status);
  env.set_word(kControlAt, status->x87_control);
  sorva::fesetenv(env.bytes);
  zrt::fpe::write_mxcsr(status->mxcsr);
  apply_word(status->fpe_word);
}

// Procedure entry: the state as it was, flags included, goes to the record; the procedure
// starts with every flag quiet and its masks, rounding and halting modes unchanged.
void __for_ieee_store_env_(for_ieee_status* status) {
  fenv_area env;
  sorva::fegetenv(env.bytes);
  const std::uint32_t mxcsr = zrt::fpe::read_mxcsr();
  status->x87_status = env.word(kStatusAt);
  status->x87_control = env.word(kControlAt);
  status->mxcsr = mxcsr;
  status->fpe_word = for_get_fpe_();
  env.set_word(kStatusAt, static_cast<std::uint16_t>(env.word(kStatusAt) & ~kFlagBits));
  sorva::fesetenv(env.bytes);
  zrt::fpe::write_mxcsr(mxcsr & ~kFlagBits);
  dump("PROLOGUE", status);
}

// Procedure exit: the saved state returns, and the flags raised inside the procedure stay
// raised in both the x87 status word and the MXCSR.
void __for_ieee_restore_env_(const for_ieee_status* status) {
  dump("EPILOGUE", status);
  const std::uint32_t mxcsr = zrt::fpe::read_mxcsr();
  fenv_area env;
  sorva::fegetenv(env.bytes);
  const std::uint16_t raised = static_cast<std::uint16_t>(env.word(kStatusAt) & kFlagBits);
  env.set_word(kStatusAt, static_cast<std::uint16_t>(status->x87_status | raised));
  env.set_word(kControlAt, status->x87_control);
  sorva::fesetenv(env.bytes);
  zrt::fpe::write_mxcsr(status->mxcsr | (mxcsr & kFlagBits));
  apply_word(status->fpe_word);
}

float __for_ieee_next_after_k4_(const float* x, const float* y) {
  return sorva::nextafterf(*x, *y);
}
double __for_ieee_next_after_k8_(const double* x, const double* y) {
  return sorva::nextafter(*x, *y);
}
void __for_ieee_next_after_k16_(for_quad* r, const for_quad* x, const for_quad* y) {
  const quad a = load(x), b = load(y);
  quad res;
  sorva::__nextafterq(&res, &a, &b);
  store(r, res);
}
float __for_ieee_rem_k4_(const float* x, const float* y) { return sorva::remainderf(*x, *y); }
double __for_ieee_rem_k8_(const double* x, const double* y) { return sorva::remainder(*x, *y); }
void __for_ieee_rem_k16_(for_quad* r, const for_quad* x, const for_quad* y) {
  const quad a = load(x), b = load(y);
  quad res;
  sorva::__remainderq(&res, &a, &b);
  store(r, res);
}
float __for_ieee_rint_k4_(const float* x) { return sorva::rintf(*x); }
double __for_ieee_rint_k8_(const double* x) { return sorva::rint(*x); }
void __for_ieee_rint_k16_(for_quad* r, const for_quad* x) {
  const quad a = load(x);
  quad res;
  sorva::__rintq(&res, &a);
  store(r, res);
}
float __for_ieee_scalb_k44_(const float* x, const int32_t* i) { return sorva::scalbnf(*x, *i); }
double __for_ieee_scalb_k84_(const double* x, const int32_t* i) { return sorva::scalbn(*x, *i); }
void __for_ieee_scalb_k164_(for_quad* r, const for_quad* x, const int32_t* i) {
  const quad a = load(x);
  quad res;
  sorva::__scalbnq(&res, &a, *i);
  store(r, res);
}

int32_t for_fp_class_s_(const float* x) {
  return fp_class(bits_of<float, std::uint32_t>(x), 23, 8);
}
int32_t for_fp_class_t_(const double* x) {
  return fp_class(bits_of<double, std::uint64_t>(x), 52, 11);
}
int32_t for_fp_class_x_(const for_quad* x) {
  return fp_class(bits_of<for_quad, unsigned __int128>(x), 112, 15);
}
int32_t for_is_nan_s_(const float* x) {
  const int c = for_fp_class_s_(x);
  return c == for_fp_snan || c == for_fp_qnan ? -1 : 0;
}
int32_t for_is_nan_t_(const double* x) {
  const int c = for_fp_class_t_(x);
  return c == for_fp_snan || c == for_fp_qnan ? -1 : 0;
}
int32_t for_is_nan_x_(const for_quad* x) {
  const int c = for_fp_class_x_(x);
  return c == for_fp_snan || c == for_fp_qnan ? -1 : 0;
}

}  // extern "C"
