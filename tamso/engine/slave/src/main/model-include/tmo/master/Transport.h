#pragma once

// Transport: the project's play head, tempo, time signature, groove, loop and
// recording switches as the user interface edits them. Its node
// (TransportNode) keeps musical time on the audio thread.
//
// The generated base posts most changes to the node; this class adds the two
// that depend on engine state (the play flag, which only a preview's own
// transport passes on, and the tempo map, handed to the node as a copy), the
// start and synchronisation handlers, and the node's reports: position,
// start, stop, recording and automation switches and queued jumps come back
// as publications and operation calls.
//
// Start is a handshake: "request_transport_start" -> "transport_starting"
// (from the audio device, or from here when the device leaves it to the
// transport) -> "transport_ready_to_start" -> node message 9 -> the node
// starts -> report 7 -> "transport_started". Stop: "request_transport_stop"
// -> message 5 -> report 8 -> "transport_stopped".
//
// The document holds its transport as shared, so the transport has no
// parent link of its own; the document names itself as the transport's
// holder, and the transport answers it as its parent, so that publications
// and operation calls find the document's client.
//
// Threads: "Object Manager" only.

#include <vector>

#include "tmo/core/TransportBase.h"
#include "tmo/hardware/DeviceTransport.h"

namespace tmo::core {

class Transport : public TransportBase, public preferences::TransportModelHooks {
public:
    static constexpr uint32_t IS_PLAYING_MESSAGE = 11;
    static constexpr uint32_t TEMPO_MAP_MESSAGE = 10;
    static constexpr uint32_t SYNC_TO_HOST_MESSAGE = 26;
    static constexpr uint32_t SYNC_TO_MIDI_CLOCK_MESSAGE = 27;
    static constexpr uint32_t SYNC_TO_LINK_MESSAGE = 28;

    Transport() { setClassTraits(0); }

    // The node with the model's values, its value-atom children, the groove,
    // the readout and the links to the clock sources. Throws the standard
    // bad-allocation exception.
    EngineObjectNode* instantiateNode() override;
    // The node's reports (0 position, 6 starting, 7 started, 8 stopped,
    // 12 record, 13 arranger automation, 25 jumped); others are ignored.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    void setIsPlaying(bool value) override;
    // Stores the map when an element or the length differs; the node always
    // gets a copy (new double[], the node's to delete[]) and the count, but
    // only when the record can be delivered, so no copy is left unowned.
    void setTempoMap(const std::vector<double>& value) override;

    // The current audio device decides how the start begins; without an
    // engine or a device the transport answers "transport_starting" itself.
    void requestTransportStart() override;
    void requestSynchronizeToHost() override;
    void requestSynchronizeToMidiClockBeat() override;
    void requestSynchronizeToAbletonLink() override;
    // "transport_starting" to the user interface (the device's default).
    void transportStarting() override;

    // Raised by a preview transport on the transport it holds, once read.
    void setPreviewFlag() { mPreview = true; }
    bool hasPreviewFlag() const { return mPreview; }

    // The parent link's owner, else the holder that shares this transport.
    modrix::core::ModelObject* getParent() const override;
    // The object that holds this transport as shared (null: none).
    void setSharingHolder(modrix::core::ModelObject* holder) noexcept { mSharingHolder = holder; }
    modrix::core::ModelObject* getSharingHolder() const noexcept { return mSharingHolder; }

private:
    bool mPreview = false;
    modrix::core::ModelObject* mSharingHolder = nullptr;
};

} // namespace tmo::core
