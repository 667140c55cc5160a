// Writes the seed corpus of the cache-entry target with the project's own
// writer: the minimal entry, an entry with ports in every list (one shared by
// two lists), a property of each kind and bit arrays, and a lone port file.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "FuzzSupport.h"
#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/WriteOptions.h"
#include "zinth/ZinthBoolProperty.h"
#include "zinth/ZinthEnumProperty.h"
#include "zinth/ZinthFloatProperty.h"
#include "zinth/ZinthIntegerProperty.h"
#include "zinth/ZinthModule.h"
#include "zinth_cache/PortInfo.h"
#include "zinth_cache/PortKind.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

// Serialises root and what it refers to into a fresh vector. The stream is given the address of
// bytes, so bytes is declared first: locals are destroyed in reverse order, and the vector
// therefore outlives both the stream and the output built on it.
std::vector<std::uint8_t> write(modrix::core::ModelObject* root)
{
    std::vector<std::uint8_t> bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    return bytes;
}

// Builds an object from its class definition: a new instance, then its relationships, then the
// default of each property that the class lists. Callers set their own values afterwards, because
// the reset would overwrite them. The cast is unchecked, so T must be the type that c creates.
template <class T>
SmartPtr<T> make(modrix::core::ClassDefinition* c)
{
    SmartPtr<modrix::core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// Makes a port with two channels. The event size follows from the kind: 0 for audio, 8 for the
// others, so "notes" and "level" both get 8. Kinds are compared by address, so pass the shared
// PortKind constants.
SmartPtr<zinth_cache::PortInfo> port(const char* name, zinth_cache::PortKind* kind, int32_t index)
{
    auto p = make<zinth_cache::PortInfo>(zinth_cache::ZinthCacheModule::instance->portInfoClass.get());
    p->setName(String(name));
    p->setKind(kind);
    p->setIndex(index);
    p->setChannelCount(2);
    p->setEventSize(kind == zinth_cache::PortKind::audio ? 0 : 8);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    SmartPtr<modrix::core::Model> model(new modrix::core::Model());
    // Keep the registration ahead of the two instance reads below: every object in this program is
    // made from a class that one of these modules holds, also inside port.
    quonta::schema::registerSchemaModules(*model);
    auto* cache = zinth_cache::ZinthCacheModule::instance;
    auto* zinthModule = zinth::ZinthModule::instance;

    auto minimal = make<zinth_cache::ZinthCompilerCacheEntry>(cache->zinthCompilerCacheEntryClass.get());
    quonta::fuzz::writeSeed(argv[1], "minimal-entry", write(minimal.get()));

    auto entry = make<zinth_cache::ZinthCompilerCacheEntry>(cache->zinthCompilerCacheEntryClass.get());
    // The text defines a function named process, the same name that is set as the process symbol,
    // so the two fields agree.
    entry->setLlvmIr(String("define void @process(i8* %state) {\n  ret void\n}\n"));
    entry->setProcessSymbol(String("process"));
    entry->setName(String("Caf\u00e9 filter"));
    auto notes = port("notes", zinth_cache::PortKind::event, 0);
    // The temporary SmartPtr goes away at the end of the statement; from then on the entry's list
    // has to keep the port alive.
    entry->insertIntoAudioInputs(port("in", zinth_cache::PortKind::audio, 0).get(), 0);
    entry->insertIntoAudioOutputs(port("out", zinth_cache::PortKind::audio, 0).get(), 0);
    entry->insertIntoEventInputs(notes.get(), 0);
    entry->insertIntoEventOutputs(port("level", zinth_cache::PortKind::value, 1).get(), 0);
    // The same object as in the event inputs, not an equal copy, so the writer meets it twice
    // within one entry.
    entry->insertIntoEventOutputs(notes.get(), 1);
    auto flag = make<zinth::ZinthBoolProperty>(zinthModule->zinthBoolPropertyClass.get());
    auto choice = make<zinth::ZinthEnumProperty>(zinthModule->zinthEnumPropertyClass.get());
    auto gain = make<zinth::ZinthFloatProperty>(zinthModule->zinthFloatPropertyClass.get());
    auto steps = make<zinth::ZinthIntegerProperty>(zinthModule->zinthIntegerPropertyClass.get());
    flag->setValue(true);
    choice->setEnumEntries({String("low"), String("high")});
    gain->setValue(-6.5);
    steps->setMax(std::numeric_limits<int64_t>::max());
    entry->insertIntoZinthProperties(flag.get(), 0);
    entry->insertIntoZinthProperties(choice.get(), 1);
    entry->insertIntoZinthProperties(gain.get(), 2);
    entry->insertIntoZinthProperties(steps.get(), 3);
    // Nine flags, one more than a byte has bits, with the last one set; the output array below is
    // the opposite case, a single false.
    entry->setIsInputConnected({true, false, true, true, false, false, false, false, true});
    entry->setIsOutputConnected({false});
    quonta::fuzz::writeSeed(argv[1], "entry-with-ports-and-properties", write(entry.get()));

    // Here the root is a port rather than an entry. The temporary lives until the whole statement
    // ends, so the raw pointer stays valid while write runs.
    quonta::fuzz::writeSeed(argv[1], "port-description", write(port("in", zinth_cache::PortKind::audio, 0).get()));
    return 0;
}
