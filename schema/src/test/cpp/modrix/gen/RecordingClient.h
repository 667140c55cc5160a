/*
 * Stands in for a connected peer by being both the client registered for a root and the reduction
 * buffer that client hands out. Changes written to the buffer arrive in the overrides here, which
 * turn each one into text and append it to a public list in call order. Attribute changes share
 * one formatter, while pointer changes and operation requests build their own lines. Objects are
 * not compared with the root, so a line can carry the id of any object passed in.
 */
#pragma once

#include <string>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "modrix/client/Client.h"
#include "modrix/gen/FrameworkKinds.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"

namespace modrix::gen::test {

// A protocol client for one root whose reduction buffer records what would
// go to the peer, one line per change ("int32 7 count=4": kind, object id,
// member name, value). Entered for its root while it lives.
class RecordingClient final : public client::Client, public protocol::ProtocolReductionBuffer {
public:
    // The root is not owned and has to outlive this client, because the destructor uses the same
    // pointer to take the entry out again.
    explicit RecordingClient(core::ModelObject* root) : mRoot(root) { clientsByRoot().enter(root, this); }
    ~RecordingClient() override { clientsByRoot().remove(mRoot, this); }

    protocol::ProtocolReductionBuffer* getReductionBuffer() override { return this; }
    // Owner and name come from the relationship itself, as no attribute definition exists to pass
    // to add(). A null target is written out: "pointer 7 feed=null".
    void addSetPointerValueChange(core::OneToOneRelationship& member, core::ModelObject* target) override
    {
        lines.push_back("pointer " + std::to_string(member.getOwner()->getObjectId()) + " " +
                        member.getDefinition()->getName().toStdString() + "=" +
                        (target ? std::to_string(target->getObjectId()) : "null"));
    }

    void addBoolValueChange(core::ModelObject* o, core::BoolAttributeDefinition* d, bool v) override
    {
        add("bool", o, d, v ? "true" : "false");
    }
    void addInt32ValueChange(core::ModelObject* o, core::Int32AttributeDefinition* d, int32_t v) override
    {
        add("int32", o, d, std::to_string(v));
    }
    void addInt64ValueChange(core::ModelObject* o, core::Int64AttributeDefinition* d, int64_t v) override
    {
        add("int64", o, d, std::to_string(v));
    }
    void addFloatValueChange(core::ModelObject* o, core::FloatAttributeDefinition* d, float v) override
    {
        // std::to_string traditionally prints six decimals, so expect 0.500000 for 0.5, and
        // 0.000000 for a value as small as 1e-7. The same goes for doubles below.
        add("float", o, d, std::to_string(v));
    }
    void addDoubleValueChange(core::ModelObject* o, core::DoubleAttributeDefinition* d, double v) override
    {
        add("double", o, d, std::to_string(v));
    }
    void addStringValueChange(core::ModelObject* o, core::StringAttributeDefinition* d,
                              const base::core::String& v) override
    {
        add("string", o, d, v.toStdString());
    }
    void addEnumValueChange(core::ModelObject* o, core::EnumAttributeDefinition* d, core::EnumValue* v) override
    {
        // The value is not recorded, so a line such as "enum 7 mode=?" shows that the member was
        // set but not to what.
        add("enum", o, d, "?");
    }
    void addUUIDValueChange(core::ModelObject* o, core::UUIDAttributeDefinition* d, const base::core::UUID& v) override
    {
        add("uuid", o, d, v.toString().toStdString());
    }
    void addByteArrayValueChange(core::ModelObject* o, core::ByteArrayAttributeDefinition* d,
                                 const std::vector<unsigned char>& v) override
    {
        // Only the length is kept, here and for the other arrays: three bytes give "=3", and two
        // arrays of equal length look the same.
        add("bytes", o, d, std::to_string(v.size()));
    }
    void addInt32ArrayValueChange(core::ModelObject* o, core::Int32ArrayAttributeDefinition* d,
                                  const std::vector<int>& v) override
    {
        add("int32[]", o, d, std::to_string(v.size()));
    }
    void addFloatArrayValueChange(core::ModelObject* o, core::FloatArrayAttributeDefinition* d,
                                  const std::vector<float>& v) override
    {
        add("float[]", o, d, std::to_string(v.size()));
    }
    void addDoubleArrayValueChange(core::ModelObject* o, core::DoubleArrayAttributeDefinition* d,
                                   const std::vector<double>& v) override
    {
        add("double[]", o, d, std::to_string(v.size()));
    }
    void addStringArrayValueChange(core::ModelObject* o, core::StringArrayAttributeDefinition* d,
                                   const std::vector<base::core::String>& v) override
    {
        add("string[]", o, d, std::to_string(v.size()));
    }
    void addInvokeOperationRequest(core::ModelObject* o, core::OperationDefinition* d,
                                   const core::ObjectList& arguments) override
    {
        std::string text = "invoke " + std::to_string(o->getObjectId()) + " " + d->getName().toStdString() + "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            // A comma precedes every argument but the first, and a null argument is caught before
            // toString is called on it. One that prints as 3 followed by a null gives "(3,null)".
            text += (i ? "," : "") + (arguments[i] ? arguments[i]->toString().toStdString() : std::string("null"));
        }
        lines.push_back(text + ")");
    }

    // Nothing in this class empties the list, so a test that wants only the lines of one step has
    // to clear it first.
    std::vector<std::string> lines;

private:
    void add(const char* kind, core::ModelObject* o, core::AttributeDefinition* d, const std::string& value)
    {
        // The std::string around kind is needed, since two C strings cannot be joined with +.
        lines.push_back(std::string(kind) + " " + std::to_string(o->getObjectId()) + " " +
                        d->getName().toStdString() + "=" + value);
    }

    core::ModelObject* mRoot;
};

} // namespace modrix::gen::test
