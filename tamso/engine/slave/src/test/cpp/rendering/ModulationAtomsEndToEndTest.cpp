// The modulation atoms in the real engine program: native devices on the
// master's chain of the render queue's small project, fed by constant atoms
// and bounced in real time against the stand-in session. The phase-modulation
// bank into the feedback compressor, and the bank through the gain detector
// and the gain computer, each against a Faust program of the same equations;
// and an LFO of one ramp per beat.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "peer/FaustModulationPeers.h"
#include "startup/EngineProgramPath.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/DynamicsGainComputerAtom.h"
#include "tmo/common_atoms/FeedbackCompressorAtom.h"
#include "tmo/common_atoms/GainDetectorAtom.h"
#include "tmo/common_atoms/LfoAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPortBase.h"
#include "tmo/core/IntegerPortBase.h"
#include "tmo/core/TriggerPortBase.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/oscillator/PhasemodOscillatorBankAtom.h"

namespace tmo::common_atoms {
namespace {

using tmo::test::Bounce;
using Held = std::vector<base::core::SmartPtr<modrix::core::ModelObject>>;

// Builds one device's contents: components made through `maker`, wired by
// `wire` once the audio-in proxy exists.
struct Contents {
    explicit Contents(uint32_t& nextId) : maker(nextId) {}

    ConstantValueAtom* constant(double value)
    {
        auto* atom = maker.make<ConstantValueAtom>(atoms().constantValueAtomClass.get());
        atom->insertIntoOutPorts(maker.stereoPort(), 0);
        atom->setConstantValue(value);
        constants.push_back(atom);
        middle.push_back(atom);
        return atom;
    }
    template <class T>
    T* atom(modrix::core::ClassDefinition* c, int inports, int outports)
    {
        auto* made = maker.make<T>(c);
        for (int i = 0; i < inports; ++i) {
            made->insertIntoInPorts(maker.stereoPort(), i);
        }
        for (int i = 0; i < outports; ++i) {
            made->insertIntoOutPorts(maker.stereoPort(), i);
        }
        middle.push_back(made);
        return made;
    }
    core::Port* port(modrix::core::ClassDefinition* c) { return maker.make<core::Port>(c); }
    // The phase-modulation bank: operator 0 at 440 Hz, level 0.5, feeding itself back with entry 1.
    PhasemodOscillatorBankAtom* bank()
    {
        ConstantValueAtom* zero = constant(0.0);
        ConstantValueAtom* frequency = constant(440.0);
        ConstantValueAtom* level = constant(0.5);
        auto* made = atom<PhasemodOscillatorBankAtom>(atoms().phasemodOscillatorBankAtomClass.get(), 9, 4);
        std::vector<float> matrix(20, 0.0f);
        matrix[0] = 1.0f;
        made->setOperatorMatrix(matrix);
        wiring.push_back({made, {zero, frequency, level, zero, zero, zero, zero, zero, zero}});
        return made;
    }
    void wire(core::Component* target, std::vector<core::Component*> sources) { wiring.push_back({target, sources}); }
    void add(core::DeviceChain* chain, Held& held)
    {
        maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
            for (ConstantValueAtom* c : constants) {
                c->setSettings(maker.settingsFrom({}));
            }
            for (auto& [target, sources] : wiring) {
                target->setSettings(maker.settingsFrom(sources));
            }
        });
        held.insert(held.end(), maker.held.begin(), maker.held.end());
    }
    static TamsoCommonAtomsModule& atoms() { return *TamsoCommonAtomsModule::instance; }

    tmo::test::ContentsMaker maker;
    std::vector<core::Component*> middle;
    std::vector<ConstantValueAtom*> constants;
    std::vector<std::pair<core::Component*, std::vector<core::Component*>>> wiring;
};

// The left channel from the first sound on.
std::vector<float> bounced(const tmo::test::AddDevices& add)
{
    const Bounce b = tmo::test::bounce(tmo::test::engineProgram(), add);
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    std::vector<float> left;
    const std::vector<float> heard = tmo::test::fromFirstSound(b.samples);
    for (std::size_t i = 0; i < heard.size(); i += 2) {
        left.push_back(heard[i]);
    }
    return left;
}

// The one gain that best takes `reference` to `rendered` (the master's mixer
// scales the device's output), and the largest difference left after it.
struct Null {
    double gain = 0.0;
    double residual = 0.0;
};

