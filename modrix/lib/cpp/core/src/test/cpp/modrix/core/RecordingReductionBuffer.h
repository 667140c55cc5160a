/*
 * Lets tests compare outgoing changes as plain strings instead of decoding a protocol. The typed
 * methods of the buffer turn a value into text and pass it to one of two private helpers, which
 * merge it into or append it to a single list; sent() then reads that list grouped by kind. The
 * client owns such a buffer and is entered under its root for as long as it lives, so a lookup by
 * that root can find it. Pointer changes bypass the buffer and land in the client's own list.
 */
#pragma once

// A reduction buffer and a client that record what would be sent, with the
// merge rule of the real buffer: reducible changes of bool, number and string
// attributes keep one entry per (object id, member id) holding the latest
// value; every other change is appended in call order. `sent` lists what a
// flush would send: appended requests first, then the merged values by kind
// (bool, int32, int64, float, double, string) in the order of first change.

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "modrix/client/Client.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"

namespace modrix::core::test {

// "<kind> <object id>.<member id>=<value>"
struct SentChange {
    // Serves both as sort group in sent() and as part of the merge key. Merging uses 1 to 6, so an
    // appended entry with 0 is never overwritten.
    int kind; // 0 appended, 1 bool ... 6 string
    uint32_t objectId;
    int32_t memberId;
    // The complete line, for example "int32 5.12=256" for object 5 and member 12. The ids are also
    // kept apart above so that merging can compare numbers.
    std::string text;
};

class RecordingReductionBuffer final : public protocol::ProtocolReductionBuffer {
public:
    void addBoolValueChange(ModelObject* o, BoolAttributeDefinition* d, bool v) override
    {
        add(1, o, d, "bool", v ? "true" : "false");
    }
    void addInt32ValueChange(ModelObject* o, Int32AttributeDefinition* d, int32_t v) override
    {
        add(2, o, d, "int32", std::to_string(v));
    }
    void addInt64ValueChange(ModelObject* o, Int64AttributeDefinition* d, int64_t v) override
    {
        add(3, o, d, "int64", std::to_string(v));
    }
    void addFloatValueChange(ModelObject* o, FloatAttributeDefinition* d, float v) override
    {
        add(4, o, d, "float", number(v));
    }
    void addDoubleValueChange(ModelObject* o, DoubleAttributeDefinition* d, double v) override
    {
        add(5, o, d, "double", number(v));
    }
    void addStringValueChange(ModelObject* o, StringAttributeDefinition* d, const base::core::String& v) override
    {
        add(6, o, d, "string", v.toStdString());
    }
    void addEnumValueChange(ModelObject* o, EnumAttributeDefinition* d, EnumValue* v) override
    {
        // Goes straight to append, so two changes of the same enum attribute give two lines. The
        // value is dereferenced and must not be null.
        append(o, d, "enum", std::to_string(v->getNumber()));
    }
    void addUUIDValueChange(ModelObject* o, UUIDAttributeDefinition* d, const base::core::UUID& v) override
    {
        // Just the first element of the UUID is written, so test values need to differ there to be
        // told apart.
        append(o, d, "UUID", std::to_string(v[0]));
    }
    void addByteArrayValueChange(ModelObject* o, ByteArrayAttributeDefinition* d,
                                 const std::vector<unsigned char>& v) override
    {
        append(o, d, "byte[]", join(v));
    }
    void addInt32ArrayValueChange(ModelObject* o, Int32ArrayAttributeDefinition* d, const std::vector<int>& v) override
    {
        append(o, d, "int32[]", join(v));
    }
    void addFloatArrayValueChange(ModelObject* o, FloatArrayAttributeDefinition* d,
                                  const std::vector<float>& v) override
    {
        append(o, d, "float[]", join(v));
    }
    void addDoubleArrayValueChange(ModelObject* o, DoubleArrayAttributeDefinition* d,
                                   const std::vector<double>& v) override
    {
        append(o, d, "double[]", join(v));
    }
    void addStringArrayValueChange(ModelObject* o, StringArrayAttributeDefinition* d,
                                   const std::vector<base::core::String>& v) override
    {
        std::string text;
        for (const base::core::String& s : v) {
            text += (text.empty() ? "" : ",") + s.toStdString();
        }
        append(o, d, "string[]", text);
    }
    void addInvokeOperationRequest(ModelObject* o, OperationDefinition* d, const ObjectList& arguments) override
    {
        // Records how many arguments were passed, not what they are.
        append(o, d, "invoke", std::to_string(arguments.size()));
    }

