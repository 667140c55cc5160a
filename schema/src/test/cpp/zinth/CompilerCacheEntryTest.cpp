// Compiler-cache entries as the user interface writes them: the compact
// binary bytes of an entry and its port descriptions, the reading errors of
// malformed files, and the DSP-language schema modules they live in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RegisterSchemaModules.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/core/UnknownEnumValueException.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/SerializationException.h"
#include "zinth/ZinthBoolProperty.h"
#include "zinth/ZinthEnumProperty.h"
#include "zinth/ZinthFloatProperty.h"
#include "zinth/ZinthIntegerProperty.h"
#include "zinth/ZinthModule.h"
#include "zinth_cache/PortInfo.h"
#include "zinth_cache/PortKind.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"
#include "zinth_test/ExecutionTestAudio.h"
#include "zinth_test/ZinthTestModule.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;
namespace core = modrix::core;

// Serialises one object graph from its root with the compact writer. The option matches the one
// read() passes, so bytes from here can be given straight to the reading helpers.
Bytes write(core::ModelObject* root)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<core::CompactBinaryObjectOutput> output(new core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, core::WriteOptions::nonTransientProperties);
    return bytes;
}

// Joins byte runs in order. Each braced part becomes a Bytes through the initializer-list
// constructor, so {0} is one zero byte and {1, 0} is two bytes, not a size and a fill value.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Zero or fewer times gives an empty run.
Bytes repeat(const Bytes& part, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A string opens with a four-byte header that holds its length, so an empty one is the header
// alone.
const Bytes kEmptyString = {0, 0, 0, 0};
// Lists carry no count in front. The four bytes at each element's place tell what comes: 0 is a
// null element, 1 a reference followed by an object index, 3 the end of the list, and otherwise a
// class id such as 0x097B.
const Bytes kEndOfList = {0, 0, 0, 3};

// The entry with every string empty, every list and bit array empty and the
// declared defaults, in the order of the file; `lists` replaces the four
// empty port lists.
Bytes entryBytes(const Bytes& lists = repeat(kEndOfList, 4))
{
    // Class id 0x097B is 2427, and integers are stored high byte first. The twelve strings are
    // followed by five integers: revision 1, sample rate 0xAC44 = 44100, block size 0x0100 = 256,
    // FFT order 12 and parent channel count 2. They must agree with the defaults checked in
    // ResetGivesTheDeclaredDefaults.
    return cat({{0x00, 0x00, 0x09, 0x7B}, repeat(kEmptyString, 12),
                {0, 0, 0, 1, 0, 0, 0xAC, 0x44, 0, 0, 1, 0, 0, 0, 0, 12, 0, 0, 0, 2}, lists,
                repeat(kEmptyString, 4), {1, 0, 0, 0, 0, 0}, kEndOfList, {0}, {0, 0, 0, 0, 0, 0, 0, 0}});
}

// A port description with all three strings empty; `kind` is its ordinal.
Bytes portBytes(uint8_t kind = 1, uint8_t channels = 2)
{
    // Class id 0x097C is 2428. The first of the two flags in {1, 0} is isInput, so an object that
    // is to match these bytes needs setIsInput(true); newPort leaves it false.
    return cat({{0x00, 0x00, 0x09, 0x7C}, kEmptyString, kEmptyString, {0, 0, 0, channels}, {0, 0, 0, 0},
                {0, 0, 0, kind}, {1, 0}, {0, 0, 0, 0}, {0}, {0, 0, 0, 0}, kEmptyString});
}

// Gives each test its own model with the modules registered, and pairs helpers that build objects
// through their class definitions with helpers that read bytes back. The builders use the static
// module instances, so they work only after SetUp has registered the modules.
class CompilerCacheEntryTest : public testing::Test {
protected:
    void SetUp() override
    {
        model = new core::Model();
        // Registering the test module brings in the zinth and zinth_cache modules as well, which
        // is why neither is registered here.
        zinth_test::ZinthTestModule::ensureRegistered(*model);
    }

    SmartPtr<core::ModelObject> read(const Bytes& bytes)
    {
        // Reading starts from the general object class, so the class id in the bytes alone decides
        // what is created. A file holding a bare port therefore reads without an error.
        return model->getCoreModule()->getObjectClass()->readObjectFromData(bytes,
                                                                             core::ReadOptions::nonTransientProperties);
    }

    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> readEntry(const Bytes& bytes)
    {
        // The result is null when the file holds an object of another class. A second SmartPtr is
        // made from the first one's raw pointer, which relies on the reference count living in the
        // object itself.
        SmartPtr<core::ModelObject> object = read(bytes);
        return SmartPtr<zinth_cache::ZinthCompilerCacheEntry>(
            dynamic_cast<zinth_cache::ZinthCompilerCacheEntry*>(object.get()));
    }

    // "family: message" of the error that reading gives, or "" when it reads.
    std::string readError(const Bytes& bytes)
    {
        // Handlers are tried from top to bottom, so the two specific families stand before the
        // general Exception. "foreign" marks an exception from outside the framework, for example
        // a std::bad_alloc; the corruption test looks for that prefix.
        try {
            read(bytes);
            return "";
        } catch (const base::core::IOException& e) {
            return "io: " + e.getMessage().toStdString();
        } catch (const modrix::io::SerializationException& e) {
            return "serialization: " + e.getMessage().toStdString();
        } catch (const base::core::Exception& e) {
            return "other: " + e.getMessage().toStdString();
        } catch (const std::exception& e) {
            return std::string("foreign: ") + e.what();
        }
    }

    // Builds an entry with every property at its declared default, which writes exactly as
    // entryBytes(). It needs the cache module to be registered first.
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> newEntry()
    {
        core::ClassDefinition* c = zinth_cache::ZinthCacheModule::instance->zinthCompilerCacheEntryClass.get();
        SmartPtr<core::ModelObject> object(c->newInstance());
        object->initRelationships();
        for (core::PropertyDefinition* property : c->getProperties()) {
            property->resetToDefault(object.get());
        }
        // The cast has no runtime check; it holds because the object came from the entry's own
        // class definition.
        return SmartPtr<zinth_cache::ZinthCompilerCacheEntry>(static_cast<zinth_cache::ZinthCompilerCacheEntry*>(object.get()));
    }

    // The setters run after the reset, since the reset would otherwise take their values back.
    // Kinds are shared value objects, so they are passed and compared as pointers.
    SmartPtr<zinth_cache::PortInfo> newPort(const char* name, zinth_cache::PortKind* kind, int32_t index)
    {
        core::ClassDefinition* c = zinth_cache::ZinthCacheModule::instance->portInfoClass.get();
        SmartPtr<zinth_cache::PortInfo> port(static_cast<zinth_cache::PortInfo*>(c->newInstance()));
        port->initRelationships();
        for (core::PropertyDefinition* property : c->getProperties()) {
            property->resetToDefault(port.get());
        }
        port->setName(String(name));
        port->setKind(kind);
        port->setIndex(index);
        port->setChannelCount(2);
        // Audio ports keep an event size of 0 and the other kinds get 8, while the channel count
        // is 2 whatever the kind.
        port->setEventSize(kind == zinth_cache::PortKind::audio ? 0 : 8);
        return port;
    }

    // An entry as the user interface writes one: IR, entry points, ports in
    // every list (one of them shared by two lists), a property of each kind,
    // bit arrays and a text outside ASCII.
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> realisticEntry()
    {
        SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry = newEntry();
        entry->setLlvmIr(String("define void @process(i8* %state) {\n  ret void\n}\n"));
        entry->setProcessSymbol(String("process"));
        entry->setSizeofSymbol(String("sizeof"));
        // The accented letter lies above 127, so this name takes the UTF-16 form in the file while
        // the plain texts around it do not.
        entry->setName(String("Caf\u00e9 filter"));
        entry->setSampleRate(48000);
        entry->setHasDebugMetadata(true);
        SmartPtr<zinth_cache::PortInfo> in = newPort("in", zinth_cache::PortKind::audio, 0);
        SmartPtr<zinth_cache::PortInfo> out = newPort("out", zinth_cache::PortKind::audio, 0);
        SmartPtr<zinth_cache::PortInfo> notes = newPort("notes", zinth_cache::PortKind::event, 0);
        SmartPtr<zinth_cache::PortInfo> level = newPort("level", zinth_cache::PortKind::value, 1);
        entry->insertIntoAudioInputs(in.get(), 0);
        entry->insertIntoAudioOutputs(out.get(), 0);
        entry->insertIntoEventInputs(notes.get(), 0);
        entry->insertIntoEventOutputs(level.get(), 0);
        // The same object already sits in the event inputs. The file holds it once in full and
        // then as a reference, which the round trip checks by comparing pointers.
        entry->insertIntoEventOutputs(notes.get(), 1);

        auto* zinthModule = zinth::ZinthModule::instance;
        // The same steps as newEntry, for a class given at run time: create, set up relationships,
        // then reset each property to its default.
        auto make = [](core::ClassDefinition* c) {
            SmartPtr<core::ModelObject> object(c->newInstance());
            object->initRelationships();
            for (core::PropertyDefinition* property : c->getProperties()) {
                property->resetToDefault(object.get());
            }
            return object;
        };
        SmartPtr<core::ModelObject> flag = make(zinthModule->zinthBoolPropertyClass.get());
        SmartPtr<core::ModelObject> choice = make(zinthModule->zinthEnumPropertyClass.get());
        SmartPtr<core::ModelObject> gain = make(zinthModule->zinthFloatPropertyClass.get());
        SmartPtr<core::ModelObject> steps = make(zinthModule->zinthIntegerPropertyClass.get());
        static_cast<zinth::ZinthBoolProperty*>(flag.get())->setValue(true);
        static_cast<zinth::ZinthEnumProperty*>(choice.get())->setEnumEntries({String("low"), String("high")});
        static_cast<zinth::ZinthFloatProperty*>(gain.get())->setValue(-6.5);
        // The largest int64_t, 9223372036854775807, needs all 63 value bits and has no exact
        // double, so a narrower path through reading or writing would change it.
        static_cast<zinth::ZinthIntegerProperty*>(steps.get())->setMax(std::numeric_limits<int64_t>::max());
        for (auto* p : {flag.get(), choice.get(), gain.get(), steps.get()}) {
            // Inserting at the current count appends, so the order is flag, choice, gain, steps.
            // The round trip counts on the float property being at index 2.
            entry->insertIntoZinthProperties(static_cast<zinth::ZinthProperty*>(p), entry->getZinthPropertiesCount());
        }
        // Nine elements spill into a second byte: 1011 0000 and 1000 0000, so the packed bytes are
        // 0xB0 and 0x80.
        entry->setIsInputConnected({true, false, true, true, false, false, false, false, true});
        // One false element is not the same as an empty array: the count is 1 and a zero byte
        // follows. That byte is the last of the file, so even a cut of a single byte has to be
        // noticed.
        entry->setIsOutputConnected({false});
        return entry;
    }

    SmartPtr<core::Model> model;
};

TEST_F(CompilerCacheEntryTest, TheBytesOfTheFileForm)
{
    // One input and the outcome expected of it. The error is matched as a prefix, so
    // "serialization: " alone pins down only the family and leaves the wording open.
    struct Row {
        const char* what;
        Bytes bytes;
        const char* error;  // "" when the bytes read
    };
    // In the port rows the port comes before the four end markers and so lands in the first list,
    // the audio inputs. 39321 is 0x9999 in decimal. The reference row names object 5 when nothing
    // but the entry has been started.
    const Row rows[] = {
        {"the minimal entry", entryBytes(), ""},
        {"bytes after the object are left unread", cat({entryBytes(), {0xDE, 0xAD}}), ""},
        {"a port description with empty texts", entryBytes(cat({portBytes(), repeat(kEndOfList, 4)})), ""},
        {"port kind value", entryBytes(cat({portBytes(3), repeat(kEndOfList, 4)})), ""},
        {"port kind 0", entryBytes(cat({portBytes(0), repeat(kEndOfList, 4)})), "serialization: Unknown enum value"},
        {"port kind 4", entryBytes(cat({portBytes(4), repeat(kEndOfList, 4)})), "serialization: Unknown enum value"},
        {"an unknown class", {0x00, 0x00, 0x99, 0x99}, "serialization: Unknown class id: 39321"},
        {"a reference to no earlier object",
         entryBytes(cat({{0, 0, 0, 1, 0, 0, 0, 5}, repeat(kEndOfList, 4)})), "serialization: "},
        {"an entry where a port belongs", entryBytes(cat({{0, 0, 0x09, 0x7B}, repeat(kEndOfList, 4)})),
         "serialization: Expected an object of type "},
        {"the abstract property class", [] {
             // The last 13 bytes are the end marker of the property list (4), one flag (1) and two
             // bit array counts (4 + 4). Inserting there puts class id 0x0D27 = 3367 into that
             // list as its first element.
             Bytes b = entryBytes();
             // The properties' list is the fourth end-of-list from the back of the entry.
             Bytes properties = {0, 0, 0x0D, 0x27};
             b.insert(b.end() - 13, properties.begin(), properties.end());
             return b;
         }(), "serialization: Cannot read an object of abstract type "},
        {"an empty file", {}, "io: End of stream"},
        {"cut inside a string header", {0x00, 0x00, 0x09, 0x7B, 0x00, 0x00}, "io: End of stream"},
    };
    // 4 + 48 + 20 + 16 + 16 + 6 + 4 + 1 + 8 = 123. The sizes catch a slip in the byte helpers
    // before the rows report errors that are harder to trace.
    EXPECT_EQ(entryBytes().size(), 123u);
    EXPECT_EQ(portBytes().size(), 39u);
    for (const Row& row : rows) {
        std::string error = readError(row.bytes);
        if (*row.error == '\0') {
            EXPECT_EQ(error, "") << row.what;
        } else {
            // rfind with position 0 can match only at the start, so this is a prefix test; any
            // other outcome gives npos.
            EXPECT_EQ(error.rfind(row.error, 0), 0u) << row.what << ": " << error;
        }
    }
}

TEST_F(CompilerCacheEntryTest, WritesTheMinimalEntryAndThePortsAsTheUserInterfaceDoes)
{
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry = newEntry();
    // Compares writer output with bytes laid out by hand, so a mistake that reader and writer
    // share cannot hide as it could in a round trip.
    EXPECT_EQ(write(entry.get()), entryBytes());

    SmartPtr<zinth_cache::PortInfo> port = newPort("", zinth_cache::PortKind::audio, 0);
    // portBytes() has this flag set and newPort leaves it at false; without this line the two
    // would differ by one byte.
    port->setIsInput(true);
    entry->insertIntoAudioInputs(port.get(), 0);
    EXPECT_EQ(write(entry.get()), entryBytes(cat({portBytes(), repeat(kEndOfList, 4)})));

    // Nine bits: the count, then two bytes with element 0 and element 8 in their top bits.
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> bits = newEntry();
    // Elements fill each byte from the top bit down: 1000 0001 is 0x81, with elements 0 and 7, and
    // element 8 opens the next byte as 0x80.
    bits->setIsInputConnected({true, false, false, false, false, false, false, true, true});
    Bytes written = write(bits.get());
    // The last ten bytes are the input array, a count of 4 bytes and 2 packed bytes, followed by
    // the 4-byte zero count of the empty output array.
    EXPECT_EQ(Bytes(written.end() - 10, written.end()), (Bytes{0, 0, 0, 9, 0x81, 0x80, 0, 0, 0, 0}));

    // A text above 127 goes as UTF-16: header 0x80000000 | units, then the units.
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> text = newEntry();
    text->setKey(String("\u00e9"));
    text->setLlvmIr(String("abc"));
    written = write(text.get());
    // Skips the four bytes of the class id. The key and the IR are the first two strings, taking 4
    // + 2 and 4 + 3 bytes, which makes the 13 compared here. For the ASCII text the header is the
    // plain length, with one byte per character.
    EXPECT_EQ(Bytes(written.begin() + 4, written.begin() + 17),
              (Bytes{0x80, 0, 0, 1, 0x00, 0xE9, 0, 0, 0, 3, 'a', 'b', 'c'}));
}

TEST_F(CompilerCacheEntryTest, AnEntryReadsBackAsWritten)
{
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry = realisticEntry();
    Bytes bytes = write(entry.get());
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> read = readEntry(bytes);
    ASSERT_NE(read.get(), nullptr);
    // Writing the copy again covers every stored property at once, including those with no check
    // of their own below.
    EXPECT_EQ(write(read.get()), bytes);
    EXPECT_EQ(read->getName().toStdString(), "Caf\u00e9 filter");
    EXPECT_EQ(read->getSampleRate(), 48000);
    EXPECT_EQ(read->getIsInputConnected(), entry->getIsInputConnected());
    ASSERT_EQ(read->getEventOutputsCount(), 2u);
    // The port in two lists is one object, held by both and owned by neither.
    EXPECT_EQ(read->getEventOutputsAt(1), read->getEventInputsAt(0));
    EXPECT_EQ(read->getEventInputsAt(0)->getParent(), nullptr);
    EXPECT_EQ(read->getEventOutputsAt(0)->getKind(), zinth_cache::PortKind::value);
    EXPECT_EQ(read->getZinthPropertiesCount(), 4u);
    EXPECT_EQ(read->getZinthPropertiesAt(2)->getClassDefinition(),
              zinth::ZinthModule::instance->zinthFloatPropertyClass.get());

    // A second file's kinds are the same shared value objects.
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> again = readEntry(bytes);
    // The two entries come from separate reads, so equal pointers show that kinds are looked up
    // and not created per file. Comparing kinds by pointer, as newPort does, depends on this.
    EXPECT_EQ(again->getEventOutputsAt(0)->getKind(), read->getEventOutputsAt(0)->getKind());
}

// A file from outside: wherever it is cut, or whatever byte is wrong, reading
// ends in one of the readers' exceptions.
TEST_F(CompilerCacheEntryTest, EveryTruncationAndCorruptionEndsInAReadingError)
{
    Bytes bytes = write(realisticEntry().get());
    // A cut inside an array's elements is found by the array's bound before the stream ends.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::string error = readError(Bytes(bytes.begin(), bytes.begin() + length));
        ASSERT_TRUE(error == "io: End of stream" || error.find("longer than the remaining input") != std::string::npos)
            << length << ": " << error;
    }
    // The seed is fixed and the engine's raw output is used without a distribution, so the same
    // bytes are altered on every run and with every standard library.
    std::mt19937 random(40);
    for (int round = 0; round < 2000; ++round) {
        Bytes corrupt = bytes;
        std::size_t at = random() % corrupt.size();
        // The new byte can equal the old one, and a changed letter or number may still be valid.
        // An empty error is therefore accepted below, and only an exception from outside the
        // framework fails the round.
        corrupt[at] = static_cast<uint8_t>(random());
        std::string error = readError(corrupt);
        ASSERT_EQ(error.rfind("foreign: ", 0), std::string::npos) << at << ": " << error;
    }
}

