#pragma once

#include "modrix/core/Model.h"

namespace modrix::protocol {

// The process-wide model of the protocol's messages: the framework's module
// "core" and the module "modrix_protocol", nothing else. Every connection's
// object input resolves class ids against it; document objects carried
// inside messages are read with the receiving client's own model instead.
//
// Made on first use, read-only afterwards and shared by every thread; the
// process's exit releases it.
class ProtocolModel final : public core::Model {
public:
    // Runs the model's constructor, then registers and links "modrix_protocol".
    ProtocolModel();

    // Any thread. The one instance, borrowed; the first call builds it (a
    // concurrent first call waits for that). Throws std::bad_alloc.
    static ProtocolModel* getInstance();
};

} // namespace modrix::protocol
