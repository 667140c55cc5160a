// Writes the seed corpus of plugin-context-menu: menus as the user interface
// encodes them (big-endian, UTF-8 texts), and two that do not read.

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/ContextMenuInfo.h"

using namespace base::core;
using namespace plugin;

namespace {

std::vector<std::uint8_t> encoded(const ContextMenuInfo& menu)
{
    std::vector<std::uint8_t> bytes;
    // The stream writes through the address of bytes, so the vector is declared first and outlives
    // it.
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes));
    menu.write(*out);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string folder = argv[1];
    ContextMenuInfo empty;
    quonta::fuzz::writeSeed(folder, "empty", encoded(empty));
    ContextMenuInfo full;
    // U+00E9 takes two bytes in UTF-8, so this title has 8 characters but 9 encoded bytes.
    full.getItems().emplace_back(new TitleContextMenuItemInfo(String("Cutoff \u00e9")));
    full.getItems().emplace_back(new ActionContextMenuItemInfo(String("Reset"), true, 3));
    full.getItems().emplace_back(new SeparatorContextMenuItemInfo());
    full.getItems().emplace_back(new ToggleContextMenuItemInfo(String("Fine"), false, 4, true));
    quonta::fuzz::writeSeed(folder, "four-kinds", encoded(full));
    // A count of 1, then 9 where the item's kind belongs, both as 32-bit big-endian numbers.
    quonta::fuzz::writeSeed(folder, "unknown-kind", std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 9});
    // The count is 2147483647 but only four bytes follow, so the data ends long before the
    // promised items do.
    quonta::fuzz::writeSeed(folder, "huge-count", std::vector<std::uint8_t>{0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 2});
    return 0;
}