    // What a flush would send now, as "<type> <object id>.<member id>=<value>".
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        // One pass per kind keeps the insertion order within a kind. Changes made as int32, bool,
        // enum come out as enum, bool, int32. The list stays as it is, so calling this twice gives
        // the same lines.
        for (int kind = 0; kind <= 6; ++kind) {
            for (const SentChange& change : mChanges) {
                if (change.kind == kind) {
                    lines.push_back(change.text);
                }
            }
        }
        return lines;
    }
    // Afterwards a change to a member seen before starts a new entry at the end.
    void clear() { mChanges.clear(); }

    template <class T>
    static std::string number(T value)
    {
        // Handled apart because printf may write a NaN with a sign or in another form, depending
        // on the platform.
        if (std::isnan(value)) {
            return "nan";
        }
        // "%g" keeps six significant digits, so 0.1f gives "0.1" and 1234567 gives "1.23457e+06".
        // Output of that length fits well within 32 characters.
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }

private:
    template <class V>
    static std::string join(const std::vector<V>& values)
    {
        std::string text;
        for (const V& v : values) {
            // The cast makes bytes print as numbers rather than characters: {1, 2, 255} becomes
            // "1,2,255".
            text += (text.empty() ? "" : ",") + number(static_cast<double>(v));
        }
        return text;
    }
    static std::string line(ModelObject* o, MemberDefinition* d, const char* type, const std::string& value)
    {
        return std::string(type) + " " + std::to_string(o->getObjectId()) + "." + std::to_string(d->getMemberId()) +
               "=" + value;
    }
    void append(ModelObject* o, MemberDefinition* d, const char* type, const std::string& value)
    {
        mChanges.push_back({0, o->getObjectId(), d->getMemberId(), line(o, d, type, value)});
    }
    void add(int kind, ModelObject* o, AttributeDefinition* d, const char* type, const std::string& value)
    {
        // A bool, number or string attribute that isn't reducible becomes kind 0, so it's listed
        // ahead of the merged values and keeps every change.
        if (!d->isReducible()) {
            append(o, d, type, value);
            return;
        }
        for (SentChange& change : mChanges) {
            if (change.kind == kind && change.objectId == o->getObjectId() && change.memberId == d->getMemberId()) {
                // Overwriting in place keeps the position of the first change. Setting a=1, b=2,
                // a=3 on int32 members lists a=3 and then b=2.
                change.text = line(o, d, type, value);
                return;
            }
        }
        mChanges.push_back({kind, o->getObjectId(), d->getMemberId(), line(o, d, type, value)});
    }

    // The order of entries carries meaning, as sent() relies on it within a kind.
    std::vector<SentChange> mChanges;
};

// A client that serves one root while it lives and records pointer requests
// in its buffer's order.
class RecordingClient final : public client::Client {
public:
    explicit RecordingClient(ModelObject* root) : mRoot(root)
    {
        // The buffer is created before the client is entered, so whoever finds the client by root
        // also finds a buffer.
        mBuffer = new RecordingReductionBuffer();
        clientsByRoot().enter(root, this);
    }
    // Must pass the same root as the constructor did. It runs before the members are destroyed, so
    // the buffer still exists while the client can be found.
    ~RecordingClient() override { clientsByRoot().remove(mRoot, this); }

    protocol::ProtocolReductionBuffer* getReductionBuffer() override { return mBuffer.get(); }
    // Adds one entry per call without merging, in the form "4.7=9", or "4.7=null" when the target
    // is null.
    void addSetPointerValueChange(OneToOneRelationship& member, ModelObject* target) override
    {
        pointerRequests.push_back(std::to_string(member.getOwner()->getObjectId()) + "." +
                                  std::to_string(member.getDefinition()->getMemberId()) + "=" +
                                  (target ? std::to_string(target->getObjectId()) : std::string("null")));
    }
    RecordingReductionBuffer& buffer() { return *mBuffer; }

    std::vector<std::string> pointerRequests;

private:
    // A plain pointer, which doesn't keep the root alive.
    ModelObject* mRoot;
    base::core::SmartPtr<RecordingReductionBuffer> mBuffer;
};

} // namespace modrix::core::test