TEST_F(CompilerCacheEntryTest, APortDescriptionFileIsNoEntry)
{
    SmartPtr<core::ModelObject> object = read(portBytes());
    ASSERT_NE(object.get(), nullptr);
    EXPECT_NE(dynamic_cast<zinth_cache::PortInfo*>(object.get()), nullptr);
    EXPECT_EQ(dynamic_cast<zinth_cache::ZinthCompilerCacheEntry*>(object.get()), nullptr);
}

// The framework reads a null element as null; the compile refuses it.
TEST_F(CompilerCacheEntryTest, ANullPortIsReadAsNull)
{
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry =
        readEntry(entryBytes(cat({{0, 0, 0, 0}, repeat(kEndOfList, 4)})));
    ASSERT_NE(entry.get(), nullptr);
    // Four zero bytes at an element's place are a null element and not the end of the list, so the
    // list has one entry. Code that walks the ports has to expect a null pointer.
    ASSERT_EQ(entry->getAudioInputsCount(), 1u);
    EXPECT_EQ(entry->getAudioInputsAt(0), nullptr);
}

TEST_F(CompilerCacheEntryTest, ResetGivesTheDeclaredDefaults)
{
    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry = newEntry();
    EXPECT_TRUE(entry->getIsPolyphonic());
    EXPECT_FALSE(entry->getParallelVoiceProcessing() || entry->getAreAssertionsEnabled() ||
                 entry->getHasDebugMetadata() || entry->getHasPrintlnDebugging() ||
                 entry->getHasArrayBoundsChecking() || entry->getStrictlyMono());
    // Compared as one vector, so a failure prints all five values together.
    EXPECT_EQ((std::vector<int32_t>{entry->getRevision(), entry->getSampleRate(), entry->getBlockSize(),
                                    entry->getFftOrder(), entry->getParentChannelCount()}),
              (std::vector<int32_t>{1, 44100, 256, 12, 2}));
    // newPort gives this port a kind, an index of 3, 2 channels and an event size of 8, so the
    // reset below has values to undo.
    SmartPtr<zinth_cache::PortInfo> port = newPort("", zinth_cache::PortKind::event, 3);
    for (core::PropertyDefinition* property : port->getClassDefinition()->getProperties()) {
        property->resetToDefault(port.get());
    }
    EXPECT_EQ(port->getKind(), zinth_cache::PortKind::audio);
    // A bitwise OR is zero only when each of its operands is zero, so one check covers all four
    // integers.
    EXPECT_EQ(port->getChannelCount() | port->getIndex() | port->getIsCompressedMask() | port->getEventSize(), 0);
    EXPECT_FALSE(port->getIsInput() || port->getIsDoublePrecision() || port->getIsCompressable());
}

