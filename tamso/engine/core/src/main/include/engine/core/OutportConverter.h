#pragma once
// engine::OutportConverter — what the node layer puts between an outport and an inport whose rate or port
// type differs: a processable owning a chain of conversion processors, called by the node like any child,
// offering the chain's last outport as its outport 0.
//
//   audio: [downsampling, when the target runs slower] -> [channel conversion, when the types differ, at the
//          slower rate] -> [upsampling, when the target runs faster]; each stage called with the context of
//          its own rate;
//   events: one event resampler whose time ratio is target rate / source rate; the converter forwards the
//          resampler's record, so it costs nothing per block.
//
// Built and connected by the node layer while it applies graph changes (audio thread, between blocks); the
// chain is fixed at construction. Owned by the node that made the connection.

#include "engine/core/PortLayout.h"
#include "engine/core/Processable.h"

#include <cstdint>
#include <vector>

namespace engine {

class EventResamplerProcessor;
class Processor;
struct Oversampling;

class OutportConverter : public Processable {
public:
    bool isEventConverter;
    Outport* sourceOutport;
    const Oversampling* sourceOversampling;
    const Oversampling* targetOversampling;

    // A converter from `source` (of `sourceType`, at `sourceRate`) to an inport of `targetType` at
    // `targetRate`; null for target type 31. Audio to event or event to audio stops the process ("Illegal
    // state: cant make a audio<->event connection"). Audio rates that differ by anything but a factor of 2, 4
    // or 8 are refused: std::runtime_error naming both rates, and no converter. Not real-time; throws
    // BadAllocation.
    static OutportConverter* create(Outport* source, const Oversampling* sourceRate, const Oversampling* targetRate,
                                    std::uint32_t sourceType, std::uint32_t targetType,
                                    const ProcessorCreationArgument* argument);
    // Whether `create` would stop the process for these types (audio into events or events into audio).
    static bool isAudioEventPair(std::uint32_t sourceType, std::uint32_t targetType) noexcept;

    // Points the chain at another source of the same type and rate (null: no source), so that a converter
    // made ahead of time, where allocating is allowed, can be put to use on the audio thread. Allocates
    // nothing.
    void bindSource(Outport* source) noexcept;

protected:
    OutportConverter(bool isEventConverter, Outport* source, const Oversampling* sourceRate,
                     const Oversampling* targetRate);
    // The stage that reads the source; null when there is none.
    virtual Processor* firstStage() noexcept = 0;
};

class AudioOutportConverter : public OutportConverter {
public:
    AudioOutportConverter(Outport* source, const Oversampling* sourceRate, const Oversampling* targetRate,
                          std::uint32_t sourceType, std::uint32_t targetType,
                          const ProcessorCreationArgument* argument);
    ~AudioOutportConverter() override;

    Outport* getOutport(uint index) override;
    void activate() override;
    void deactivate() override;
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Calls each stage's record with the context of the stage's rate. Audio thread; never allocates.
    void process(const Context* context);

    std::vector<Processor*> stages;                    // owned, in signal order
    std::vector<const Oversampling*> stageOversampling; // the rate whose context each stage is called with

protected:
    Processor* firstStage() noexcept override { return stages.empty() ? nullptr : stages.front(); }

private:
    void append(Processor* stage, const Oversampling* rate, Outport*& current);
};

class EventOutportConverter : public OutportConverter {
public:
    EventOutportConverter(Outport* source, const Oversampling* sourceRate, const Oversampling* targetRate,
                          std::uint32_t targetType, const ProcessorCreationArgument* argument);
    ~EventOutportConverter() override;

    Outport* getOutport(uint index) override;
    void activate() override;
    void deactivate() override;
    // The resampler's record.
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;

    EventResamplerProcessor* resampler;

protected:
    Processor* firstStage() noexcept override;
};

} // namespace engine
