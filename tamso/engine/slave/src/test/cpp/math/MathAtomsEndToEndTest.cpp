// The lookup-table, placeholder, delay-compensation, domain-converter and
// limit-range atoms in the real engine program: a native device on the
// master's chain of the render queue's small project, bounced in real time
// against the stand-in session, sums the master's audio, a table's row and
// the audio delayed and limited. The server's table edit and snapshot are
// shown through the real protocol client with a test audio thread (a
// real-time bounce holds the session's requests until it ends).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "RenderedBounce.h"
#include "ServedDevice.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/DelayCompensationAtom.h"
#include "tmo/common_atoms/DomainConverterAtom.h"
#include "tmo/common_atoms/IndexedLookupTableAtom.h"
#include "tmo/common_atoms/LimitRangeAtom.h"
#include "tmo/common_atoms/LookupTableCell.h"
#include "tmo/common_atoms/LookupTableRow.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/ProcessingDelayPlaceholderComponent.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "startup/EngineProgramPath.h"

namespace tmo::common_atoms {
namespace {

using tmo::test::Bounce;
using tmo::test::expectRendered;

// Builds one small device graph and checks it in two settings. MathDevice::add makes the atoms,
// wires them into the given chain and keeps them alive; the first test bounces that chain through
// the engine program and predicts each sample from a second bounce without the device, while the
// other runs blocks itself through a ServedDevice and sends it requests between them. Table values
// and limits are chosen so that each branch of the graph can be told apart in the sum.
constexpr int32_t DELAY = 480;
// The row values are powers of two, so they and their sums with 1 and 0.25 are exact floats and
// can be compared for equality.
constexpr float ROW_ONE = 0.0625f;
constexpr float ROW_TWO = 0.125f;
constexpr int32_t CELL_VALUE = 739;
constexpr int32_t SET_LATENCY_FROM_ENGINE = 7159;

// audio-in + table row 1 + limit(delay(placeholder(audio-in)), -0.25, dB->linear(-12.0412)) -> audio-out.
struct MathDevice {
    // Null until add has run; these two point into objects that `held` keeps alive, so the device
    // must outlive their use.
    IndexedLookupTableAtom* table = nullptr;
    ProcessingDelayPlaceholderComponent* placeholder = nullptr;
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;