TEST(ZinthModulesTest, RegisteringTheTestModuleFirstCreatesTheOtherTwoOnce)
{
    SmartPtr<core::Model> model(new core::Model());
    zinth_test::ZinthTestModule::ensureRegistered(*model);
    std::vector<std::string> names;
    for (const auto& module : model->getModules()) {
        names.push_back(module->getName().toStdString());
    }
    // The order of registration matters here: core comes first, and the test module follows the
    // two it brings in.
    EXPECT_EQ(names, (std::vector<std::string>{"core", "zinth", "zinth_cache", "zinth_test"}));
    // Registering again must leave the model as it is; a second copy would raise the module count
    // above four.
    zinth::ZinthModule::ensureRegistered(*model);
    zinth_cache::ZinthCacheModule::ensureRegistered(*model);
    zinth_test::ZinthTestModule::ensureRegistered(*model);
    EXPECT_EQ(model->getModules().size(), 4u);
    EXPECT_EQ(zinth::ZinthModule::instance->getClasses().size(), 5u);
    // Among these are the ids the byte helpers spell in hexadecimal: 2427 is 0x097B, the entry,
    // 2428 is 0x097C, the port, and 3367 is 0x0D27, the abstract property.
    for (int32_t id : {3365, 3366, 3367, 3368, 3542, 2427, 2428, 3393, 2426, 2429, 2430}) {
        EXPECT_NE(model->findClass(id), nullptr) << id;
    }
}

