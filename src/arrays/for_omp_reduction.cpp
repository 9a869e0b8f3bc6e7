// OpenMP array reductions: identity fills of private copies and lane storage, and the
// combines of private copies and SIMD lanes into the outer array.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "arrays/omp_walk.h"
#include "zorbelrt/omp.h"

namespace {

using zrt::arrays::omp::element_count;
using zrt::arrays::omp::walk;
using quad = __float128;

// Two adjacent parts, the memory layout of a Fortran COMPLEX. It is neither is_integer nor
// is_real, so it takes the last branch of each type test below.
template <class R>
struct cplx {
  R re, im;
};

template <class T>
constexpr bool is_integer = std::is_integral_v<T>;
// The quad type is named on its own because std::is_floating_point does not cover __float128 in
// strict ISO mode.
template <class T>
constexpr bool is_real = std::is_floating_point_v<T> || std::is_same_v<T, quad>;

// Which operators each class of type has; one table for the fills and the combines, so
// both refuse the same pairs.
template <class T>
bool supported(std::int32_t op) {
  // The range tests depend on the numbering of the F90_RED_ codes: ADD to SUB for every class, on
  // to MIN for reals, on to NEQV for integers. A code inserted inside a range is accepted at once
  // by the classes that range serves.
  if constexpr (is_integer<T>)
    return op >= F90_RED_ADD && op <= F90_RED_NEQV;
  else if constexpr (is_real<T>)
    return op >= F90_RED_ADD && op <= F90_RED_MIN;
  else
    return op >= F90_RED_ADD && op <= F90_RED_SUB;
}

// LOGICAL .TRUE. as this library stores it (all bits set); a value reads true by its
// lowest bit.
template <class T>
constexpr T logical_true = static_cast<T>(~std::make_unsigned_t<T>{0});
template <class T>
constexpr bool truth(T v) {
  // Values must be compared through this and not directly: 3 and 1 differ as integers but are both
  // true, so their EQV is true.
  return (v & 1) != 0;
}

template <class R>
R real_huge() {
  // std::numeric_limits has no dependable specialisation for __float128, so the largest finite
  // value is built from its bits.
  if constexpr (std::is_same_v<R, quad>) {
    // Biased exponent 0x7FFE with every fraction bit set; the low word comes first.
    const std::uint64_t words[2] = {~std::uint64_t{0}, 0x7FFEFFFFFFFFFFFFull};
    quad q;
    std::memcpy(&q, words, sizeof q);
    return q;
  } else {
    return std::numeric_limits<R>::max();
  }
}

// The value that leaves the other operand unchanged under `op`. The caller must have passed
// supported<T>(op) first, because the default branches return 0 for a code they do not know.
template <class T>
T identity(std::int32_t op) {
  if constexpr (is_integer<T>) {
    switch (op) {
      case F90_RED_MUL:
        return T{1};
      case F90_RED_MAX:
        // The lowest value of the type, so that the first real value replaces or equals it: -128
        // for a signed byte, 0 for an unsigned one.
        return std::numeric_limits<T>::min();
      case F90_RED_MIN:
        return std::numeric_limits<T>::max();
      case F90_RED_AND:
      // EQV starts from true, since true EQV x has the truth of x; NEQV starts from 0 by the
      // default branch for the matching reason.
      case F90_RED_EQV:
        return logical_true<T>;
      case F90_RED_IAND:
        return static_cast<T>(~std::make_unsigned_t<T>{0});
      default:
        return T{0};
    }
  } else if constexpr (is_real<T>) {
    switch (op) {
      case F90_RED_MUL:
        return T{1};
      case F90_RED_MAX:
        // The identity is the lowest finite value, not minus infinity.
        return -real_huge<T>();
      case F90_RED_MIN:
        return real_huge<T>();
      default:
        return T{0};
    }
  } else {
    using R = decltype(T::re);
    return op == F90_RED_MUL ? T{R{1}, R{0}} : T{R{0}, R{0}};
  }
}

// a OP b, the operator fixed at compile time so that each loop has it inline.
template <class T, int Op>
inline T apply(T a, T b) {
  // SUB adds, here and in the branches below: a private copy starts at 0 and gathers what was
  // subtracted as negative sums, so copies of -3 and -4 take an outer 10 to 3. MUL goes through 64
  // bits because 16-bit operands would otherwise promote to signed int, where 65535 * 65535
  // overflows.
  if constexpr (is_integer<T>) {
    using U = std::make_unsigned_t<T>;
    // Wrapping arithmetic, done unsigned and wide enough that no promotion overflows.
    if constexpr (Op == F90_RED_ADD || Op == F90_RED_SUB)
      return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
    else if constexpr (Op == F90_RED_MUL)
      return static_cast<T>(static_cast<std::uint64_t>(static_cast<U>(a)) *
                            static_cast<std::uint64_t>(static_cast<U>(b)));
    else if constexpr (Op == F90_RED_MAX)
      return a < b ? b : a;
    else if constexpr (Op == F90_RED_MIN)
      return b < a ? b : a;
    else if constexpr (Op == F90_RED_AND || Op == F90_RED_IAND)
      return static_cast<T>(a & b);
    else if constexpr (Op == F90_RED_OR || Op == F90_RED_IOR)
      return static_cast<T>(a | b);
    else if constexpr (Op == F90_RED_IEOR || Op == F90_RED_XOR)
      return static_cast<T>(a ^ b);
    else if constexpr (Op == F90_RED_EQV)
      return truth(a) == truth(b) ? logical_true<T> : T{0};
    else
      return truth(a) != truth(b) ? logical_true<T> : T{0};
  } else if constexpr (is_real<T>) {
    // Both forms of MAX and MIN return b when the operands compare equal, which shows only for
    // zeros of opposite sign. The order of each comparison decides the NaN result, so do not swap
    // the operands.
    if constexpr (Op == F90_RED_ADD || Op == F90_RED_SUB)
      return a + b;
    else if constexpr (Op == F90_RED_MUL)
      return a * b;
    else if constexpr (std::is_same_v<T, quad>) {
      // A NaN on either side keeps the outer value.
      if constexpr (Op == F90_RED_MAX)
        return a <= b ? b : a;
      else
        return a >= b ? b : a;
    } else {
      // A NaN on either side yields the private value.
      if constexpr (Op == F90_RED_MAX)
        return a > b ? a : b;
      else
        return a < b ? a : b;
    }
  } else {
    if constexpr (Op == F90_RED_MUL)
      return T{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    else
      return T{a.re + b.re, a.im + b.im};
  }
}

// Calls f(T{}) for the element type of a type code; unknown codes end the program.
template <class F>
void with_type(std::int32_t type, F&& f) {
  // `f` is compiled for every type listed here, whichever one is chosen at run time. Code it calls
  // must therefore compile for integers, reals and complex alike, which is why the routines around
  // it branch with if constexpr.
  switch (type) {
    case F90_RED_UINT1:
      f(std::uint8_t{});
      return;
    case F90_RED_INT1:
      f(std::int8_t{});
      return;
    case F90_RED_UINT2:
      f(std::uint16_t{});
      return;
    case F90_RED_INT2:
      f(std::int16_t{});
      return;
    case F90_RED_UINT4:
      f(std::uint32_t{});
      return;
    case F90_RED_INT4:
      f(std::int32_t{});
      return;
    case F90_RED_UINT8:
      f(std::uint64_t{});
      return;
    case F90_RED_INT8:
      f(std::int64_t{});
      return;
    case F90_RED_REAL4:
      f(float{});
      return;
    case F90_RED_REAL8:
      f(double{});
      return;
    case F90_RED_REAL16:
      f(quad{});
      return;
    case F90_RED_COMPLEX4:
      f(cplx<float>{});
      return;
    case F90_RED_COMPLEX8:
      f(cplx<double>{});
      return;
    case F90_RED_COMPLEX16:
      f(cplx<quad>{});
      return;
    default:
      std::abort();
  }
}

template <class T>
void fill(void* base, std::int64_t count, std::int32_t op) {
  // The check comes before the loop, so a refused pair ends the program even when `count` is 0. A
  // zero or negative `count` then writes nothing.
  if (!supported<T>(op)) std::abort();
  const T v = identity<T>(op);
  T* p = static_cast<T*>(base);
  for (std::int64_t i = 0; i < count; ++i) p[i] = v;
}

// outer element i := outer element i OP the value S elements after value i - 1 of `second`.
template <class T, int Op>
void fold(dope_vector* outer, const dope_vector* model, const T* second, std::int64_t s) {
  // element_count returns 1 for a negative rank, as its loops do not run, so such a rank has to be
  // stopped before the count is used.
  if (outer->rank < 0) std::abort();
  const std::int64_t n = element_count(outer);
  if (n == 0) return;
  // `model` serves only for its strides here; the values come through `second`. When the outer
  // array is packed its elements can be indexed directly, otherwise walk supplies each address
  // with the running number i that finds the partner value.
  if (zrt::arrays::omp::dense(outer, model)) {
    T* a = static_cast<T*>(outer->base);
    // The unit step has its own loop because consecutive elements on both sides are far easier for
    // a compiler to vectorise.
    if (s == 1)
      for (std::int64_t i = 0; i < n; ++i) a[i] = apply<T, Op>(a[i], second[i]);
    else
      for (std::int64_t i = 0; i < n; ++i) a[i] = apply<T, Op>(a[i], second[i * s]);
    return;
  }
  walk(outer, [&](char* e, std::int64_t i) {
    T* a = reinterpret_cast<T*>(e);
    *a = apply<T, Op>(*a, second[i * s]);
  });
}

// Turns the run-time `op` into the template argument of fold, so the choice is made once per array
// and not once per element.
template <class T>
void fold_op(dope_vector* outer, const dope_vector* model, std::int64_t s, std::int32_t op) {
  if (!supported<T>(op)) std::abort();
  const T* b = static_cast<const T*>(model->base);
  switch (op) {
// Each case returns, so control gets past a switch only when `op` is not listed in it.
#define ZRT_FOLD_CASE(code)            \
  case code:                           \
    fold<T, code>(outer, model, b, s); \
    return;
    ZRT_FOLD_CASE(F90_RED_ADD)
    ZRT_FOLD_CASE(F90_RED_MUL)
    ZRT_FOLD_CASE(F90_RED_SUB)
  }
  // apply does not reject a pair it was not meant for: a complex MAX would fall into its addition
  // branch, and a real AND into its MIN branch. These compile-time tests keep such pairs from
  // being instantiated.
  if constexpr (!is_integer<T> && !is_real<T>) {
    std::abort();
  } else {
    switch (op) {
      ZRT_FOLD_CASE(F90_RED_MAX)
      ZRT_FOLD_CASE(F90_RED_MIN)
    }
    if constexpr (is_integer<T>) {
      switch (op) {
        ZRT_FOLD_CASE(F90_RED_AND)
        ZRT_FOLD_CASE(F90_RED_OR)
        ZRT_FOLD_CASE(F90_RED_IAND)
        ZRT_FOLD_CASE(F90_RED_IOR)
        ZRT_FOLD_CASE(F90_RED_IEOR)
        ZRT_FOLD_CASE(F90_RED_XOR)
        ZRT_FOLD_CASE(F90_RED_EQV)
        ZRT_FOLD_CASE(F90_RED_NEQV)
      }
    }
#undef ZRT_FOLD_CASE
    std::abort();
  }
}

// The fold of one SIMD lane into the outer array, the lane values `s` elements apart.
void simd_final_core(dope_vector* outer, const dope_vector* lanes, std::int32_t op,
                     std::int32_t type, std::int32_t s) {
  with_type(type, [&](auto t) { fold_op<decltype(t)>(outer, lanes, s, op); });
}

// For a complex type this is the size of both parts, so F90_RED_COMPLEX4 gives 8. An unknown code
// ends the program in with_type.
std::uint64_t type_length(std::int32_t type) {
  std::uint64_t length = 0;
  with_type(type, [&](auto t) { length = sizeof t; });
  return length;
}

}  // namespace

extern "C" {

// Fills from the base as one run and ignores the strides, so `priv` must be contiguous, as
// _f90_alloc_private leaves it.
void _f90_reduction_init(dope_vector* priv, std::int32_t op, std::int32_t type) {
  const std::int64_t n = element_count(priv);
  with_type(type, [&](auto t) { fill<decltype(t)>(priv->base, n, op); });
}

void _f90_reduction_init_array(void* base, std::int64_t count, std::int32_t op, std::int32_t type) {
  with_type(type, [&](auto t) { fill<decltype(t)>(base, count, op); });
}

// Step 1 requires a contiguous private copy with the shape of `outer`; `priv` is only read.
// Nothing here locks, so threads combining into the same outer array must be kept apart by the
// caller.
void _f90_reduction_final(dope_vector* outer, const dope_vector* priv, std::int32_t op,
                          std::int32_t type) {
  with_type(type, [&](auto t) { fold_op<decltype(t)>(outer, priv, 1, op); });
}

void _f90_simd_reduction_final(dope_vector* outer, const dope_vector* lanes, std::int32_t op,
                               std::int32_t type, std::int32_t lane_count,
                               std::int32_t interleaved) {
  // Interleaved storage keeps the same element of all lanes side by side, so one lane's elements
  // lie lane_count apart: with 4 lanes, element 3 is 12 places from the base.
  simd_final_core(outer, lanes, op, type, interleaved ? lane_count : 1);
}

// Wraps bare pointers in descriptors on the stack, so that the array form shares the fold of the
// descriptor form. A `count` of 0 or less makes the outer array empty and nothing is combined,
// though a bad `op` or `type` still ends the program.
void _f90_simd_reduction_final_array(void* outer_base, const void* lanes_base, std::int64_t count,
                                     std::int32_t lane_count, std::int32_t interleaved,
                                     std::int32_t op, std::int32_t type) {
  const std::uint64_t length = type_length(type);
  const auto l = static_cast<std::int64_t>(length);
  const std::int64_t lanes_n = lane_count;
  DOPE_VECTOR_N(1) outer = {outer_base, length, 0, 0, 1, 0, {{count, l, 1}}};
  // The cast is needed because a descriptor's base is not const; the fold reads the lanes through
  // a const pointer.
  DOPE_VECTOR_N(2) lanes = {const_cast<void*>(lanes_base), length, 0, 0, 2, 0, {}};
  if (interleaved) {
    lanes.dim[0] = {lanes_n, l, 1};
    // For 100 elements of 8 bytes in 4 lanes the strides are 8 and 32 here, and 8 and 800 in the
    // other layout.
    lanes.dim[1] = {count, lanes_n * l, 1};
  } else {
    lanes.dim[0] = {count, l, 1};
    lanes.dim[1] = {lanes_n, count * l, 1};
  }
  simd_final_core(reinterpret_cast<dope_vector*>(&outer),
                  reinterpret_cast<const dope_vector*>(&lanes), op, type,
                  interleaved ? lane_count : 1);
}

}  // extern "C"
