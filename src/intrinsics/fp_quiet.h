// The clock routines compute in floating point on behalf of a program whatever its
// trapping policy: all exceptions are masked meanwhile, and the control and status
// registers are put back exactly as found, so the program sees no trap, no new flag and
// no change to its run-time floating-point word.
#pragma once

#include <cstdint>

#include "core/fpe.h"

namespace zrt {

class fp_quiet {
 public:
  fp_quiet() : mxcsr_(fpe::read_mxcsr()), x87_(fpe::read_x87()) {
    fpe::write_mxcsr(mxcsr_ | 0x1F80u);
    fpe::write_x87(static_cast<std::uint16_t>(x87_ | 0x3Fu));
  }
  ~fp_quiet() {
    fpe::write_mxcsr(mxcsr_);
    fpe::write_x87(x87_);
  }
  fp_quiet(const fp_quiet&) = delete;
  fp_quiet& operator=(const fp_quiet&) = delete;

 private:
  std::uint32_t mxcsr_;
  std::uint16_t x87_;
};

}  // namespace zrt
