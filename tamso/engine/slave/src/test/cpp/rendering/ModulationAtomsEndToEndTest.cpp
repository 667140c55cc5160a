// The modulation atoms in the real engine program: native devices on the
// master's chain of the render queue's small project, fed by constant atoms
// and bounced in real time against the stand-in session. The phase-modulation
// bank into the feedback compressor, with an audio port observer on the bank,
// and the bank through the gain detector and the gain computer, whose level
// range the stand-in watches, each against a Faust program of the same
// equations; and an LFO of one ramp per beat.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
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
#include "tmo/control/AudioPortObserver.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPortBase.h"
#include "tmo/core/IntegerPortBase.h"
#include "tmo/core/TriggerPortBase.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/oscillator/PhasemodOscillatorBankAtom.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/test/TrackDocument.h"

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

// The left channel from the first sound on (from the file's first frame
// with `whole` set).
std::vector<float> bounced(const tmo::test::AddDevices& add, const tmo::test::WatchedChunk* watched = nullptr,
                           bool whole = false)
{
    const Bounce b = tmo::test::bounce(tmo::test::engineProgram(), add, nullptr, watched);
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    std::vector<float> left;
    const std::vector<float> heard = whole ? b.samples : tmo::test::fromFirstSound(b.samples);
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

// ---- records of the stand-in's chunk ----

constexpr uint32_t AUDIO_RECORD = 1536; // header offset of the audio observer's record (past the task's progress cell)
constexpr uint32_t RANGE_RECORD = 3072; // header offset of the gain computer's level range
constexpr uint32_t RAMP_RECORD = 3584;  // the same of a gain computer fed by a ramp
constexpr uint32_t AUDIO_BYTES = 1043;
constexpr uint32_t RANGE_BYTES = 8;
constexpr std::size_t CHUNK_FRAMES = 512; // the stand-in session's block

// The engine fills `helper`'s record, whose header lies at `offset`.
void recordAt(core::EngineSharedMemoryHelper* helper, uint32_t offset)
{
    helper->setShouldBeUpdatedByEngine(true);
    helper->setSharedMemoryId(int32_t(offset));
}

void setHeader(uint8_t* chunk, uint32_t offset, uint64_t size)
{
    std::memcpy(chunk + offset, &size, sizeof size);
}

// The `bytes` at `at` as one write of the engine left them: two equal copies
// in a row (the engine rewrites them once a chunk, the copies take far less).
std::vector<uint8_t> untornCopy(const uint8_t* at, std::size_t bytes)
{
    std::vector<uint8_t> first(bytes), second(bytes);
    do {
        std::memcpy(first.data(), at, bytes);
        std::memcpy(second.data(), at, bytes);
    } while (first != second);
    return first;
}

// Whether any of the `bytes` at `at` differs from the 0xFF the stand-in left there.
bool rewritten(const uint8_t* at, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        if (at[i] != 0xFF) {
            return true;
        }
    }
    return false;
}

void pollPause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

struct AudioReadout {
    float meanA = 0, meanB = 0, peakA = 0, peakB = 0;
    uint16_t position = 0;
    int8_t ring[1024] = {};
    uint8_t constant = 0;
};

AudioReadout audioReadoutOf(const std::vector<uint8_t>& r)
{
    AudioReadout out;
    std::memcpy(&out.meanA, r.data() + 0, 4);
    std::memcpy(&out.meanB, r.data() + 4, 4);
    std::memcpy(&out.peakA, r.data() + 8, 4);
    std::memcpy(&out.peakB, r.data() + 12, 4);
    std::memcpy(&out.position, r.data() + 16, 2);
    std::memcpy(out.ring, r.data() + 18, 1024);
    out.constant = r[1042];
    return out;
}

// int(127·x) truncated and clamped, as the waveform keeps a sample.
int waveformSample(float x)
{
    return std::clamp(int(127.0f * x), -128, 127);
}

// The newest `count` waveform samples, oldest first.
std::vector<int> newestSamples(const AudioReadout& r, std::size_t count)
{
    std::vector<int> out;
    for (std::size_t k = count; k-- > 0;) {
        out.push_back(r.ring[(r.position + 1024 - k) % 1024]);
    }
    return out;
}


