// The project root's chunk: what runs, in which order. Audio thread (or the
// thread rendering offline); nothing here locks or waits, and nothing
// allocates except a device channel's accumulation buffer the first time two
// destinations share the channel.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteState.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/routing/ComputerKeyboardSourceNode.h"
#include "tmo/routing/ControlScriptNoteSourceNode.h"
#include "tmo/analysis/CyclicBufferAnalysisComponentNode.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/routing/DirectMidiNoteDestinationNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/routing/EngineHardwareAudioDestinationNode.h"
#include "tmo/routing/EngineHardwareAudioSourceNode.h"
#include "tmo/hardware/HardwareControllerMappingsNode.h"
#include "tmo/master/MetronomeNode.h"
#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/master/MidiTimecodeComponentNode.h"
#include "tmo/routing/MonitoringAudioDestinationNode.h"
#include "tmo/routing/MonitoringRouterNode.h"
#include "tmo/routing/OmniNoteSourceNode.h"
#include "tmo/routing/OnscreenKeyboardSourceNode.h"
#include "tmo/control/PortObserverNode.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/engine/DspCompiles.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"

#include "engine/media/MediaManager.h"
#include "tmo/recording/SampleBackgroundWriter.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/sequencer/TrackAutomationLanesProcessor.h"
#include "tmo/track/TrackGroupNode.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {

namespace {

// Lets the chunk name its optional nodes without a test at each call: a node the project lacks is
// a null pointer and is skipped.
void run(engine::Processable* node, const engine::Context* context)
{
    if (node != nullptr) {
        node->processFunc.call(context);
    }
}

// Runs the nodes in list order. Unlike run there is no null test, so an entry of these lists must
// not be null.
template <class List>
void runAll(const List& list, const engine::Context* context)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        list.get(i)->processFunc.call(context);
    }
}

// Index of a work buffer for 1, 2, 4 or 8 channels.
uint32_t channelIndex(uint32_t channels)
{
    // Picks the entry of mixBuffers and previewBuffers: 1, 2, 4 and 8 channels give 0, 1, 2 and 3.
    return channels >= 8 ? 3 : channels >= 4 ? 2 : channels >= 2 ? 1 : 0;
}

// The time-ordered merge of the gathered buffers into `target` (events of
// equal time keep the order of their buffers).
void mergeInTimeOrder(engine::EventBufferBase& target, const engine::EventBufferBase* const* sources,
                      uint32_t count)
{
    // The target is emptied before the first read, so it must not be one of the sources.
    target.clear();
    // One read position per merged source, kept on the stack so that the merge allocates nothing.
    // This array is what sets the limit of 64.
    uint32_t positions[64] = {};
    // Past 64 sources the rest are appended after the merge and the whole is
// sorted stably.
    const uint32_t merged = std::min<uint32_t>(count, 64);
    // Each pass takes the earliest unread event of all merged sources. With times 0, 10 in the
    // first buffer and 0, 5 in the second, the order is first 0, second 0, second 5, first 10.
    // This relies on each source being in time order already.
    for (;;) {
        int32_t best = -1;
        for (uint32_t s = 0; s < merged; ++s) {
            // The strict comparison is what keeps equal times in buffer order: a later source
            // replaces the candidate only when its event is earlier.
            if (positions[s] < sources[s]->count &&
                (best < 0 || sources[s]->timeAt(positions[s]) < sources[best]->timeAt(positions[best]))) {
                best = int32_t(s);
            }
        }
        // No source has an unread event left.
        if (best < 0) {
            break;
        }
        // Without a slot the event is left out, but the position below still advances. Otherwise a
        // full target would make this loop run forever.
        if (std::byte* slot = target.append()) {
            // Sources may hold elements of another size than the target; copying the smaller size
            // neither reads past the source element nor writes past the slot.
            std::memcpy(slot, sources[best]->at(positions[best]),
                        std::min(target.elementSize, sources[best]->elementSize));
        }
        ++positions[best];
    }
    for (uint32_t s = merged; s < count; ++s) {
        for (uint32_t i = 0; i < sources[s]->count; ++i) {
            if (std::byte* slot = target.append()) {
                std::memcpy(slot, sources[s]->at(i), std::min(target.elementSize, sources[s]->elementSize));
            }
        }
    }
    // The rest keep their place among events of equal time, as in the merge.
    if (count > merged) {
        // Needed only when sources were appended unmerged, since the merge by itself already
        // leaves the target in time order.
        engine::sortNotesByTime(target);
    }
}

