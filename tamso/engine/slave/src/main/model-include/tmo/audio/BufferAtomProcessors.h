#pragma once

// The processors of the buffer writer and reader atoms: the writer records
// its input into its voice's shared buffer, a reader reads its voice's
// buffer back delayed by a time that may change per frame, whole-sample or
// through the 16-tap windowed-sinc table. Oversampled ports carry four
// sub-frames per frame (a quad port for mono, an octa one for stereo).
//
// Built on the model thread (the atoms make missing buffers there); run on
// the audio thread without allocating, locking or waiting. A writer or
// reader whose ports do not have its buffer's shape runs no routine.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/audio/SharedAudioBuffer.h"

namespace engine {
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// One audio inport of the buffer's channels (× 4 oversampled). Holds its
// buffer with a reference, so that a writer atom removed before its
// processors leaves nothing dangling.
class BufferWriterAtomProcessor final : public engine::FixedPortsProcessor<BufferWriterAtomProcessor, 1, 0> {
public:
    BufferWriterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Restarts the buffer: nothing written, the block before the write
    // position silent. Audio thread.
    void activate() override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    engine::AudioInport input;
    base::core::SmartPtr<SharedAudioBuffer> buffer;
    bool oversample = false;

private:
    std::uint32_t inputChannels = 0;
    std::uint32_t blockSize = 0;
};

// Inport 0 the delay in seconds (one channel, or one per output channel for
// a stereo buffer read per channel); outport 0 the buffer's channels (× 4
// oversampled). Messages: 0 a table of buffers (its voice's entry, or none),
// 0x40000000 + 852 the interpolation mode, 0x40000000 + 10557 "oversample".
class BufferReaderAtomProcessor final : public engine::FixedPortsProcessor<BufferReaderAtomProcessor, 1, 1> {
public:
    static constexpr std::uint32_t BUFFER_MESSAGE = 0;
    static constexpr std::uint32_t INTERPOLATION_MODE_MESSAGE = 0x40000000u + 852u;
    static constexpr std::uint32_t OVERSAMPLE_MESSAGE = 0x40000000u + 10557u;

    BufferReaderAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // Audio thread: a released buffer whose last reference this was is freed here.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocate.
    void processStereoPerChannel(const engine::Context* context);
    void processStereo(const engine::Context* context);
    void processMono(const engine::Context* context);

    // The delay of `seconds` in ring frames as 32.32 fixed point: at least
    // `minimum`; NaN and negative times give the minimum, huge ones the
    // largest value.
    static std::int64_t delayOf(float seconds, float scale, std::int64_t minimum) noexcept;

    engine::AudioInport time;
    engine::AudioOutport output;
    std::int32_t voiceIndex = 0;
    base::core::SmartPtr<SharedAudioBuffer> buffer;
    float delayScale = 0.0f;
    std::int64_t minimumDelay = 0;
    std::uint32_t interpolationMode = 2;
    bool oversample = false;
    bool timeIsScalar = true;

private:
    template <std::uint32_t M>
    void readScalar(const engine::Context* context);
};

} // namespace tmo::common_atoms
