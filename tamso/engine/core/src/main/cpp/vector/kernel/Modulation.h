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
