#pragma once
// A scalar model of the loop shapes for the differential tests: which samples an operation writes, from
// which operand samples (compressed operands give their one frame, a mono operand serves every channel of
// its frame), which path each sample is computed on, and the `layout` it leaves. The arithmetic per sample
// is the operation's element function evaluated on single floats, which rounds like one vector lane.

#include "BufferTestSupport.h"
#include "vector/kernel/LoopShapes.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace engine::test {

using kernel::Path;

struct Snapshot {
    std::vector<float> s;
    std::uint32_t layout;
    std::uint32_t channels;
};

inline Snapshot snapshot(const AudioBuffer& b) {
    return {std::vector<float>(b.samples(), b.samples() + sampleFloats(b)), b.layout, b.channels};
}

// Operand `o` at frame f, channel c of the destination.
inline float valueAt(const Snapshot& o, std::size_t f, unsigned c) {
    const unsigned oc = o.channels;
    if (o.layout == 0)
        return o.s[oc == 1 ? 0 : c];
    return o.s[oc == 1 ? f : f * oc + c];
}

struct Expected {
    std::vector<float> s;
    std::uint32_t layout;
};

// Calls f(std::integral_constant<Path, P>) for the run-time path.
template <class F>
inline float onPath(Path p, F&& f) {
    switch (p) {
    case Path::vector: return f(std::integral_constant<Path, Path::vector>{});
    case Path::destinationConstant: return f(std::integral_constant<Path, Path::destinationConstant>{});
    case Path::operandConstant: return f(std::integral_constant<Path, Path::operandConstant>{});
    default: return f(std::integral_constant<Path, Path::shortcut>{});
    }
}

// The destination after an operation: compute(path, frame, channel) for every written sample.
inline Expected modelRun(const Snapshot& dest, std::uint32_t frames, bool shortcut, Path loopPath,
                         const std::function<float(Path, std::size_t, unsigned)>& compute) {
    const unsigned c = dest.channels;
    Expected e{dest.s, c};
    if (shortcut) {
        for (unsigned i = 0; i < 8; ++i)
            e.s[i] = compute(Path::shortcut, 0, i % c);
        e.layout = 0;
        return e;
    }
    const std::size_t written = frames ? writtenFloats(c, frames) : 0;
    for (std::size_t i = 0; i < written; ++i)
        e.s[i] = compute(loopPath, i / c, unsigned(i % c));
    return e;
}

// ---- the six shapes ----

template <class Fn>
Expected modelTransformInPlace(const Fn& fn, const Snapshot& d, std::uint32_t n) {
    return modelRun(d, n, d.layout == 0, Path::vector, [&](Path p, std::size_t f, unsigned c) {
        return onPath(p, [&](auto pp) { return fn.template apply<decltype(pp)::value>(valueAt(d, f, c)); });
    });
}

template <class Fn>
Expected modelTransformTo(const Fn& fn, const Snapshot& d, const Snapshot& s, std::uint32_t n) {
    return modelRun(d, n, d.layout == 0 && s.layout == 0, Path::vector, [&](Path p, std::size_t f, unsigned c) {
        return onPath(p, [&](auto pp) { return fn.template apply<decltype(pp)::value>(valueAt(s, f, c)); });
    });
}

template <class Fn>
Expected modelCombineInPlace(const Fn& fn, const Snapshot& d, const Snapshot& o, std::uint32_t n) {
    Path loop = d.layout == 0 ? Path::destinationConstant : o.layout == 0 ? Path::operandConstant : Path::vector;
    return modelRun(d, n, d.layout == 0 && o.layout == 0, loop, [&](Path p, std::size_t f, unsigned c) {
        return onPath(p, [&](auto pp) {
            return fn.template apply<decltype(pp)::value>(valueAt(d, f, c), valueAt(o, f, c));
        });
    });
}

template <class Fn>
Expected modelCombineInPlace(const Fn& fn, const Snapshot& d, const Snapshot& a, const Snapshot& b,
                             std::uint32_t n) {
    Path loop = d.layout == 0 ? Path::destinationConstant : Path::vector;
    return modelRun(d, n, d.layout == 0 && a.layout == 0 && b.layout == 0, loop,
                    [&](Path p, std::size_t f, unsigned c) {
                        return onPath(p, [&](auto pp) {
                            return fn.template apply<decltype(pp)::value>(valueAt(d, f, c), valueAt(a, f, c),
                                                                          valueAt(b, f, c));
                        });
                    });
}

template <class Fn>
Expected modelCombineTo(const Fn& fn, const Snapshot& d, const Snapshot& a, const Snapshot& b, std::uint32_t n) {
    return modelRun(d, n, a.layout == 0 && b.layout == 0, Path::vector, [&](Path p, std::size_t f, unsigned c) {
        return onPath(p, [&](auto pp) {
            return fn.template apply<decltype(pp)::value>(valueAt(a, f, c), valueAt(b, f, c));
        });
    });
}

template <class Fn>
Expected modelCombineTo(const Fn& fn, const Snapshot& d, const Snapshot& a, const Snapshot& b, const Snapshot& k,
                        std::uint32_t n) {
    return modelRun(d, n, a.layout == 0 && b.layout == 0 && k.layout == 0, Path::vector,
                    [&](Path p, std::size_t f, unsigned c) {
                        return onPath(p, [&](auto pp) {
                            return fn.template apply<decltype(pp)::value>(valueAt(a, f, c), valueAt(b, f, c),
                                                                          valueAt(k, f, c));
                        });
                    });
}

} // namespace engine::test