TEST(ModulationAtomsEndToEnd, TheBankIntoTheFeedbackCompressorNullsAgainstItsFaustProgram)
{
    Held held;
    PhasemodOscillatorBankAtom* bank = nullptr;
    std::vector<uint8_t> record;
    tmo::test::WatchedChunk watched;
    // An audio port observer on the bank's outport 0.
    watched.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk, uint32_t& nextId) {
        base::core::SmartPtr<modrix::core::ModelObject> observer = tmo::test::makeWithRequiredTargets(
            core::TamsoCoreModule::instance->audioPortObserverClass.get(), nextId);
        held.push_back(observer);
        tmo::test::storeRelationship(observer.get(), "engine_object", bank);
        recordAt(static_cast<core::AudioPortObserver*>(observer.get())->getEngineSharedMemoryHelper(), AUDIO_RECORD);
        tmo::test::storeRelationship(&document, "port_observers", observer.get());
        setHeader(chunk, AUDIO_RECORD, AUDIO_BYTES);
        std::memset(chunk + AUDIO_RECORD + 8, 0xFF, AUDIO_BYTES);
    };
    // The record as the render's end leaves it (the bank still sounds).
    watched.watch = [&](uint8_t* chunk, const std::atomic<bool>& ended) {
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        record = untornCopy(chunk + AUDIO_RECORD + 8, AUDIO_BYTES);
    };
    const std::vector<float> left = bounced(
        [&](core::DeviceChain* chain, uint32_t& nextId) {
            Contents c(nextId);
            bank = c.bank();
            ConstantValueAtom* threshold = c.constant(0.25);
            ConstantValueAtom* amount = c.constant(0.75);
            ConstantValueAtom* unused = c.constant(0.0);
            ConstantValueAtom* attack = c.constant(0.005);
            ConstantValueAtom* release = c.constant(0.05);
            auto* compressor =
                c.atom<FeedbackCompressorAtom>(Contents::atoms().feedbackCompressorAtomClass.get(), 7, 2);
            c.wire(compressor, {bank, threshold, amount, unused, unused, attack, release});
            c.add(chain, held);
        },
        &watched);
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

    // The observer's readout of the bank's last chunk, both channels alike.
    ASSERT_EQ(record.size(), AUDIO_BYTES);
    const AudioReadout r = audioReadoutOf(record);
    EXPECT_GT(r.peakA, 0.999f);
    EXPECT_LE(r.peakA, 1.0f);
    EXPECT_EQ(r.peakB, r.peakA);
    EXPECT_EQ(r.meanB, r.meanA);
    EXPECT_EQ(r.constant, 0);
    ASSERT_LT(r.position, 1024);
    // The newest waveform samples are the Faust operator's, one every 100
    // frames, from some frame of the device's life so far (a minute is far
    // more than a loaded machine lets it run before the snapshot). The operator
    // nearly repeats every 1,200 frames (eleven cycles), so several frames
    // fit; the float phase drifts a little from one to the next.
    constexpr std::size_t SAMPLES = 500;
    const std::vector<int> newest = newestSamples(r, SAMPLES);
    const std::vector<float> op = faustpeer::bankOperatorAndLevel(LEAD_IN + 50 * 48000).operatorOutput;
    std::vector<std::size_t> fits;
    for (std::size_t o = 0; o + 100 * SAMPLES < op.size(); ++o) {
        std::size_t k = 0;
        while (k < SAMPLES && std::abs(waveformSample(op[o + 100 * k]) - newest[k]) <= 1) {
            ++k;
        }
        if (k == SAMPLES) {
            fits.push_back(o);
        }
    }
    ASSERT_FALSE(fits.empty()) << "the waveform is no 100-frame sampling of the operator";
    // The newest sample lies in the last chunk, which ends less than 100
    // frames after it (else it would hold one more): the means and peaks are
    // those of one of the 100 chunks that may be, after one of the fits.
    bool matched = false;
    for (std::size_t o : fits) {
        const std::size_t newestFrame = o + 100 * (SAMPLES - 1);
        for (std::size_t start = newestFrame + 1 - CHUNK_FRAMES; start + CHUNK_FRAMES <= newestFrame + 100 && !matched;
             ++start) {
            double sum = 0.0;
            float top = 0.0f;
            for (std::size_t i = start; i < start + CHUNK_FRAMES; ++i) {
                sum += op[i];
                top = std::max(top, op[i]);
            }
            matched = std::fabs(sum / CHUNK_FRAMES - r.meanA) < 1e-4 && std::fabs(top - r.peakA) < 1e-4;
        }
    }
    EXPECT_TRUE(matched) << "mean " << r.meanA << ", peak " << r.peakA;
}

// Each write of a level-range record the stand-in saw: minimum, maximum.
using Ranges = std::vector<std::pair<float, float>>;

