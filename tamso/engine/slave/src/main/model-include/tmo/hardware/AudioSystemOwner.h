#pragma once

// AudioSystemOwner: what the audio preferences need of the object that owns
// the audio device (the engine configuration, an ancestor of the
// preferences): whether a device is open, and loading the selected audio
// system. Keeps the preferences free of the configuration's module.
// Threads: the object-manager thread of the configuration connection.

namespace tmo::preferences {

class AudioSystemOwner {
public:
    virtual bool hasOpenAudioDevice() const = 0;
    // Unloads the previously loaded host API and loads the selected one;
    // throws base::core::IOException when loading fails (already reported).
    virtual void loadAudioSystem() = 0;

protected:
    ~AudioSystemOwner() = default;
};

} // namespace tmo::preferences
