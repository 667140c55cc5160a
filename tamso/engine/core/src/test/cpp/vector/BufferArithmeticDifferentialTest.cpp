// Every arithmetic operation against the scalar model, in every accepted channel pairing, ordinary and
// compressed, with rejected pairings leaving the destination alone.

#include "DifferentialTestSupport.h"
#include "vector/kernel/Arithmetic.h"
#include "vector/kernel/Functions.h"
#include "vector/kernel/Modulation.h"

#include <cstring>
#include <functional>

namespace engine::test {
namespace {

using namespace kernel;

// Counts are drawn without filtering. The checkers ask validCount what to expect of each draw: a
// result equal to the model, or a destination left untouched.
constexpr std::initializer_list<unsigned> kAnyCount = {1, 2, 3, 4, 8};

class BufferArithmeticDifferential : public ::testing::Test {
protected:
    // Holds the engine's floating-point mode for the whole test, so the operation and the scalar
    // model calculate under the same mode.
    ScopedEngineFpMode fpMode_;
    // The seed is constant and the fixture is rebuilt for each test, so a failing draw comes back
    // on the next run whichever other tests run before it.
    Randomizer rnd_{20261217};
};

// In place with scalars: (d, frames) -> run; model from the destination's snapshot.
template <class Run, class Model>
void checkInPlace(Randomizer& rnd, const char* name, Run run, Model model) {
    // Each round draws a channel count, a layout and a frame count, runs the operation, and
    // compares the result with the model or, for a rejected count, with the original bytes.
    for (int it = 0; it < kIterations; ++it) {
        unsigned c = rnd.oneOf(kAnyCount);
        auto d = rnd.buffer(c, rnd.coin());
        std::uint32_t n = rnd.frames();
        // Has to come before run, which overwrites its own input. The model then works from these
        // saved samples.
        Snapshot sd = snapshot(*d);
        // The raw bytes serve the rejected case, where the whole block has to stay the same and
        // not just the samples.
        auto before = blockBytes(*d);
        std::string what = describe(name, {d.get()}, n);
        run(*d, n);
        bool ok = validCount(c) ? matchesModel(*d, model(sd, n), what) : untouched(*d, before, what);
        // Stops at the first mismatch, so one broken operation does not flood the log with a
        // failure per iteration.
        if (!ok)
            return;
    }
}

// From one source: the destination has the source's count.
template <class Run, class Model>
void checkFromSource(Randomizer& rnd, const char* name, Run run, Model model) {
    for (int it = 0; it < kIterations; ++it) {
        // Source and destination draw their layouts separately, so all four mixes of compressed
        // and expanded can occur.
        unsigned c = rnd.oneOf(kAnyCount);
        auto d = rnd.buffer(c, rnd.coin());
        auto s = rnd.buffer(c, rnd.coin());
        std::uint32_t n = rnd.frames();
        Snapshot sd = snapshot(*d), ss = snapshot(*s);
        auto before = blockBytes(*d);
        std::string what = describe(name, {d.get(), s.get()}, n);
        run(*d, *s, n);
        // The model gets the destination's old samples as well as the source's, which lets
        // operations that combine a source into the destination use this checker too.
        bool ok = validCount(c) ? matchesModel(*d, model(sd, ss, n), what) : untouched(*d, before, what);
        if (!ok)
            return;
    }
}

// Any number of operands with their channel counts drawn from `counts`; the destination has the widest.
template <std::size_t K, class Run, class Model>
void checkOperands(Randomizer& rnd, const char* name, std::array<std::initializer_list<unsigned>, K> counts,
                   Run run, Model model) {
    for (int it = 0; it < kIterations; ++it) {
        std::array<AudioBufferPtr, K> ops;
        std::array<Snapshot, K> snaps;
        std::array<unsigned, K> cs;
        for (std::size_t k = 0; k < K; ++k) {
            cs[k] = rnd.oneOf(counts[k]);
            ops[k] = rnd.buffer(cs[k], rnd.coin());
            snaps[k] = snapshot(*ops[k]);
        }
        // The widest count must be known before the operands are judged against it, which is why
        // the pairing rule needs a second loop.
        unsigned wide = 1;
        bool accepted = true;
        for (std::size_t k = 0; k < K; ++k) {
            wide = cs[k] > wide ? cs[k] : wide;
            accepted = accepted && validCount(cs[k]);
        }
        // An operand may be mono, and is then spread over the channels, or must match the widest.
        // Counts 8 and 1 pass; 2 and 8 fail, because 2 is neither 1 nor 8.
        for (std::size_t k = 0; k < K; ++k)
            accepted = accepted && (cs[k] == 1 || cs[k] == wide);
        auto d = rnd.buffer(wide, rnd.coin());
        std::uint32_t n = rnd.frames();
        Snapshot sd = snapshot(*d);
        auto before = blockBytes(*d);
        // The description is built before the run, because the run may change the destination's
        // layout and the message should show the inputs. A c after the count marks a compressed
        // buffer.
        std::ostringstream what;
        what << name << " frames=" << n << " dest [" << d->channels << (d->layout == 0 ? "c]" : "]");
        for (std::size_t k = 0; k < K; ++k)
            what << " [" << cs[k] << (ops[k]->layout == 0 ? "c]" : "]");
        run(*d, ops, n);
        bool ok = accepted ? matchesModel(*d, model(sd, snaps, n), what.str()) : untouched(*d, before, what.str());
        if (!ok)
            return;
    }
}

// The reciprocal's function is a template on the channel count, so the count known at run time has
// to be turned into a constant first. A null source selects the in-place model, any other the
// model that reads from the source.
template <class Fn>
Expected pickReciprocal(const Snapshot& d, const Snapshot* s, std::uint32_t n) {
    // Filled in by the callback below. The checkers ask for a model only after validCount has
    // accepted the count.
    Expected e;
    withChannels(d.channels, [&](auto c) {
        constexpr unsigned C = decltype(c)::value;
        e = s ? modelTransformTo(ReciprocalFn<C>{}, d, *s, n) : modelTransformInPlace(ReciprocalFn<C>{}, d, n);
    });
    return e;
}

TEST_F(BufferArithmeticDifferential, ScalarOperationsInPlaceMatchModel) {
    const float x = 0.75f, y = -1.25f;
// The call text is pasted behind the destination inside a lambda, so it can use that lambda's n.
// The same scalars go into the model's function, and the two must be kept in step.
#define QUONTA_CASE(name, call, fn)                                                                          \
    checkInPlace(rnd_, name, [&](AudioBuffer& d, uint n) { d.call; },                                         \
                 [&](const Snapshot& d, uint n) { return modelTransformInPlace(fn, d, n); })
    // The parentheses around the function are needed because the preprocessor does not treat
    // braces as grouping: the comma in ClampFn{y, x} would otherwise split it into two macro
    // arguments.
    QUONTA_CASE("multiply", multiply(x, n), (ScaleFn{x}));
    QUONTA_CASE("add", add(x, n), (OffsetFn{x}));
    QUONTA_CASE("subtractFrom", subtractFrom(x, n), (SubtractFromScalarFn{x}));
    QUONTA_CASE("max", max(x, n), (MaxScalarFn{x}));
    QUONTA_CASE("min", min(x, n), (MinScalarFn{x}));
    QUONTA_CASE("clamp", clamp(y, x, n), (ClampFn{y, x}));
    // Here the lower bound 0.75 is above the upper bound -1.25. The result then depends on which
    // bound is applied last, so this case pins that order to the model's.
    QUONTA_CASE("clampCrossed", clamp(x, y, n), (ClampFn{x, y}));
    QUONTA_CASE("multiplyAdd", multiplyAdd(x, y, n), (MultiplyAddFn{x, y}));
#undef QUONTA_CASE
    // Kept out of the macro because its function depends on the channel count, which
    // pickReciprocal resolves for each draw.
    checkInPlace(rnd_, "reciprocal", [&](AudioBuffer& d, uint n) { d.reciprocal(n); },
                 [&](const Snapshot& d, uint n) { return pickReciprocal<void>(d, nullptr, n); });
}

TEST_F(BufferArithmeticDifferential, ScalarOperationsFromSourceMatchModel) {
    const float x = -0.5f, y = 2.5f;
#define QUONTA_CASE(name, call, fn)                                                                          \
    checkFromSource(rnd_, name, [&](AudioBuffer& d, const AudioBuffer& s, uint n) { d.call; },                \
                    [&](const Snapshot& d, const Snapshot& s, uint n) { return modelTransformTo(fn, d, s, n); })
    QUONTA_CASE("multiplyTo", multiplyTo(s, x, n), (ScaleFn{x}));
    QUONTA_CASE("addTo", addTo(s, x, n), (OffsetFn{x}));
    // The two overloads differ only in argument order, and the order decides the sign. With x =
    // -0.5 and a sample of 2, s - x is 2.5 and x - s is -2.5.
    QUONTA_CASE("subtractTo(s,x)", subtractTo(s, x, n), (SubtractScalarFn{x}));
    QUONTA_CASE("subtractTo(x,s)", subtractTo(x, s, n), (SubtractFromScalarFn{x}));
    QUONTA_CASE("maxTo", maxTo(s, x, n), (MaxScalarFn{x}));
    QUONTA_CASE("multiplyAddTo", multiplyAddTo(s, x, y, n), (MultiplyAddFn{x, y}));
#undef QUONTA_CASE
    checkFromSource(rnd_, "reciprocalTo", [&](AudioBuffer& d, const AudioBuffer& s, uint n) { d.reciprocalTo(s, n); },
                    [&](const Snapshot& d, const Snapshot& s, uint n) { return pickReciprocal<void>(d, &s, n); });
}

TEST_F(BufferArithmeticDifferential, BufferOperandInPlaceMatchesModel) {
// The source checker is reused with the source as second operand. The destination's old samples
// are the first operand, hence the in-place combining model.
#define QUONTA_CASE(name, call, fn)                                                                          \
    checkFromSource(rnd_, name, [&](AudioBuffer& d, const AudioBuffer& o, uint n) { d.call; },                \
                    [&](const Snapshot& d, const Snapshot& o, uint n) { return modelCombineInPlace(fn, d, o, n); })
    QUONTA_CASE("add(buffer)", add(o, n), (AddFn{}));
    QUONTA_CASE("multiply(buffer)", multiply(o, n), (MultiplyFn{}));
    QUONTA_CASE("min(buffer)", min(o, n), (MinFn{}));
    QUONTA_CASE("max(buffer)", max(o, n), (MaxFn{}));
#undef QUONTA_CASE
}

TEST_F(BufferArithmeticDifferential, MultiplyAccumulateMatchesModel) {
    auto run = [&](auto chans) {
        // The method takes its counts as template arguments, so the count arrives as a type and is
        // read back as a constant.
        constexpr unsigned C = decltype(chans)::value;
        checkOperands<2>(
            rnd_, "multiplyAccumulate", {{{C}, {1}}},
            [&](AudioBuffer& d, auto& ops, uint n) { d.multiplyAccumulate<C, 1>(*ops[0], *ops[1], n); },
            [&](const Snapshot& d, auto& s, uint n) {
                return modelCombineInPlace(MultiplyAccumulateFn{}, d, s[0], s[1], n);
            });
    };
    run(Chans<1>{});
    run(Chans<2>{});
    run(Chans<8>{});
}

// The header's small-block paths against the library kernels they stand in for, on the same inputs: the
// same header and samples (any NaN for a NaN) around each count's size bound and below it, with a
// compressed buffer now and then (which must leave the header path) and, where the operation takes any
// count, this buffer's count drawn apart from the operand's (neither path compares the two).
TEST_F(BufferArithmeticDifferential, HeaderPathsMatchTheLibraryKernels) {
    // The header takes blocks of up to this many samples.
    constexpr std::uint32_t kInlineSamples = 2048;
    // The longest bounded draw is one frame above the mono bound, 2049 frames, and has to fit in
    // the buffers.
    constexpr std::uint32_t kCapacity = kInlineSamples + 64;
    // 17 has the low bits of an accepted count.
    const std::initializer_list<unsigned> kOperandCounts = {1, 2, 3, 4, 8, 17};
    // Drawn once and captured by value in both the header and the library call of the modulation
    // case, so the two use the same amount.
    const float amount = rnd_.scalar();
    using Call = std::function<void(AudioBuffer&, const AudioBuffer&, const AudioBuffer&, uint)>;
    // Adapts a kernel that needs its channel count at compile time to the common call type. The
    // count comes from the operand and not from the destination, because the two may differ in
    // these cases.
    auto withOperandCount = [](auto kernel) {
        return [kernel](AudioBuffer& d, const AudioBuffer& o, const AudioBuffer&, uint n) {
            withChannels(o.channels, [&](auto c) { kernel(c, d, o, n); });
        };
    };
    auto accumulate = [](auto chans) {
        constexpr unsigned C = decltype(chans)::value;
        return Call([](AudioBuffer& d, const AudioBuffer& a, const AudioBuffer& b, uint n) {
            combineInPlace<C, 1>(d, MultiplyAccumulateFn{}, a, b, n);
        });
    };
    struct Case {
        const char* name;
        std::initializer_list<unsigned> counts; // of the operand
        // When true, the destination's count is drawn apart from the operand's. The
        // multiplyAccumulate cases set it to false, as their template argument fixes the count.
        bool destinationOfAnyCount;
        Call header, library;
    };
    const Case cases[] = {
        {"add", kOperandCounts, true, [](AudioBuffer& d, const AudioBuffer& o, const AudioBuffer&, uint n) { d.add(o, n); },
         withOperandCount([](auto c, AudioBuffer& d, const AudioBuffer& o, uint n) {
             combineInPlace<decltype(c)::value>(d, AddFn{}, o, n);
         })},
        {"multiply", kOperandCounts, true,
         [](AudioBuffer& d, const AudioBuffer& o, const AudioBuffer&, uint n) { d.multiply(o, n); },
         withOperandCount([](auto c, AudioBuffer& d, const AudioBuffer& o, uint n) {
             combineInPlace<decltype(c)::value>(d, MultiplyFn{}, o, n);
         })},
        {"modulateLinear", kOperandCounts, true,
         [amount](AudioBuffer& d, const AudioBuffer& s, const AudioBuffer&, uint n) { d.modulateLinear(s, amount, n); },
         [amount](AudioBuffer& d, const AudioBuffer& s, const AudioBuffer&, uint n) {
             // This kernel is called without a channel constant, so it needs no withOperandCount
             // around it.
             ModulationOps<Linear>::inPlace(d, s, amount, n);
         }},
        {"multiplyAccumulate<1,1>", {1}, false,
         [](AudioBuffer& d, const AudioBuffer& a, const AudioBuffer& b, uint n) { d.multiplyAccumulate<1, 1>(a, b, n); },
         accumulate(Chans<1>{})},
        {"multiplyAccumulate<2,1>", {2}, false,
         [](AudioBuffer& d, const AudioBuffer& a, const AudioBuffer& b, uint n) { d.multiplyAccumulate<2, 1>(a, b, n); },
         accumulate(Chans<2>{})},
        {"multiplyAccumulate<8,1>", {8}, false,
         [](AudioBuffer& d, const AudioBuffer& a, const AudioBuffer& b, uint n) { d.multiplyAccumulate<8, 1>(a, b, n); },
         accumulate(Chans<8>{})},
    };
    // All three draws must come up true, about one time in eight with an even coin. Most rounds
    // therefore keep expanded buffers, which the header path needs, and some still test the way
    // out of it.
    auto rarelyCompressed = [&] { return rnd_.coin() && rnd_.coin() && rnd_.coin(); };
    for (const Case& k : cases) {
        for (int it = 0; it < kIterations; ++it) {
            const unsigned c = rnd_.oneOf(k.counts);
            const unsigned cd = k.destinationOfAnyCount ? rnd_.oneOf(kAnyCount) : c;
            // The limit counts samples, so in frames it shrinks with the channels: 2048 for mono,
            // 1024 for stereo, 256 for eight. A rejected count uses the mono bound.
            const std::uint32_t bound = kInlineSamples / (validCount(c) ? c : 1);
            // Zero, tiny and arbitrary lengths are mixed with the three lengths around the bound,
            // for example 1023, 1024 and 1025 in stereo, so that an off-by-one in the size test
            // shows.
            const std::uint32_t n = rnd_.oneOf({0u, 1u, 5u, bound - 1, bound, bound + 1, rnd_.frames()});
            auto o = rnd_.buffer(c, rarelyCompressed(), kCapacity);
            auto mono = rnd_.buffer(1, rarelyCompressed(), kCapacity);
            auto d = rnd_.buffer(cd, rarelyCompressed(), kCapacity);
            // Must have the same capacity and channel count as the destination, because the
            // destination's whole block is copied over it next.
            AudioBufferPtr twin(AudioBuffer::create(kCapacity, cd));
            const auto before = blockBytes(*d);
            // Copies header and samples together, so both paths start from identical bytes and the
            // header comparison below finds only differences the calls made.
            std::memcpy(static_cast<void*>(twin.get()), before.data(), before.size());
            const std::string what = describe(k.name, {d.get(), o.get(), mono.get()}, n);
            k.header(*d, *o, *mono, n);
            k.library(*twin, *o, *mono, n);
            // The library's result takes the place of the model, so matchesModel can compare the
            // samples and accept any NaN for a NaN, which a plain memcmp would not.
            Expected library{std::vector<float>(twin->samples(), twin->samples() + sampleFloats(*twin)), twin->layout};
            bool same = matchesModel(*d, library, what);
            // Checked only when the samples agree, so one fault is reported once. It covers the
            // header bytes alone.
            if (same && std::memcmp(static_cast<const void*>(d.get()), twin.get(), AudioBuffer::kHeaderBytes) != 0) {
                ADD_FAILURE() << what << ": the header differs";
                same = false;
            }
            // Leaves the loop of this operation only; the remaining cases still run.
            if (!same)
                break;
        }
    }
}

TEST_F(BufferArithmeticDifferential, TwoSourceOperationsMatchModel) {
    auto twoSources = [&](const char* name, auto call, auto fn) {
        checkOperands<2>(
            rnd_, name, {{kAnyCount, kAnyCount}},
            [&](AudioBuffer& d, auto& ops, uint n) { call(d, *ops[0], *ops[1], n); },
            [&](const Snapshot& d, auto& s, uint n) {
                Expected e;
                // The function here is the same for every pairing, so the two channel constants
                // are ignored.
                withPair(s[0].channels, s[1].channels, [&](auto, auto) { e = modelCombineTo(fn, d, s[0], s[1], n); });
                return e;
            });
    };
    twoSources("addTo(a,b)", [](AudioBuffer& d, auto& a, auto& b, uint n) { d.addTo(a, b, n); }, AddFn{});
    twoSources("multiplyTo(a,b)", [](AudioBuffer& d, auto& a, auto& b, uint n) { d.multiplyTo(a, b, n); },
               MultiplyFn{});
    twoSources("maxTo(a,b)", [](AudioBuffer& d, auto& a, auto& b, uint n) { d.maxTo(a, b, n); }, MaxFn{});
    // The factor 1.5 appears in the call and again in the model's function, and the two must stay
    // equal.
    twoSources("addAndMultiplyTo", [](AudioBuffer& d, auto& a, auto& b, uint n) { d.addAndMultiplyTo(a, b, 1.5f, n); },
               AddAndMultiplyFn{1.5f});

    // For methods whose channel counts are part of their contract. Each list holds a single count,
    // so only the layouts, samples and lengths vary from draw to draw.
    auto fixed = [&](const char* name, unsigned ca, unsigned cb, auto call, auto fn) {
        checkOperands<2>(
            rnd_, name, {{{ca}, {cb}}}, [&](AudioBuffer& d, auto& ops, uint n) { call(d, *ops[0], *ops[1], n); },
            [&](const Snapshot& d, auto& s, uint n) { return modelCombineTo(fn, d, s[0], s[1], n); });
    };
    fixed("addStereoTo", 2, 2, [](AudioBuffer& d, auto& a, auto& b, uint n) { d.addStereoTo(a, b, n); }, AddFn{});
    fixed("multiplyStereoByMonoTo", 2, 1,
          [](AudioBuffer& d, auto& a, auto& b, uint n) { d.multiplyStereoByMonoTo(a, b, n); }, MultiplyFn{});
    fixed("multiplyEightByMonoTo", 8, 1,
          [](AudioBuffer& d, auto& a, auto& b, uint n) { d.multiplyEightByMonoTo(a, b, n); }, MultiplyFn{});
}

// The four forms of one transfer function against the model, with the family's own groupings.
template <class Family, class Forms>
void checkModulationFamily(Randomizer& rnd, const char* name, Forms forms) {
    // One amount is drawn per family and shared by all four forms, so each call and its model use
    // the same value.
    const float amount = rnd.scalar();
    // With one operand, the widest count is that operand's own, so the destination always has the
    // source's count here.
    checkOperands<1>(
        rnd, name, {{kAnyCount}}, [&](AudioBuffer& d, auto& ops, uint n) { forms.inPlace(d, *ops[0], amount, n); },
        [&](const Snapshot& d, auto& s, uint n) {
            Expected e;
            withChannels(s[0].channels, [&](auto cs) {
                // The function is a template on the source's count, so it can be named only inside
                // the callback, where the count is a constant.
                e = modelCombineInPlace(ModulateFn<Family, decltype(cs)::value>{amount}, d, s[0], n);
            });
            return e;
        });
    checkOperands<2>(
        rnd, name, {{kAnyCount, kAnyCount}},
        [&](AudioBuffer& d, auto& ops, uint n) { forms.inPlaceScaled(d, *ops[0], amount, *ops[1], n); },
        [&](const Snapshot& d, auto& s, uint n) {
            Expected e;
            withPair(s[0].channels, s[1].channels, [&](auto cs, auto ck) {
                // Each operand's count is a separate template argument, because a mono source with
                // a wide scale and the reverse are different pairings.
                e = modelCombineInPlace(ModulateScaledFn<Family, decltype(cs)::value, decltype(ck)::value>{amount}, d,
                                        s[0], s[1], n);
            });
            return e;
        });
    checkOperands<2>(
        rnd, name, {{kAnyCount, kAnyCount}},
        [&](AudioBuffer& d, auto& ops, uint n) { forms.fromBase(d, *ops[0], amount, *ops[1], n); },
        [&](const Snapshot& d, auto& s, uint n) {
            Expected e;
            withPair(s[0].channels, s[1].channels, [&](auto cs, auto cb) {
                // The base replaces the destination's old samples as the starting value, so this
                // form uses the model that writes to a destination and not the in-place one.
                e = modelCombineTo(ModulateToFn<Family, decltype(cs)::value, decltype(cb)::value>{amount}, d, s[0],
                                   s[1], n);
            });
            return e;
        });
    checkOperands<3>(
        rnd, name, {{kAnyCount, kAnyCount, kAnyCount}},
        [&](AudioBuffer& d, auto& ops, uint n) { forms.fromBaseScaled(d, *ops[0], amount, *ops[1], *ops[2], n); },
        [&](const Snapshot& d, auto& s, uint n) {
            Expected e;
            // Source, base, scale is the operand order in the call, in the channel constants and
            // in the snapshots. All of them have to change together, or the model would swap base
            // and scale.
            withTriple(s[0].channels, s[1].channels, s[2].channels, [&](auto cs, auto cb, auto ck) {
                e = modelCombineTo(
                    ModulateScaledToFn<Family, decltype(cs)::value, decltype(cb)::value, decltype(ck)::value>{amount},
                    d, s[0], s[1], s[2], n);
            });
            return e;
        });
}

// Gives the four differently named methods of a family one common interface, so a single checker
// can drive them all. Token pasting builds the names: modulateCubic also yields
// modulateCubicScaled, modulateCubicTo and modulateCubicScaledTo.
#define QUONTA_FORMS(Name, Stem)                                                                                 \
    struct Name {                                                                                                   \
        void inPlace(AudioBuffer& d, const AudioBuffer& s, float a, uint n) const { d.Stem(s, a, n); }          \
        void inPlaceScaled(AudioBuffer& d, const AudioBuffer& s, float a, const AudioBuffer& k, uint n) const {  \
            d.Stem##Scaled(s, a, k, n);                                                                          \
        }                                                                                                        \
        void fromBase(AudioBuffer& d, const AudioBuffer& s, float a, const AudioBuffer& b, uint n) const {       \
            d.Stem##To(s, a, b, n);                                                                              \
        }                                                                                                        \
        void fromBaseScaled(AudioBuffer& d, const AudioBuffer& s, float a, const AudioBuffer& b,                 \
                            const AudioBuffer& k, uint n) const {                                                \
            d.Stem##ScaledTo(s, a, b, k, n);                                                                     \
        }                                                                                                        \
    };

QUONTA_FORMS(LinearForms, modulateLinear)
QUONTA_FORMS(AbsLinearForms, modulateAbsLinear)
QUONTA_FORMS(InvAbsLinearForms, modulateInvAbsLinear)
QUONTA_FORMS(CubicForms, modulateCubic)
QUONTA_FORMS(InvCubicForms, modulateInvCubic)
QUONTA_FORMS(RectifyPosForms, modulateRectifyPos)
QUONTA_FORMS(RectifyNegForms, modulateRectifyNeg)

TEST_F(BufferArithmeticDifferential, LinearModulationMatchesModel) {
    checkModulationFamily<Linear>(rnd_, "linear", LinearForms{});
}

TEST_F(BufferArithmeticDifferential, ShapedModulationMatchesModel) {
    // Each line pairs the model's family with the forms that call the matching methods. A
    // mismatched pair would still compile and would compare two different curves.
    checkModulationFamily<AbsLinear>(rnd_, "abs_linear", AbsLinearForms{});
    checkModulationFamily<InvAbsLinear>(rnd_, "inv_abs_linear", InvAbsLinearForms{});
    checkModulationFamily<Cubic>(rnd_, "cubic", CubicForms{});
    checkModulationFamily<InvCubic>(rnd_, "inv_cubic", InvCubicForms{});
    checkModulationFamily<RectifyPos>(rnd_, "rectify_pos", RectifyPosForms{});
    checkModulationFamily<RectifyNeg>(rnd_, "rectify_neg", RectifyNegForms{});
}

TEST_F(BufferArithmeticDifferential, CrossfadeMatchesModel) {
    checkOperands<2>(
        rnd_, "crossfadeFrom", {{kAnyCount, kAnyCount}},
        [&](AudioBuffer& d, auto& ops, uint n) { d.crossfadeFrom(*ops[0], *ops[1], n); },
        [&](const Snapshot& d, auto& s, uint n) {
            Expected e;
            withPair(s[0].channels, s[1].channels, [&](auto cf, auto cp) {
                // The destination's old samples are one of the signals being faded, so the model
                // combines in place. The function depends on the counts of both operands.
                e = modelCombineInPlace(CrossfadeFn<decltype(cf)::value, decltype(cp)::value>{}, d, s[0], s[1], n);
            });
            return e;
        });
}

TEST_F(BufferArithmeticDifferential, PowersAndRootsMatchModel) {
    checkInPlace(rnd_, "rsqrt", [&](AudioBuffer& d, uint n) { d.rsqrt(n); },
                 [&](const Snapshot& d, uint n) {
                     Expected e;
                     withChannels(d.channels, [&](auto c) {
                         e = modelTransformInPlace(ReciprocalSqrtFn<decltype(c)::value>{}, d, n);
                     });
                     return e;
                 });
    checkFromSource(rnd_, "cbrtTo", [&](AudioBuffer& d, const AudioBuffer& s, uint n) { d.cbrtTo(s, n); },
                    [&](const Snapshot& d, const Snapshot& s, uint n) {
                        // The cube root needs no channel count, so its model is one C library
                        // function used directly, unlike the reciprocal square root above.
                        return modelTransformTo(StandardFn<::cbrtf>{}, d, s, n);
                    });
    for (uint exponent : {2u, 3u, 4u}) {
        auto inPlace = [&](AudioBuffer& d, uint n) {
            // The exponent is a run-time argument but the channel count is a template argument, so
            // the call has to go through withChannels.
            withChannels(d.channels, [&](auto c) { d.powerOf<decltype(c)::value>(exponent, n); });
        };
        auto fromSource = [&](AudioBuffer& d, const AudioBuffer& s, uint n) {
            withChannels(s.channels, [&](auto c) { d.powerOfTo<decltype(c)::value>(s, exponent, n); });
        };
        // Turns the run-time exponent into a function type. Every branch has to return the same
        // type, as the return type is deduced.
        auto pick = [&](auto body) {
            switch (exponent) {
            case 2: return body(PowerFn<2>{});
            case 3: return body(PowerFn<3>{});
            // Exponent 4 lands here. Any exponent added to the loop needs its own case, or it
            // would be compared with the fourth power.
            default: return body(PowerFn<4>{});
            }
        };
        checkInPlace(rnd_, "powerOf", inPlace, [&](const Snapshot& d, uint n) {
            return pick([&](auto fn) { return modelTransformInPlace(fn, d, n); });
        });
        checkFromSource(rnd_, "powerOfTo", fromSource, [&](const Snapshot& d, const Snapshot& s, uint n) {
            return pick([&](auto fn) { return modelTransformTo(fn, d, s, n); });
        });
    }
}

TEST_F(BufferArithmeticDifferential, TranscendentalFunctionsMatchModel) {
    // Passed to every call below, so these checks cover the functions with this one mode value.
    const uint mode = 1;
// The name serves as the method called and, turned into a string, as the label in failure
// messages.
#define QUONTA_IN_PLACE(name, F)                                                                              \
    checkInPlace(rnd_, #name, [&](AudioBuffer& d, uint n) { d.name(mode, n); },                              \
                 [&](const Snapshot& d, uint n) { return modelTransformInPlace(StandardFn<F>{}, d, n); })
#define QUONTA_FROM_SOURCE(name, F)                                                                           \
    checkFromSource(rnd_, #name, [&](AudioBuffer& d, const AudioBuffer& s, uint n) { d.name(s, mode, n); },  \
                    [&](const Snapshot& d, const Snapshot& s, uint n) {                                       \
                        return modelTransformTo(StandardFn<F>{}, d, s, n);                                    \
                    })
    QUONTA_IN_PLACE(exp, ::expf);
    QUONTA_IN_PLACE(log, ::logf);
    QUONTA_IN_PLACE(log10, ::log10f);
    QUONTA_IN_PLACE(tan, ::tanf);
    // The To forms read from a separate source. Sine is checked in this form and tangent in the
    // in-place one, while exp, log and log10 are checked in both.
    QUONTA_FROM_SOURCE(expTo, ::expf);
    QUONTA_FROM_SOURCE(logTo, ::logf);
    QUONTA_FROM_SOURCE(log10To, ::log10f);
    QUONTA_FROM_SOURCE(sinTo, ::sinf);
#undef QUONTA_IN_PLACE
#undef QUONTA_FROM_SOURCE
}

} // namespace
} // namespace engine::test
