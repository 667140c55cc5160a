#pragma once

// The host's VST 3 message and attribute list: what a plug-in's component
// and controller send each other through the host context, and what the
// instance tells a plug-in about its track. A message or list is used by
// one thread at a time (the format asks no more); only the reference counts
// are atomic.

#include <atomic>
#include <string>
#include <unordered_map>

#include "base/core/String.h"
#include "plugin/vst3/Vst3Interfaces.h"
#include "plugin/vst3/Vst3Object.h"

namespace plugin::vst3 {

class Vst3AttributeList final : public Vst3Object<IAttributeList> {
public:
    // Reference count 1.
    Vst3AttributeList() = default;
    Vst3AttributeList(const Vst3AttributeList&) = delete;
    Vst3AttributeList& operator=(const Vst3AttributeList&) = delete;

    tresult setInt(AttrID id, int64 value) override;
    // A float rounds half away from zero within int32; strings and data give 0.
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    // The text as UTF-16 under key and its length in units under lengthKey.
    void setStringWithLength(AttrID key, AttrID lengthKey, const base::core::String& text);

private:
    ~Vst3AttributeList() override = default;

    enum Kind : std::int32_t { INTEGER = 0, FLOAT = 1, STRING = 2, BINARY = 3 };
    struct Value {
        Kind kind = INTEGER;
        std::int64_t integer = 0;
        double number = 0;
        std::u16string text;
        std::string bytes;
    };
    struct KeyHash {
        std::size_t operator()(const base::core::String& key) const noexcept;
    };
    const Value* find(AttrID id) const;
    Value& slot(AttrID id);

    std::unordered_map<base::core::String, Value, KeyHash> values;
};

class Vst3Message final : public Vst3Object<IMessage> {
public:
    // Reference count 1.
    Vst3Message() = default;
    Vst3Message(const Vst3Message&) = delete;
    Vst3Message& operator=(const Vst3Message&) = delete;

    // Never null: the empty text before an id was set.
    FIDString getMessageID() override { return id.c_str(); }
    void setMessageID(FIDString value) override { id = value != nullptr ? value : ""; }
    // Made on the first call; the caller gets no reference of its own.
    IAttributeList* getAttributes() override;

private:
    ~Vst3Message() override;

    std::string id;
    Vst3AttributeList* attributes = nullptr;
};

// UTF-16 of a text, for the plug-in's buffers.
std::u16string toUtf16(const base::core::String& text);
// A plug-in's UTF-16 text up to its first 0 or max units; lone surrogates
// give the empty String.
base::core::String fromUtf16(const TChar* text, std::size_t max = 128);

} // namespace plugin::vst3