Null nullOf(const std::vector<float>& rendered, const float* reference, std::size_t frames)
{
    double rr = 0.0, rx = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        rr += double(reference[i]) * reference[i];
        rx += double(reference[i]) * rendered[i];
    }
    Null out;
    out.gain = rr > 0.0 ? rx / rr : 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        out.residual = std::max(out.residual, std::fabs(rendered[i] - out.gain * reference[i]));
    }
    return out;
}

// A real-time bounce starts where the device happens to be: the device has
// run for some blocks before the file's first frame. The frame of the
// reference (rendered from the device's start) where the file begins: the
// one whose first `window` frames, scaled at best, leave the least behind.
std::size_t startIn(const std::vector<float>& reference, const std::vector<float>& rendered, std::size_t window)
{
    double bb = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
        bb += double(rendered[i]) * rendered[i];
    }
    std::size_t best = 0;
    double bestLeft = bb;
    for (std::size_t k = 0; k + window <= reference.size(); ++k) {
        double rr = 0.0, rb = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            rr += double(reference[k + i]) * reference[k + i];
            rb += double(reference[k + i]) * rendered[i];
        }
        const double left = rr > 0.0 ? bb - rb * rb / rr : bb;
        if (left < bestLeft) {
            bestLeft = left;
            best = k;
        }
    }
    return best;
}

// Up to this many frames of the device's life before the file starts.
constexpr std::size_t LEAD_IN = 10 * 48000;

// The first second of `left` against the reference `peer` renders from the
// device's start, aligned where the file begins.
struct Nulled {
    std::vector<float> reference; // from the file's first frame
    Null null;
};

Nulled nulled(const std::vector<float>& left, std::vector<float> (*peer)(std::size_t))
{
    Nulled out;
    const std::size_t frames = std::min<std::size_t>(left.size(), 48000);
    if (frames < 24000) {
        ADD_FAILURE() << "only " << left.size() << " frames sound";
        return out;
    }
    const std::vector<float> whole = peer(frames + LEAD_IN);
    const std::size_t start = startIn(whole, left, 512);
    out.reference.assign(whole.begin() + std::ptrdiff_t(start), whole.begin() + std::ptrdiff_t(start + frames));
    out.null = nullOf(left, out.reference.data(), frames);
    return out;
}

TEST(ModulationAtomsEndToEnd, TheBankIntoTheFeedbackCompressorNullsAgainstItsFaustProgram)
{
    Held held;
    const std::vector<float> left = bounced([&](core::DeviceChain* chain, uint32_t& nextId) {
        Contents c(nextId);
        PhasemodOscillatorBankAtom* bank = c.bank();
        ConstantValueAtom* threshold = c.constant(0.25);
        ConstantValueAtom* amount = c.constant(0.75);
        ConstantValueAtom* unused = c.constant(0.0);
        ConstantValueAtom* attack = c.constant(0.005);
        ConstantValueAtom* release = c.constant(0.05);
        auto* compressor = c.atom<FeedbackCompressorAtom>(Contents::atoms().feedbackCompressorAtomClass.get(), 7, 2);
        c.wire(compressor, {bank, threshold, amount, unused, unused, attack, release});
        c.add(chain, held);
    });
    const auto [reference, null] = nulled(left, &faustpeer::bankCompressor);
    ASSERT_FALSE(reference.empty());
    EXPECT_GT(null.gain, 0.5);
    EXPECT_LT(20.0 * std::log10(null.residual / null.gain + 1e-30), -70.0)
        << "gain " << null.gain << ", residual " << null.residual;
    // The compressor works: the settled output is well below the bank's ±1.
    float peak = 0.0f;
    for (std::size_t i = reference.size() / 2; i < reference.size(); ++i) {
        peak = std::max(peak, std::fabs(reference[i]));
    }
    EXPECT_LT(peak, 0.75f);
}

