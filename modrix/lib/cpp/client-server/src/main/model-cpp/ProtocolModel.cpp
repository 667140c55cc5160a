#include "modrix/protocol/ProtocolModel.h"

#include <cstdlib>

#include "modrix/protocol/ModrixProtocolModule.h"

namespace modrix::protocol {

namespace {

ProtocolModel* processModel = nullptr;

void releaseProcessModel()
{
    ProtocolModel* model = processModel;
    processModel = nullptr;
    model->decrementRefCount();
}

} // namespace

ProtocolModel::ProtocolModel()
{
    ModrixProtocolModule::ensureRegistered(*this);
}

ProtocolModel* ProtocolModel::getInstance()
{
    static ProtocolModel* const instance = [] {
        auto* model = new ProtocolModel();
        model->incrementRefCount();
        processModel = model;
        std::atexit(releaseProcessModel);
        return model;
    }();
    return instance;
}

} // namespace modrix::protocol
