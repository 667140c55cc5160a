#pragma once
// The six loop shapes behind every buffer operation.
//
// A kernel is one shape instantiated for channel counts and an element function (Fn). The shape owns
// everything that is the same for all operations: the compressed shortcut, the frame-count-0 rule, operands
// read once when they are constant, the operand walk (a compressed operand has stride 0 and is re-read at
// its first vector), the spreading of a mono operand over a wider frame, the four-step unrolled loop and
// the final `layout`. The element function only does arithmetic, lane by lane; it receives the path it runs
// on so that it can group its products the way that path is defined to.
//
// A step is 32 bytes of the destination (whole frames and whole vectors): one vector in the AVX2 build, two
// 4-float vectors in the SSE4.1 build, so both builds compute and write the same samples past the requested
// frames.

#include "engine/vector/AudioBuffer.h"
#include "vector/kernel/Simd.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace engine::kernel {

using simd::kLanes;
using simd::V;

// Which loop of a shape is running; element functions whose grouping differs per path look at it.
enum class Path {
    vector,              // every operand walked (also: in-place with a compressed destination, see below)
    destinationConstant, // in place: compressed destination's first vector serves every output vector
    operandConstant,     // combineInPlace<C>: ordinary destination, compressed operand read once
    shortcut,            // every tested buffer compressed: one frame, stored replicated
};

constexpr unsigned maxOf(unsigned a, unsigned b) { return a > b ? a : b; }
constexpr unsigned log2Of(unsigned x) { return x <= 1 ? 0 : 1 + log2Of(x / 2); }

template <unsigned C>
struct Geometry {
    static_assert(C == 1 || C == 2 || C == 4 || C == 8);
    static constexpr unsigned kStepFloats = maxOf(C, 8);
    static constexpr unsigned kVecs = kStepFloats / kLanes;
    static constexpr unsigned kFramesPerStep = kStepFloats / C;
    // Steps for n > 0 frames, without overflow for any n.
    static std::size_t steps(std::uint32_t n) { return std::size_t(((n - 1) >> log2Of(kFramesPerStep)) + 1); }
};

// How a loop walks an operand: by its `layout` read at run time, or with a stride known when the loop is
// compiled (the common cases of an expanded operand, and of a compressed one that is read at its first
// vector for every step).
enum class Walk { byLayout, expanded, constant };

// Reads one operand with OpC channels for a destination of DestC channels (OpC is DestC or 1).
template <unsigned OpC, unsigned DestC, Walk W = Walk::byLayout>
struct Operand {
    static_assert(OpC == DestC || OpC == 1);
    using G = Geometry<DestC>;
    static constexpr std::size_t kExpandedAdvance = std::size_t(OpC) * G::kFramesPerStep;
    const float* base;
    std::size_t advance; // floats per step

    explicit Operand(const AudioBuffer& b) noexcept
        : base(b.samples()), advance(std::size_t(b.layout) * G::kFramesPerStep) {}

    // Vector j of step i.
    V at(std::size_t i, unsigned j) const noexcept {
        const float* p = base;
        if constexpr (W == Walk::expanded)
            p += i * kExpandedAdvance;
        else if constexpr (W == Walk::byLayout)
            p += i * advance;
        if constexpr (OpC == DestC) {
            return simd::load(p + j * kLanes);
        } else {
            // Vector j starts at frame j x kLanes / DestC of the step (the same frame again while one frame
            // fills several vectors).
            return spreadMono(p + j * (kLanes / DestC));
        }
    }

    // Each mono sample repeated over the DestC channels of its frame.
    static V spreadMono(const float* p) noexcept {
#if defined(QUONTA_ISA_AVX2)
        if constexpr (DestC == 2) {
            __m256 x = _mm256_castps128_ps256(_mm_load_ps(p));
            return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
        } else if constexpr (DestC == 4) {
            __m256 x = _mm256_castps128_ps256(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)));
            return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
        } else {
            return _mm256_broadcast_ss(p);
        }
#else
        if constexpr (DestC == 2) {
            __m128 x = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
            return _mm_unpacklo_ps(x, x);
        } else {
            return _mm_load1_ps(p);
        }
#endif
    }
};