TEST(ModulationAtomsEndToEnd, TheBankThroughTheDetectorAndTheGainComputerMatchesFaustsFollowerAndKnee)
{
    Held held;
    const std::vector<float> left = bounced([&](core::DeviceChain* chain, uint32_t& nextId) {
        Contents c(nextId);
        PhasemodOscillatorBankAtom* bank = c.bank();
        ConstantValueAtom* attack = c.constant(0.0);
        ConstantValueAtom* release = c.constant(0.1);
        auto* domain = c.maker.make<ConstantIntegerValueAtom>(Contents::atoms().constantIntegerValueAtomClass.get());
        domain->insertIntoOutPorts(c.port(core::TamsoCoreModule::instance->integerPortClass.get()), 0);
        domain->setConstantValue(0);
        c.middle.push_back(domain);
        auto* detector = c.atom<GainDetectorAtom>(Contents::atoms().gainDetectorAtomClass.get(), 3, 1);
        detector->insertIntoInPorts(c.port(core::TamsoCoreModule::instance->integerPortClass.get()), 3);
        c.wire(domain, {});
        c.wire(detector, {bank, attack, release, domain});
        ConstantValueAtom* lowThreshold = c.constant(-60.0);
        ConstantValueAtom* zero = c.constant(0.0);
        ConstantValueAtom* highThreshold = c.constant(-20.0);
        ConstantValueAtom* highSlope = c.constant(0.75);
        ConstantValueAtom* highKnee = c.constant(5.0);
        auto* computer =
            c.atom<DynamicsGainComputerAtom>(Contents::atoms().dynamicsGainComputerAtomClass.get(), 7, 1);
        c.wire(computer, {detector, lowThreshold, zero, zero, highThreshold, highSlope, highKnee});
        c.add(chain, held);
    });
    const auto [reference, null] = nulled(left, &faustpeer::bankDetectorGain);
    ASSERT_FALSE(reference.empty());
    EXPECT_GT(null.gain, 0.5);
    EXPECT_LT(null.residual / null.gain, 1e-5) << "gain " << null.gain;
    // The bank's peaks sit well over the threshold: the gain is down.
    EXPECT_LT(reference.back(), 0.5f);
}

TEST(ModulationAtomsEndToEnd, AnLfoOfOneRampPerBeatRisesAFrameAtATimeAndWrapsEveryBeat)
{
    Held held;
    const std::vector<float> left = bounced([&](core::DeviceChain* chain, uint32_t& nextId) {
        Contents c(nextId);
        core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
        ConstantValueAtom* rate = c.constant(1.0);
        auto* shape = c.maker.make<ConstantIntegerValueAtom>(Contents::atoms().constantIntegerValueAtomClass.get());
        shape->insertIntoOutPorts(c.port(m.integerPortClass.get()), 0);
        shape->setConstantValue(3); // ramp_up
        auto* sync = c.maker.make<ConstantBooleanValueAtom>(Contents::atoms().constantBooleanValueAtomClass.get());
        sync->insertIntoOutPorts(c.port(m.booleanPortClass.get()), 0);
        sync->setConstantValue(true);
        c.middle.push_back(shape);
        c.middle.push_back(sync);
        c.wire(shape, {});
        c.wire(sync, {});
        auto* lfo = c.maker.make<LfoAtom>(Contents::atoms().lfoAtomClass.get());
        lfo->insertIntoInPorts(c.maker.stereoPort(), 0);
        lfo->insertIntoInPorts(c.port(m.integerPortClass.get()), 1);
        lfo->insertIntoInPorts(c.port(m.triggerPortClass.get()), 2);
        lfo->insertIntoInPorts(c.port(m.booleanPortClass.get()), 3);
        lfo->insertIntoOutPorts(c.maker.stereoPort(), 0);
        lfo->setBipolar(false);
        c.middle.push_back(lfo);
        c.wire(lfo, {rate, shape, nullptr, sync});
        c.add(chain, held);
    });
    ASSERT_GE(left.size(), 60000u);
    // Rises by one 24,000th of the mixer's gain per frame; drops back once
    // every 24,000 frames.
    std::vector<std::size_t> wraps;
    double rise = 0.0;
    std::size_t rising = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
        const double d = double(left[i]) - left[i - 1];
        if (d < 0.0) {
            wraps.push_back(i);
        } else {
            rise += d;
            ++rising;
        }
    }
    ASSERT_GE(wraps.size(), 2u);
    for (std::size_t k = 1; k < wraps.size(); ++k) {
        EXPECT_EQ(wraps[k] - wraps[k - 1], 24000u) << k;
    }
    const double step = rise / double(rising);
    for (std::size_t i = wraps[0] + 1; i < wraps.back(); ++i) {
        if (std::find(wraps.begin(), wraps.end(), i) == wraps.end()) {
            ASSERT_NEAR(double(left[i]) - left[i - 1], step, 3e-7) << i;
        }
    }
    const double gain = step * 24000.0;
    EXPECT_GT(gain, 0.5);
    EXPECT_LT(gain, 1.5);
}

} // namespace
} // namespace tmo::common_atoms