// Every write of the root to the device: into a running test render, else to
// the driver.
void deviceWrite(engine::IoDevice& device, const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count,
                 uint32_t frames, uint32_t offset)
{
    device.writeEngineOutput(buffer, channels, count, frames, offset);
}

} // namespace

// Renders one chunk. The incoming context is the engine's; the nodes mostly get contexts[0], which
// is completed first. The order is the contract: transport, inputs, controller events, children,
// destinations, device output, recorders, then statistics. A step moved forward would read buffers
// or positions of the previous chunk.
void TamsoDocumentNode::process(const engine::Context* context)
{
    const int64_t startNanos = clock();
    engine::Engine* engine = engine::Engine::instance;
    // Without an engine the chunk counts as offline: no inputs are gathered and nothing is written
    // to a device.
    const bool offline = engine == nullptr || engine->offline;
    engine::IoDevice* device = engine != nullptr ? engine->_audioIoDevice.get() : nullptr;
    engine::Context& main = contexts[0];

    // Transport first: the chunk's positions, the context, the time
    // signatures and the beat events of the chunk.
    if (transportNode != nullptr) {
        transportNode->processTransport(context, totalProcessingDelay);
        transportNode->resetPlayState(context, &main, totalProcessingDelay);
        if (TimeSignatureValueAtomNode* signature = transportNode->timeSignatureNode) {
            // The master's lane of the time signature plays first, so that
            // its changes reach this chunk's tables and beat events.
            TrackNode* master = trackGroupNode != nullptr ? trackGroupNode->getMasterTrackNode() : nullptr;
            TrackAutomationLanesProcessor* lanes = master != nullptr ? master->getAutomationLanes() : nullptr;
            transportNode->setAutomationLane(lanes != nullptr ? lanes->handOverLaneOf(signature) : nullptr);
            transportNode->runAutomationLane(&main);
            signature->processChunk(&main);
        }
        // Comes after the signature has processed its chunk, so that the records, and the beat
        // events generated from here on, can take in a change made in this chunk.
        transportNode->updateTimeSignatureRecords();
        // The count starts at zero for each chunk; generateBeatEvents fills it and the context
        // then takes the result, so these three lines belong together.
        transportNode->beatEventCount = 0;
        transportNode->generateBeatEvents(1);
        main.beatEventCount = transportNode->beatEventCount;
    } else {
        // Without a transport the main context takes its timing from the engine's context.
        copyChunkTiming(*context, main);
    }
    main.totalProcessingDelay = totalProcessingDelay;
    soloAsCueSource.processFunc.call(&main);
    if (trackGroupNode != nullptr) {
        if (TrackNode* master = trackGroupNode->getMasterTrackNode()) {
            // The master's pre-pass runs ahead of the inputs and the children, on a main context
            // that already carries the timing and the delay.
            master->runPrePass(&main);
        }
    }
    // The oversampled contexts are made from the main one, so its fields must be set before this
    // point. Entry 0 is the main context itself, which is why the types start at 1.
    if (main.oversampling != nullptr && main.sampleRate > 0 && engine::core::isSupportedSamplerate(main.sampleRate)) {
        for (uint32_t type = 1; type <= 8; ++type) {
            main.createOversampledContext(contexts[type], engine::getOversampling(type));
        }
    }

    // Inputs, only in real time.
    if (!offline) {
        // The device sees the block before the sources run.
        if (device != nullptr) {
            device->onProcessBlock(&main);
        }
        runAll(midiClockMasters, &main);
        run(midiTimecodeNode, &main);
        run(metronomeNode, &main);
        runAll(hardwareAudioSources, &main);
        gatherNoteInputs();
    } else {
        // No clock, time code or click offline; outputs must not repeat what
        // the last real-time chunk sent.
        for (std::size_t i = 0; i < midiClockMasters.size(); ++i) {
            midiClockMasters.get(i)->skipChunk();
        }
        if (midiTimecodeNode != nullptr) {
            midiTimecodeNode->skipChunk();
        }
        if (metronomeNode != nullptr) {
            metronomeNode->skipChunk();
        }
    }

    // Controller events and user input take effect before the children run, so that they act on
    // this chunk and not on the next.
    dispatchHardwareEvents(&main);
    applyUserInput();

    // These two outputs serve as crossfade and gain signals in writeDestinationToDevice, so they
    // must be rendered before the device output.
    run(cueMixNode, &main);
    run(cueLevelNode, &main);

    processChildren(&main);

    runAll(directMidiNoteDestinations, &main);
    run(monitoringRouterNode, &main);
    for (std::size_t i = 0; i < hardwareAudioDestinations.size(); ++i) {
        EngineHardwareAudioDestinationNode* destination = hardwareAudioDestinations.get(i);
        // writeOutputs makes the same test; a destination that does not run here must not be
        // written there, as its buffer would hold old audio.
        if (destination->enabled) {
            destination->processFunc.call(&main);
        }
    }
    // Preview and cue are not written to the device themselves. writeDestinationToDevice mixes
    // their output into the cue-capable hardware destinations, so both must have run by then.
    run(previewDestinationNode, &main);
    run(cueDestinationNode, &main);

    if (!offline && device != nullptr) {
        writeOutputs(*device, &main);
    }

    if (trackGroupNode != nullptr) {
        trackGroupNode->processRecorders(&main);
    }
    // Cleared only at the end, because the gathering and the nodes after it read the events during
    // the chunk. Left uncleared, the same notes would be merged again in the next one.
    if (computerKeyboardNode != nullptr) {
        computerKeyboardNode->getEventBuffer().clear();
    }
    if (transportNode != nullptr) {
        transportNode->processChildren(&main);
    }
    if (metronomeNode != nullptr) {
        metronomeNode->reportOverrun();
    }
    for (std::size_t i = 0; i < portObservers.size(); ++i) {
        portObservers.get(i)->observe(&main);
    }
    // Counterpart of applyUserInput above; it waits until the children and the port observers have
    // run.
    releaseUserInput();

    // The time is taken here, so the work below, such as the status block, is not part of the
    // measured load.
    updateLoadStatistics(startNanos, context);
    if (engine != nullptr) {
        engine->processingLoad = averageLoad;
    }
    if (context->uiUpdateDue) {
        reportDroppedEvents();
    }
    if (context->uiUpdateDue && !offline) {
        // The block is written before the hold counts down, so a hold of 1 is still shown as an
        // overload once more.
        writeStatusBlock(context);
        int32_t hold = overloadHoldCounter.load(std::memory_order_relaxed);
        if (hold > 0) {
            // The counter falls by one per status update. If another thread sets it between the
            // load and the exchange, the exchange fails and the newer value stays; a plain store
            // would overwrite it.
            overloadHoldCounter.compare_exchange_strong(hold, hold - 1, std::memory_order_relaxed);
        }
    }
}

