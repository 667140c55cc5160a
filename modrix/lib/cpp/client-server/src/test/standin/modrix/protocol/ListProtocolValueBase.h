/*
 * Holds an ordered list of protocol values that can themselves be lists, so values can nest.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/ProtocolValue.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class ListProtocolValueBase : public ProtocolValue {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    void initRelationships() override;
    uint64_t getValuesCount() const { return values.size(); }
    ProtocolValue* getValuesAt(uint64_t index) const { return values[index].get(); }
    void insertIntoValues(ProtocolValue* item, uint64_t index);

    std::vector<base::core::SmartPtr<ProtocolValue>> values;
    // Embedded in the object, not allocated apart. initRelationships() binds it and adds a
    // reference, so dropping a smart pointer to it does not delete it.
    core::OneToManyRelationship valuesMember;
};

} // namespace modrix::protocol
