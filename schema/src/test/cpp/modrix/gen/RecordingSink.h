/*
 * Turns each change notification into one line of text, so that a test can compare what was sent
 * with plain strings. Constructing the sink makes it the one that the change sink lookup finds for
 * its root, and destroying it removes the lookup again. In between, the value overrides format
 * their value and pass it to one shared helper, while pointer changes and operation requests build
 * their own line. All of them append to the same public list in the order of the calls.
 */
#pragma once

#include <string>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/Value.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/Relationship.h"
#include "modrix/gen/ChangeSink.h"

namespace modrix::gen::test {

// A change sink that records what would go to the peer, one line per change
// ("int32 7 count=4": kind, object id, member name, value), and serves only
// the root it was made for.
class RecordingSink final : public ChangeSink {
public:
    explicit RecordingSink(core::ModelObject* root) : mRoot(root)
    {
        // The lookup below captures nothing and reaches the sink through this static pointer.
        // There is one pointer for the process, so only one sink may be alive at a time: a second
        // would take the place of the first, and the destructor of either clears both pointer and
        // lookup.
        current() = this;
        setChangeSinkLookup([](core::ModelObject* root) -> ChangeSink* {
            // Objects under another root get no sink, so their changes leave no line here.
            return current() && current()->mRoot == root ? current() : nullptr;
        });
    }
    ~RecordingSink() override
    {
        setChangeSinkLookup(nullptr);
        current() = nullptr;
    }

    void addBoolValueChange(core::ModelObject* o, core::AttributeDefinition* d, bool v) override
    {
        add("bool", o, d, v ? "true" : "false");
    }
    void addInt32ValueChange(core::ModelObject* o, core::AttributeDefinition* d, int32_t v) override
    {
        add("int32", o, d, std::to_string(v));
    }
    void addInt64ValueChange(core::ModelObject* o, core::AttributeDefinition* d, int64_t v) override
    {
        add("int64", o, d, std::to_string(v));
    }
    void addFloatValueChange(core::ModelObject* o, core::AttributeDefinition* d, float v) override
    {
        // Before C++26 std::to_string writes six decimals, so 0.5 is recorded as "0.500000";
        // expected strings must be spelled that way.
        add("float", o, d, std::to_string(v));
    }
    void addDoubleValueChange(core::ModelObject* o, core::AttributeDefinition* d, double v) override
    {
        add("double", o, d, std::to_string(v));
    }
    void addStringValueChange(core::ModelObject* o, core::AttributeDefinition* d,
                              const base::core::String& v) override
    {
        add("string", o, d, v.toStdString());
    }
    void addUUIDValueChange(core::ModelObject* o, core::AttributeDefinition* d, const base::core::UUID& v) override
    {
        add("uuid", o, d, v.toString().toStdString());
    }
    void addArrayValueChange(core::ModelObject* o, core::AttributeDefinition* d,
                             const base::core::SmartPtr<base::core::Object>& v) override
    {
        // Only the presence of an array is recorded; two different arrays give the same line.
        add("array", o, d, v ? "vector" : "null");
    }
    void addSetPointerValueChange(core::OneToOneRelationship* member, core::ModelObject* target) override
    {
        // The owner comes from the relationship itself, and the target appears by object id:
        // "pointer 7 link=9", or "pointer 7 link=null" when it is cleared.
        lines.push_back("pointer " + std::to_string(member->getOwner()->getObjectId()) + " " +
                        member->getDefinition()->getName().toStdString() + "=" +
                        (target ? std::to_string(target->getObjectId()) : "null"));
    }
    void addInvokeOperationRequest(core::ModelObject* o, core::OperationDefinition* d,
                                   const core::ObjectList& arguments) override
    {
        std::string text = "invoke " + std::to_string(o->getObjectId()) + " " + d->getName().toStdString() + "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            // The comma goes before every argument but the first, and a null argument keeps its
            // place: two arguments, the second null, end as "(1,null)".
            text += (i ? "," : "") + (arguments[i] ? arguments[i]->toString().toStdString() : std::string("null"));
        }
        lines.push_back(text + ")");
    }

    std::vector<std::string> lines;

private:
    // A function-local static needs no definition in a source file, and the returned reference
    // lets constructor and destructor assign to it.
    static RecordingSink*& current()
    {
        static RecordingSink* sink = nullptr;
        return sink;
    }
    void add(const char* kind, core::ModelObject* o, core::AttributeDefinition* d, const std::string& value)
    {
        lines.push_back(std::string(kind) + " " + std::to_string(o->getObjectId()) + " " +
                        d->getName().toStdString() + "=" + value);
    }

    // Not owned, and only compared by address.
    core::ModelObject* mRoot;
};

} // namespace modrix::gen::test