// Collects pointers to the note buffers and merges them for the omni source. The order of
// gathering decides between events of equal time: computer keyboard, onscreen keyboard, then the
// control scripts in list order.
void TamsoDocumentNode::gatherNoteInputs()
{
    uint32_t count = 0;
    if (computerKeyboardNode != nullptr) {
        // Only the address is taken here. The node runs just below, and its events are read later,
        // in the merge.
        gatheredNotes[count++] = &computerKeyboardNode->getEventBuffer();
    }
    run(onscreenKeyboardNode, &contexts[0]);
    run(computerKeyboardNode, &contexts[0]);
    if (onscreenKeyboardNode != nullptr) {
        gatheredNotes[count++] = &onscreenKeyboardNode->getEventBuffer();
    }
    for (std::size_t i = 0; i < controlScriptNoteSources.size(); ++i) {
        ControlScriptNoteSourceNode* source = controlScriptNoteSources.get(i);
        // Must be set before the call below, which runs the source with this chunk's delay.
        source->compensationDelay = totalProcessingDelay;
        source->processFunc.call(&contexts[0]);
        // Gathering stops when the slots are full; later inputs do not reach
        // the omni source in this chunk.
        const engine::EventBufferBase* notes = source->resolveNotes();
        // A source that is not gathered, or finds no slot free, has still run; only the omni
        // source goes without its notes.
        if (notes != nullptr && source->isGathered() && count < MAX_GATHERED_NOTE_BUFFERS) {
            gatheredNotes[count++] = notes;
        }
    }
    if (omniSourceNode != nullptr) {
        mergeInTimeOrder(omniSourceNode->getEventBuffer(), gatheredNotes.data(), count);
        // Runs after the merge because the merge has just filled its buffer.
        omniSourceNode->runLed(&contexts[0]);
    }
}

