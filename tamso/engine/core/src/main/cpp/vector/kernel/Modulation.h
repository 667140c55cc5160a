#pragma once
// Element functions of the modulation transfer operations.
//
// Every transfer function has four forms (a = amount, f = f(source), c = scale, t = this, b = base):
//   form 1  t + a f         form 2  t + a f c
//   form 3  b + a f c       form 4  b + a f
// Where three factors meet, one two-factor product is rounded first and the last multiplication is fused
// with the addition. Which product that is depends on the transfer function, the channel pairing and
// whether the compressed shortcut runs; each family answers that with a constexpr table (its grouping rows
// are data), and one evaluator turns the chosen grouping into arithmetic.

#include "vector/kernel/LoopShapes.h"

namespace engine::kernel {

using simd::splat;

// How x + a f c is evaluated; fma(p, q, x) rounds once (twice in the SSE4.1 build), a product written as an
// argument of fma is rounded first.
enum class Grouping {
    a_fc,   // fma(a, f c, x)
    c_fa,   // fma(c, f a, x)
    f_ac,   // fma(f, a c, x)
    af_c_x, // ((a f) c) + x, nothing fused: three roundings
    fc_a_x, // ((f c) a) + x, nothing fused
    ac_f_x, // ((a c) f) + x, nothing fused
    fa_c_x, // ((f a) c) + x, nothing fused
};

template <Grouping G, class T>
inline T scaledTerm(T a, T f, T c, T x) noexcept {
    using namespace simd;
    if constexpr (G == Grouping::a_fc)
        return fusedMulAdd(a, mul(f, c), x);
    else if constexpr (G == Grouping::c_fa)
        return fusedMulAdd(c, mul(f, a), x);
    else if constexpr (G == Grouping::f_ac)
        return fusedMulAdd(f, mul(a, c), x);
    else if constexpr (G == Grouping::af_c_x)
        return add(mul(mul(a, f), c), x);
    else if constexpr (G == Grouping::fc_a_x)
        return add(mul(mul(f, c), a), x);
    else if constexpr (G == Grouping::ac_f_x)
        return add(mul(mul(a, c), f), x);
    else
        return add(mul(mul(f, a), c), x);
}

// ---- "linear": f(s) = s ----

struct Linear {
    static constexpr Grouping form2(unsigned cs, unsigned ck, bool shortcut) {
        if (cs == ck)
            return Grouping::a_fc; // s k
        if (cs == 1 && ck == 8)
            return Grouping::c_fa; // a s
        if (cs == 8 && ck == 1)
            return Grouping::f_ac; // a k
        if (cs == 1)
            return shortcut ? Grouping::c_fa : Grouping::a_fc; // (1,2) (1,4)
        return shortcut ? Grouping::f_ac : Grouping::a_fc;     // (2,1) (4,1)
    }

    static constexpr Grouping form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (cs == 1) {
            if (ck == 1 && cb != 1) // (1,2,1) (1,4,1) (1,8,1)
                return shortcut ? Grouping::af_c_x : Grouping::a_fc;
            if (cb == 1 && (ck == 2 || ck == 4)) // (1,1,2) (1,1,4)
                return shortcut ? Grouping::c_fa : Grouping::a_fc;
            return Grouping::c_fa;
        }
        if (ck == 1) {
            if (cs == 8) // (8,8,1) (8,1,1)
                return Grouping::f_ac;
            return shortcut ? Grouping::f_ac : Grouping::c_fa; // (2|4, *, 1)
        }
        return Grouping::c_fa;
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T s, T t) noexcept { return simd::fusedMulAdd(s, a, t); }

    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T s, T k, T t) noexcept {
        return scaledTerm<form2(Cs, Ck, Shortcut)>(a, s, k, t);
    }

    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T s, T b) noexcept {
        if constexpr (Shortcut && Cs == 1 && Cb != 1)
            return simd::add(simd::mul(a, s), b);
        else
            return simd::fusedMulAdd(a, s, b);
    }

    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T s, T b, T k) noexcept {
        return scaledTerm<form3(Cs, Cb, Ck, Shortcut)>(a, s, k, b);
    }
};

// Unfused "x * y + z" and the one-rounding form, for the rows that say which.
template <class T>
inline T productPlus(T x, T y, T z) noexcept { return simd::add(simd::mul(x, y), z); }

// The channel count of the result of a pairing.
constexpr unsigned widest(unsigned a, unsigned b, unsigned c = 1) { return maxOf(maxOf(a, b), c); }