    // Creates the atoms with their ports first and connects them last, inside the callback of
    // addDevice. Call it once for each MathDevice: a second call would redirect `table` and
    // `placeholder` to the newer atoms.
    core::DeviceContents* add(core::DeviceChain* chain, uint32_t& nextId)
    {
        core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        tmo::test::ContentsMaker maker(nextId);
        auto integerPort = [&] { return maker.make<core::IntegerPort>(m.integerPortClass.get()); };
        auto integer = [&](int32_t value) {
            auto* constant = maker.make<ConstantIntegerValueAtom>(a.constantIntegerValueAtomClass.get());
            constant->insertIntoOutPorts(integerPort(), 0);
            constant->setConstantValue(value);
            return constant;
        };
        auto decimal = [&](double value) {
            auto* constant = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
            constant->insertIntoOutPorts(maker.monoPort(), 0);
            constant->setConstantValue(value);
            return constant;
        };
        // Rows count from 0, so index 1 selects the row whose cell is 1 * 0.0625 = ROW_ONE.
        ConstantIntegerValueAtom* rowIndex = integer(1);
        table = maker.make<IndexedLookupTableAtom>(a.indexedLookupTableAtomClass.get());
        table->insertIntoInPorts(integerPort(), 0);
        table->insertIntoOutPorts(maker.stereoPort(), 0);
        table->setRowCount(3);
        table->setColumnCount(1);
        // Three rows of one cell match the counts set above. The values 0, 0.0625 and 0.125
        // differ, so a wrong row index is heard as a wrong level.
        for (int r = 0; r < 3; ++r) {
            auto* row = maker.make<LookupTableRow>(a.lookupTableRowClass.get());
            auto* cell = maker.make<LookupTableCell>(a.lookupTableCellClass.get());
            cell->setValue(r * 0.0625);
            row->insertIntoCells(cell, 0);
            table->insertIntoRowData(row, uint64_t(r));
        }
        // This figure is only reported: the test expects 64 in the latency call, while the audio
        // is expected to be late by DELAY alone.
        ConstantIntegerValueAtom* latency = integer(64);
        placeholder = maker.make<ProcessingDelayPlaceholderComponent>(a.processingDelayPlaceholderComponentClass.get());
        auto* delay = maker.make<DelayCompensationAtom>(a.delayCompensationAtomClass.get());
        delay->insertIntoInPorts(maker.stereoPort(), 0);
        delay->insertIntoOutPorts(maker.stereoPort(), 0);
        delay->setCompensationDelay(DELAY);
        // Converted to linear this is 10^(-12.0412 / 20) = 0.25, the upper limit, which mirrors
        // the lower limit of -0.25 given directly.
        ConstantValueAtom* decibels = decimal(-12.0412);
        auto* converter = maker.make<DomainConverterAtom>(a.domainConverterAtomClass.get());
        converter->insertIntoInPorts(maker.monoPort(), 0);
        converter->insertIntoOutPorts(maker.monoPort(), 0);
        converter->setSourceDomain(core::NumericDomain::decibel);
        converter->setDestinationDomain(core::NumericDomain::linear);
        ConstantValueAtom* lower = decimal(-0.25);
        auto* limit = maker.make<LimitRangeAtom>(a.limitRangeAtomClass.get());
        // The order of the inports carries their meaning: 0 is the signal, 1 the lower limit, 2
        // the upper. The sources in the settings below follow the same order.
        limit->insertIntoInPorts(maker.stereoPort(), 0);
        limit->insertIntoInPorts(maker.monoPort(), 1);
        limit->insertIntoInPorts(maker.monoPort(), 2);
        limit->insertIntoOutPorts(maker.stereoPort(), 0);
        auto* sum = maker.make<core::SumAtom>(m.sumAtomClass.get());
        for (uint64_t i = 0; i < 3; ++i) {
            sum->insertIntoInPorts(maker.stereoPort(), i);
        }
        sum->insertIntoOutPorts(maker.stereoPort(), 0);
        core::DeviceContents* contents = maker.addDevice(
            chain, true, {rowIndex, table, latency, placeholder, delay, decibels, converter, lower, limit, sum},
            [&](core::ProxyInPortComponent* audioIn) {
                // Wiring happens in this callback because audioIn, which the placeholder and the
                // sum read, is handed over only here. Constants have no inputs and get empty
                // settings.
                rowIndex->setSettings(maker.settingsFrom({}));
                table->setSettings(maker.settingsFrom({rowIndex}));
                latency->setSettings(maker.settingsFrom({}));
                placeholder->setSettings(maker.settingsFrom({audioIn, latency}));
                delay->setSettings(maker.settingsFrom({placeholder}));
                decibels->setSettings(maker.settingsFrom({}));
                converter->setSettings(maker.settingsFrom({decibels}));
                lower->setSettings(maker.settingsFrom({}));
                limit->setSettings(maker.settingsFrom({delay, lower, converter}));
                sum->setSettings(maker.settingsFrom({audioIn, table, limit}));
            });
        // The maker ends with this function, so its references are copied out after the last
        // object is made; otherwise nothing here would keep `table` and `placeholder` alive.
        held.insert(held.end(), maker.held.begin(), maker.held.end());
        return contents;
    }
};

TEST(MathAtomsEndToEnd, TheRowTheDelayedLimitedAudioAndTheLatencyReportReachTheBounce)
{
    const Bounce plain = tmo::test::bounce(tmo::test::engineProgram(), nullptr);
    expectRendered(plain);
    // Drops the silence before the first sound, which gives the two bounces a common starting
    // point wherever the audio begins in each.
    const std::vector<float> heard = tmo::test::fromFirstSound(plain.samples);
    ASSERT_GT(heard.size(), 48000u) << plain.log;

    MathDevice device;
    tmo::test::CallsBeforeRender calls;
    // The label must be the one registered in the callback below, as recorded calls are written
    // with it.
    calls.until = "P " + std::to_string(SET_LATENCY_FROM_ENGINE);
    const Bounce bounced = tmo::test::bounce(
        tmo::test::engineProgram(),
        [&](core::DeviceChain* chain, uint32_t& nextId) {
            device.add(chain, nextId);
            // The object's id exists only once add has made the placeholder, so the name is
            // registered here and not before the bounce.
            calls.names[int32_t(device.placeholder->getObjectId())] = "P";
        },
        &calls);
    expectRendered(bounced);
    EXPECT_EQ(calls.lines, (std::vector<std::string>{"P 7159 64"})) << bounced.log;

    // Before the first click only the row sounds; the master's mixer scales
    // everything by one gain, which the row alone shows.
    ASSERT_FALSE(bounced.samples.empty());
    // With no audio yet, the sum is the row alone, so the first sample over 0.0625 is the mixer's
    // gain.
    const float gain = bounced.samples[0] / ROW_ONE;
    EXPECT_NEAR(gain, 1.0f, 0.001f);
    const float first = bounced.samples[0];
    const std::vector<float> samples =
        tmo::test::fromFirstSound(bounced.samples, [first](float v) { return v != first; });
    const std::size_t length = std::min(heard.size(), samples.size());
    ASSERT_GT(length, 48000u) << bounced.log;
    // Interleaved stereo: the delay is 480 frames.
    for (std::size_t i = 0; i < length; ++i) {
        // The limits act ahead of the mixer, so the gain is divided out before clamping and
        // applied again to the sum.
        const float x = heard[i] / gain;
        // 480 frames are 960 interleaved samples, which also keeps left with left and right with
        // right. Before that the delay has nothing to give and counts as 0.
        const float delayed = i >= 2 * DELAY ? heard[i - 2 * DELAY] / gain : 0.0f;
        // With gain 1 and a steady 0.5, the expected value is 0.5 + 0.25 + 0.0625 = 0.8125 once
        // the delayed copy arrives.
        const float expected = gain * (x + std::clamp(delayed, -0.25f, 0.25f) + ROW_ONE);
        ASSERT_NEAR(samples[i], expected, 1e-5f) << "sample " << i << "\n" << bounced.log;
    }
}

// The real protocol client logged in by the stand-in server with the chain;
// the test's thread runs the blocks as the audio thread. The server's cell
// edit changes nothing; its "update_table_on_engine" turns the row's value
// from the next block on.
TEST(MathAtomsEndToEnd, ACellEditWaitsForTheServersSnapshot)
{
    constexpr uint32_t FRAMES = 128;
    engine::test::TestEngine engine(48000, FRAMES);
    tmo::test::engineModel();
    uint32_t nextId = 1;
    tmo::test::ContentsMaker maker(nextId);
    auto* chain = maker.make<core::DeviceChain>(core::TamsoCoreModule::instance->deviceChainClass.get());
    MathDevice device;
    core::DeviceContents* contents = device.add(chain, nextId);
    engine::AudioOutport outer(FRAMES, 2); // silence

    tmo::test::ServedDevice served(chain, contents, &outer);
    ASSERT_NE(served.root, nullptr);
    // The output's value in one block (the row, as the silent audio adds nothing).
    auto block = [&] {
        const engine::AudioBuffer* out = served.block(engine.context());
        // A block without output becomes -1, which equals neither row value, so the comparison
        // fails instead of reading through null.
        return out != nullptr ? out->samples()[0] : -1.0f;
    };
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(block(), ROW_ONE) << "block " << b;
    }
    // A steady 1 comes through at once and, limited to 0.25, 480 frames later.
    engine::AudioBuffer* level = outer.getBuffer();
    // Layout 0 marks the buffer as constant: readers step by layout * frame and stay at its start,
    // so filling the first samples sets the whole block.
    level->layout = 0;
    std::fill_n(level->samples(), 8, 1.0f);
    std::vector<float> heard;
    // Five blocks are 640 frames, enough to pass the delay. The step falls at frame 480, which is
    // frame 96 of the fourth block, so it has to appear in the middle of a block.
    for (int b = 0; b < 5; ++b) {
        const engine::AudioBuffer* out = served.block(engine.context());
        for (uint32_t i = 0; i < FRAMES; ++i) {
            heard.push_back(out->samples()[std::size_t(out->layout) * i]);
        }
    }
    for (std::size_t n = 0; n < heard.size(); ++n) {
        // Exact equality holds although the upper limit comes from a decibel conversion: floats
        // near 1.3125 lie about 1.2e-7 apart, so a much smaller deviation from 0.25 is rounded
        // away in the sum.
        ASSERT_EQ(heard[n], n < std::size_t(DELAY) ? 1.0f + ROW_ONE : 1.25f + ROW_ONE) << "frame " << n;
    }
    level->setSilent();
    // Another 640 frames of silence push the last of the steady 1 out of the 480-frame delay;
    // without them the row would not be heard alone below.
    for (int b = 0; b < 5; ++b) {
        block();
    }
    // The edit is addressed by the id of the cell itself, here the single cell of the row being
    // played.
    const int32_t cell = int32_t(device.table->getRowDataAt(1)->getCellsAt(0)->getObjectId());
    served.serve(modrix::protocol::DoubleValueChangeRequest::create(cell, CELL_VALUE, ROW_TWO).get());
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(block(), ROW_ONE) << "block " << b << " after the edit";
    }
    // Invoked on the table, not on the cell: this is the step that carries the edited value to the
    // running processor.
    served.serve(modrix::protocol::InvokeOperationRequest::create(
                     device.table, TamsoCommonAtomsModule::instance->lookupTableAtomClass->updateTableOnEngineDefinition.get(),
                     {}, nullptr)
                     .get());
    // Block 0 counts too, so the new value must be in place by the first block after the request.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(block(), ROW_TWO) << "block " << b << " after the snapshot";
    }
}

} // namespace
} // namespace tmo::common_atoms
