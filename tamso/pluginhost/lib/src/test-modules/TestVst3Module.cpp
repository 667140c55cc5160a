// A VST 3 module of our own for tests: a factory with an effect class
// (Fx|Reverb|Delay), a controller class and an instrument class
// (Instrument|Synth). QUONTA_TEST_MODULE_ENTRY=false makes "ModuleEntry"
// refuse; QUONTA_TEST_NULL_FACTORY makes "GetPluginFactory" return null.
// quontaTestModuleCounters tells how often the module was entered and left.

#include <cstdlib>
#include <cstring>

#include "plugin/vst3/Vst3Factory.h"

using namespace plugin::vst3;

namespace {

// The order of the fields matters: the test receives a pointer to the first and finds entries,
// exits and factories in that order.
struct Counters {
    int entries = 0;
    int exits = 0;
    int factories = 0;
};
Counters counters;

struct ClassRow {
    std::uint8_t firstByte;
    const char* category;
    const char* name;
    const char* subCategories;
};

// The number of rows is repeated as 3 in countClasses and in both index checks; a new row needs
// all of them changed.
const ClassRow rows[] = {
    {0x11, kVstAudioEffectClass, "Test Reverb", "Fx|Reverb|Delay"},
    {0x22, "Component Controller Class", "Test Controller", ""},
    {0x33, kVstAudioEffectClass, "Test Synth", "Instrument|Synth"},
};

// Fills an id with 16 rising bytes: 0x11 gives 0x11 to 0x20, and 0x22 gives 0x22 to 0x31. The
// first bytes in the table are far enough apart to keep the ids distinct.
void fillId(TUID cid, std::uint8_t first)
{
    for (int i = 0; i < 16; ++i) {
        cid[i] = static_cast<std::uint8_t>(first + i);
    }
}

// A single static object serves all callers. Reference counts are kept but never free it.
class Factory : public IPluginFactory2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // All three interfaces are answered with the same pointer, and each success adds a
        // reference that the caller must release.
        if (std::memcmp(iid, IPluginFactory2_iid.bytes, 16) == 0 || std::memcmp(iid, IPluginFactory_iid.bytes, 16) == 0 ||
            std::memcmp(iid, FUnknown_iid.bytes, 16) == 0) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t addRef() override { return ++references; }
    // Does not delete at zero, because the factory is a static object and not on the heap.
    std::uint32_t release() override { return --references; }
    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        std::strcpy(info->vendor, "Quonta Test");
        return kResultOk;
    }
    std::int32_t countClasses() override { return 3; }
    tresult getClassInfo(std::int32_t index, PClassInfo* info) override
    {
        if (index < 0 || index >= 3) {
            return kInvalidArgument;
        }
        fillId(info->cid, rows[index].firstByte);
        info->cardinality = 0x7FFFFFFF;
        std::strcpy(info->category, rows[index].category);
        std::strcpy(info->name, rows[index].name);
        return kResultOk;
    }
    // The classes can be listed but not created: every request is refused and the result pointer
    // is cleared.
    tresult createInstance(const char*, const char*, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override
    {
        if (index < 0 || index >= 3) {
            return kInvalidArgument;
        }
        fillId(info->cid, rows[index].firstByte);
        std::strcpy(info->category, rows[index].category);
        std::strcpy(info->name, rows[index].name);
        std::strcpy(info->subCategories, rows[index].subCategories);
        std::strcpy(info->version, "1.2.3");
        // A vendor field without its NUL: nothing after it may be read as part of it.
        std::memset(info->vendor, 'V', sizeof info->vendor);
        return kResultOk;
    }

    // Starts at 1 for the module's own reference, so balanced callers never bring it down to 0.
    std::uint32_t references = 1;
};

Factory factory;

} // namespace

// Refused entries are counted too. Only the exact text "false" refuses; an unset variable or any
// other value, such as "0", lets the module load.
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    ++counters.entries;
    const char* mode = std::getenv("QUONTA_TEST_MODULE_ENTRY");
    return mode == nullptr || std::strcmp(mode, "false") != 0;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit()
{
    ++counters.exits;
    return true;
}

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    // Counted before the null check, so a call that returns no factory still shows up.
    ++counters.factories;
    if (std::getenv("QUONTA_TEST_NULL_FACTORY") != nullptr) {
        return nullptr;
    }
    // Each successful call hands the caller its own reference: the first raises the count from 1
    // to 2, and the caller's release brings it back to 1.
    factory.addRef();
    return &factory;
}

extern "C" __attribute__((visibility("default"))) const int* quontaTestModuleCounters()
{
    // Points at live counters inside the module, so the values change with later calls and the
    // pointer is good only while the module stays loaded.
    return &counters.entries;
}
