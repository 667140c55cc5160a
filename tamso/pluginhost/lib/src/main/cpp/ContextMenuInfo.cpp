/*
 * Writes a context menu to a stream and reads it back. A menu is a count followed by its items,
 * each led by an int32 kind that the menu writes itself, since an item's own write puts out only
 * its fields. Reading uses that kind to choose the item type, so both directions must keep the
 * same field order.
 */
#include "plugin/ContextMenuInfo.h"

#include "base/core/Exception.h"
#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

void ActionContextMenuItemInfo::write(OutputStream& out) const
{
    out.writeString(title);
    writeBool(out, enabled);
    out.writeInt32(actionId);
}

void ToggleContextMenuItemInfo::write(OutputStream& out) const
{
    ActionContextMenuItemInfo::write(out);
    writeBool(out, ticked);
}

SmartPtr<ContextMenuItemInfo> readContextMenuItemInfo(InputStream& in)
{
    const std::int32_t kind = in.readInt32();
    switch (kind) {
    case ContextMenuItemInfo::ACTION: {
        // Each field goes into a local first because C++ does not fix the order in which
        // constructor arguments are evaluated, and the stream must be read in the order it was
        // written.
        const String title = in.readString();
        const bool enabled = in.readBool();
        const std::int32_t actionId = in.readInt32();
        return SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(title, enabled, actionId));
    }
    case ContextMenuItemInfo::TOGGLE: {
        const String title = in.readString();
        const bool enabled = in.readBool();
        const std::int32_t actionId = in.readInt32();
        const bool ticked = in.readBool();
        return SmartPtr<ContextMenuItemInfo>(new ToggleContextMenuItemInfo(title, enabled, actionId, ticked));
    }
    case ContextMenuItemInfo::SEPARATOR:
        return SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo());
    case ContextMenuItemInfo::TITLE:
        return SmartPtr<ContextMenuItemInfo>(new TitleContextMenuItemInfo(in.readString()));
    default:
        // Items carry no length, so an unknown kind cannot be skipped and ends the whole read.
        throw IOException(String("Unknown context menu item info kind"));
    }
}

SmartPtr<ContextMenuInfo> ContextMenuInfo::read(InputStream& in)
{
    SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
    const std::int32_t count = readWireCount(in);
    for (std::int32_t i = 0; i < count; ++i) {
        menu->items.push_back(readContextMenuItemInfo(in));
    }
    return menu;
}

void ContextMenuInfo::write(OutputStream& out) const
{
    out.writeInt32(static_cast<std::int32_t>(items.size()));
    for (const auto& item : items) {
        out.writeInt32(item->getKind());
        item->write(out);
    }
}

} // namespace plugin
