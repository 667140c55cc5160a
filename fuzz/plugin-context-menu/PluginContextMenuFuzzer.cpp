// Bytes as "menu_info_data": the parameter atom's reader turns them into a
// menu (an unreadable array gives the empty one), the request to the host
// writes the menu, and the host's reader must read back the same items.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginHostRequests.h"
#include "tmo/plugin/PluginDeviceParameterAtom.h"

using base::core::SmartPtr;

namespace {

// Each kind adds a base value of its own plus id, tick or title length: an action with id 3 gives
// 4, a separator 3, a ticked toggle with id 4 gives 7, together 14. The casts to unsigned let the
// sum wrap, so negative or huge ids cause no signed overflow.
struct Counting : plugin::ContextMenuItemInfoVisitor {
    void visitAction(const base::core::String&, bool, std::int32_t id) override { sum += 1 + std::uint32_t(id); }
    void visitToggle(const base::core::String&, bool, bool ticked, std::int32_t id) override
    {
        sum += 2 + std::uint32_t(id) + (ticked ? 1u : 0u);
    }
    void visitSeparator() override { sum += 3; }
    void visitTitle(const base::core::String& title) override { sum += 4 + std::uint32_t(title.length()); }
    std::uint32_t sum = 0;
};

std::uint32_t fingerprint(const plugin::ContextMenuInfo& menu)
{
    Counting counting;
    for (const auto& item : menu.getItems()) {
        item->accept(counting);
    }
    return counting.sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    SmartPtr<plugin::ContextMenuInfo> menu = tmo::core::PluginDeviceParameterAtom::readMenuInfo(bytes);
    if (!menu) {
        std::abort();
    }
    SmartPtr<plugin::CreatedContextMenuRequest> request(new plugin::CreatedContextMenuRequest(nullptr, 7, menu.get()));
    std::vector<std::uint8_t> written;
    {
        // The scope ends the stream before the vector it fills is read back.
        SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(&written));
        request->write(*out);
    }
    // Starts without a menu, so what getMenu() gives after read() came out of the bytes.
    SmartPtr<plugin::CreatedContextMenuRequest> back(new plugin::CreatedContextMenuRequest(nullptr));
    SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(&written));
    back->read(*in);
    // The null test comes first since the rest dereferences the menu. The item count tells apart
    // what the sum cannot: an action and an unticked toggle, both with id 0, sum to 3 like a
    // single separator.
    if (back->getMenu() == nullptr || back->getMenu()->getItems().size() != menu->getItems().size() ||
        fingerprint(*back->getMenu()) != fingerprint(*menu)) {
        std::abort();
    }
    return 0;
}