// Stores the step computed from first vectors replicated through the destination's first 32 bytes.
template <unsigned C, class Compute>
inline void storeShortcut(AudioBuffer& d, Compute compute) noexcept {
    using G = Geometry<C>;
    V r[G::kVecs];
    for (unsigned j = 0; j < G::kVecs; ++j)
        r[j] = compute(j);
    float* out = d.samples();
    for (unsigned off = 0; off < 8; off += G::kStepFloats)
        for (unsigned j = 0; j < G::kVecs; ++j)
            simd::store(out + off + j * kLanes, r[j]);
    d.layout = 0;
}

// Writes `steps` steps, four per pass; compute(i, j) gives vector j of step i.
template <unsigned C, class Compute>
inline void forEachStep(float* out, std::size_t steps, Compute compute) noexcept {
    using G = Geometry<C>;
    std::size_t i = 0;
    for (; i + 4 <= steps; i += 4) {
        // Each result is stored as soon as it is computed: every step reads only its own frames, so the
        // order is free, and interleaving the stores with the loads keeps both ports busy.
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned j = 0; j < G::kVecs; ++j)
                simd::store(out + (i + k) * G::kStepFloats + j * kLanes, compute(i + k, j));
    }
    for (; i < steps; ++i) {
        V r[G::kVecs];
        for (unsigned j = 0; j < G::kVecs; ++j)
            r[j] = compute(i, j);
        for (unsigned j = 0; j < G::kVecs; ++j)
            simd::store(out + i * G::kStepFloats + j * kLanes, r[j]);
    }
}

// Runs body(walk) with Walk::expanded when every buffer given is expanded, else with Walk::byLayout.
template <class Body>
inline void withWalk(std::initializer_list<const AudioBuffer*> operands, Body body) noexcept {
    bool allExpanded = true;
    for (const AudioBuffer* b : operands)
        allExpanded = allExpanded && b->layout != 0;
    if (allExpanded)
        body(std::integral_constant<Walk, Walk::expanded>{});
    else
        body(std::integral_constant<Walk, Walk::byLayout>{});
}

// Runs body(walkA, walkB) with each operand's walk fixed: expanded, or constant when it is compressed.
template <class Body>
inline void withWalks(const AudioBuffer& a, const AudioBuffer& b, Body body) noexcept {
    using Expanded = std::integral_constant<Walk, Walk::expanded>;
    using Constant = std::integral_constant<Walk, Walk::constant>;
    if (a.layout != 0) {
        if (b.layout != 0)
            body(Expanded{}, Expanded{});
        else
            body(Expanded{}, Constant{});
    } else {
        if (b.layout != 0)
            body(Constant{}, Expanded{});
        else
            body(Constant{}, Constant{});
    }
}

// this <- fn(this). Shortcut when this is compressed.
template <unsigned C, class Fn>
void transformInPlace(AudioBuffer& d, const Fn& fnArg, std::uint32_t n) noexcept {
    const Fn fn = fnArg; // a local copy: stores to the samples cannot alias the parameter
    if (d.layout == 0) {
        Operand<C, C> t(d);
        return storeShortcut<C>(d, [&](unsigned j) { return fn.template apply<Path::shortcut>(t.at(0, j)); });
    }
    Operand<C, C, Walk::expanded> t(d);
    if (n != 0)
        forEachStep<C>(d.samples(), Geometry<C>::steps(n),
                       [&](std::size_t i, unsigned j) { return fn.template apply<Path::vector>(t.at(i, j)); });
    d.layout = d.channels;
}

// this <- fn(source). Shortcut when the source and this were both compressed.
template <unsigned C, class Fn>
void transformTo(AudioBuffer& d, const Fn& fnArg, const AudioBuffer& src, std::uint32_t n) noexcept {
    const Fn fn = fnArg; // a local copy: stores to the samples cannot alias the parameter
    if (src.layout == 0 && d.layout == 0) {
        Operand<C, C> s(src);
        return storeShortcut<C>(d, [&](unsigned j) { return fn.template apply<Path::shortcut>(s.at(0, j)); });
    }
    if (n != 0)
        withWalk({&src}, [&](auto walk) {
            Operand<C, C, decltype(walk)::value> s(src);
            forEachStep<C>(d.samples(), Geometry<C>::steps(n),
                           [&](std::size_t i, unsigned j) { return fn.template apply<Path::vector>(s.at(i, j)); });
        });
    d.layout = d.channels;
}