TEST(ZinthModulesTest, SettersStoreOnlyOrderedChanges)
{
    SmartPtr<core::Model> model(new core::Model());
    zinth_test::ZinthTestModule::ensureRegistered(*model);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    SmartPtr<zinth::ZinthFloatProperty> property(static_cast<zinth::ZinthFloatProperty*>(
        zinth::ZinthModule::instance->zinthFloatPropertyClass->newInstance()));
    property->setValue(1.0);
    // NaN is neither less nor greater than 1.0, so it does not count as a change and the old value
    // stays.
    property->setValue(nan);
    EXPECT_EQ(property->getValue(), 1.0);
    property->setMin(nan);
    EXPECT_EQ(property->getMin(), 0.0);

    SmartPtr<zinth::ZinthEnumProperty> choice(static_cast<zinth::ZinthEnumProperty*>(
        zinth::ZinthModule::instance->zinthEnumPropertyClass->newInstance()));
    choice->setEnumEntries({String("a"), String("b")});
    // The buffer's address serves as a witness: had the setter moved the equal list in, the vector
    // would have come with a buffer of its own.
    const String* stored = choice->getEnumEntries().data();
    choice->setEnumEntries({String("a"), String("b")});
    EXPECT_EQ(choice->getEnumEntries().data(), stored);
    choice->setEnumEntries({String("a"), String("c")});
    EXPECT_EQ(choice->getEnumEntries()[1].toStdString(), "c");

    SmartPtr<zinth_test::ExecutionTestAudio> audio(static_cast<zinth_test::ExecutionTestAudio*>(
        zinth_test::ZinthTestModule::instance->executionTestAudioClass->newInstance()));
    audio->setData({1.0, 2.0, nan});
    const double* data = audio->getData().data();
    // Element 0 is equal, element 1 compares 2.0 with NaN and element 2 compares NaN with 3.0.
    // None is an ordered difference, so the stored array is kept.
    audio->setData({1.0, nan, 3.0});  // differs only where one side is NaN
    EXPECT_EQ(audio->getData().data(), data);
    // 2.0 against 2.5 is an ordered difference, and one such element is enough for the new array
    // to be stored.
    audio->setData({1.0, 2.5, 3.0});
    EXPECT_EQ(audio->getData()[1], 2.5);
}

