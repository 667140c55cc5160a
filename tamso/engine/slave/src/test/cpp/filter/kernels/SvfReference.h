#pragma once

// A scalar model of the state-variable filter, one channel at a time, fed
// the per-frame coefficients the buffer operations made. It rounds as the
// processor's level does: the AVX2 build fuses each product into its
// multiply-add, the SSE4.1 build rounds the product first.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <vector>

namespace tmo::common_atoms::test {

inline float fusedMultiplyAdd(float a, float b, float c) // a·b + c
{
#if defined(QUONTA_ISA_AVX2)
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}

inline float fusedNegativeMultiplyAdd(float a, float b, float c) // c − a·b
{
#if defined(QUONTA_ISA_AVX2)
    return std::fma(-a, b, c);
#else
    return c - a * b;
#endif
}

// √k as 0.5·(k·r)·(3 − (k·r)·r) from the processor's estimate r; 0 below
// the smallest normal float and for a negative k.
inline float rootOf(float k)
{
    if (!(k >= FLT_MIN)) {
        return 0.0f;
    }
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(k)));
    const float kr = k * r;
    return (0.5f * kr) * fusedNegativeMultiplyAdd(kr, r, 3.0f);
}

struct Stage {
    float u1 = 0, s1 = 0, s2 = 0, d = 0, h = 0;
};

struct Channel {
    Stage one, two;
};

// The frame's coefficients, one value each (the bell's q, the shelves' A).
struct Coefficients {
    float g = 0, k = 0, G = 0, s = 0, q = 0, A = 0;
};

// The processor's rules: the bell takes one step and the shelves never
// limit at every N; the cascaded types take at least two steps and always
// limit.
struct Kernel {
    int type;
    int steps;
    bool limit;
    static Kernel of(int type, int n, bool limit)
    {
        if (type == 3) {
            return {type, 1, limit};
        }
        if (type == 5 || type == 6) {
            return {type, n, false};
        }
        if (type == 8 || type == 11 || type == 12) {
            return {type, n < 2 ? 2 : n, true};
        }
        return {type, n, limit};
    }
    bool cascaded() const { return type == 8 || type == 11 || type == 12; }
    bool filters() const { return (type >= 0 && type <= 8) || type == 11 || type == 12; }
};

inline void subStep(float g, float G, float d, float u, Stage& st)
{
    const float t = u - (st.s2 + st.s2);
    const float m1 = G * (g + d) * 2.0f;
    const float b = fusedMultiplyAdd(G, t, fusedNegativeMultiplyAdd(m1, st.s1, st.s1));
    st.s2 = fusedMultiplyAdd(g * G, t, fusedMultiplyAdd(G * 2.0f, st.s1, st.s2));
    st.s1 = b;
}

inline void limit(float s, Stage& st)
{
    st.s1 *= st.d;
    st.s2 *= st.d;
    const float v = fusedNegativeMultiplyAdd(s, st.s1 * st.s1, 1.0f);
    st.d = v > 0.1f ? v : 0.1f;
}

// One stage of input v through `steps` sub-steps; answers its tap.
inline float runStage(const Kernel& kn, const Coefficients& c, float d, float v, Stage& st)
{
    const float u = v + st.u1;
    st.u1 = v;
    subStep(c.g, c.G, d, u, st);
    if (kn.limit) {
        limit(c.s, st);
    }
    for (int i = 1; i < kn.steps; ++i) {
        subStep(c.g, c.G, d, u, st);
    }
    if (kn.type == 8) {
        return st.s2;
    }
    if (kn.type == 11) {
        return fusedNegativeMultiplyAdd(d, st.s1, v) - st.s2;
    }
    return st.s1;
}

// One frame of one channel.
inline float frame(const Kernel& kn, const Coefficients& c, float x, Channel& ch)
{
    if (kn.cascaded()) {
        const float d = rootOf(c.k);
        const float v2 = ch.one.h;
        ch.one.h = runStage(kn, c, d, x, ch.one);
        ch.two.h = runStage(kn, c, d, v2, ch.two);
        return ch.two.h;
    }
    Stage& st = ch.one;
    if (kn.type == 3) {
        const float v = c.q * x;
        const float u = v + st.u1;
        st.u1 = v;
        subStep(c.g, c.G, c.k, u, st);
        if (kn.limit) {
            limit(c.s, st);
        }
        return x + st.s1;
    }
    if (kn.type == 5 || kn.type == 6) {
        const float u = x + st.u1;
        st.u1 = x;
        for (int i = 0; i < kn.steps; ++i) {
            subStep(c.g, c.G, 1.0f, u, st);
        }
        const float a1 = c.A - 1.0f;
        if (kn.type == 5) {
            return fusedMultiplyAdd(a1, st.s1 + st.s2, x);
        }
        return fusedMultiplyAdd(a1, (x + st.s1) + ((0.0f - st.s1) - st.s2), x);
    }
    const float u = x + st.u1;
    st.u1 = x;
    subStep(c.g, c.G, c.k, u, st);
    if (kn.limit) {
        limit(c.s, st);
    }
    for (int i = 1; i < kn.steps; ++i) {
        subStep(c.g, c.G, c.k, u, st);
    }
    switch (kn.type) {
    case 0:
        return st.s2;
    case 1:
        return fusedNegativeMultiplyAdd(c.k, st.s1, x) - st.s2;
    case 2:
        return st.s1;
    case 4:
        return fusedNegativeMultiplyAdd(c.k, st.s1, x);
    default:
        return fusedNegativeMultiplyAdd(c.k * 2.0f, st.s1, x);
    }
}

} // namespace tmo::common_atoms::test
