#pragma once

// ProtocolValue: one model-side value in the form that crosses the protocol.
//
// Aims: every value an operation takes or a synchronous call answers has
// exactly one protocol form, and converting there and back gives the value
// again: numbers and truth values by value, texts and enum values shared,
// arrays copied, model objects by object id (resolved against the receiver's
// objects), a list element by element. Only values that arrive from the peer
// can be of the kinds that the conversion never makes (bool arrays,
// serialised objects, void).
//
// Invariants: a value never changes once it has been built and handed on.
// What the peer sent is checked before it is used: an unknown object id ("No
// object found with id ..."), an enum name that names no enumeration or a
// type of another kind, or an id that no value of that enumeration has
// ("Unsupported operation: ...") is reported as a failed assertion and
// resolves to null, never to an object of the wrong kind.
//
// Life cycle: built by `createFromObject`, a creation function or the object
// reader; carried by one request or reply; resolved once with
// `getValueAsObject`; released with its carrier.

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "modrix/protocol/ProtocolValueBase.h"

namespace modrix::protocol {

class ClientOrServer;

class ProtocolValue : public ProtocolValueBase {
public:
    // Thread of the caller (the object manager's). A new value holding one
    // reference; `context` is handed on to the elements of a list. A value of
    // a type without a protocol form stops the process ("Illegal state: ").
    static base::core::SmartPtr<ProtocolValue> createFromObject(base::core::Object* value, ClientOrServer* context);

    // Resolving thread. The model-side value, or null for a null, a void or
    // an unresolvable value. Never throws for a bad value from the peer; a
    // failed read of object data stops the process.
    virtual base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) = 0;

private:
    // A new number value of class `Value` holding `number`.
    template <class Value, class Number>
    static base::core::SmartPtr<ProtocolValue> withValue(Number number);
};

} // namespace modrix::protocol