// A file is not a peer out of step: one that names a MIDI event matcher
// whose expression holds a node code outside 0-26 is refused when read (it
// stopped the engine before); the message names the code.
TEST(CompilerCacheEntryFileTest, AnUnknownMidiEventExpressionCodeIsRefusedWhenRead)
{
    SmartPtr<core::Model> model(new core::Model());
    // The matcher belongs to a module that the zinth test module does not bring in, so the full
    // set is registered and the class is looked up by name.
    quonta::schema::registerSchemaModules(*model);
    core::ClassDefinition* c = model->findClass(String("tamso_engine_configuration.single_midi_event_value_matcher"));
    ASSERT_NE(c, nullptr);
    // Read low byte first, the first expression is the code 27, one past the range. The second
    // starts with 2, which is in range, and goes on with 0xFFFFFFFF, so a check of the leading
    // code alone would not refuse it.
    for (const Bytes& expression : {Bytes{27, 0, 0, 0}, Bytes{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}) {
        SmartPtr<core::ModelObject> matcher(c->newInstance());
        matcher->initRelationships();
        for (core::PropertyDefinition* property : c->getProperties()) {
            property->resetToDefault(matcher.get());
        }
        auto* data = dynamic_cast<core::ByteArrayAttributeDefinition*>(c->getMember(String("event_matcher_expression_data")));
        ASSERT_NE(data, nullptr);
        // Puts the raw bytes into the object through the attribute definition; the object has to
        // accept them here so that the refusal can come from reading.
        data->getValueReference(matcher.get()) = expression;
        // Written outside the try block, so an exception from writing fails the test and cannot
        // pass for the expected refusal.
        const Bytes bytes = write(matcher.get());
        try {
            model->getCoreModule()->getObjectClass()->readObjectFromData(bytes, core::ReadOptions::nonTransientProperties);
            FAIL() << "read";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString().rfind("Invalid MIDI event Expression type ", 0), 0u);
        }
    }
}

} // namespace
