#include "plugin/vst3/Vst3ContextMenu.h"

#include <cstring>

#include "plugin/vst3/Vst3Message.h"
#include "plugin/vst3/Vst3PluginInstance.h"

namespace plugin::vst3 {

namespace {

ContextMenuItem itemOf(const base::core::String& title, int32 tag, int32 flags)
{
    ContextMenuItem item;
    std::memset(&item, 0, sizeof item);
    const std::u16string units = toUtf16(title);
    copyToString128(units.data(), units.size(), item.name);
    item.tag = tag;
    item.flags = flags;
    return item;
}

} // namespace

Vst3ParameterContextMenu::Vst3ParameterContextMenu(Vst3PluginInstance* instance, ParamID id)
    : instance(instance), parameterId(id)
{
}

Vst3ParameterContextMenu::~Vst3ParameterContextMenu()
{
    instance->invokeClientParameterAction(parameterId, -1);
    for (IContextMenuTarget* target : targets) {
        if (target != nullptr) {
            target->release();
        }
    }
}

tresult Vst3ParameterContextMenu::getItem(int32 index, Item& item, IContextMenuTarget** target)
{
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        return kInvalidArgument;
    }
    item = items[static_cast<std::size_t>(index)];
    if (target != nullptr) {
        *target = targets[static_cast<std::size_t>(index)];
    }
    return kResultOk;
}

tresult Vst3ParameterContextMenu::addItem(const Item& item, IContextMenuTarget* target)
{
    items.push_back(item);
    if (target != nullptr) {
        target->addRef();
    }
    targets.push_back(target);
    return kResultOk;
}

tresult Vst3ParameterContextMenu::popup(UCoord x, UCoord y)
{
    instance->showParameterContextMenu(parameterId, x, y);
    return kResultOk;
}

ClientActionContextMenuTarget::ClientActionContextMenuTarget(Vst3PluginInstance* instance, ParamID id, int32 tag)
    : instance(instance), parameterId(id), tag(tag)
{
}

tresult ClientActionContextMenuTarget::executeMenuItem(int32)
{
    instance->invokeClientParameterAction(parameterId, tag);
    return kResultOk;
}

void Vst3ParameterContextMenuBuilder::visitAction(const base::core::String& title, bool enabled, std::int32_t actionId)
{
    auto* target = new ClientActionContextMenuTarget(menu.instanceOf(), menu.parameterOf(), actionId);
    menu.addItem(itemOf(title, actionId, enabled ? 0 : kIsDisabled), target);
    target->release();
}

void Vst3ParameterContextMenuBuilder::visitToggle(const base::core::String& title, bool enabled, bool ticked,
                                                  std::int32_t actionId)
{
    auto* target = new ClientActionContextMenuTarget(menu.instanceOf(), menu.parameterOf(), actionId);
    menu.addItem(itemOf(title, actionId, (enabled ? 0 : kIsDisabled) | (ticked ? kIsChecked : 0)), target);
    target->release();
}

void Vst3ParameterContextMenuBuilder::visitSeparator()
{
    menu.addItem(itemOf(base::core::String(), 0, kIsSeparator), nullptr);
}

void Vst3ParameterContextMenuBuilder::visitTitle(const base::core::String& title)
{
    menu.addItem(itemOf(title, 0, kIsSeparator), nullptr);
}

} // namespace plugin::vst3
