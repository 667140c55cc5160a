#pragma once

// Transport: the project's transport; its node moves the play position. The engine adds its node (TransportNode),
// made on first demand on the "Object Manager" thread.
//
// The generated base posts most changes to the node; this class adds the two
// that depend on engine state: the play flag, which only a preview's own
// transport passes on, and the tempo map, handed to the node as a copy.

#include <vector>

#include "tmo/core/TransportBase.h"

namespace tmo::core {

class Transport : public TransportBase {
public:
    static constexpr uint32_t IS_PLAYING_MESSAGE = 11;
    static constexpr uint32_t TEMPO_MAP_MESSAGE = 10;

    Transport() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    void setIsPlaying(bool value) override;
    // Stores the map when an element or the length differs; the node always
    // gets a copy (new double[], the node's to delete[]) and the count, but
    // only when the record can be delivered, so no copy is left unowned.
    void setTempoMap(const std::vector<double>& value) override;

    // Starting and synchronising are the node's business; until it takes
    // them, the requests change nothing.
    void requestTransportStart() override {}
    void requestSynchronizeToHost() override {}
    void requestSynchronizeToMidiClockBeat() override {}
    void requestSynchronizeToAbletonLink() override {}

    // Raised by a preview transport on the transport it holds, once read.
    void setPreviewFlag() { mPreview = true; }
    bool hasPreviewFlag() const { return mPreview; }

private:
    bool mPreview = false;
};

} // namespace tmo::core
