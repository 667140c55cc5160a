#include "plugin/PluginAudioThreadContextManager.h"

#include <memory>
#include <vector>

namespace plugin {

namespace {

// Owns the pool's first reference of each list.
struct OwnedVst3Pair {
    Vst3EventListPair lists{new Vst3EventList(), new Vst3EventList()};
    OwnedVst3Pair() = default;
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
    std::vector<std::unique_ptr<ClapEventContext>> clap;
};

Pools& pools()
{
    static Pools instance;
    return instance;
}

} // namespace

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