// Takes the queued controller events that are due in this chunk and hands each to the first
// mapping node with its controller id. The work goes in passes of a fixed size, so the stack
// arrays suffice for a queue of any length.
void TamsoDocumentNode::dispatchHardwareEvents(const engine::Context* context)
{
    HardwareControllerEvent taken[HARDWARE_EVENTS_PER_PASS];
    int64_t positions[HARDWARE_EVENTS_PER_PASS];
    uint32_t count;
    do {
        count = 0;
        while (count < HARDWARE_EVENTS_PER_PASS) {
            const HardwareControllerEvent* event = hardwareEvents.peek();
            if (event == nullptr) {
                break;
            }
            // Turns the event's time into frames relative to this chunk's start. Adding one device
            // block delays events evenly instead of bunching those of the last block at its start.
            // At 48000 Hz with a block of 256, an event 2 ms before the block time lies at -96;
            // for chunk offset 128 this gives -96 - 128 + 256 = 32.
            const double frames = double(event->time - context->blockTime) * 1e-9 * context->sampleRate -
                                  double(context->chunkOffset);
            int64_t position = int64_t(std::trunc(frames)) + int64_t(context->deviceBlockLength);
            // Not due yet: the event stays in the queue for a later chunk. In the example above,
            // the chunk at offset 64 with length 64 gets position 96 and stops. Events behind it
            // wait too, so their order holds.
            if (position >= int64_t(context->chunkLength)) {
                break;
            }
            // Copied before the pop, as the slot that peek returned belongs to the queue again
            // afterwards.
            taken[count] = *event;
            // An event that should have played in an earlier chunk is applied at the first frame
            // of this one.
            positions[count] = std::max<int64_t>(position, 0);
            hardwareEvents.pop();
            ++count;
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (std::size_t m = 0; m < hardwareControllers.size(); ++m) {
                HardwareControllerMappingsNode* mappings = hardwareControllers.get(m);
                if (mappings->controllerId == taken[i].controller) {
                    // The position is passed in 256ths of a frame: frame 32 becomes 8192.
                    mappings->applyEvent(taken[i], context, positions[i] * 256);
                    break;
                }
            }
        }
    } while (count == HARDWARE_EVENTS_PER_PASS);
}

