#pragma once

// PipeWireAudioHostApi: a sound server this engine does not drive yet. Loading it fails with "Not yet implemented on this OS".
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/PipeWireAudioHostApiBase.h"

namespace tmo::preferences {

class PipeWireAudioHostApi : public PipeWireAudioHostApiBase {
public:
    PipeWireAudioHostApi() { setClassTraits(0); }

    // Throws base::core::IOException "Not yet implemented on this OS".
    void loadApi() override;
};

} // namespace tmo::preferences