// this <- fn(this, other), both with C channels. Shortcut when both are compressed.
template <unsigned C, class Fn>
void combineInPlace(AudioBuffer& d, const Fn& fnArg, const AudioBuffer& other, std::uint32_t n) noexcept {
    const Fn fn = fnArg; // a local copy: stores to the samples cannot alias the parameter
    using G = Geometry<C>;
    if (d.layout == 0 && other.layout == 0) {
        Operand<C, C> t(d), o(other);
        return storeShortcut<C>(
            d, [&](unsigned j) { return fn.template apply<Path::shortcut>(t.at(0, j), o.at(0, j)); });
    }
    if (n != 0) {
        Operand<C, C, Walk::expanded> t(d), o(other); // read as expanded; a compressed one is held in registers instead
        if (d.layout == 0) {
            V tc[G::kVecs];
            for (unsigned j = 0; j < G::kVecs; ++j)
                tc[j] = Operand<C, C>(d).at(0, j);
            forEachStep<C>(d.samples(), G::steps(n), [&](std::size_t i, unsigned j) {
                return fn.template apply<Path::destinationConstant>(tc[j], o.at(i, j));
            });
        } else if (other.layout == 0) {
            V oc[G::kVecs];
            for (unsigned j = 0; j < G::kVecs; ++j)
                oc[j] = Operand<C, C>(other).at(0, j);
            forEachStep<C>(d.samples(), G::steps(n), [&](std::size_t i, unsigned j) {
                return fn.template apply<Path::operandConstant>(t.at(i, j), oc[j]);
            });
        } else {
            forEachStep<C>(d.samples(), G::steps(n), [&](std::size_t i, unsigned j) {
                return fn.template apply<Path::vector>(t.at(i, j), o.at(i, j));
            });
        }
    }
    d.layout = d.channels;
}

// this <- fn(this, a, b); this has max(C1, C2) channels. Shortcut when this, a and b are all compressed.
template <unsigned C1, unsigned C2, class Fn>
void combineInPlace(AudioBuffer& d, const Fn& fnArg, const AudioBuffer& a, const AudioBuffer& b,
                    std::uint32_t n) noexcept {
    const Fn fn = fnArg; // a local copy: stores to the samples cannot alias the parameter
    constexpr unsigned C = maxOf(C1, C2);
    using G = Geometry<C>;
    if (d.layout == 0 && a.layout == 0 && b.layout == 0) {
        Operand<C, C> t(d);
        Operand<C1, C> oa(a);
        Operand<C2, C> ob(b);
        return storeShortcut<C>(d, [&](unsigned j) {
            return fn.template apply<Path::shortcut>(t.at(0, j), oa.at(0, j), ob.at(0, j));
        });
    }
    if (n != 0) {
        withWalks(a, b, [&](auto walkA, auto walkB) {
            Operand<C1, C, decltype(walkA)::value> oa(a);
            Operand<C2, C, decltype(walkB)::value> ob(b);
            if (d.layout == 0) {
                V tc[G::kVecs];
                for (unsigned j = 0; j < G::kVecs; ++j)
                    tc[j] = Operand<C, C>(d).at(0, j);
                forEachStep<C>(d.samples(), G::steps(n), [&](std::size_t i, unsigned j) {
                    return fn.template apply<Path::destinationConstant>(tc[j], oa.at(i, j), ob.at(i, j));
                });
            } else {
                Operand<C, C, Walk::expanded> t(d);
                forEachStep<C>(d.samples(), G::steps(n), [&](std::size_t i, unsigned j) {
                    return fn.template apply<Path::vector>(t.at(i, j), oa.at(i, j), ob.at(i, j));
                });
            }
        });
    }
    d.layout = d.channels;
}

