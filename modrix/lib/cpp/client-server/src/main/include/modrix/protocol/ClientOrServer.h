#pragma once

#include <cstdint>

#include "modrix/core/ObjectIdMap.h"

namespace modrix::core {
class Model;
class ModelObject;
class ObjectManager;
class ReadOptions;
} // namespace modrix::core

namespace modrix::protocol {

// The side that receives protocol objects: protocol values are turned back
// into model-side values against it. In the engine the protocol client
// implements it; tests bring their own.
//
// Threads: asked on the thread that resolves values (the object manager's).
class ClientOrServer : public core::ObjectIdMap {
public:
    // `getObjectById`: the model object registered under an object id, or
    // null; exact ids only.

    // The model against which enum names and object data are resolved.
    virtual core::Model* getModel() = 0;
    // How object data received from the peer is read (reference resolution).
    virtual core::ReadOptions* getReadOptions() = 0;
    // Object-manager thread. Handles one received message, in arrival order:
    // the protocol client applies a request and takes a protocol value as the
    // answer of its pending synchronous call. This version applies a request
    // and ignores anything else.
    virtual void processResponse(core::ModelObject* message);
    // Object-manager thread. The peer answered the pending synchronous call
    // with an error value: the call ends with no result. This version ignores
    // it.
    virtual void syncCallFailed() {}
    // Any thread. The object manager of the tree this side serves; null when
    // it has none (this version).
    virtual core::ObjectManager* getObjectManager() const { return nullptr; }
};

} // namespace modrix::protocol
