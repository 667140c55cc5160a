#include "dsp/Fft.h"

#include "dsp/AlignedMemory.h"

#include <alloca.h>
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace dsp {

namespace {

// ---------------------------------------------------------------------------
// Four-float vector arithmetic. The AVX2 build fuses the multiply-adds of the
// butterflies; everything else is plain SSE (VEX-encoded in the AVX2 build).

using v4 = __m128;

inline v4 vadd(v4 a, v4 b) { return _mm_add_ps(a, b); }
inline v4 vsub(v4 a, v4 b) { return _mm_sub_ps(a, b); }
inline v4 vmul(v4 a, v4 b) { return _mm_mul_ps(a, b); }
inline v4 splat(float f) { return _mm_set1_ps(f); }

#if defined(__FMA__)
inline v4 vmadd(v4 a, v4 b, v4 c) { return _mm_fmadd_ps(a, b, c); }   // a·b + c
inline v4 vmsub(v4 a, v4 b, v4 c) { return _mm_fmsub_ps(a, b, c); }   // a·b − c
#else
inline v4 vmadd(v4 a, v4 b, v4 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline v4 vmsub(v4 a, v4 b, v4 c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
#endif

#if defined(__AVX__)
using v8 = __m256;
inline v8 vadd(v8 a, v8 b) { return _mm256_add_ps(a, b); }
inline v8 vsub(v8 a, v8 b) { return _mm256_sub_ps(a, b); }
inline v8 vmul(v8 a, v8 b) { return _mm256_mul_ps(a, b); }
#if defined(__FMA__)
inline v8 vmadd(v8 a, v8 b, v8 c) { return _mm256_fmadd_ps(a, b, c); }
inline v8 vmsub(v8 a, v8 b, v8 c) { return _mm256_fmsub_ps(a, b, c); }
#else
inline v8 vmadd(v8 a, v8 b, v8 c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
inline v8 vmsub(v8 a, v8 b, v8 c) { return _mm256_sub_ps(_mm256_mul_ps(a, b), c); }
#endif
#endif

// (ar + i·ai) *= (br + i·bi)
template <typename V>
inline void cmul(V& ar, V& ai, V br, V bi)
{
    V t = vmul(ar, bi);
    ar = vmsub(ar, br, vmul(ai, bi));
    ai = vmadd(ai, br, t);
}

// (ar + i·ai) *= conj(br + i·bi)
template <typename V>
inline void cmulConj(V& ar, V& ai, V br, V bi)
{
    V t = vmul(ar, bi);
    ar = vmadd(ar, br, vmul(ai, bi));
    ai = vmsub(ai, br, t);
}

// How a radix pass touches memory: one k at a time in four-float vectors, or
// (AVX builds) two neighbouring k at once, each 256-bit value holding the same
// vector of both, which share their twiddles.
struct OneK {
    using V = v4;
    static constexpr int kCount = 1;
    static V load(const v4* p, std::ptrdiff_t) { return *p; }
    static void store(v4* p, std::ptrdiff_t, V v) { *p = v; }
    static V splat(float f) { return _mm_set1_ps(f); }
    // The twiddle (w[0], w[1]) spread over all lanes.
    static void twiddle(const float* w, V& wr, V& wi)
    {
#if defined(__AVX__)
        wr = _mm_broadcast_ss(w);
        wi = _mm_broadcast_ss(w + 1);
#else
        // One load for both halves: SSE has no broadcast from memory. The
        // pair is only as aligned as a float, so it is read through memcpy,
        // which still compiles to the single movddup.
        double both;
        std::memcpy(&both, w, sizeof both);
        const v4 pair = _mm_castpd_ps(_mm_set1_pd(both));
        wr = _mm_moveldup_ps(pair);
        wi = _mm_movehdup_ps(pair);
#endif
    }
};

#if defined(__AVX__)
struct TwoK {
    using V = v8;
    static constexpr int kCount = 2;
    static V load(const v4* p, std::ptrdiff_t next)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(p[0]), p[next], 1);
    }
    static void store(v4* p, std::ptrdiff_t next, V v)
    {
        p[0] = _mm256_castps256_ps128(v);
        p[next] = _mm256_extractf128_ps(v, 1);
    }
    static V splat(float f) { return _mm256_set1_ps(f); }
    static void twiddle(const float* w, V& wr, V& wi)
    {
        wr = _mm256_broadcast_ss(w);
        wi = _mm256_broadcast_ss(w + 1);
    }
};
#endif

// (ar + i·ai) times the twiddle (w[0], w[1]), or its conjugate.
template <typename P, typename V>
inline void cmulBy(V& ar, V& ai, const float* w)
{
    V wr, wi;
    P::twiddle(w, wr, wi);
    cmul(ar, ai, wr, wi);
}

template <typename P, typename V>
inline void cmulConjBy(V& ar, V& ai, const float* w)
{
    V wr, wi;
    P::twiddle(w, wr, wi);
    cmulConj(ar, ai, wr, wi);
}

inline void transpose4(v4& a, v4& b, v4& c, v4& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

#if defined(__AVX__)
// Two independent 4×4 transposes, one per 128-bit half.
inline void transpose4(v8& a, v8& b, v8& c, v8& d)
{
    const v8 t0 = _mm256_unpacklo_ps(a, b);
    const v8 t1 = _mm256_unpackhi_ps(a, b);
    const v8 t2 = _mm256_unpacklo_ps(c, d);
    const v8 t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
#endif

// (a0 a1 a2 a3), (b0 b1 b2 b3) -> (a0 b0 a1 b1), (a2 b2 a3 b3)
inline void interleave2(v4 a, v4 b, v4& lo, v4& hi)
{
    v4 t = _mm_unpacklo_ps(a, b);
    hi = _mm_unpackhi_ps(a, b);
    lo = t;
}

// (a0 b0 a1 b1), (a2 b2 a3 b3) -> (a0 a1 a2 a3), (b0 b1 b2 b3)
inline void uninterleave2(v4 x, v4 y, v4& a, v4& b)
{
    v4 t = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    b = _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
    a = t;
}

// Low half of b, high half of a.
inline v4 swapHalves(v4 a, v4 b) { return _mm_shuffle_ps(b, a, _MM_SHUFFLE(3, 2, 1, 0)); }

inline float lane(v4 v, int j)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[j];
}

constexpr float kTaur = -0.5f;
constexpr float kTaui = 0.8660254f;
constexpr float kTr11 = 0.309017f;
constexpr float kTi11 = 0.95105654f;
constexpr float kTr12 = -0.809017f;
constexpr float kTi12 = 0.58778524f;
constexpr float kMinusHalfSqrt2 = -0.70710677f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr float kTwoPi = 6.2831855f;

constexpr int kMaxFactors = 13;
constexpr int kRowByRowBytes = 32 * 1024;

// An output of a complex or backward pass: (re + i·im) times the twiddle
// (w[0], sign·w[1]), stored as the vector pair at `at`.
inline void storeTwiddled(v4* at, v4 re, v4 im, const float* w, float sign = 1.0f)
{
    cmul(re, im, splat(w[0]), splat(sign * w[1]));
    at[0] = re;
    at[1] = im;
}

// An input of a forward pass: the vector pair at `at` times the conjugate of
// the twiddle (w[0], w[1]).
inline void loadConjTwiddled(const v4* at, const float* w, v4& re, v4& im)
{
    re = at[0];
    im = at[1];
    cmulConj(re, im, splat(w[0]), splat(w[1]));
}

struct Complex4 {
    v4 re, im;
};

// The rotations of a radix-5 butterfly around its centre c0. From the sums a
// (inputs 1 and 4) and b (2 and 3) come the cosine terms ca and cb, from the
// differences p (1 − 4) and q (2 − 3) the sine terms sp and sq. The sines
// carry the direction's sign.
struct Radix5 {
    v4 tr11, ti11, tr12, ti12;

    explicit Radix5(float sineSign)
        : tr11(splat(kTr11)), ti11(splat(kTi11 * sineSign)), tr12(splat(kTr12)), ti12(splat(kTi12 * sineSign))
    {
    }

    void terms(Complex4 c0, Complex4 a, Complex4 b, Complex4 p, Complex4 q, Complex4& ca, Complex4& cb,
               Complex4& sp, Complex4& sq) const
    {
        ca.re = vadd(c0.re, vmadd(tr11, a.re, vmul(tr12, b.re)));
        ca.im = vadd(c0.im, vmadd(tr11, a.im, vmul(tr12, b.im)));
        cb.re = vadd(c0.re, vmadd(tr12, a.re, vmul(tr11, b.re)));
        cb.im = vadd(c0.im, vmadd(tr12, a.im, vmul(tr11, b.im)));
        sp.re = vmadd(ti11, p.re, vmul(ti12, q.re));
        sp.im = vmadd(ti11, p.im, vmul(ti12, q.im));
        sq.re = vmsub(ti12, p.re, vmul(ti11, q.re));
        sq.im = vmsub(ti12, p.im, vmul(ti11, q.im));
    }

    // Outputs 1 to 4 of a complex butterfly, before their twiddles.
    void outputs(Complex4 c0, Complex4 a, Complex4 b, Complex4 p, Complex4 q, Complex4& d2, Complex4& d3,
                 Complex4& d4, Complex4& d5) const
    {
        Complex4 c2, c3, c5, c4;
        terms(c0, a, b, p, q, c2, c3, c5, c4);
        d3 = {vsub(c3.re, c4.im), vadd(c3.im, c4.re)};
        d4 = {vadd(c3.re, c4.im), vsub(c3.im, c4.re)};
        d5 = {vadd(c2.re, c5.im), vsub(c2.im, c5.re)};
        d2 = {vsub(c2.re, c5.im), vadd(c2.im, c5.re)};
    }
};

// ---------------------------------------------------------------------------
// Complex passes (Stockham form): cc is (ido, ip, l1), ch is (ido, l1, ip), ido
// counted in vectors (two per complex value). fsign is −1 forward, +1 backward.

[[gnu::noinline]] void passf2(int ido, int l1, const v4* cc, v4* ch, const float* wa1, float fsign)
{
    const int l1ido = l1 * ido;
    for (int k = 0; k < l1ido; k += ido, ch += ido, cc += 2 * ido) {
        for (int i = 0; i < ido - 1; i += 2) {
            v4 tr2 = vsub(cc[i], cc[i + ido]);
            v4 ti2 = vsub(cc[i + 1], cc[i + ido + 1]);
            ch[i] = vadd(cc[i], cc[i + ido]);
            ch[i + 1] = vadd(cc[i + 1], cc[i + ido + 1]);
            storeTwiddled(ch + i + l1ido, tr2, ti2, wa1 + i, fsign);
        }
    }
}

[[gnu::noinline]] void passf3(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, float fsign)
{
    const v4 taur = splat(kTaur);
    const v4 taui = splat(kTaui * fsign);
    const int l1ido = l1 * ido;
    for (int k = 0; k < l1ido; k += ido, cc += 3 * ido, ch += ido) {
        for (int i = 0; i < ido - 1; i += 2) {
            v4 tr2 = vadd(cc[i + ido], cc[i + 2 * ido]);
            v4 cr2 = vmadd(taur, tr2, cc[i]);
            ch[i] = vadd(cc[i], tr2);
            v4 ti2 = vadd(cc[i + ido + 1], cc[i + 2 * ido + 1]);
            v4 ci2 = vmadd(taur, ti2, cc[i + 1]);
            ch[i + 1] = vadd(cc[i + 1], ti2);
            v4 cr3 = vmul(taui, vsub(cc[i + ido], cc[i + 2 * ido]));
            v4 ci3 = vmul(taui, vsub(cc[i + ido + 1], cc[i + 2 * ido + 1]));
            v4 dr2 = vsub(cr2, ci3);
            v4 dr3 = vadd(cr2, ci3);
            v4 di2 = vadd(ci2, cr3);
            v4 di3 = vsub(ci2, cr3);
            storeTwiddled(ch + i + l1ido, dr2, di2, wa1 + i, fsign);
            storeTwiddled(ch + i + 2 * l1ido, dr3, di3, wa2 + i, fsign);
        }
    }
}

[[gnu::noinline]] void passf4(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3,
            float fsign)
{
    const v4 sign = splat(fsign);
    const int l1ido = l1 * ido;
    if (ido == 2) {
        // One complex value per sub-transform: all twiddles are 1.
        for (int k = 0; k < l1ido; k += ido, ch += ido, cc += 4 * ido) {
            v4 tr1 = vsub(cc[0], cc[2 * ido]);
            v4 tr2 = vadd(cc[0], cc[2 * ido]);
            v4 ti1 = vsub(cc[1], cc[2 * ido + 1]);
            v4 ti2 = vadd(cc[1], cc[2 * ido + 1]);
            v4 ti4 = vmul(vsub(cc[ido], cc[3 * ido]), sign);
            v4 tr4 = vmul(vsub(cc[3 * ido + 1], cc[ido + 1]), sign);
            v4 tr3 = vadd(cc[ido], cc[3 * ido]);
            v4 ti3 = vadd(cc[ido + 1], cc[3 * ido + 1]);
            ch[0] = vadd(tr2, tr3);
            ch[1] = vadd(ti2, ti3);
            ch[l1ido] = vadd(tr1, tr4);
            ch[l1ido + 1] = vadd(ti1, ti4);
            ch[2 * l1ido] = vsub(tr2, tr3);
            ch[2 * l1ido + 1] = vsub(ti2, ti3);
            ch[3 * l1ido] = vsub(tr1, tr4);
            ch[3 * l1ido + 1] = vsub(ti1, ti4);
        }
        return;
    }
    for (int k = 0; k < l1ido; k += ido, ch += ido, cc += 4 * ido) {
        for (int i = 0; i < ido - 1; i += 2) {
            v4 tr1 = vsub(cc[i], cc[i + 2 * ido]);
            v4 tr2 = vadd(cc[i], cc[i + 2 * ido]);
            v4 ti1 = vsub(cc[i + 1], cc[i + 2 * ido + 1]);
            v4 ti2 = vadd(cc[i + 1], cc[i + 2 * ido + 1]);
            v4 tr4 = vmul(vsub(cc[i + 3 * ido + 1], cc[i + ido + 1]), sign);
            v4 ti4 = vmul(vsub(cc[i + ido], cc[i + 3 * ido]), sign);
            v4 tr3 = vadd(cc[i + ido], cc[i + 3 * ido]);
            v4 ti3 = vadd(cc[i + ido + 1], cc[i + 3 * ido + 1]);

            ch[i] = vadd(tr2, tr3);
            v4 cr3 = vsub(tr2, tr3);
            ch[i + 1] = vadd(ti2, ti3);
            v4 ci3 = vsub(ti2, ti3);
            v4 cr2 = vadd(tr1, tr4);
            v4 cr4 = vsub(tr1, tr4);
            v4 ci2 = vadd(ti1, ti4);
            v4 ci4 = vsub(ti1, ti4);
            storeTwiddled(ch + i + l1ido, cr2, ci2, wa1 + i, fsign);
            storeTwiddled(ch + i + 2 * l1ido, cr3, ci3, wa2 + i, fsign);
            storeTwiddled(ch + i + 3 * l1ido, cr4, ci4, wa3 + i, fsign);
        }
    }
}

[[gnu::noinline]] void passf5(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3,
            const float* wa4, float fsign)
{
    const Radix5 r5(fsign);
    const int l1ido = l1 * ido;
    for (int k = 0; k < l1; ++k, cc += 5 * ido, ch += ido) {
        for (int i = 0; i < ido - 1; i += 2) {
            const v4* c = cc + i;
            const Complex4 p{vsub(c[ido], c[4 * ido]), vsub(c[ido + 1], c[4 * ido + 1])};
            const Complex4 a{vadd(c[ido], c[4 * ido]), vadd(c[ido + 1], c[4 * ido + 1])};
            const Complex4 q{vsub(c[2 * ido], c[3 * ido]), vsub(c[2 * ido + 1], c[3 * ido + 1])};
            const Complex4 b{vadd(c[2 * ido], c[3 * ido]), vadd(c[2 * ido + 1], c[3 * ido + 1])};
            ch[i] = vadd(c[0], vadd(a.re, b.re));
            ch[i + 1] = vadd(c[1], vadd(a.im, b.im));
            Complex4 d2, d3, d4, d5;
            r5.outputs({c[0], c[1]}, a, b, p, q, d2, d3, d4, d5);
            storeTwiddled(ch + i + l1ido, d2.re, d2.im, wa1 + i, fsign);
            storeTwiddled(ch + i + 2 * l1ido, d3.re, d3.im, wa2 + i, fsign);
            storeTwiddled(ch + i + 3 * l1ido, d4.re, d4.im, wa3 + i, fsign);
            storeTwiddled(ch + i + 4 * l1ido, d5.re, d5.im, wa4 + i, fsign);
        }
    }
}

// ---------------------------------------------------------------------------
// Real forward passes: cc is (ido, l1, ip), ch is (ido, ip, l1), in vectors;
// the half-complex element pairs are (re at i − 1, im at i).

[[gnu::noinline]] void radf2(int ido, int l1, const v4* cc, v4* ch, const float* wa1)
{
    auto CC = [=](int i, int k, int j) -> const v4& { return cc[i + ido * (k + l1 * j)]; };
    auto CH = [=](int i, int j, int k) -> v4& { return ch[i + ido * (j + 2 * k)]; };
    for (int k = 0; k < l1; ++k) {
        v4 a = CC(0, k, 0), b = CC(0, k, 1);
        CH(0, 0, k) = vadd(a, b);
        CH(ido - 1, 1, k) = vsub(a, b);
    }
    if (ido < 2) {
        return;
    }
    if (ido != 2) {
        for (int k = 0; k < l1; ++k) {
#if defined(__AVX__)
            // A complex element (re, im vectors) as one 256-bit value: the
            // conjugate twiddle product is b·(wr | wr) + swapped(b)·(wi | −wi),
            // and the mirrored output is a − t with its imaginary half negated.
            const v8 negateHigh = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f);
            for (int i = 2; i < ido; i += 2) {
                const int ic = ido - i;
                const v8 a = _mm256_loadu_ps(reinterpret_cast<const float*>(&CC(i - 1, k, 0)));
                const v8 b = _mm256_loadu_ps(reinterpret_cast<const float*>(&CC(i - 1, k, 1)));
                const v8 swapped = _mm256_permute2f128_ps(b, b, 0x01);
                const v8 wr = _mm256_broadcast_ss(wa1 + i - 2);
                const v8 wi = _mm256_xor_ps(_mm256_broadcast_ss(wa1 + i - 1), negateHigh);
                const v8 t = vmadd(b, wr, vmul(swapped, wi));
                _mm256_storeu_ps(reinterpret_cast<float*>(&CH(i - 1, 0, k)), vadd(a, t));
                _mm256_storeu_ps(reinterpret_cast<float*>(&CH(ic - 1, 1, k)), _mm256_xor_ps(vsub(a, t), negateHigh));
            }
#else
            for (int i = 2; i < ido; i += 2) {
                const int ic = ido - i;
                v4 tr2, ti2;
                loadConjTwiddled(&CC(i - 1, k, 1), wa1 + i - 2, tr2, ti2);
                CH(i, 0, k) = vadd(ti2, CC(i, k, 0));
                CH(ic, 1, k) = vsub(ti2, CC(i, k, 0));
                CH(i - 1, 0, k) = vadd(CC(i - 1, k, 0), tr2);
                CH(ic - 1, 1, k) = vsub(CC(i - 1, k, 0), tr2);
            }
#endif
        }
        if (ido % 2 == 1) {
            return;
        }
    }
    const v4 minusOne = splat(-1.0f);
    for (int k = 0; k < l1; ++k) {
        CH(0, 1, k) = vmul(minusOne, CC(ido - 1, k, 1));
        CH(ido - 1, 0, k) = CC(ido - 1, k, 0);
    }
}

[[gnu::noinline]] void radf3(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2)
{
    auto CC = [=](int i, int k, int j) -> const v4& { return cc[i + ido * (k + l1 * j)]; };
    auto CH = [=](int i, int j, int k) -> v4& { return ch[i + ido * (j + 3 * k)]; };
    const v4 taur = splat(kTaur);
    const v4 taui = splat(kTaui);
    for (int k = 0; k < l1; ++k) {
        v4 cr2 = vadd(CC(0, k, 1), CC(0, k, 2));
        CH(0, 0, k) = vadd(CC(0, k, 0), cr2);
        CH(0, 2, k) = vmul(taui, vsub(CC(0, k, 2), CC(0, k, 1)));
        CH(ido - 1, 1, k) = vmadd(taur, cr2, CC(0, k, 0));
    }
    if (ido == 1) {
        return;
    }
    for (int k = 0; k < l1; ++k) {
        for (int i = 2; i < ido; i += 2) {
            const int ic = ido - i;
            v4 dr2, di2;
            loadConjTwiddled(&CC(i - 1, k, 1), wa1 + i - 2, dr2, di2);
            v4 dr3, di3;
            loadConjTwiddled(&CC(i - 1, k, 2), wa2 + i - 2, dr3, di3);
            v4 cr2 = vadd(dr2, dr3);
            v4 ci2 = vadd(di2, di3);
            CH(i - 1, 0, k) = vadd(CC(i - 1, k, 0), cr2);
            CH(i, 0, k) = vadd(CC(i, k, 0), ci2);
            v4 tr2 = vmadd(taur, cr2, CC(i - 1, k, 0));
            v4 ti2 = vmadd(taur, ci2, CC(i, k, 0));
            v4 tr3 = vmul(taui, vsub(di2, di3));
            v4 ti3 = vmul(taui, vsub(dr3, dr2));
            CH(i - 1, 2, k) = vadd(tr2, tr3);
            CH(ic - 1, 1, k) = vsub(tr2, tr3);
            CH(i, 2, k) = vadd(ti2, ti3);
            CH(ic, 1, k) = vsub(ti3, ti2);
        }
    }
}

// Runs the three parts of a radix pass (the first element of each row, the
// twiddled middle, the last element for even ido) either row by row, so that a
// row is loaded once when the buffers do not fit the first-level cache, or each
// part over all rows, which keeps the inner loops short and simple.
template <bool kRowByRow, typename First, typename Middle, typename Last>
inline void runParts(int kBegin, int l1, int step, int ido, First first, Middle middle, Last last)
{
    const bool hasMiddle = ido > 2;
    const bool hasLast = ido % 2 == 0;
    if (kRowByRow) {
        for (int k = kBegin; k + step <= l1; k += step) {
            first(k);
            if (hasMiddle) {
                middle(k);
            }
            if (hasLast) {
                last(k);
            }
        }
        return;
    }
    for (int k = kBegin; k + step <= l1; k += step) {
        first(k);
    }
    if (hasMiddle) {
        for (int k = kBegin; k + step <= l1; k += step) {
            middle(k);
        }
    }
    if (hasLast) {
        for (int k = kBegin; k + step <= l1; k += step) {
            last(k);
        }
    }
}

template <typename P, bool kRowByRow>
inline void radf4Range(int ido, int l1, int kBegin, const v4* cc, v4* ch, const float* wa1, const float* wa2,
                       const float* wa3)
{
    using V = typename P::V;
    // Neighbouring k: ido vectors apart in cc, 4·ido in ch.
    auto LD = [=](int i, int k, int j) { return P::load(cc + i + ido * (k + l1 * j), ido); };
    auto ST = [=](int i, int j, int k, V v) { P::store(ch + i + ido * (j + 4 * k), 4 * ido, v); };
    const V mhsqt2 = P::splat(kMinusHalfSqrt2);
    auto first = [=](int k) {
        V a0 = LD(0, k, 0), a1 = LD(0, k, 1), a2 = LD(0, k, 2), a3 = LD(0, k, 3);
        V tr1 = vadd(a1, a3);
        V tr2 = vadd(a0, a2);
        ST(0, 0, k, vadd(tr1, tr2));
        ST(ido - 1, 3, k, vsub(tr2, tr1));
        ST(ido - 1, 1, k, vsub(a0, a2));
        ST(0, 2, k, vsub(a3, a1));
    };
    auto middle = [=](int k) {
        for (int i = 2; i < ido; i += 2) {
            const int ic = ido - i;
            V cr2 = LD(i - 1, k, 1), ci2 = LD(i, k, 1);
            cmulConjBy<P>(cr2, ci2, wa1 + i - 2);
            V cr3 = LD(i - 1, k, 2), ci3 = LD(i, k, 2);
            cmulConjBy<P>(cr3, ci3, wa2 + i - 2);
            V cr4 = LD(i - 1, k, 3), ci4 = LD(i, k, 3);
            cmulConjBy<P>(cr4, ci4, wa3 + i - 2);
            V tr1 = vadd(cr2, cr4);
            V tr4 = vsub(cr4, cr2);
            V ti1 = vadd(ci2, ci4);
            V ti4 = vsub(ci2, ci4);
            V c0r = LD(i - 1, k, 0), c0i = LD(i, k, 0);
            V ti2 = vadd(c0i, ci3);
            V ti3 = vsub(c0i, ci3);
            V tr2 = vadd(c0r, cr3);
            V tr3 = vsub(c0r, cr3);
            ST(i - 1, 0, k, vadd(tr1, tr2));
            ST(ic - 1, 3, k, vsub(tr2, tr1));
            ST(i, 0, k, vadd(ti1, ti2));
            ST(ic, 3, k, vsub(ti1, ti2));
            ST(i - 1, 2, k, vadd(ti4, tr3));
            ST(ic - 1, 1, k, vsub(tr3, ti4));
            ST(i, 2, k, vadd(tr4, ti3));
            ST(ic, 1, k, vsub(tr4, ti3));
        }
    };
    auto last = [=](int k) {
        V a = LD(ido - 1, k, 1), b = LD(ido - 1, k, 3);
        V c = LD(ido - 1, k, 0), d = LD(ido - 1, k, 2);
        V ti1 = vmul(mhsqt2, vadd(a, b));
        V tr1 = vmul(mhsqt2, vsub(b, a));
        ST(ido - 1, 0, k, vadd(tr1, c));
        ST(ido - 1, 2, k, vsub(c, tr1));
        ST(0, 1, k, vsub(ti1, d));
        ST(0, 3, k, vadd(ti1, d));
    };
    runParts<kRowByRow>(kBegin, l1, P::kCount, ido, first, middle, last);
}

// How a radix-4 pass walks its rows. range(P{}, std::bool_constant<kRowByRow>{},
// kBegin) runs the pass over the rows from kBegin on.
template <typename Range>
inline void radix4Rows(int ido, int l1, Range range)
{
    // Row by row once input and output of a pass no longer fit 32 KiB together.
    if (ido * l1 * 4 * 2 * 16 > kRowByRowBytes) {
        // Two rows at a time would double the number of streams a pass touches
        // at once; with large power-of-two buffers those streams share cache
        // sets and evict each other, so big passes go one row at a time.
        if (0 < l1) {
            range(OneK{}, std::true_type{}, 0);
        }
        return;
    }
    int k = 0;
#if defined(__AVX__)
    range(TwoK{}, std::false_type{}, 0);
    k = l1 & ~1;
#endif
    if (k < l1) {
        range(OneK{}, std::false_type{}, k);
    }
}

[[gnu::noinline]] void radf4(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3)
{
    radix4Rows(ido, l1, [=](auto p, auto rowByRow, int kBegin) {
        radf4Range<decltype(p), decltype(rowByRow)::value>(ido, l1, kBegin, cc, ch, wa1, wa2, wa3);
    });
}

[[gnu::noinline]] void radf5(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3,
           const float* wa4)
{
    auto CC = [=](int i, int k, int j) -> const v4& { return cc[i + ido * (k + l1 * j)]; };
    auto CH = [=](int i, int j, int k) -> v4& { return ch[i + ido * (j + 5 * k)]; };
    const Radix5 r5(1.0f);
    for (int k = 0; k < l1; ++k) {
        v4 cr2 = vadd(CC(0, k, 4), CC(0, k, 1));
        v4 ci5 = vsub(CC(0, k, 4), CC(0, k, 1));
        v4 cr3 = vadd(CC(0, k, 3), CC(0, k, 2));
        v4 ci4 = vsub(CC(0, k, 3), CC(0, k, 2));
        v4 c0 = CC(0, k, 0);
        CH(0, 0, k) = vadd(c0, vadd(cr2, cr3));
        CH(ido - 1, 1, k) = vadd(c0, vmadd(r5.tr11, cr2, vmul(r5.tr12, cr3)));
        CH(0, 2, k) = vmadd(r5.ti11, ci5, vmul(r5.ti12, ci4));
        CH(ido - 1, 3, k) = vadd(c0, vmadd(r5.tr12, cr2, vmul(r5.tr11, cr3)));
        CH(0, 4, k) = vmsub(r5.ti12, ci5, vmul(r5.ti11, ci4));
    }
    if (ido == 1) {
        return;
    }
    for (int k = 0; k < l1; ++k) {
        for (int i = 2; i < ido; i += 2) {
            const int ic = ido - i;
            v4 dr2, di2;
            loadConjTwiddled(&CC(i - 1, k, 1), wa1 + i - 2, dr2, di2);
            v4 dr3, di3;
            loadConjTwiddled(&CC(i - 1, k, 2), wa2 + i - 2, dr3, di3);
            v4 dr4, di4;
            loadConjTwiddled(&CC(i - 1, k, 3), wa3 + i - 2, dr4, di4);
            v4 dr5, di5;
            loadConjTwiddled(&CC(i - 1, k, 4), wa4 + i - 2, dr5, di5);
            const Complex4 a{vadd(dr2, dr5), vadd(di2, di5)};
            const Complex4 b{vadd(dr3, dr4), vadd(di3, di4)};
            const Complex4 p{vsub(di2, di5), vsub(dr5, dr2)};
            const Complex4 q{vsub(di3, di4), vsub(dr4, dr3)};
            const Complex4 c0{CC(i - 1, k, 0), CC(i, k, 0)};
            CH(i - 1, 0, k) = vadd(c0.re, vadd(a.re, b.re));
            CH(i, 0, k) = vadd(c0.im, vadd(a.im, b.im));
            Complex4 t2, t3, t5, t4;
            r5.terms(c0, a, b, p, q, t2, t3, t5, t4);
            CH(i - 1, 2, k) = vadd(t2.re, t5.re);
            CH(ic - 1, 1, k) = vsub(t2.re, t5.re);
            CH(i, 2, k) = vadd(t2.im, t5.im);
            CH(ic, 1, k) = vsub(t5.im, t2.im);
            CH(i - 1, 4, k) = vadd(t3.re, t4.re);
            CH(ic - 1, 3, k) = vsub(t3.re, t4.re);
            CH(i, 4, k) = vadd(t3.im, t4.im);
            CH(ic, 3, k) = vsub(t4.im, t3.im);
        }
    }
}

// ---------------------------------------------------------------------------
// Real backward passes: cc is (ido, ip, l1), ch is (ido, l1, ip).

[[gnu::noinline]] void radb2(int ido, int l1, const v4* cc, v4* ch, const float* wa1)
{
    auto CC = [=](int i, int j, int k) -> const v4& { return cc[i + ido * (j + 2 * k)]; };
    auto CH = [=](int i, int k, int j) -> v4& { return ch[i + ido * (k + l1 * j)]; };
    for (int k = 0; k < l1; ++k) {
        v4 a = CC(0, 0, k), b = CC(ido - 1, 1, k);
        CH(0, k, 0) = vadd(a, b);
        CH(0, k, 1) = vsub(a, b);
    }
    if (ido < 2) {
        return;
    }
    if (ido != 2) {
        for (int k = 0; k < l1; ++k) {
#if defined(__AVX__)
            // As in radf2: one complex element per 256-bit value.
            const v8 negateHigh = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f);
            const v8 negateLow = _mm256_setr_ps(-0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            for (int i = 2; i < ido; i += 2) {
                const int ic = ido - i;
                const v8 a = _mm256_loadu_ps(reinterpret_cast<const float*>(&CC(i - 1, 0, k)));
                const v8 b = _mm256_xor_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(&CC(ic - 1, 1, k))),
                                           negateHigh);
                _mm256_storeu_ps(reinterpret_cast<float*>(&CH(i - 1, k, 0)), vadd(a, b));
                const v8 t = vsub(a, b);
                const v8 swapped = _mm256_permute2f128_ps(t, t, 0x01);
                const v8 wr = _mm256_broadcast_ss(wa1 + i - 2);
                const v8 wi = _mm256_xor_ps(_mm256_broadcast_ss(wa1 + i - 1), negateLow);
                _mm256_storeu_ps(reinterpret_cast<float*>(&CH(i - 1, k, 1)), vmadd(t, wr, vmul(swapped, wi)));
            }
#else
            for (int i = 2; i < ido; i += 2) {
                const int ic = ido - i;
                CH(i - 1, k, 0) = vadd(CC(i - 1, 0, k), CC(ic - 1, 1, k));
                v4 tr2 = vsub(CC(i - 1, 0, k), CC(ic - 1, 1, k));
                CH(i, k, 0) = vsub(CC(i, 0, k), CC(ic, 1, k));
                v4 ti2 = vadd(CC(i, 0, k), CC(ic, 1, k));
                storeTwiddled(&CH(i - 1, k, 1), tr2, ti2, wa1 + i - 2);
            }
#endif
        }
        if (ido % 2 == 1) {
            return;
        }
    }
    const v4 minusTwo = splat(-2.0f);
    for (int k = 0; k < l1; ++k) {
        v4 a = CC(ido - 1, 0, k), b = CC(0, 1, k);
        CH(ido - 1, k, 0) = vadd(a, a);
        CH(ido - 1, k, 1) = vmul(minusTwo, b);
    }
}

[[gnu::noinline]] void radb3(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2)
{
    auto CC = [=](int i, int j, int k) -> const v4& { return cc[i + ido * (j + 3 * k)]; };
    auto CH = [=](int i, int k, int j) -> v4& { return ch[i + ido * (k + l1 * j)]; };
    const v4 taur = splat(kTaur);
    const v4 taui = splat(kTaui);
    const v4 taui2 = splat(2.0f * kTaui);
    const v4 two = splat(2.0f);
    for (int k = 0; k < l1; ++k) {
        v4 tr2 = vmul(two, CC(ido - 1, 1, k));
        v4 cr2 = vmadd(taur, tr2, CC(0, 0, k));
        CH(0, k, 0) = vadd(CC(0, 0, k), tr2);
        v4 ci3 = vmul(taui2, CC(0, 2, k));
        CH(0, k, 1) = vsub(cr2, ci3);
        CH(0, k, 2) = vadd(cr2, ci3);
    }
    if (ido == 1) {
        return;
    }
    for (int k = 0; k < l1; ++k) {
        for (int i = 2; i < ido; i += 2) {
            const int ic = ido - i;
            v4 tr2 = vadd(CC(i - 1, 2, k), CC(ic - 1, 1, k));
            v4 cr2 = vmadd(taur, tr2, CC(i - 1, 0, k));
            CH(i - 1, k, 0) = vadd(CC(i - 1, 0, k), tr2);
            v4 ti2 = vsub(CC(i, 2, k), CC(ic, 1, k));
            v4 ci2 = vmadd(taur, ti2, CC(i, 0, k));
            CH(i, k, 0) = vadd(CC(i, 0, k), ti2);
            v4 cr3 = vmul(taui, vsub(CC(i - 1, 2, k), CC(ic - 1, 1, k)));
            v4 ci3 = vmul(taui, vadd(CC(i, 2, k), CC(ic, 1, k)));
            v4 dr2 = vsub(cr2, ci3);
            v4 dr3 = vadd(cr2, ci3);
            v4 di2 = vadd(ci2, cr3);
            v4 di3 = vsub(ci2, cr3);
            storeTwiddled(&CH(i - 1, k, 1), dr2, di2, wa1 + i - 2);
            storeTwiddled(&CH(i - 1, k, 2), dr3, di3, wa2 + i - 2);
        }
    }
}

template <typename P, bool kRowByRow>
inline void radb4Range(int ido, int l1, int kBegin, const v4* cc, v4* ch, const float* wa1, const float* wa2,
                       const float* wa3)
{
    using V = typename P::V;
    // Neighbouring k: 4·ido vectors apart in cc, ido in ch.
    auto LD = [=](int i, int j, int k) { return P::load(cc + i + ido * (j + 4 * k), 4 * ido); };
    auto ST = [=](int i, int k, int j, V v) { P::store(ch + i + ido * (k + l1 * j), ido, v); };
    const V two = P::splat(2.0f);
    const V sqrt2 = P::splat(kSqrt2);
    const V minusSqrt2 = P::splat(-kSqrt2);
    auto first = [=](int k) {
        V a = LD(0, 0, k), b = LD(ido - 1, 3, k);
        V tr1 = vsub(a, b);
        V tr2 = vadd(a, b);
        V tr3 = vmul(two, LD(ido - 1, 1, k));
        V tr4 = vmul(two, LD(0, 2, k));
        ST(0, k, 0, vadd(tr2, tr3));
        ST(0, k, 1, vsub(tr1, tr4));
        ST(0, k, 2, vsub(tr2, tr3));
        ST(0, k, 3, vadd(tr1, tr4));
    };
    auto middle = [=](int k) {
        for (int i = 2; i < ido; i += 2) {
            const int ic = ido - i;
            V a0i = LD(i, 0, k), a3i = LD(ic, 3, k), a2i = LD(i, 2, k), a1i = LD(ic, 1, k);
            V a0r = LD(i - 1, 0, k), a3r = LD(ic - 1, 3, k), a2r = LD(i - 1, 2, k), a1r = LD(ic - 1, 1, k);
            V ti1 = vadd(a0i, a3i);
            V ti2 = vsub(a0i, a3i);
            V ti3 = vsub(a2i, a1i);
            V tr4 = vadd(a2i, a1i);
            V tr1 = vsub(a0r, a3r);
            V tr2 = vadd(a0r, a3r);
            V ti4 = vsub(a2r, a1r);
            V tr3 = vadd(a2r, a1r);
            ST(i - 1, k, 0, vadd(tr2, tr3));
            V cr3 = vsub(tr2, tr3);
            ST(i, k, 0, vadd(ti2, ti3));
            V ci3 = vsub(ti2, ti3);
            V cr2 = vsub(tr1, tr4);
            V cr4 = vadd(tr1, tr4);
            V ci2 = vadd(ti1, ti4);
            V ci4 = vsub(ti1, ti4);
            cmulBy<P>(cr2, ci2, wa1 + i - 2);
            ST(i - 1, k, 1, cr2);
            ST(i, k, 1, ci2);
            cmulBy<P>(cr3, ci3, wa2 + i - 2);
            ST(i - 1, k, 2, cr3);
            ST(i, k, 2, ci3);
            cmulBy<P>(cr4, ci4, wa3 + i - 2);
            ST(i - 1, k, 3, cr4);
            ST(i, k, 3, ci4);
        }
    };
    auto last = [=](int k) {
        V b1 = LD(0, 1, k), b3 = LD(0, 3, k), e0 = LD(ido - 1, 0, k), e2 = LD(ido - 1, 2, k);
        V ti1 = vadd(b1, b3);
        V ti2 = vsub(b3, b1);
        V tr1 = vsub(e0, e2);
        V tr2 = vadd(e0, e2);
        ST(ido - 1, k, 0, vadd(tr2, tr2));
        ST(ido - 1, k, 1, vmul(sqrt2, vsub(tr1, ti1)));
        ST(ido - 1, k, 2, vadd(ti2, ti2));
        ST(ido - 1, k, 3, vmul(minusSqrt2, vadd(tr1, ti1)));
    };
    runParts<kRowByRow>(kBegin, l1, P::kCount, ido, first, middle, last);
}

[[gnu::noinline]] void radb4(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3)
{
    radix4Rows(ido, l1, [=](auto p, auto rowByRow, int kBegin) {
        radb4Range<decltype(p), decltype(rowByRow)::value>(ido, l1, kBegin, cc, ch, wa1, wa2, wa3);
    });
}

[[gnu::noinline]] void radb5(int ido, int l1, const v4* cc, v4* ch, const float* wa1, const float* wa2, const float* wa3,
           const float* wa4)
{
    auto CC = [=](int i, int j, int k) -> const v4& { return cc[i + ido * (j + 5 * k)]; };
    auto CH = [=](int i, int k, int j) -> v4& { return ch[i + ido * (k + l1 * j)]; };
    const Radix5 r5(1.0f);
    const v4 two = splat(2.0f);
    for (int k = 0; k < l1; ++k) {
        v4 ti5 = vmul(two, CC(0, 2, k));
        v4 ti4 = vmul(two, CC(0, 4, k));
        v4 tr2 = vmul(two, CC(ido - 1, 1, k));
        v4 tr3 = vmul(two, CC(ido - 1, 3, k));
        v4 c0 = CC(0, 0, k);
        CH(0, k, 0) = vadd(c0, vadd(tr2, tr3));
        v4 cr2 = vadd(c0, vmadd(r5.tr11, tr2, vmul(r5.tr12, tr3)));
        v4 cr3 = vadd(c0, vmadd(r5.tr12, tr2, vmul(r5.tr11, tr3)));
        v4 ci5 = vmadd(r5.ti11, ti5, vmul(r5.ti12, ti4));
        v4 ci4 = vmsub(r5.ti12, ti5, vmul(r5.ti11, ti4));
        CH(0, k, 1) = vsub(cr2, ci5);
        CH(0, k, 2) = vsub(cr3, ci4);
        CH(0, k, 3) = vadd(cr3, ci4);
        CH(0, k, 4) = vadd(cr2, ci5);
    }
    if (ido == 1) {
        return;
    }
    for (int k = 0; k < l1; ++k) {
        for (int i = 2; i < ido; i += 2) {
            const int ic = ido - i;
            const Complex4 p{vsub(CC(i - 1, 2, k), CC(ic - 1, 1, k)), vadd(CC(i, 2, k), CC(ic, 1, k))};
            const Complex4 a{vadd(CC(i - 1, 2, k), CC(ic - 1, 1, k)), vsub(CC(i, 2, k), CC(ic, 1, k))};
            const Complex4 q{vsub(CC(i - 1, 4, k), CC(ic - 1, 3, k)), vadd(CC(i, 4, k), CC(ic, 3, k))};
            const Complex4 b{vadd(CC(i - 1, 4, k), CC(ic - 1, 3, k)), vsub(CC(i, 4, k), CC(ic, 3, k))};
            const Complex4 c0{CC(i - 1, 0, k), CC(i, 0, k)};
            CH(i - 1, k, 0) = vadd(c0.re, vadd(a.re, b.re));
            CH(i, k, 0) = vadd(c0.im, vadd(a.im, b.im));
            Complex4 d2, d3, d4, d5;
            r5.outputs(c0, a, b, p, q, d2, d3, d4, d5);
            storeTwiddled(&CH(i - 1, k, 1), d2.re, d2.im, wa1 + i - 2);
            storeTwiddled(&CH(i - 1, k, 2), d3.re, d3.im, wa2 + i - 2);
            storeTwiddled(&CH(i - 1, k, 3), d4.re, d4.im, wa3 + i - 2);
            storeTwiddled(&CH(i - 1, k, 4), d5.re, d5.im, wa4 + i - 2);
        }
    }
}

// ---------------------------------------------------------------------------
// Pass drivers. Each reads `input` (never written unless it is one of the work
// buffers), ping-pongs between work1 and work2 and returns the buffer holding
// the result.

// The two buffers of a pass driver: each pass reads `in` and writes `out`, then
// they trade places. The input is read by the first pass only.
struct PingPong {
    PingPong(const v4* input, v4* work1, v4* work2)
        : in(const_cast<v4*>(input)), out(in == work2 ? work1 : work2), work1(work1), work2(work2)
    {
    }

    void next()
    {
        in = out;
        out = (out == work2) ? work1 : work2;
    }

    v4* in;
    v4* out;
    v4* work1;
    v4* work2;
};

v4* realForwardPasses(int n, const v4* input, v4* work1, v4* work2, const float* wa, const int32_t* ifac)
{
    PingPong buffers(input, work1, work2);
    const int nf = ifac[1];
    int l2 = n;
    int iw = n - 1;
    for (int k1 = 1; k1 <= nf; ++k1) {
        const int ip = ifac[nf - k1 + 2];
        const int l1 = l2 / ip;
        const int ido = n / l2;
        iw -= (ip - 1) * ido;
        const float* w = wa + iw;
        switch (ip) {
        case 5: radf5(ido, l1, buffers.in, buffers.out, w, w + ido, w + 2 * ido, w + 3 * ido); break;
        case 4: radf4(ido, l1, buffers.in, buffers.out, w, w + ido, w + 2 * ido); break;
        case 3: radf3(ido, l1, buffers.in, buffers.out, w, w + ido); break;
        default: radf2(ido, l1, buffers.in, buffers.out, w); break;
        }
        l2 = l1;
        buffers.next();
    }
    return buffers.in;
}

v4* realBackwardPasses(int n, const v4* input, v4* work1, v4* work2, const float* wa, const int32_t* ifac)
{
    PingPong buffers(input, work1, work2);
    const int nf = ifac[1];
    int l1 = 1;
    int iw = 0;
    for (int k1 = 1; k1 <= nf; ++k1) {
        const int ip = ifac[k1 + 1];
        const int l2 = ip * l1;
        const int ido = n / l2;
        const float* w = wa + iw;
        switch (ip) {
        case 5: radb5(ido, l1, buffers.in, buffers.out, w, w + ido, w + 2 * ido, w + 3 * ido); break;
        case 4: radb4(ido, l1, buffers.in, buffers.out, w, w + ido, w + 2 * ido); break;
        case 3: radb3(ido, l1, buffers.in, buffers.out, w, w + ido); break;
        default: radb2(ido, l1, buffers.in, buffers.out, w); break;
        }
        l1 = l2;
        iw += (ip - 1) * ido;
        buffers.next();
    }
    return buffers.in;
}

v4* complexPasses(int n, const v4* input, v4* work1, v4* work2, const float* wa, const int32_t* ifac,
                  float fsign)
{
    PingPong buffers(input, work1, work2);
    const int nf = ifac[1];
    int l1 = 1;
    int iw = 0;
    for (int k1 = 2; k1 <= nf + 1; ++k1) {
        const int ip = ifac[k1];
        const int l2 = ip * l1;
        const int ido = n / l2;
        const int idot = ido + ido;
        const float* w = wa + iw;
        switch (ip) {
        case 5: passf5(idot, l1, buffers.in, buffers.out, w, w + idot, w + 2 * idot, w + 3 * idot, fsign); break;
        case 4: passf4(idot, l1, buffers.in, buffers.out, w, w + idot, w + 2 * idot, fsign); break;
        case 3: passf3(idot, l1, buffers.in, buffers.out, w, w + idot, fsign); break;
        default: passf2(idot, l1, buffers.in, buffers.out, w, fsign); break;
        }
        l1 = l2;
        iw += (ip - 1) * idot;
        buffers.next();
    }
    return buffers.in;
}

// ---------------------------------------------------------------------------
// Joining the four lanes (finalize) and splitting them again (preprocess).

// The first steps of every finalize kernel: the four t of a block from one per
// lane to one per vector, then pairs 1 to 3 times their twiddles e[0..5].
template <typename V, typename E>
inline void rotateBlock(V& r0, V& i0, V& r1, V& i1, V& r2, V& i2, V& r3, V& i3, const E& e)
{
    transpose4(r0, r1, r2, r3);
    transpose4(i0, i1, i2, i3);
    cmul(r1, i1, e[0], e[1]);
    cmul(r2, i2, e[2], e[3]);
    cmul(r3, i3, e[4], e[5]);
}

// The last steps of every preprocess kernel, the inverse of rotateBlock; the
// block goes to out[0..7] as (r0, i0, r1, i1, ...).
template <typename V, typename E>
inline void unrotateBlock(V r0, V i0, V r1, V i1, V r2, V i2, V r3, V i3, const E& e, V* out)
{
    cmulConj(r1, i1, e[0], e[1]);
    cmulConj(r2, i2, e[2], e[3]);
    cmulConj(r3, i3, e[4], e[5]);
    transpose4(r0, r1, r2, r3);
    transpose4(i0, i1, i2, i3);
    out[0] = r0;
    out[1] = i0;
    out[2] = r1;
    out[3] = i1;
    out[4] = r2;
    out[5] = i2;
    out[6] = r3;
    out[7] = i3;
}

[[gnu::noinline]] void complexFinalize(int ncvec, const v4* in, v4* out, const v4* e)
{
    const int blocks = ncvec / 4;
    for (int k = 0; k < blocks; ++k, in += 8, out += 8, e += 6) {
        v4 r0 = in[0], i0 = in[1], r1 = in[2], i1 = in[3];
        v4 r2 = in[4], i2 = in[5], r3 = in[6], i3 = in[7];
        rotateBlock(r0, i0, r1, i1, r2, i2, r3, i3, e);
        v4 sr0 = vadd(r0, r2), dr0 = vsub(r0, r2);
        v4 sr1 = vadd(r1, r3), dr1 = vsub(r1, r3);
        v4 si0 = vadd(i0, i2), di0 = vsub(i0, i2);
        v4 si1 = vadd(i1, i3), di1 = vsub(i1, i3);
        out[0] = vadd(sr0, sr1);
        out[1] = vadd(si0, si1);
        out[2] = vadd(dr0, di1);
        out[3] = vsub(di0, dr1);
        out[4] = vsub(sr0, sr1);
        out[5] = vsub(si0, si1);
        out[6] = vsub(dr0, di1);
        out[7] = vadd(di0, dr1);
    }
}

[[gnu::noinline]] void complexPreprocess(int ncvec, const v4* in, v4* out, const v4* e)
{
    const int blocks = ncvec / 4;
    for (int k = 0; k < blocks; ++k, in += 8, out += 8, e += 6) {
        v4 r0 = in[0], i0 = in[1], r1 = in[2], i1 = in[3];
        v4 r2 = in[4], i2 = in[5], r3 = in[6], i3 = in[7];
        v4 sr0 = vadd(r0, r2), dr0 = vsub(r0, r2);
        v4 sr1 = vadd(r1, r3), dr1 = vsub(r1, r3);
        v4 si0 = vadd(i0, i2), di0 = vsub(i0, i2);
        v4 si1 = vadd(i1, i3), di1 = vsub(i1, i3);
        unrotateBlock(vadd(sr0, sr1), vadd(si0, si1), vsub(dr0, di1), vadd(di0, dr1), vsub(sr0, sr1),
                      vsub(si0, si1), vadd(dr0, di1), vsub(di0, dr1), e, out);
    }
}

// Where finalize puts its blocks of four pairs and where preprocess finds them:
// either the unordered layout as it stands, or straight in the ordered layout,
// which saves the separate reordering sweep.
//
// Ordered placement (see fftReorder): pairs 0 and 2 of block b go interleaved to
// slots 4b … 4b+3 and N/4 + 4b …; pairs 1 and 3 hold bins that run downwards
// (N/4 − t and N/2 − t), so their values land in descending slots that straddle
// vector boundaries. With g0 = (c0, c1) and g1 = (c2, c3) the interleaved values
// of block b and S = end − 8b floats, the vector at S − 4 gets (c2, c1) and the
// one at S − 8 (c0 of block b + 1, c3); c0 of block 0 closes the run at the
// bottom, which is why the last vector is only written at the end.

// The six twiddle vectors of a block (of blocks k and k + 1 side by side with
// TwoK), from the block's six at e.
template <typename P>
inline void loadBlockTwiddles(const v4* e, typename P::V (&tw)[6])
{
    tw[0] = P::load(e, 6);
    tw[1] = P::load(e + 1, 6);
    tw[2] = P::load(e + 2, 6);
    tw[3] = P::load(e + 3, 6);
    tw[4] = P::load(e + 4, 6);
    tw[5] = P::load(e + 5, 6);
}

#if defined(__AVX__)
// Two blocks, one in each half of p, as the 16 vectors from `at` on.
inline void storeBlockPair(v4* at, const v8 (&p)[8])
{
    auto* f = reinterpret_cast<float*>(at);
    for (int m = 0; m < 8; m += 2) {
        _mm256_storeu_ps(f + 4 * m, _mm256_permute2f128_ps(p[m], p[m + 1], 0x20));
        _mm256_storeu_ps(f + 32 + 4 * m, _mm256_permute2f128_ps(p[m], p[m + 1], 0x31));
    }
}
#endif

struct UnorderedBlocks {
    v4* out;
    void store(int b, const v4 (&p)[8]) const
    {
        for (int m = 0; m < 8; ++m) {
            out[8 * b + m] = p[m];
        }
    }
#if defined(__AVX__)
    // Blocks b and b + 1, one in each half of p.
    void store2(int b, const v8 (&p)[8]) const { storeBlockPair(out + 8 * b, p); }
#endif
    void finish() const {}
};

struct ConstUnorderedBlocks {
    const v4* in;
    void load(int b, v4 (&p)[8]) const
    {
        for (int m = 0; m < 8; ++m) {
            p[m] = in[8 * b + m];
        }
    }
#if defined(__AVX__)
    // Blocks b and b + 1, one in each half of p.
    void load2(int b, v8 (&p)[8]) const
    {
        for (int m = 0; m < 8; ++m) {
            p[m] = TwoK::load(in + 8 * b + m, 8);
        }
    }
#endif
};

class OrderedBlocks {
public:
    OrderedBlocks(float* out, int n) : out_(out), n_(n), blocks_(n / 32) {}

    void store(int b, const v4 (&p)[8])
    {
        v4 lo, hi;
        interleave2(p[0], p[1], lo, hi);
        _mm_store_ps(out_ + 8 * b, lo);
        _mm_store_ps(out_ + 8 * b + 4, hi);
        interleave2(p[4], p[5], lo, hi);
        _mm_store_ps(out_ + n_ / 2 + 8 * b, lo);
        _mm_store_ps(out_ + n_ / 2 + 8 * b + 4, hi);
        storeDescending(b, p[2], p[3], out_ + n_ / 2, first1_, previous1_);
        storeDescending(b, p[6], p[7], out_ + n_, first3_, previous3_);
    }

#if defined(__AVX__)
    // Blocks b and b + 1 (b ≥ 1), one in each half of p.
    void store2(int b, const v8 (&p)[8])
    {
        storeAscending2(out_ + 8 * b, p[0], p[1]);
        storeAscending2(out_ + n_ / 2 + 8 * b, p[4], p[5]);
        storeDescending2(b, p[2], p[3], out_ + n_ / 2, previous1_);
        storeDescending2(b, p[6], p[7], out_ + n_, previous3_);
    }
#endif

    void finish()
    {
        const int last = blocks_ - 1;
        _mm_store_ps(out_ + n_ / 2 - 8 * last - 8, swapHalves(previous1_, first1_));
        _mm_store_ps(out_ + n_ - 8 * last - 8, swapHalves(previous3_, first3_));
    }

private:
#if defined(__AVX__)
    static void storeAscending2(float* at, v8 re, v8 im)
    {
        const v8 lo = _mm256_unpacklo_ps(re, im);
        const v8 hi = _mm256_unpackhi_ps(re, im);
        _mm256_storeu_ps(at, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(at + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }

    static void storeDescending2(int b, v8 re, v8 im, float* end, v4& previous)
    {
        const v8 g0 = _mm256_unpacklo_ps(re, im);
        const v8 g1 = _mm256_unpackhi_ps(re, im);
        const v4 g0b = _mm256_castps256_ps128(g0), g1b = _mm256_castps256_ps128(g1);
        const v4 g0n = _mm256_extractf128_ps(g0, 1), g1n = _mm256_extractf128_ps(g1, 1);
        _mm_store_ps(end - 8 * b, swapHalves(previous, g0b));
        _mm_store_ps(end - 8 * b - 4, swapHalves(g0b, g1b));
        _mm_store_ps(end - 8 * b - 8, swapHalves(g1b, g0n));
        _mm_store_ps(end - 8 * b - 12, swapHalves(g0n, g1n));
        previous = g1n;
    }
#endif

    static void storeDescending(int b, v4 re, v4 im, float* end, v4& first, v4& previous)
    {
        v4 g0, g1;
        interleave2(re, im, g0, g1);
        _mm_store_ps(end - 8 * b - 4, swapHalves(g0, g1));
        if (b == 0) {
            first = g0;
        } else {
            _mm_store_ps(end - 8 * b, swapHalves(previous, g0));
        }
        previous = g1;
    }

    float* out_;
    int n_;
    int blocks_;
    v4 first1_{}, previous1_{}, first3_{}, previous3_{};
};

class ConstOrderedBlocks {
public:
    ConstOrderedBlocks(const float* in, int n) : in_(in), n_(n), blocks_(n / 32) {}

    void load(int b, v4 (&p)[8]) const
    {
        uninterleave2(_mm_load_ps(in_ + 8 * b), _mm_load_ps(in_ + 8 * b + 4), p[0], p[1]);
        uninterleave2(_mm_load_ps(in_ + n_ / 2 + 8 * b), _mm_load_ps(in_ + n_ / 2 + 8 * b + 4), p[4], p[5]);
        loadDescending(b, in_ + n_ / 2, p[2], p[3]);
        loadDescending(b, in_ + n_, p[6], p[7]);
    }

#if defined(__AVX__)
    // Blocks b and b + 1 (b ≥ 1), one in each half of p.
    void load2(int b, v8 (&p)[8]) const
    {
        loadAscending2(in_ + 8 * b, p[0], p[1]);
        loadAscending2(in_ + n_ / 2 + 8 * b, p[4], p[5]);
        loadDescending2(b, in_ + n_ / 2, p[2], p[3]);
        loadDescending2(b, in_ + n_, p[6], p[7]);
    }
#endif

private:
#if defined(__AVX__)
    static void loadAscending2(const float* at, v8& re, v8& im)
    {
        const v4* v = reinterpret_cast<const v4*>(at);
        const v8 x = TwoK::load(v, 2), y = TwoK::load(v + 1, 2);
        re = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
    }

    static void loadDescending2(int b, const float* end, v8& re, v8& im)
    {
        const v4 previousW = _mm_load_ps(end - 8 * b);
        const v4 v = _mm_load_ps(end - 8 * b - 4);
        const v4 w = _mm_load_ps(end - 8 * b - 8);
        const v4 vn = _mm_load_ps(end - 8 * b - 12);
        const v4 wn = _mm_load_ps(end - 8 * b - 16);
        const v8 x = _mm256_insertf128_ps(_mm256_castps128_ps256(swapHalves(v, previousW)), swapHalves(vn, w), 1);
        const v8 y = _mm256_insertf128_ps(_mm256_castps128_ps256(swapHalves(w, v)), swapHalves(wn, vn), 1);
        re = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
    }
#endif

    void loadDescending(int b, const float* end, v4& re, v4& im) const
    {
        const v4 v = _mm_load_ps(end - 8 * b - 4);
        const v4 w = _mm_load_ps(end - 8 * b - 8);
        const v4 previousW = _mm_load_ps(b == 0 ? end - 8 * blocks_ : end - 8 * b);
        uninterleave2(swapHalves(v, previousW), swapHalves(w, v), re, im);
    }

    const float* in_;
    int n_;
    int blocks_;
};

// One block of four t values (or, with 256-bit V, two blocks side by side):
// r[l], i[l] are the half-complex vectors of the block's t = 4k + l.
template <typename V>
inline void realFinalizeCore(V r0, V i0, V r1, V i1, V r2, V i2, V r3, V i3, const V (&e)[6], V (&out)[8])
{
    rotateBlock(r0, i0, r1, i1, r2, i2, r3, i3, e);
    V sr0 = vadd(r0, r2), dr0 = vsub(r0, r2);
    V sr1 = vadd(r1, r3), dr1 = vsub(r3, r1);
    V si0 = vadd(i0, i2), di0 = vsub(i0, i2);
    V si1 = vadd(i1, i3), di1 = vsub(i3, i1);
    out[0] = vadd(sr0, sr1);  // X[t]
    out[1] = vadd(si0, si1);
    out[2] = vadd(dr0, di1);  // X[N/4 − t], conjugated
    out[3] = vsub(dr1, di0);
    out[4] = vsub(dr0, di1);  // X[N/4 + t]
    out[5] = vadd(dr1, di0);
    out[6] = vsub(sr0, sr1);  // X[N/2 − t], conjugated
    out[7] = vsub(si1, si0);
}

// r0/i0 are the half-complex vectors of the block's first t, in[0..5] those of
// the other three.
inline void realFinalize4x4(v4 r0, v4 i0, const v4* in, const v4* e, v4 (&out)[8])
{
    v4 tw[6];
    loadBlockTwiddles<OneK>(e, tw);
    realFinalizeCore(r0, i0, in[0], in[1], in[2], in[3], in[4], in[5], tw, out);
}

template <typename Blocks>
void realFinalize(int ncvec, const v4* in, Blocks& blocks, const v4* e)
{
    const int blockCount = ncvec / 4;
    v4 p[8];
    {
        const v4 zero = _mm_setzero_ps();
        realFinalize4x4(zero, zero, in + 1, e, p);
        // Lane 0 of block 0 carries t = 0 and M/2 of every lane: DC, Nyquist and
        // the bins N/8, N/4 and 3N/8, which need no twiddles.
        const v4 c = in[0];
        const v4 d = in[2 * ncvec - 1];
        const float c0 = lane(c, 0), c1 = lane(c, 1), c2 = lane(c, 2), c3 = lane(c, 3);
        const float d0 = lane(d, 0), d1 = lane(d, 1), d2 = lane(d, 2), d3 = lane(d, 3);
        const float s = kHalfSqrt2;
        const float first[8] = {(c0 + c2) + (c1 + c3), (c0 + c2) - (c1 + c3), d0 + s * (d1 - d3),
                                -d2 - s * (d1 + d3),   c0 - c2,               c3 - c1,
                                d0 - s * (d1 - d3),    d2 - s * (d1 + d3)};
        for (int m = 0; m < 8; ++m) {
            p[m] = _mm_move_ss(p[m], _mm_set_ss(first[m]));
        }
        blocks.store(0, p);
    }
    int k = 1;
#if defined(__AVX__)
    for (; k + 2 <= blockCount; k += 2) {
        const v4* x = in + 8 * k - 1;
        const v4* ek = e + 6 * k;
        v8 tw[6];
        loadBlockTwiddles<TwoK>(ek, tw);
        v8 q[8];
        realFinalizeCore(TwoK::load(x, 8), TwoK::load(x + 1, 8), TwoK::load(x + 2, 8), TwoK::load(x + 3, 8),
                         TwoK::load(x + 4, 8), TwoK::load(x + 5, 8), TwoK::load(x + 6, 8), TwoK::load(x + 7, 8), tw,
                         q);
        blocks.store2(k, q);
    }
#endif
    for (; k < blockCount; ++k) {
        realFinalize4x4(in[8 * k - 1], in[8 * k], in + 8 * k + 1, e + 6 * k, p);
        blocks.store(k, p);
    }
    blocks.finish();
}

// The inverse of realFinalizeCore without its factor 4: one block, or two side
// by side with 256-bit V.
template <typename V>
inline void realPreprocessCore(const V (&in)[8], const V (&e)[6], V (&out)[8])
{
    V r0 = in[0], i0 = in[1], r1 = in[2], i1 = in[3], r2 = in[4], i2 = in[5], r3 = in[6], i3 = in[7];
    V sr0 = vadd(r0, r3), dr0 = vsub(r0, r3);
    V sr1 = vadd(r1, r2), dr1 = vsub(r1, r2);
    V si0 = vadd(i0, i3), di0 = vsub(i0, i3);
    V si1 = vadd(i1, i2), di1 = vsub(i1, i2);
    unrotateBlock(vadd(sr0, sr1), vsub(di0, di1), vsub(dr0, si1), vsub(si0, dr1), vsub(sr0, sr1), vadd(di0, di1),
                  vadd(dr0, si1), vadd(si0, dr1), e, out);
}

// One block of four pairs back into half-complex vectors; with `first` the
// vectors of t = 0 are left out (lane 0 of block 0 is handled on its own).
inline void realPreprocess4x4(const v4 (&in)[8], const v4* e, v4* out, bool first)
{
    v4 tw[6];
    loadBlockTwiddles<OneK>(e, tw);
    v4 o[8];
    realPreprocessCore(in, tw, o);
    for (int m = first ? 2 : 0; m < 8; ++m) {
        *out++ = o[m];
    }
}

template <typename Blocks>
void realPreprocess(int ncvec, const Blocks& blocks, v4* out, const v4* e)
{
    const int blockCount = ncvec / 4;
    v4 p[8];
    blocks.load(0, p);
    float xr[4], xi[4];
    for (int q = 0; q < 4; ++q) {
        xr[q] = lane(p[2 * q], 0);
        xi[q] = lane(p[2 * q + 1], 0);
    }
    realPreprocess4x4(p, e, out + 1, true);
    int k = 1;
#if defined(__AVX__)
    for (; k + 2 <= blockCount; k += 2) {
        const v4* ek = e + 6 * k;
        v8 tw[6];
        loadBlockTwiddles<TwoK>(ek, tw);
        v8 q[8], o[8];
        blocks.load2(k, q);
        realPreprocessCore(q, tw, o);
        // Blocks k and k + 1 fill the 16 vectors from 8k − 1 on.
        storeBlockPair(out + 8 * k - 1, o);
    }
#endif
    for (; k < blockCount; ++k) {
        blocks.load(k, p);
        realPreprocess4x4(p, e + 6 * k, out + 8 * k - 1, false);
    }
    const float r = kSqrt2;
    out[0] = _mm_setr_ps((xr[0] + xi[0]) + 2 * xr[2], (xr[0] - xi[0]) - 2 * xi[2], (xr[0] + xi[0]) - 2 * xr[2],
                         (xr[0] - xi[0]) + 2 * xi[2]);
    out[2 * ncvec - 1] = _mm_setr_ps(2 * (xr[1] + xr[3]), r * (xr[1] - xr[3]) - r * (xi[1] + xi[3]),
                                     2 * (xi[3] - xi[1]), -r * (xr[1] - xr[3]) - r * (xi[1] + xi[3]));
}

[[gnu::noinline]] void realFinalizeUnordered(int ncvec, const v4* in, v4* out, const v4* e)
{
    UnorderedBlocks blocks{out};
    realFinalize(ncvec, in, blocks, e);
}

[[gnu::noinline]] void realFinalizeOrdered(int ncvec, const v4* in, float* out, const v4* e)
{
    OrderedBlocks blocks(out, ncvec * 8);
    realFinalize(ncvec, in, blocks, e);
}

[[gnu::noinline]] void realPreprocessUnordered(int ncvec, const v4* in, v4* out, const v4* e)
{
    realPreprocess(ncvec, ConstUnorderedBlocks{in}, out, e);
}

[[gnu::noinline]] void realPreprocessOrdered(int ncvec, const float* in, v4* out, const v4* e)
{
    realPreprocess(ncvec, ConstOrderedBlocks(in, ncvec * 8), out, e);
}

// ---------------------------------------------------------------------------
// Reordering of the real spectrum on its own (see OrderedBlocks).

[[gnu::noinline]] void reversedStore(int blocks, const v4* in, float* end)
{
    v4 first0, first1;
    interleave2(in[0], in[1], first0, first1);
    v4 g0 = first0, g1 = first1;
    for (int b = 0; b < blocks; ++b) {
        v4 h0 = first0, h1 = first1;
        if (b + 1 < blocks) {
            interleave2(in[8 * (b + 1)], in[8 * (b + 1) + 1], h0, h1);
        }
        _mm_store_ps(end - 8 * b - 4, swapHalves(g0, g1));
        _mm_store_ps(end - 8 * b - 8, swapHalves(g1, h0));
        g0 = h0;
        g1 = h1;
    }
}

[[gnu::noinline]] void reversedLoad(int blocks, const float* end, v4* out)
{
    v4 previousW = _mm_load_ps(end - 8 * (blocks - 1) - 8);
    for (int b = 0; b < blocks; ++b) {
        v4 v = _mm_load_ps(end - 8 * b - 4);
        v4 w = _mm_load_ps(end - 8 * b - 8);
        v4 g0 = swapHalves(v, previousW);
        v4 g1 = swapHalves(w, v);
        uninterleave2(g0, g1, out[8 * b], out[8 * b + 1]);
        previousW = w;
    }
}

inline void copyVectors(const v4* from, v4* to, int count)
{
    for (int k = 0; k < count; ++k) {
        to[k] = from[k];
    }
}

}  // namespace

// ---------------------------------------------------------------------------

FftSetup* newFftSetup(int32_t size, FftKind kind)
{
    const int32_t granule = (kind == FftKind::Real) ? 32 : 16;
    if (size <= 0 || size % granule != 0) {
        return nullptr;
    }
    const int32_t m = size / 4;

    // Factorise before allocating anything, so that a rejected size costs nothing.
    int32_t factors[2 + kMaxFactors] = {};
    static constexpr int kRealTrials[] = {4, 2, 3, 5};
    static constexpr int kComplexTrials[] = {5, 3, 4, 2};
    const int* trials = (kind == FftKind::Real) ? kRealTrials : kComplexTrials;
    int32_t remaining = m;
    int nf = 0;
    for (int t = 0; t < 4 && remaining != 1; ++t) {
        const int radix = trials[t];
        while (remaining != 1 && remaining % radix == 0) {
            if (nf == kMaxFactors) {
                return nullptr;
            }
            remaining /= radix;
            factors[2 + nf++] = radix;
            if (radix == 2 && nf != 1) {
                for (int i = nf - 1; i > 0; --i) {
                    factors[2 + i] = factors[1 + i];
                }
                factors[2] = 2;
            }
        }
    }
    if (remaining != 1) {
        return nullptr;
    }
    factors[0] = m;
    factors[1] = nf;

    auto* setup = new FftSetup{};
    setup->size = size;
    setup->kind = kind;
    setup->vectorCount = (kind == FftKind::Real) ? size / 8 : size / 4;
    for (int i = 0; i < 2 + kMaxFactors; ++i) {
        setup->factors[i] = factors[i];
    }
    const int ncvec = setup->vectorCount;
    try {
        setup->data = static_cast<float*>(alignedAlloc64(static_cast<std::size_t>(ncvec) * 32));
    } catch (...) {
        delete setup;
        throw;
    }
    float* e = setup->data;
    float* wa = setup->data + 6 * ncvec;
    setup->finalizeTwiddles = e;
    setup->passTwiddles = wa;

    for (int k = 0; k < ncvec; ++k) {
        // 6·Ncvec can pass the int range for the largest accepted sizes.
        const std::size_t i = static_cast<std::size_t>(k / 4);
        const std::size_t j = static_cast<std::size_t>(k % 4);
        for (std::size_t q = 0; q < 3; ++q) {
            const float a = -kTwoPi * static_cast<float>(q + 1) * (1.0f / static_cast<float>(size)) *
                            static_cast<float>(k);
            e[(6 * i + 2 * q) * 4 + j] = std::cos(a);
            e[(6 * i + 2 * q + 1) * 4 + j] = std::sin(a);
        }
    }

    const float invM = 1.0f / static_cast<float>(m);
    if (kind == FftKind::Real) {
        int is = 0;
        int l1 = 1;
        for (int k1 = 0; k1 < nf - 1; ++k1) {
            const int ip = factors[2 + k1];
            const int l2 = l1 * ip;
            const int ido = m / l2;
            int ld = 0;
            for (int j = 1; j < ip; ++j) {
                ld += l1;
                const float argld = kTwoPi * static_cast<float>(ld);
                for (int f = 1; f <= (ido - 1) / 2; ++f) {
                    const float arg = argld * static_cast<float>(f) * invM;
                    wa[is + 2 * f - 2] = std::cos(arg);
                    wa[is + 2 * f - 1] = std::sin(arg);
                }
                is += ido;
            }
            l1 = l2;
        }
    } else {
        int i = 1;
        int l1 = 1;
        for (int k1 = 0; k1 < nf; ++k1) {
            const int ip = factors[2 + k1];
            const int l2 = l1 * ip;
            const int ido = m / l2;
            int ld = 0;
            for (int j = 1; j < ip; ++j) {
                wa[i - 1] = 1.0f;
                wa[i] = 0.0f;
                ld += l1;
                const float argld = kTwoPi * static_cast<float>(ld);
                for (int f = 1; f <= ido; ++f) {
                    i += 2;
                    const float arg = argld * static_cast<float>(f) * invM;
                    wa[i - 1] = std::cos(arg);
                    wa[i] = std::sin(arg);
                }
            }
            l1 = l2;
        }
    }
    return setup;
}

void destroyFftSetup(FftSetup* setup) noexcept
{
    if (!setup) {
        return;
    }
    alignedFree64(setup->data);
    delete setup;
}

void fftReorder(const FftSetup* setup, const float* input, float* output, FftDirection direction) noexcept
{
    const int n = setup->size;
    const int ncvec = setup->vectorCount;
    const v4* vin = reinterpret_cast<const v4*>(input);
    v4* vout = reinterpret_cast<v4*>(output);
    if (setup->kind == FftKind::Real) {
        const int blocks = n / 32;
        if (direction == FftDirection::Forward) {
            for (int b = 0; b < blocks; ++b) {
                interleave2(vin[8 * b], vin[8 * b + 1], vout[2 * b], vout[2 * b + 1]);
                interleave2(vin[8 * b + 4], vin[8 * b + 5], vout[2 * (2 * blocks + b)], vout[2 * (2 * blocks + b) + 1]);
            }
            reversedStore(blocks, vin + 2, output + n / 2);
            reversedStore(blocks, vin + 6, output + n);
        } else {
            for (int b = 0; b < blocks; ++b) {
                uninterleave2(vin[2 * b], vin[2 * b + 1], vout[8 * b], vout[8 * b + 1]);
                uninterleave2(vin[2 * (2 * blocks + b)], vin[2 * (2 * blocks + b) + 1], vout[8 * b + 4],
                              vout[8 * b + 5]);
            }
            reversedLoad(blocks, input + n / 2, vout + 2);
            reversedLoad(blocks, input + n, vout + 6);
        }
    } else {
        const int quarter = ncvec / 4;
        if (direction == FftDirection::Forward) {
            for (int p = 0; p < ncvec; ++p) {
                const int kk = (p / 4) + (p % 4) * quarter;
                interleave2(vin[2 * p], vin[2 * p + 1], vout[2 * kk], vout[2 * kk + 1]);
            }
        } else {
            for (int p = 0; p < ncvec; ++p) {
                const int kk = (p / 4) + (p % 4) * quarter;
                uninterleave2(vin[2 * kk], vin[2 * kk + 1], vout[2 * p], vout[2 * p + 1]);
            }
        }
    }
}

void fftTransform(const FftSetup* setup, const float* input, float* output, float* scratch,
                  FftDirection direction, bool ordered) noexcept
{
    const int ncvec = setup->vectorCount;
    const int passCount = setup->factors[1];
    if (!scratch) {
        // Ncvec·32 bytes of stack, 16-byte aligned.
        auto raw = reinterpret_cast<std::uintptr_t>(alloca(static_cast<std::size_t>(ncvec) * 32 + 16));
        scratch = reinterpret_cast<float*>((raw + 15) & ~std::uintptr_t{15});
    }
    const v4* vin = reinterpret_cast<const v4*>(input);
    v4* vout = reinterpret_cast<v4*>(output);
    // The steps ping-pong between the output and the scratch; ib names the
    // buffer a step writes (or, after the passes, holds the result). It is
    // chosen from the parity of the pass count so that the last step lands in
    // the output; only when input and output are the same buffer can the result
    // end in the scratch and need a final copy.
    v4* buff[2] = {vout, reinterpret_cast<v4*>(scratch)};
    const auto* e = reinterpret_cast<const v4*>(setup->finalizeTwiddles);
    const float* wa = setup->passTwiddles;
    const int32_t* ifac = setup->factors;
    int ib;

    if (setup->kind == FftKind::Real) {
        if (direction == FftDirection::Forward) {
            // The passes end in the scratch; finalize writes the output in
            // either layout.
            ib = (passCount % 2 == 0) ? 1 : 0;
            ib = (realForwardPasses(ncvec * 2, vin, buff[ib], buff[!ib], wa, ifac) == buff[0]) ? 0 : 1;
            if (ordered) {
                realFinalizeOrdered(ncvec, buff[ib], reinterpret_cast<float*>(buff[!ib]), e);
            } else {
                realFinalizeUnordered(ncvec, buff[ib], buff[!ib], e);
            }
            ib = !ib;
        } else {
            // Preprocess reads either layout; the passes end in the output.
            ib = passCount % 2;
            if (vin == buff[ib]) {
                ib = !ib;
            }
            if (ordered) {
                realPreprocessOrdered(ncvec, input, buff[ib], e);
            } else {
                realPreprocessUnordered(ncvec, vin, buff[ib], e);
            }
            ib = (realBackwardPasses(ncvec * 2, buff[ib], buff[0], buff[1], wa, ifac) == buff[0]) ? 0 : 1;
        }
    } else {
        ib = ((passCount % 2 != 0) != ordered) ? 1 : 0;
        if (direction == FftDirection::Forward) {
            ib = !ib;
            v4* tmp = buff[ib];
            for (int k = 0; k < ncvec; ++k) {
                uninterleave2(vin[2 * k], vin[2 * k + 1], tmp[2 * k], tmp[2 * k + 1]);
            }
            ib = (complexPasses(ncvec, buff[ib], buff[ib], buff[!ib], wa, ifac, -1.0f) == buff[0]) ? 0 : 1;
            complexFinalize(ncvec, buff[ib], buff[!ib], e);
            if (ordered) {
                fftReorder(setup, reinterpret_cast<float*>(buff[!ib]), reinterpret_cast<float*>(buff[ib]),
                           FftDirection::Forward);
            } else {
                ib = !ib;
            }
        } else {
            if (vin == buff[ib]) {
                ib = !ib;
            }
            if (ordered) {
                fftReorder(setup, input, reinterpret_cast<float*>(buff[ib]), FftDirection::Backward);
                vin = buff[ib];
                ib = !ib;
            }
            complexPreprocess(ncvec, vin, buff[ib], e);
            ib = (complexPasses(ncvec, buff[ib], buff[0], buff[1], wa, ifac, 1.0f) == buff[0]) ? 0 : 1;
            v4* b = buff[ib];
            for (int k = 0; k < ncvec; ++k) {
                interleave2(b[2 * k], b[2 * k + 1], b[2 * k], b[2 * k + 1]);
            }
        }
    }
    if (buff[ib] != vout) {
        copyVectors(buff[ib], vout, 2 * ncvec);
    }
}

void fftMultiplySpectra(const FftSetup* setup, const float* a, const float* b, float* ab, float scaling) noexcept
{
    const int ncvec = setup->vectorCount;
    const v4* va = reinterpret_cast<const v4*>(a);
    const v4* vb = reinterpret_cast<const v4*>(b);
    v4* vab = reinterpret_cast<v4*>(ab);
    const float aDc = a[0], aNyq = a[4], bDc = b[0], bNyq = b[4];
    const v4 scale = splat(scaling);
    for (int i = 0; i < ncvec; i += 2) {
        v4 ar0 = va[2 * i], ai0 = va[2 * i + 1], ar1 = va[2 * i + 2], ai1 = va[2 * i + 3];
        v4 br0 = vb[2 * i], bi0 = vb[2 * i + 1], br1 = vb[2 * i + 2], bi1 = vb[2 * i + 3];
        cmul(ar0, ai0, br0, bi0);
        cmul(ar1, ai1, br1, bi1);
        vab[2 * i] = vmul(ar0, scale);
        vab[2 * i + 1] = vmul(ai0, scale);
        vab[2 * i + 2] = vmul(ar1, scale);
        vab[2 * i + 3] = vmul(ai1, scale);
    }
    if (setup->kind == FftKind::Real) {
        ab[0] = aDc * scaling * bDc;
        ab[4] = bNyq * (aNyq * scaling);
    }
}

}  // namespace dsp