void TamsoDocumentNode::updateLoadStatistics(int64_t startNanos, const engine::Context* context)
{
    const int64_t endNanos = clock();
    const int64_t elapsed = endNanos / 1000 - startNanos / 1000;
    if (cpuLoadNode != nullptr && cpuLoadNode->getState() == 1) {
        // The node takes 16 bits, so the microseconds are limited to 0 to 32767 rather than
        // wrapping.
        cpuLoadNode->write(int16_t(std::min<int64_t>(std::max<int64_t>(elapsed, 0), 32767)));
    }
    const double chunkMicros = context->sampleRate > 0 ? context->chunkLength * 1000000.0 / context->sampleRate : 0;
    // Share of the chunk's own duration that was spent on it. 64 frames at 48000 Hz last about
    // 1333 microseconds, so 400 microseconds of work give 0.3; above 1 the chunk took longer than
    // it plays.
    loadRatios[loadIndex] = chunkMicros > 0 ? float(double(elapsed) / chunkMicros) : 0.0f;
    const uint64_t startMicros = uint64_t(startNanos / 1000);
    // The first chunk has no predecessor; its 0 marks the slot as empty, and the loop below leaves
    // it out of the jitter.
    intervals[loadIndex] = previousStartMicros != 0 ? startMicros - previousStartMicros : 0;
    previousStartMicros = startMicros;
    loadIndex = (loadIndex + 1) % int32_t(LOAD_SLOTS);

    float sum = 0;
    // Starts far above usual intervals. With no interval stored yet, longest stays 0 and below
    // shortest, which gives a jitter of 0.
    uint64_t shortest = 100000000;
    uint64_t longest = 0;
    for (uint32_t i = 0; i < LOAD_SLOTS; ++i) {
        sum += loadRatios[i];
        if (intervals[i] != 0) {
            shortest = std::min(shortest, intervals[i]);
            longest = std::max(longest, intervals[i]);
        }
    }
    // The factor is one sixteenth, so the sum becomes a mean only with 16 slots; it has to change
    // together with LOAD_SLOTS. Slots not filled yet count with what they hold.
    averageLoad = sum * 0.0625f;
    // How much the longest interval between chunk starts exceeds the shortest, limited to 1.
    // Intervals of 1280 and 1600 microseconds give 1600 / 1280 - 1 = 0.25.
    jitter = longest <= shortest || shortest == 0
                 ? 0.0f
                 : std::min(float(double(longest) / double(shortest) - 1.0), 1.0f);
}

void TamsoDocumentNode::reportDroppedEvents()
{
    const uint64_t dropped = engine::EventBufferBase::droppedEvents();
    if (dropped == reportedDroppedEvents) {
        return;
    }
    // The engine runs its root between batches: the report goes through its node manager.
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    NodeManager* manager = engine != nullptr ? engine->getNodeManager() : nullptr;
    if (manager != nullptr && getEngineObject() != nullptr) {
        // Noted only when the message can be sent. Without a manager or an engine object the
        // difference remains, and the next update tries again.
        reportedDroppedEvents = dropped;
        manager->sendMessageToComponent(getEngineObject(), EVENTS_DROPPED_REPORT, nullptr);
    }
}

void TamsoDocumentNode::writeStatusBlock(const engine::Context* context)
{
    // The record must hold the whole block; a smaller one (or none) gets nothing.
    if (sharedMemoryHelperNode == nullptr) {
        return;
    }
    // Field by field through the writer: the compile count at 48 is also
    // stored by the model thread the moment a compile starts or ends.
    const SharedMemoryRecordWriter writer(sharedMemoryHelperNode->record, STATUS_BLOCK_SIZE);
    if (!writer) {
        return;
    }
    // The numbers are byte offsets in the shared record, so a field cannot be moved or widened
    // without changing its reader as well.
    writer.store(0, averageLoad);
    writer.store(4, int32_t(overloadHoldCounter.load(std::memory_order_relaxed) > 0 ? 1 : 0));
    writer.store(8, jitter);
    writer.store(12, engine::MediaManager::getRecentLoadFigure());
    writer.store(20, engine::MediaManager::getLoadedBytesTotal());
    writer.store(28, int32_t(engine::MediaManager::getUnderrunHoldoff() > 0 ? 1 : 0));
    writer.store(32, int32_t(engine::MediaManager::getPendingPrimerCount() > 0 ? 1 : 0));
    writer.store(36, SampleBackgroundWriter::queueFill());
    writer.store(40, float(midiClockSlaveNode != nullptr ? midiClockSlaveNode->publishedValue : 0));
    writer.store(44, float(linkNode != nullptr ? linkNode->publishedValue : 0));
    writer.store(48, int32_t(dspCompilesPending.load(std::memory_order_relaxed)));
    writer.store(52, int32_t(context->deadlineFromDevice ? 1 : 0));
}

// ---- device output ----