// ---- "abs_linear": f(s) = |s| (sign bit cleared; NaN stays NaN) ----

struct AbsLinear {
    static constexpr Grouping form2(unsigned cs, unsigned ck, bool shortcut) {
        if (cs == 1) {
            if (ck == 8)
                return Grouping::c_fa;
            if (ck == 1)
                return shortcut ? Grouping::a_fc : Grouping::f_ac;
            return shortcut ? Grouping::c_fa : Grouping::f_ac;
        }
        if (cs == 2 && ck == 2)
            return shortcut ? Grouping::a_fc : Grouping::f_ac;
        return Grouping::f_ac;
    }
    static constexpr Grouping form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (cs != 1)
            return Grouping::f_ac;
        if (cb == 1) {
            if (ck == 1)
                return shortcut ? Grouping::a_fc : Grouping::f_ac;
            if (ck == 8)
                return Grouping::c_fa;
            return shortcut ? Grouping::c_fa : Grouping::f_ac;
        }
        if (cb == 8)
            return ck == 1 && shortcut ? Grouping::ac_f_x : Grouping::c_fa;
        if (ck == 1)
            return shortcut ? Grouping::fc_a_x : Grouping::f_ac;
        return shortcut ? Grouping::c_fa : Grouping::f_ac;
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T s, T t) noexcept { return simd::fusedMulAdd(a, simd::abs(s), t); }
    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T s, T k, T t) noexcept {
        return scaledTerm<form2(Cs, Ck, Shortcut)>(a, simd::abs(s), k, t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T s, T b) noexcept {
        // A mono source under an eight-channel base forms r a once per frame and adds it unfused; the
        // one-frame path does so for every wider base.
        if constexpr (Cs == 1 && (Cb == 8 || (Shortcut && Cb != 1)))
            return productPlus(simd::abs(s), a, b);
        else
            return simd::fusedMulAdd(a, simd::abs(s), b);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T s, T b, T k) noexcept {
        return scaledTerm<form3(Cs, Cb, Ck, Shortcut)>(a, simd::abs(s), k, b);
    }
};

// ---- "inv_abs_linear": f(s) = 1 - |s|, not limited ----
//
// Some rows use the distributed value d = a - a|s| (one fused step) in place of a (1 - |s|).

struct InvAbsLinear {
    enum class Row { f_ac, c_d, p_p_x };

