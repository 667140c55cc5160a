/*
 * Sets up the shared memory that holds the audio thread contexts and their signals, along with the
 * event containers each format needs per context. One side creates the block, the other opens it
 * by name, and both work out its layout from the context count, so they must use the same count.
 * The mapping and the containers are process-wide and have no lock, so setting up and releasing
 * must not overlap with use. release() drops the mapping but keeps the containers.
 */
#include "plugin/PluginAudioThreadContextManager.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"

namespace plugin {

namespace {

// Owns the pool's first reference of each list.
struct OwnedVst3Pair {
    Vst3EventListPair lists{new Vst3EventList(), new Vst3EventList()};
    OwnedVst3Pair() = default;
    // The source is emptied, so that the destructor does not release the lists a second time when
    // the vector moves its elements. The two pointers are set and cleared together, which is why
    // the destructor tests just one.
    OwnedVst3Pair(OwnedVst3Pair&& other) noexcept : lists(other.lists) { other.lists = {nullptr, nullptr}; }
    OwnedVst3Pair& operator=(OwnedVst3Pair&&) = delete;
    ~OwnedVst3Pair()
    {
        if (lists.input) {
            lists.input->release();
            lists.output->release();
        }
    }
};

struct Pools {
    std::vector<PluginAudioContextBuffer> vst2;
    std::vector<OwnedVst3Pair> vst3;
    // Held by pointer, so a context keeps its address when the vector grows.
    std::vector<std::unique_ptr<ClapEventContext>> clap;
};

Pools& pools()
{
    static Pools instance;
    return instance;
}

struct Mapping {
    base::core::SmartPtr<base::core::SharedMemory> memory;
    std::int32_t count = 0;
};

Mapping& mapping()
{
    static Mapping instance;
    return instance;
}

void install(base::core::SharedMemory* memory, std::int32_t n)
{
    // Checked before anything is stored, so a failure leaves the earlier mapping in place.
    if ((reinterpret_cast<std::uintptr_t>(memory->getDataPointer()) & 31) != 0) {
        throw base::core::IOException(base::core::String("sharedMemory->getBaseAddress() is not 32-byte aligned"));
    }
    PluginAudioThreadContextManager::allocateContexts(n);
    mapping().memory = memory;
    mapping().count = n;
}

// The contexts, then (on the next cache line) one PluginAudioSignals each.
std::uint64_t signalsOffset(std::int32_t n)
{
    const std::uint64_t contexts = static_cast<std::uint64_t>(n) * PluginAudioThreadContextManager::CONTEXT_SIZE +
                                   PluginAudioThreadContextManager::SLACK;
    return (contexts + 63) & ~std::uint64_t{63};
}

std::uint64_t blockSize(std::int32_t n)
{
    return signalsOffset(n) + static_cast<std::uint64_t>(n) * sizeof(PluginAudioSignals);
}

} // namespace

// CLAP contexts are added to those already there, while the other two pools are set to the count:
// two calls with 4 leave 8 CLAP contexts and 4 of each other kind. References into the VST2 and
// VST3 pools may not survive a call.
void PluginAudioThreadContextManager::allocateContexts(std::int32_t n)
{
    Pools& p = pools();
    const auto count = static_cast<std::size_t>(n < 0 ? 0 : n);
    p.clap.reserve(p.clap.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        p.clap.push_back(std::make_unique<ClapEventContext>());
    }
    p.vst2.resize(count);
    p.vst3.resize(count);
}

// A count below 1 becomes 1 here, whereas initClient() rejects it, so the other side should be
// told the count from getContextCount().
void PluginAudioThreadContextManager::initServer(std::int32_t n)
{
    if (n < 1) {
        n = 1;
    }
    base::core::SmartPtr<base::core::SharedMemory> memory = base::core::SharedMemory::createWithUniqueName(blockSize(n));
    install(memory.get(), n);
}

void PluginAudioThreadContextManager::initInProcess(std::int32_t n)
{
    initServer(n);
    mapping().memory->removeName();
}

void PluginAudioThreadContextManager::initClient(std::int32_t n, const base::core::String& name)
{
    if (n < 1) {
        throw base::core::IOException(base::core::String("Invalid audio context count"));
    }
    base::core::SmartPtr<base::core::SharedMemory> memory(new base::core::SharedMemory(name, blockSize(n)));
    memory->open();
    install(memory.get(), n);
}

void PluginAudioThreadContextManager::release()
{
    mapping().memory = nullptr;
    mapping().count = 0;
}

std::uint8_t* PluginAudioThreadContextManager::getBaseAddress()
{
    return mapping().memory ? static_cast<std::uint8_t*>(mapping().memory->getDataPointer()) : nullptr;
}

// Null without a mapping or for an index outside it. The container getters below check nothing and
// need a valid index.
PluginAudioSignals* PluginAudioThreadContextManager::getSignals(std::int32_t index)
{
    std::uint8_t* base = getBaseAddress();
    if (base == nullptr || index < 0 || index >= mapping().count) {
        return nullptr;
    }
    return reinterpret_cast<PluginAudioSignals*>(base + signalsOffset(mapping().count)) + index;
}

std::int32_t PluginAudioThreadContextManager::getContextCount()
{
    return mapping().count;
}

base::core::SharedMemory* PluginAudioThreadContextManager::getSharedMemory()
{
    return mapping().memory.get();
}

PluginAudioContextBuffer& PluginAudioThreadContextManager::getAudioContextBuffer(std::int32_t index)
{
    return pools().vst2[static_cast<std::size_t>(index)];
}

Vst3EventListPair& PluginAudioThreadContextManager::getVst3EventLists(std::int32_t index)
{
    return pools().vst3[static_cast<std::size_t>(index)].lists;
}

ClapEventContext& PluginAudioThreadContextManager::getClapEventContext(std::int32_t index)
{
    return *pools().clap[static_cast<std::size_t>(index)];
}

std::int32_t PluginAudioThreadContextManager::getClapEventContextCount()
{
    return static_cast<std::int32_t>(pools().clap.size());
}

} // namespace plugin
