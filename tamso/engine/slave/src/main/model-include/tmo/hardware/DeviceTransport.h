#pragma once

// What an audio device touches of the project's transport when playback starts
// or stops: the audio-side transport node and the model-side transport.
//
// Aims: the device decides how playback starts (at once, or armed on a sync
// source that starts it later) without knowing the transport's own classes;
// the transport implements these two small interfaces.
//
// Threads: TransportNodeHooks on the audio thread inside the device's block
// (never allocates, takes no lock); TransportModelHooks on the model thread.

#include <cstdint>

namespace tmo::preferences {

class TransportNodeHooks {
public:
    // Node-to-model messages the device sends for the transport.
    static constexpr int32_t transportStartingMessage = 6;
    static constexpr int32_t transportStartedMessage = 7;
    static constexpr int32_t transportStoppedMessage = 8;
    // The sync mode of a node that follows a sync source; the state of a
    // source that is not yet armed, and the state that asks it to start.
    static constexpr int32_t followsSyncSource = 2;
    static constexpr int32_t syncSourceNotArmed = 0;
    static constexpr int32_t syncSourceStartRequested = 1;

    virtual ~TransportNodeHooks() = default;

    virtual int32_t getSyncMode() const = 0;
    // False when the node has no sync source.
    virtual bool hasSyncSource() const = 0;
    virtual int32_t getSyncSourceState() const = 0;
    virtual void setSyncSourceState(int32_t state) = 0;
    virtual void setStartPending() = 0;
    // The start and stop the node runs by itself when no device drives it.
    virtual void immediateStart() = 0;
    virtual void immediateStop() = 0;
    // Realigns the node's positions with an outside transport that started
    // rolling. Default: nothing.
    virtual void resyncPositions() {}
    // True while the node must not report starts and stops to the model.
    virtual bool isNotReporting() const = 0;
    virtual void sendToModel(int32_t message) = 0;
};

// What a device that masters an outside transport reads of the node whose
// play position, tempo and time signature it reports. The audio thread.
class TimebaseNodeHooks {
public:
    virtual ~TimebaseNodeHooks() = default;
    // The play position in quarter notes x 2^32.
    virtual int64_t getPlayPosition() const = 0;
    // Beats per minute.
    virtual double getTempo() const = 0;
    // The current time-signature record: its start (quarter notes x 2^32),
    // the packed signature (denominator exponent x 16 in the low byte, the
    // numerator as the sum of four 6-bit fields at bits 8, 14, 20 and 26) and
    // the bar number offset. False when there is none.
    virtual bool getTimeSignature(int64_t& start, uint32_t& packed, int32_t& barOffset) const = 0;
};

class TransportModelHooks {
public:
    virtual ~TransportModelHooks() = default;
    // Sends the transport's "transport_starting" to the user interface.
    virtual void transportStarting() = 0;
};

} // namespace tmo::preferences