void TamsoDocumentNode::writeOutputs(engine::IoDevice& device, const engine::Context* context)
{
    // A negative channel count becomes 0, and the upper limit keeps the indices inside
    // writerCounts and accumulation.
    const uint32_t outputs = uint32_t(std::clamp<int32_t>(device.outputChannelCount, 0, int32_t(MAX_OUTPUT_CHANNELS)));
    for (uint32_t c = 0; c < outputs; ++c) {
        writerCounts[c] = 0;
        if (accumulation[c] != nullptr) {
            // The sums of the previous chunk must go before a destination adds to them again.
            accumulation[c]->setSilent();
        }
    }
    // All writers are counted before any writes, because the first destination must already know
    // whether a later one shares its channel.
    for (std::size_t i = 0; i < hardwareAudioDestinations.size(); ++i) {
        EngineHardwareAudioDestinationNode* destination = hardwareAudioDestinations.get(i);
        if (!destination->enabled) {
            continue;
        }
        for (int32_t index : destination->channelIndices) {
            // Indices outside the device are ignored. Stopping at 255 loses nothing, since the
            // readers only ask whether there are at least 2 writers. A destination that names a
            // channel twice counts twice, and both signals are then summed.
            if (index >= 0 && uint32_t(index) < outputs && writerCounts[index] < 255) {
                ++writerCounts[index];
            }
        }
    }
    for (std::size_t i = 0; i < hardwareAudioDestinations.size(); ++i) {
        EngineHardwareAudioDestinationNode* destination = hardwareAudioDestinations.get(i);
        if (destination->enabled) {
            writeDestinationToDevice(device, *destination, context);
        }
    }
    // Shared channels go out once, after every destination has added its part. The sum can be
    // missing although two writers were counted, when a destination lists more indices than its
    // buffer has channels.
    for (uint32_t c = 0; c < outputs; ++c) {
        if (writerCounts[c] >= 2 && accumulation[c] != nullptr) {
            const int32_t channel = int32_t(c);
            deviceWrite(device, accumulation[c], &channel, 1, context->chunkLength, context->chunkOffset);
        }
    }
}

// Sends one destination out, with cue and preview mixed in if it is cue-capable and either has
// sources. The mix is built in work buffers, so the destination's own buffer stays as it was
// rendered.
void TamsoDocumentNode::writeDestinationToDevice(engine::IoDevice& device,
                                                 EngineHardwareAudioDestinationNode& destination,
                                                 const engine::Context* context)
{
    engine::AudioBuffer& own = destination.getOutputBuffer();
    const uint32_t channels = own.channelCount();
    const uint32_t frames = context->chunkLength;
    const bool cueSources = cueDestinationNode != nullptr && cueDestinationNode->hasSources();
    const bool previewSources = previewDestinationNode != nullptr && previewDestinationNode->hasSources();
    if (!destination.cueCapable || (!cueSources && !previewSources) || cueLevelNode == nullptr ||
        cueMixNode == nullptr) {
        writeChannelsToDevice(device, own, destination.channelIndices, context);
        return;
    }
    const engine::AudioBuffer& level = cueLevelNode->getOutputBuffer();
    engine::AudioBuffer& mix = *mixBuffers[channelIndex(channels)];
    // Cleared first, because a cue with an unsuitable channel count writes nothing here, and the
    // buffer would otherwise still hold the mix of an earlier destination.
    mix.setSilent();
    if (cueSources) {
        const engine::AudioBuffer& cue = cueDestinationNode->getOutputBuffer();
        if (cue.channelCount() == channels) {
            mix.multiplyTo(cue, level, frames);
        } else if (channels == 1 && cue.channelCount() == 2) {
            // A stereo cue on a mono destination is folded down first; the level is applied to the
            // result.
            mix.stereoToMonoTo(cue, frames);
            mix.multiply(level, frames);
        }
        // Any other pairing leaves the cue signal silent, own signal included.
        mix.crossfadeFrom(own, cueMixNode->getOutputBuffer(), frames);
    } else {
        // With preview alone there is no cue to fade to, so the own signal passes at full level.
        mix.copyFrom(own, frames);
    }
    if (previewSources) {
        const engine::AudioBuffer& preview = previewDestinationNode->getOutputBuffer();
        engine::AudioBuffer& scaled = *previewBuffers[channelIndex(channels)];
        // Tells whether the work buffer was filled. If the channel counts do not fit, it still
        // holds older audio and must not be added.
        bool matched = true;
        if (preview.channelCount() == channels) {
            scaled.multiplyTo(preview, level, frames);
        } else if (channels == 1 && preview.channelCount() == 2) {
            scaled.stereoToMonoTo(preview, frames);
            scaled.multiply(level, frames);
        } else {
            matched = false;
        }
        if (matched) {
            // Added after the crossfade, so the preview follows the cue level but not the cue mix.
            mix.add(scaled, frames);
        }
    }
    writeChannelsToDevice(device, mix, destination.channelIndices, context);
}

