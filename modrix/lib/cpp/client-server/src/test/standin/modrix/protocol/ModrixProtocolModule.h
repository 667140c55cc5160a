#pragma once

#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"

namespace modrix::protocol {

// Stand-in of the generated "modrix_protocol" module: the protocol value
// classes only, with the ids, superclasses and members of the schema.
class ModrixProtocolModule final : public core::ModuleDefinition {
public:
    ModrixProtocolModule();
    ~ModrixProtocolModule() override;

    // Start-up. Builds, registers and links the module once.
    static void ensureRegistered(core::Model& model);

    // Non-owning; set while the module exists.
    static ModrixProtocolModule* instance;

private:
    void link();
};

} // namespace modrix::protocol
