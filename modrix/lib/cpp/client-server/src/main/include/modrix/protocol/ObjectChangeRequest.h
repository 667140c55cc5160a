#pragma once

#include "modrix/protocol/ObjectChangeRequestBase.h"

namespace modrix::protocol {

// A request aimed at one model object, named by its object id ("object_id").
class ObjectChangeRequest : public ObjectChangeRequestBase {
public:
    // Object manager's thread. Finds the target in the client's object map and
    // applies the request to it; an id that names no object is reported as a
    // failed assertion ("Unsupported operation: No object with id ...") and
    // nothing is applied.
    void applyToClient(ClientOrServer* client) override;
    // Object manager's thread. What the request does to its found target.
    virtual void applyToClientObject(ClientOrServer* client, core::ModelObject* object) = 0;

    // Any thread. The target's object id ("object_id") is read with the
    // generated getTargetObjectId; getObjectId is the request's own, as for
    // every model object.
    void setTargetObjectId(int32_t id) noexcept { mObjectId = id; }

protected:
    // Object manager's thread. Reports a request that names something the
    // client does not have, or something of the wrong kind, as a failed
    // assertion "Unsupported operation: " + `problem` + ". Change request: " +
    // this request's text. Returns when the assertion handler lets the process
    // go on; the caller then applies nothing.
    void reportUnsupported(const base::core::String& problem);
};

} // namespace modrix::protocol