    static constexpr Row form2(unsigned cs, unsigned ck, bool shortcut) {
        if (cs != 1 || ck == 1)
            return Row::f_ac;
        if (ck == 8)
            return Row::c_d;
        return shortcut ? Row::c_d : Row::f_ac;
    }
    static constexpr Row form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (cs != 1)
            return Row::f_ac;
        if (cb == 1) {
            if (ck == 1)
                return Row::f_ac;
            if (ck == 8)
                return Row::c_d;
            return shortcut ? Row::c_d : Row::f_ac;
        }
        if (ck == 1)
            return shortcut ? Row::p_p_x : (cb == 8 ? Row::c_d : Row::f_ac);
        return cb == 8 || shortcut ? Row::c_d : Row::f_ac;
    }

    template <class T>
    static T shaped(T s) noexcept { return simd::sub(splat<T>(1.0f), simd::abs(s)); }
    template <class T>
    static T distributed(T a, T s) noexcept {
        return simd::fusedMulAdd(simd::neg(a), simd::abs(s), a);
    }

    template <Row R, class T>
    static T evaluate(T a, T s, T k, T x) noexcept {
        if constexpr (R == Row::f_ac)
            return simd::fusedMulAdd(shaped(s), simd::mul(a, k), x);
        else if constexpr (R == Row::c_d)
            return simd::fusedMulAdd(k, distributed(a, s), x);
        else {
            T p = simd::mul(a, k);
            return simd::add(simd::fusedMulAdd(simd::neg(simd::abs(s)), p, p), x);
        }
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T s, T t) noexcept {
        if constexpr (Shortcut && Cs == 1)
            return simd::add(distributed(a, s), t);
        else
            return simd::fusedMulAdd(a, shaped(s), t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T s, T k, T t) noexcept {
        return evaluate<form2(Cs, Ck, Shortcut)>(a, s, k, t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T s, T b) noexcept {
        if constexpr (Cs == 1 && (Shortcut || Cb == 8))
            return simd::add(distributed(a, s), b);
        else
            return simd::fusedMulAdd(a, shaped(s), b);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T s, T b, T k) noexcept {
        return evaluate<form3(Cs, Cb, Ck, Shortcut)>(a, s, k, b);
    }
};

// ---- "rectify_pos": f(s) = s above 0, else 0 ----
//
// Two forms of the rectifier agree except on NaN and -0: the passing form max(+0, s) lets NaN through, the
// clearing form max(s, +0) turns it into +0. The clearing form runs in the loops of a mono source spread
// over a wider result and in the one-frame path of a two-channel source; the passing form everywhere else.

struct RectifyPos {
    template <bool Shortcut, unsigned Cs, unsigned Cdest, class T>
    static T rectified(T s) noexcept {
        constexpr bool clearing = Shortcut ? Cs == 2 : (Cs == 1 && Cdest > 1);
        if constexpr (clearing)
            return simd::max(s, splat<T>(0.0f));
        else
            return simd::max(splat<T>(0.0f), s);
    }

    static constexpr Grouping form2(unsigned cs, unsigned ck, bool shortcut) {
        if (cs == 1)
            return ck == 1 || !shortcut ? Grouping::a_fc : Grouping::c_fa;
        if (cs == 8)
            return ck == 8 ? Grouping::a_fc : Grouping::f_ac;
        return ck == 1 && shortcut ? Grouping::f_ac : Grouping::a_fc;
    }
    static constexpr Grouping form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (cs == 1) {
            if (cb == 1)
                return ck == 1 || shortcut ? Grouping::c_fa : Grouping::a_fc;
            if (cb == 8) {
                if (ck == 8)
                    return Grouping::c_fa;
                return shortcut ? Grouping::fa_c_x : Grouping::f_ac;
            }
            if (ck == 1)
                return shortcut ? Grouping::fc_a_x : Grouping::a_fc;
            return shortcut ? Grouping::c_fa : Grouping::a_fc;
        }
        if (ck != 1)
            return Grouping::c_fa;
        if (cs == 8)
            return Grouping::f_ac;
        return shortcut ? Grouping::f_ac : Grouping::c_fa;
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T s, T t) noexcept {
        return simd::fusedMulAdd(a, rectified<Shortcut, Cs, Cs>(s), t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T s, T k, T t) noexcept {
        return scaledTerm<form2(Cs, Ck, Shortcut)>(a, rectified<Shortcut, Cs, widest(Cs, Ck)>(s), k, t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T s, T b) noexcept {
        T r = rectified<Shortcut, Cs, widest(Cs, Cb)>(s);
        if constexpr (Shortcut && Cs == 1 && Cb != 1)
            return productPlus(r, a, b);
        else
            return simd::fusedMulAdd(a, r, b);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T s, T b, T k) noexcept {
        return scaledTerm<form3(Cs, Cb, Ck, Shortcut)>(a, rectified<Shortcut, Cs, widest(Cs, Cb, Ck)>(s), k, b);
    }
};

// ---- "rectify_neg": f(s) = |s| at or below 0, else 0 ----
//
// NaN rule: the rectifier is |min(+0, s)|, which passes a NaN source sample on as NaN on every path, as
// "abs_linear" and "inv_abs_linear" do. (Taking the minimum the other way round would turn NaN into +0; one
// rule for all paths keeps a faulty modulator visible the same way whether or not the buffers are
// compressed.)

struct RectifyNeg {
    template <class T>
    static T rectified(T s) noexcept { return simd::abs(simd::min(splat<T>(0.0f), s)); }

    static constexpr Grouping form2(unsigned cs, unsigned ck, bool shortcut) {
        return shortcut && cs == 1 && ck != 1 ? Grouping::c_fa : Grouping::f_ac;
    }
    static constexpr Grouping form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (!shortcut || cs != 1)
            return Grouping::f_ac;
        if (cb == 1)
            return ck == 1 ? Grouping::f_ac : Grouping::c_fa;
        return ck == 1 ? Grouping::ac_f_x : Grouping::c_fa;
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T s, T t) noexcept { return simd::fusedMulAdd(a, rectified(s), t); }
    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T s, T k, T t) noexcept {
        return scaledTerm<form2(Cs, Ck, Shortcut)>(a, rectified(s), k, t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T s, T b) noexcept {
        if constexpr (Shortcut && Cs == 1 && Cb != 1)
            return productPlus(rectified(s), a, b);
        else
            return simd::fusedMulAdd(a, rectified(s), b);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T s, T b, T k) noexcept {
        return scaledTerm<form3(Cs, Cb, Ck, Shortcut)>(a, rectified(s), k, b);
    }
};

// ---- "cubic": f(x) = (x x) x ----

struct Cubic {
    // x source, s scale, a amount, c the cube, z the addend (this or the base).
    enum class Row {
        a_cs,     // fma(a, c s, z)
        s_ca,     // fma(s, c a, z)
        a_xx_xs,  // fma(a, (x x)(x s), z)
        c_as,     // fma(c, a s, z)
        cs_a_z,   // ((c s) a) + z, not fused
        s_xxa_x,  // fma(s, ((x x) a) x, z)
        s_xx_ax,  // fma(s, (x x)(a x), z)
    };

    static constexpr Row form2(unsigned cs, unsigned ck, bool shortcut) {
        if (cs == 1) {
            if (ck == 1)
                return Row::a_cs;
            if (ck == 8)
                return Row::s_ca;
            return shortcut ? Row::s_ca : Row::a_cs;
        }
        if (ck == 1)
            return cs == 8 || shortcut ? Row::c_as : Row::a_xx_xs;
        if (cs == 2)
            return shortcut ? Row::a_xx_xs : Row::a_cs;
        return Row::a_cs;
    }
    static constexpr Row form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (cs == 1) {
            if (ck == 8)
                return Row::s_ca;
            if (ck == 1 && cb == 1)
                return Row::a_cs;
            if (ck == 1)
                return shortcut ? Row::cs_a_z : (cb == 4 ? Row::a_xx_xs : Row::a_cs);
            return shortcut ? Row::s_ca : Row::a_cs; // (1,1,2|4) and (1,2|4,same)
        }
        if (ck == 1)
            return cs == 8 || shortcut ? Row::c_as : Row::s_xxa_x;
        return shortcut ? Row::s_xx_ax : Row::s_xxa_x;
    }

    template <Row R, class T>
    static T evaluate(T a, T x, T s, T z) noexcept {
        using namespace simd;
        const T xx = mul(x, x);
        if constexpr (R == Row::a_cs)
            return fusedMulAdd(a, mul(mul(xx, x), s), z);
        else if constexpr (R == Row::s_ca)
            return fusedMulAdd(s, mul(mul(xx, x), a), z);
        else if constexpr (R == Row::a_xx_xs)
            return fusedMulAdd(a, mul(xx, mul(x, s)), z);
        else if constexpr (R == Row::c_as)
            return fusedMulAdd(mul(xx, x), mul(a, s), z);
        else if constexpr (R == Row::cs_a_z)
            return add(mul(mul(mul(xx, x), s), a), z);
        else if constexpr (R == Row::s_xxa_x)
            return fusedMulAdd(s, mul(mul(xx, a), x), z);
        else
            return fusedMulAdd(s, mul(xx, mul(a, x)), z);
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T x, T t) noexcept { return simd::fusedMulAdd(a, simd::mul(simd::mul(x, x), x), t); }
    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T x, T k, T t) noexcept {
        return evaluate<form2(Cs, Ck, Shortcut)>(a, x, k, t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T x, T b) noexcept {
        using namespace simd;
        if constexpr (Cs == 1 && Cb != 1 && Shortcut)
            return add(mul(mul(mul(x, x), a), x), b);
        else if constexpr (Cs == 1 && Cb != 1)
            return fusedMulAdd(a, mul(mul(x, x), x), b);
        else
            return fusedMulAdd(x, mul(mul(x, x), a), b);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T x, T b, T k) noexcept {
        return evaluate<form3(Cs, Cb, Ck, Shortcut)>(a, x, k, b);
    }
};

