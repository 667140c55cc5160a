#pragma once

// AudioIoDevice: a device the user configured under a host API, as the engine
// mirrors it.
//
// Aims: what the engine reports of a device's capabilities reaches the user
// interface filtered to what the engine can run: block sizes it can split into
// chunks and sample rates that are whole multiples of 44100 or 48000 Hz.
// Holds the non-owning link to the engine-side device that serves it (set by
// host APIs whose driver reports port or endpoint changes); the link is
// cleared from whichever side dies first.
// Threads: the object-manager thread of the configuration connection.

#include <cstdint>
#include <vector>

#include "tmo/engine/SaturatingCast.h"
#include "tmo/preferences/AudioIoDeviceBase.h"

namespace tmo::preferences {

class AudioHostApiIoDevice;

class AudioIoDevice : public AudioIoDeviceBase {
public:
    AudioIoDevice() { setClassTraits(0); }
    ~AudioIoDevice() override;

    // Sends the sizes in [32, 2048] that are at most 1024 or split into 2..15
    // equal chunks of 32..1024 frames, in the given order. A preferred size
    // that fails the same test becomes 256 for an empty list, else the last
    // kept size, walked back while the size before it is at least 256.
    void setSupportedBlockSizes(int32_t preferredSize, const std::vector<int>& blockSizes);
    // Sends the rates that are whole, not negative, and multiples of 48000 or
    // non-zero multiples of 44100 (0 passes), in the given order.
    void setSupportedSampleRates(const std::vector<double>& sampleRates);

    // The engine-side device serving this model device, or null.
    AudioHostApiIoDevice* getEngineDevice() const noexcept { return engineDevice; }

    // The filters' tests, shared with the devices that check what they open.
    static bool isUsableBlockSize(int64_t size) noexcept;
    static bool isUsableSampleRate(double rate) noexcept;

private:
    friend class AudioHostApiIoDevice;
    AudioHostApiIoDevice* engineDevice = nullptr;
};

// Sample rates and sizes the user interface gives as doubles.
using core::saturatingInt32;

} // namespace tmo::preferences