// this <- fn(a, b); the old samples of this are not read. Shortcut when a and b are compressed.
template <unsigned C1, unsigned C2, class Fn>
void combineTo(AudioBuffer& d, const Fn& fnArg, const AudioBuffer& a, const AudioBuffer& b,
               std::uint32_t n) noexcept {
    const Fn fn = fnArg; // a local copy: stores to the samples cannot alias the parameter
    constexpr unsigned C = maxOf(C1, C2);
    if (a.layout == 0 && b.layout == 0) {
        Operand<C1, C> oa(a);
        Operand<C2, C> ob(b);
        return storeShortcut<C>(
            d, [&](unsigned j) { return fn.template apply<Path::shortcut>(oa.at(0, j), ob.at(0, j)); });
    }
    if (n != 0)
        withWalks(a, b, [&](auto walkA, auto walkB) {
            Operand<C1, C, decltype(walkA)::value> oa(a);
            Operand<C2, C, decltype(walkB)::value> ob(b);
            forEachStep<C>(d.samples(), Geometry<C>::steps(n), [&](std::size_t i, unsigned j) {
                return fn.template apply<Path::vector>(oa.at(i, j), ob.at(i, j));
            });
        });
    d.layout = d.channels;
}

// this <- fn(a, b, c); the old samples of this are not read. Shortcut when a, b and c are compressed.
template <unsigned C1, unsigned C2, unsigned C3, class Fn>
void combineTo(AudioBuffer& d, const Fn& fnArg, const AudioBuffer& a, const AudioBuffer& b, const AudioBuffer& c,
               std::uint32_t n) noexcept {
    const Fn fn = fnArg; // a local copy: stores to the samples cannot alias the parameter
    constexpr unsigned C = maxOf(maxOf(C1, C2), C3);
    if (a.layout == 0 && b.layout == 0 && c.layout == 0) {
        Operand<C1, C> oa(a);
        Operand<C2, C> ob(b);
        Operand<C3, C> oc(c);
        return storeShortcut<C>(d, [&](unsigned j) {
            return fn.template apply<Path::shortcut>(oa.at(0, j), ob.at(0, j), oc.at(0, j));
        });
    }
    if (n != 0)
        withWalk({&a, &b, &c}, [&](auto walk) {
            constexpr Walk kWalk = decltype(walk)::value;
            Operand<C1, C, kWalk> oa(a);
            Operand<C2, C, kWalk> ob(b);
            Operand<C3, C, kWalk> oc(c);
            forEachStep<C>(d.samples(), Geometry<C>::steps(n), [&](std::size_t i, unsigned j) {
                return fn.template apply<Path::vector>(oa.at(i, j), ob.at(i, j), oc.at(i, j));
            });
        });
    d.layout = d.channels;
}

// ---- dispatch helpers: call f with the channel counts as compile-time constants ----

template <unsigned C>
struct Chans {
    static constexpr unsigned value = C;
};

// One count of 1, 2, 4, 8; returns false (and calls nothing) for any other.
template <class F>
inline bool withChannels(std::uint32_t c, F&& f) {
    switch (c) {
    case 1: f(Chans<1>{}); return true;
    case 2: f(Chans<2>{}); return true;
    case 4: f(Chans<4>{}); return true;
    case 8: f(Chans<8>{}); return true;
    default: return false;
    }
}

// The ten pairs (1,1) (1,2) (1,4) (1,8) (2,2) (2,1) (4,4) (4,1) (8,8) (8,1).
template <class F>
inline bool withPair(std::uint32_t c1, std::uint32_t c2, F&& f) {
    if (c1 == 1)
        return withChannels(c2, [&](auto b) { f(Chans<1>{}, b); });
    if (c2 == 1)
        return withChannels(c1, [&](auto a) { f(a, Chans<1>{}); });
    if (c1 == c2)
        return withChannels(c1, [&](auto a) { f(a, a); });
    return false;
}

// The 22 triples: each count 1 or a common N of 2, 4, 8.
template <class F>
inline bool withTriple(std::uint32_t c1, std::uint32_t c2, std::uint32_t c3, F&& f) {
    std::uint32_t n = maxOf(maxOf(c1, c2), c3);
    auto ok = [n](std::uint32_t c) { return c == 1 || c == n; };
    if (!ok(c1) || !ok(c2) || !ok(c3))
        return false;
    return withChannels(n, [&](auto nn) {
        constexpr unsigned N = decltype(nn)::value;
        auto pick = [](std::uint32_t c, auto g) { return c == 1 ? g(Chans<1>{}) : g(Chans<N>{}); };
        pick(c1, [&](auto a) {
            return pick(c2, [&](auto b) {
                return pick(c3, [&](auto c) {
                    f(a, b, c);
                    return 0;
                });
            });
        });
    });
}

} // namespace engine::kernel
