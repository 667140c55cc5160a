#pragma once

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/CompositeRequestBase.h"
#include "modrix/protocol/ListProtocolValue.h"

namespace modrix::protocol {

// An ordered batch of messages: requests, and protocol values as answers of a
// synchronous call.
class CompositeRequest : public CompositeRequestBase {
public:
    // Any thread. A new empty batch, held by the caller.
    static base::core::SmartPtr<CompositeRequest> create();

    // Object manager's thread. Hands each message, in order, to the client's
    // handling of a received message; a nested batch is applied completely
    // before the next element.
    void applyToClient(ClientOrServer* client) override;

    // Object manager's thread. Appends `message` (held).
    void append(core::ModelObject* message) { insertIntoRequests(message, getRequestsCount()); }

    // Reader's thread. Applying a batch recurses through the batches and
    // lists it holds, also those it holds by reference: their nesting is
    // bounded like the reader's, and so is the count of messages and values
    // one application handles (a batch held twice is applied twice, so
    // nesting alone lets it grow exponentially). Throws
    // SerializationException beyond MAX_NESTING or MAX_VALUES, so that
    // nothing of the message is applied.
    void objectRead(core::ReadOptions& options) override;
    // Batches and lists read inside this one, plus one; 0 for a batch not read.
    uint32_t getNesting() const noexcept { return mNesting; }
    // The messages and values applying this batch handles, every nested
    // batch and list counted as often as it is met, itself included; 0 for a
    // batch not read.
    uint64_t getValueCount() const noexcept { return mValueCount; }

    static constexpr uint32_t MAX_NESTING = 512;
    static constexpr uint64_t MAX_VALUES = ListProtocolValue::MAX_VALUES;

private:
    uint32_t mNesting = 0;
    uint64_t mValueCount = 0;
};

} // namespace modrix::protocol
