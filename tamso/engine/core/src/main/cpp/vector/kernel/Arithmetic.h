#pragma once
// Element functions of the scalar and buffer-with-buffer arithmetic. Each works on a vector or, with the
// same rounding, on one float (T is simd::V or float), so a scalar model can reproduce every path.

#include "vector/kernel/LoopShapes.h"

namespace engine::kernel {

using simd::splat;

struct AddFn {
    template <Path P, class T>
    T apply(T x, T y) const noexcept { return simd::add(x, y); }
};

struct MultiplyFn {
    template <Path P, class T>
    T apply(T x, T y) const noexcept { return simd::mul(x, y); }
};

// Ordered min/max return their second argument for NaN and equal zeros. The buffer in the first place is
// this buffer on every path but one: with a compressed operand read once, the operand comes first.
struct MinFn {
    template <Path P, class T>
    T apply(T t, T o) const noexcept {
        if constexpr (P == Path::operandConstant)
            return simd::min(o, t);
        else
            return simd::min(t, o);
    }
};

struct MaxFn {
    template <Path P, class T>
    T apply(T t, T o) const noexcept {
        if constexpr (P == Path::operandConstant)
            return simd::max(o, t);
        else
            return simd::max(t, o);
    }
};

// this + a x b, one fused multiply-add on every path.
struct MultiplyAccumulateFn {
    template <Path P, class T>
    T apply(T t, T a, T b) const noexcept { return simd::fusedMulAdd(a, b, t); }
};

// (a + b) x factor, two roundings.
struct AddAndMultiplyFn {
    float factor;
    template <Path P, class T>
    T apply(T a, T b) const noexcept { return simd::mul(simd::add(a, b), splat<T>(factor)); }
};

// ---- one buffer and scalars ----

struct ScaleFn {
    float x;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::mul(d, splat<T>(x)); }
};

struct OffsetFn {
    float x;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::add(d, splat<T>(x)); }
};

struct SubtractFromScalarFn { // x - d
    float x;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::sub(splat<T>(x), d); }
};

struct SubtractScalarFn { // d - x
    float x;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::sub(d, splat<T>(x)); }
};

struct MaxScalarFn { // max(x, d)
    float x;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::max(splat<T>(x), d); }
};

struct MinScalarFn { // min(x, d)
    float x;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::min(splat<T>(x), d); }
};

// The upper bound first, then the lower, so lo wins when lo > hi.
struct ClampFn {
    float lo, hi;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::max(splat<T>(lo), simd::min(splat<T>(hi), d)); }
};

struct MultiplyAddFn {
    float factor, offset;
    template <Path P, class T>
    T apply(T d) const noexcept { return simd::fusedMulAdd(d, splat<T>(factor), splat<T>(offset)); }
};

// The hardware estimate r0 refined by one Newton step: e = r0 b - 1, r1 = r0 - e r0 (fused in the AVX2
// build; the SSE4.1 build rounds each step, which is r0 + (1 - b r0) r0). A compressed mono value is
// divided exactly instead.
template <unsigned C>
struct ReciprocalFn {
    template <Path P, class T>
    T apply(T b) const noexcept {
        if constexpr (P == Path::shortcut && C == 1)
            return simd::div(splat<T>(1.0f), b);
        T r0 = simd::rcpEstimate(b);
        T e = simd::fusedMulAdd(r0, b, splat<T>(-1.0f));
        return simd::fusedMulAdd(simd::neg(e), r0, r0);
    }
};

} // namespace engine::kernel