// Polls both records, keeping each new value, until the render has ended
// and enough writes were seen (the engine keeps running until the session
// ends). The engine runs a chunk in a fraction of a millisecond here, so the
// stand-in sees some writes and misses others.
void watchRanges(uint8_t* chunk, const std::atomic<bool>& ended, Ranges& bank, Ranges& ramp)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto keep = [](const uint8_t* at, Ranges& seen) {
        const std::vector<uint8_t> bytes = untornCopy(at, RANGE_BYTES);
        std::pair<float, float> range;
        std::memcpy(&range.first, bytes.data(), 4);
        std::memcpy(&range.second, bytes.data() + 4, 4);
        if (rewritten(bytes.data(), RANGE_BYTES) && (seen.empty() || seen.back() != range)) {
            seen.push_back(range);
        }
    };
    while (!(ended && bank.size() >= 20 && ramp.size() >= 60) && std::chrono::steady_clock::now() < limit) {
        keep(chunk + RANGE_RECORD + 8, bank);
        keep(chunk + RAMP_RECORD + 8, ramp);
        pollPause();
    }
}

TEST(ModulationAtomsEndToEnd, TheBankThroughTheDetectorAndTheGainComputerMatchesFaustsFollowerAndKnee)
{
    Held held;
    Ranges bankRanges, rampRanges;
    tmo::test::WatchedChunk watched;
    watched.prepare = [](modrix::core::ModelObject&, uint8_t* chunk, uint32_t&) {
        for (uint32_t offset : {RANGE_RECORD, RAMP_RECORD}) {
            setHeader(chunk, offset, RANGE_BYTES);
            std::memset(chunk + offset + 8, 0xFF, RANGE_BYTES);
        }
    };
    watched.watch = [&](uint8_t* chunk, const std::atomic<bool>& ended) {
        watchRanges(chunk, ended, bankRanges, rampRanges);
    };
    const std::vector<float> left = bounced(
        [&](core::DeviceChain* chain, uint32_t& nextId) {
            Contents c(nextId);
            core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
            auto helperAt = [&](uint32_t offset) {
                auto* helper = c.maker.make<core::EngineSharedMemoryHelper>(m.engineSharedMemoryHelperClass.get());
                recordAt(helper, offset);
                return helper;
            };
            ConstantValueAtom* lowThreshold = c.constant(-60.0);
            ConstantValueAtom* zero = c.constant(0.0);
            ConstantValueAtom* highThreshold = c.constant(-20.0);
            ConstantValueAtom* highSlope = c.constant(0.75);
            ConstantValueAtom* highKnee = c.constant(5.0);
            // A free ramp of one cycle a second into a gain computer of its
            // own, whose output goes nowhere: each range shows how many
            // frames it gathered.
            ConstantValueAtom* rate = c.constant(1.0);
            auto* shape = c.maker.make<ConstantIntegerValueAtom>(Contents::atoms().constantIntegerValueAtomClass.get());
            shape->insertIntoOutPorts(c.port(m.integerPortClass.get()), 0);
            shape->setConstantValue(3); // ramp_up
            c.middle.push_back(shape);
            c.wire(shape, {});
            auto* lfo = c.maker.make<LfoAtom>(Contents::atoms().lfoAtomClass.get());
            lfo->insertIntoInPorts(c.maker.stereoPort(), 0);
            lfo->insertIntoInPorts(c.port(m.integerPortClass.get()), 1);
            lfo->insertIntoOutPorts(c.maker.stereoPort(), 0);
            lfo->setBipolar(false);
            c.middle.push_back(lfo);
            c.wire(lfo, {rate, shape});
            auto* rampComputer =
                c.atom<DynamicsGainComputerAtom>(Contents::atoms().dynamicsGainComputerAtomClass.get(), 7, 1);
            tmo::test::storeRelationship(rampComputer, "engine_analysis_helper", helperAt(RAMP_RECORD));
            c.wire(rampComputer, {lfo, lowThreshold, zero, zero, highThreshold, highSlope, highKnee});

            PhasemodOscillatorBankAtom* bank = c.bank();
            ConstantValueAtom* attack = c.constant(0.0);
            ConstantValueAtom* release = c.constant(0.1);
            auto* domain =
                c.maker.make<ConstantIntegerValueAtom>(Contents::atoms().constantIntegerValueAtomClass.get());
            domain->insertIntoOutPorts(c.port(core::TamsoCoreModule::instance->integerPortClass.get()), 0);
            domain->setConstantValue(0);
            c.middle.push_back(domain);
            auto* detector = c.atom<GainDetectorAtom>(Contents::atoms().gainDetectorAtomClass.get(), 3, 1);
            detector->insertIntoInPorts(c.port(core::TamsoCoreModule::instance->integerPortClass.get()), 3);
            c.wire(domain, {});
            c.wire(detector, {bank, attack, release, domain});
            auto* computer =
                c.atom<DynamicsGainComputerAtom>(Contents::atoms().dynamicsGainComputerAtomClass.get(), 7, 1);
            // The readout the transfer-function display would show.
            tmo::test::storeRelationship(computer, "engine_analysis_helper", helperAt(RANGE_RECORD));
            c.wire(computer, {detector, lowThreshold, zero, zero, highThreshold, highSlope, highKnee});
            c.add(chain, held);
        },
        &watched);
    const auto [reference, null] = nulled(left, &faustpeer::bankDetectorGain);
    ASSERT_FALSE(reference.empty());
    EXPECT_GT(null.gain, 0.5);
    EXPECT_LT(null.residual / null.gain, 1e-5) << "gain " << null.gain;
    // The bank's peaks sit well over the threshold: the gain is down.
    EXPECT_LT(reference.back(), 0.5f);

    // Written on readout ticks only: with 512-frame chunks and a tick every
    // 720 frames, each write gathers one chunk or two (never more, and not
    // always one, as a write on every chunk would). The ramp rises 1/48,000
    // a frame, so a range spans 511 or 1,023 of those; one across the
    // ramp's wrap spans nearly 1.
    std::size_t spans[3] = {0, 0, 0};
    for (const auto& [low, high] : rampRanges) {
        const double frames = (double(high) - low) * 48000.0;
        if (frames > 24000.0) {
            continue;
        }
        const std::size_t chunks = std::size_t(std::lround((frames + 1.0) / CHUNK_FRAMES));
        const bool whole = chunks >= 1 && chunks <= 2 && std::fabs(frames - double(chunks * CHUNK_FRAMES - 1)) < 1.0;
        ++spans[whole ? chunks : 0];
    }
    EXPECT_GE(spans[1], 3u);
    EXPECT_GE(spans[2], 3u);
    // Rarely the stand-in reads a record the engine is writing; no more.
    EXPECT_LE(spans[0] * 20, spans[1] + spans[2]) << spans[0] << " of " << rampRanges.size();
    // Each range is the extremes of the level over whole chunks: the least
    // and greatest level of the detector's Faust program over one to three
    // chunks from some frame of its steady cycle (1,200 frames hold eleven
    // cycles at 440 Hz).
    const std::vector<float> level = faustpeer::bankOperatorAndLevel(4 * 48000).levelDb;
    std::vector<float> lows, highs;
    for (std::size_t o = 2 * 48000; o < 2 * 48000 + 1200; ++o) {
        for (std::size_t chunks = 1; chunks <= 3; ++chunks) {
            const auto begin = level.begin() + std::ptrdiff_t(o);
            const auto [low, high] = std::minmax_element(begin, begin + std::ptrdiff_t(chunks * CHUNK_FRAMES));
            lows.push_back(*low);
            highs.push_back(*high);
        }
    }
    auto near = [](const std::vector<float>& values, float v) {
        return std::any_of(values.begin(), values.end(), [v](float x) { return std::fabs(x - v) < 1e-3f; });
    };
    ASSERT_GE(bankRanges.size(), 10u);
    // The first writes may hold the device's first frames, before the cycle settled.
    for (std::size_t i = 2; i < bankRanges.size(); ++i) {
        const auto [low, high] = bankRanges[i];
        EXPECT_TRUE(near(lows, low) && near(highs, high)) << i << ": " << low << " to " << high;
    }
}

TEST(ModulationAtomsEndToEnd, AnLfoOfOneRampPerBeatRisesAFrameAtATimeAndWrapsEveryBeat)
{
    Held held;
    const tmo::test::AddDevices lfoDevice = [&](core::DeviceChain* chain, uint32_t& nextId) {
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
    };
    // The whole file: where the song starts matters here.
    const std::vector<float> left = bounced(lfoDevice, nullptr, true);
    ASSERT_GE(left.size(), 60000u);
    // The file starts with the song, and the LFO shows each song position
    // one frame late: file frame 1 holds phase 0.
    EXPECT_EQ(left[1], 0.0f);
    // Rises by one 24,000th of the mixer's gain per frame; drops back once
    // every 24,000 frames, one frame after each beat.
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
        EXPECT_EQ(wraps[k] % 24000, 1u) << k;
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