// ---- "inv_cubic": f(x) = cbrtf(x), the standard single-precision cube root, per value ----

struct InvCubic {
    template <class T>
    static T root(T x) noexcept { return simd::mapLanes<::cbrtf>(x); }

    static constexpr Grouping form2(unsigned cs, unsigned ck, bool shortcut) {
        if (cs != 1 || ck == 1)
            return Grouping::f_ac;
        if (ck == 8)
            return Grouping::c_fa;
        return shortcut ? Grouping::c_fa : Grouping::f_ac;
    }
    static constexpr Grouping form3(unsigned cs, unsigned cb, unsigned ck, bool shortcut) {
        if (cs != 1)
            return Grouping::f_ac;
        if (ck == 8)
            return Grouping::c_fa;
        if (ck == 1 && cb == 1)
            return Grouping::f_ac;
        if (ck == 1)
            return shortcut ? Grouping::ac_f_x : (cb == 8 ? Grouping::c_fa : Grouping::f_ac);
        return shortcut ? Grouping::c_fa : Grouping::f_ac;
    }

    template <bool Shortcut, unsigned Cs, class T>
    static T inPlace(T a, T x, T t) noexcept { return simd::fusedMulAdd(a, root(x), t); }
    template <bool Shortcut, unsigned Cs, unsigned Ck, class T>
    static T inPlaceScaled(T a, T x, T k, T t) noexcept {
        return scaledTerm<form2(Cs, Ck, Shortcut)>(a, root(x), k, t);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, class T>
    static T fromBase(T a, T x, T b) noexcept {
        if constexpr (Cs == 1 && (Cb == 8 || (Shortcut && Cb != 1)))
            return productPlus(root(x), a, b);
        else
            return simd::fusedMulAdd(a, root(x), b);
    }
    template <bool Shortcut, unsigned Cs, unsigned Cb, unsigned Ck, class T>
    static T fromBaseScaled(T a, T x, T b, T k) noexcept {
        return scaledTerm<form3(Cs, Cb, Ck, Shortcut)>(a, root(x), k, b);
    }
};

// ---- the element-function objects the loop shapes call; they hold the amount ----

template <class Family, unsigned Cs>
struct ModulateFn { // combineInPlace<Cs>: (t, s)
    float amount;
    template <Path P, class T>
    T apply(T t, T s) const noexcept {
        return Family::template inPlace<P == Path::shortcut, Cs>(splat<T>(amount), s, t);
    }
};

template <class Family, unsigned Cs, unsigned Ck>
struct ModulateScaledFn { // combineInPlace<Cs, Ck>: (t, s, k)
    float amount;
    template <Path P, class T>
    T apply(T t, T s, T k) const noexcept {
        return Family::template inPlaceScaled<P == Path::shortcut, Cs, Ck>(splat<T>(amount), s, k, t);
    }
};

template <class Family, unsigned Cs, unsigned Cb>
struct ModulateToFn { // combineTo<Cs, Cb>: (s, b)
    float amount;
    template <Path P, class T>
    T apply(T s, T b) const noexcept {
        return Family::template fromBase<P == Path::shortcut, Cs, Cb>(splat<T>(amount), s, b);
    }
};

template <class Family, unsigned Cs, unsigned Cb, unsigned Ck>
struct ModulateScaledToFn { // combineTo<Cs, Cb, Ck>: (s, b, k)
    float amount;
    template <Path P, class T>
    T apply(T s, T b, T k) const noexcept {
        return Family::template fromBaseScaled<P == Path::shortcut, Cs, Cb, Ck>(splat<T>(amount), s, b, k);
    }
};

// The four forms of one family, dispatched on the channel counts.
template <class Family>
struct ModulationOps {
    static void inPlace(AudioBuffer& d, const AudioBuffer& s, float amount, std::uint32_t n) noexcept {
        withChannels(s.channels, [&](auto cs) {
            constexpr unsigned Cs = decltype(cs)::value;
            combineInPlace<Cs>(d, ModulateFn<Family, Cs>{amount}, s, n);
        });
    }
    static void inPlaceScaled(AudioBuffer& d, const AudioBuffer& s, float amount, const AudioBuffer& k,
                              std::uint32_t n) noexcept {
        withPair(s.channels, k.channels, [&](auto cs, auto ck) {
            constexpr unsigned Cs = decltype(cs)::value, Ck = decltype(ck)::value;
            combineInPlace<Cs, Ck>(d, ModulateScaledFn<Family, Cs, Ck>{amount}, s, k, n);
        });
    }
    static void fromBase(AudioBuffer& d, const AudioBuffer& s, float amount, const AudioBuffer& b,
                         std::uint32_t n) noexcept {
        withPair(s.channels, b.channels, [&](auto cs, auto cb) {
            constexpr unsigned Cs = decltype(cs)::value, Cb = decltype(cb)::value;
            combineTo<Cs, Cb>(d, ModulateToFn<Family, Cs, Cb>{amount}, s, b, n);
        });
    }
    static void fromBaseScaled(AudioBuffer& d, const AudioBuffer& s, float amount, const AudioBuffer& b,
                               const AudioBuffer& k, std::uint32_t n) noexcept {
        withTriple(s.channels, b.channels, k.channels, [&](auto cs, auto cb, auto ck) {
            constexpr unsigned Cs = decltype(cs)::value, Cb = decltype(cb)::value, Ck = decltype(ck)::value;
            combineTo<Cs, Cb, Ck>(d, ModulateScaledToFn<Family, Cs, Cb, Ck>{amount}, s, b, k, n);
        });
    }
};

} // namespace engine::kernel