void TamsoDocumentNode::writeChannelsToDevice(engine::IoDevice& device, const engine::AudioBuffer& buffer,
                                              const std::vector<int32_t>& indices, const engine::Context* context)
{
    const uint32_t outputs = uint32_t(std::clamp<int32_t>(device.outputChannelCount, 0, int32_t(MAX_OUTPUT_CHANNELS)));
    // Surplus indices, or surplus channels of the buffer, are left out.
    const uint32_t count = std::min<uint32_t>(uint32_t(indices.size()), buffer.channelCount());
    bool direct = true;
    for (uint32_t k = 0; k < count; ++k) {
        // The range tests come first, as the index is then used to look up writerCounts.
        if (indices[k] < 0 || uint32_t(indices[k]) >= outputs || writerCounts[indices[k]] >= 2) {
            direct = false;
            break;
        }
    }
    // The whole buffer goes out in one call only if each channel exists and has a single writer.
    // With indices 0 and 1 and channel 1 shared, channel 0 is written by itself and channel 1 goes
    // to its accumulation buffer.
    if (direct) {
        deviceWrite(device, &buffer, indices.data(), int32_t(count), context->chunkLength, context->chunkOffset);
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (indices[k] >= 0 && uint32_t(indices[k]) < outputs) {
            writeChannelToDevice(device, buffer, k, indices[k], context);
        }
    }
}

void TamsoDocumentNode::writeChannelToDevice(engine::IoDevice& device, const engine::AudioBuffer& buffer,
                                             uint32_t channel, int32_t deviceChannel, const engine::Context* context)
{
    const uint32_t frames = context->chunkLength;
    engine::AudioBuffer& mono = *monoBuffer;
    // A compressed buffer holds one value per channel for the whole chunk, so it is spread over
    // the frames instead of being read frame by frame.
    if (buffer.isCompressed()) {
        mono.setSilent();
        mono.add(buffer.samples()[channel], frames);
    } else {
        const uint32_t stride = buffer.frameStride();
        const float* source = buffer.samples();
        float* target = mono.samples();
        for (uint32_t f = 0; f < frames; ++f) {
            // Picks one channel out of the interleaved frames: with a stride of 2, frame 3 of
            // channel 1 is at 3 * 2 + 1 = 7.
            target[f] = source[std::size_t(f) * stride + channel];
        }
        // The loop filled the samples directly and not through the buffer's methods, so the layout
        // has to be set by hand before the buffer is used.
        mono.layout = 1;
    }
    // Sole writer: no sum is needed, and writeOutputs will not write this channel again.
    if (writerCounts[deviceChannel] < 2) {
        deviceWrite(device, &mono, &deviceChannel, 1, frames, context->chunkOffset);
        return;
    }
    // A reference to the array's entry, so that a buffer created below is kept for later chunks.
    engine::AudioBuffer*& sum = accumulation[deviceChannel];
    if (sum == nullptr || sum->frameCapacity() < frames) {
        // Once per channel (or when a longer chunk comes): the only
        // allocation of the chunk. Throws std::bad_alloc.
        engine::AudioBuffer* larger = engine::AudioBuffer::create((frames + 7) / 8 * 8, 1);
        // The new buffer exists before the old one is destroyed. If its creation throws, the entry
        // still points to a valid buffer.
        engine::AudioBuffer::destroy(sum);
        sum = larger;
    }
    // Nothing reaches the device here; writeOutputs sends the sum when all destinations are
    // through.
    sum->add(mono, frames);
}

} // namespace tmo::core
