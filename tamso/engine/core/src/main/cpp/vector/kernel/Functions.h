#pragma once
// Element functions of the crossfade, the reciprocal square root, the integer powers, the cube root and
// the transcendental functions. As in Arithmetic.h, each works on a vector or on one float.

#include "vector/kernel/LoopShapes.h"

#include <cfloat>
#include <cmath>

namespace engine::kernel {

using simd::splat;

// Crossfade of this (t) with `from` (a) at position m: ((1 - m) a + m t)(1 + m - m^2), with both factors
// formed sign-reversed so that the signs cancel. A mono position under a wider result folds the lift into
// the last step; its one-frame path rounds the lift first.
template <unsigned Cfrom, unsigned Cpos>
struct CrossfadeFn {
    static constexpr bool kMonoPosition = Cpos == 1 && Cfrom > 1;

    template <Path P, class T>
    T apply(T t, T a, T m) const noexcept {
        using namespace simd;
        const T minusOne = splat<T>(-1.0f);
        if constexpr (!kMonoPosition) {
            T p = sub(m, minusOne);
            T q = add(m, minusOne);
            T g = fusedMulAdd(m, m, neg(p));
            T d = fusedMulAdd(q, a, neg(mul(m, t)));
            return mul(d, g);
        } else if constexpr (P != Path::shortcut) {
            T h = fusedMulAdd(m, m, neg(m));
            T q = add(m, minusOne);
            T d = fusedMulAdd(q, a, neg(mul(m, t)));
            return fusedMulAdd(h, d, neg(d));
        } else {
            T h = fusedMulAdd(m, m, neg(m));
            T k = add(h, minusOne);
            T u = mul(k, m);
            T v = fusedMulAdd(m, k, neg(k));
            return fusedMulAdd(v, a, neg(mul(u, t)));
        }
    }
};

// 1 / sqrt(x) from the processor's estimates, each refined by one Newton-Raphson step: the square root
// s = x r refined, then the reciprocal of s refined (a compressed mono sample: r refined directly).
//
// The input is first raised to the smallest normal float, so 0, negative and subnormal samples give
// 1 / sqrt(FLT_MIN) = 2^63 instead of NaN: a gain of 0 fed to a filter must not poison its state. Samples
// from FLT_MIN up give the same result as without the clamp; a NaN sample stays NaN.
template <unsigned C>
struct ReciprocalSqrtFn {
    template <Path P, class T>
    T apply(T x) const noexcept {
        using namespace simd;
        x = max(splat<T>(FLT_MIN), x); // ordered max: a NaN x, the second operand, is returned as it is
        T r = rsqrtEstimate(x);
        T t = mul(x, r);
        if constexpr (P == Path::shortcut && C == 1) {
            return mul(mul(r, splat<T>(-0.5f)), fusedMulAdd(r, t, splat<T>(-3.0f)));
        } else {
            T s = mul(mul(t, splat<T>(-0.5f)), fusedMulAdd(t, r, splat<T>(-3.0f)));
            T e = rcpEstimate(s);
            T c = fusedMulAdd(e, s, splat<T>(-1.0f));
            return fusedMulAdd(neg(c), e, e);
        }
    }
};

// Integer powers by plain multiplications.
template <unsigned Exponent>
struct PowerFn {
    template <Path P, class T>
    T apply(T x) const noexcept {
        using namespace simd;
        if constexpr (Exponent == 4) {
            T xx = mul(x, x);
            return mul(xx, xx);
        } else if constexpr (Exponent == 3) {
            return mul(mul(x, x), x);
        } else {
            return mul(x, x);
        }
    }
};

// One call of the standard single-precision function per value.
template <float (*F)(float)>
struct StandardFn {
    template <Path P, class T>
    T apply(T x) const noexcept {
        return simd::mapLanes<F>(x);
    }
};

} // namespace engine::kernel
