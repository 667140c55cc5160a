#pragma once

// The parameter context menu a VST 3 plug-in asks the host for: the
// engine's items for that parameter, each engine item with a target that
// invokes it on the instance. Main thread; reference counted, 1 at creation.

#include <atomic>
#include <vector>

#include "base/core/SmartPtr.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/vst3/Vst3Interfaces.h"
#include "plugin/vst3/Vst3Object.h"

namespace plugin::vst3 {

class Vst3PluginInstance;

class Vst3ParameterContextMenu final : public Vst3Object<IContextMenu> {
public:
    Vst3ParameterContextMenu(Vst3PluginInstance* instance, ParamID id);

    int32 getItemCount() override { return static_cast<int32>(items.size()); }
    // kInvalidArgument outside the list; the target gets no new reference.
    tresult getItem(int32 index, Item& item, IContextMenuTarget** target) override;
    tresult addItem(const Item& item, IContextMenuTarget* target) override;
    tresult removeItem(const Item&, IContextMenuTarget*) override { return kNotImplemented; }
    tresult popup(UCoord x, UCoord y) override;

    Vst3PluginInstance* instanceOf() const { return instance.get(); }
    ParamID parameterOf() const { return parameterId; }

private:
    ~Vst3ParameterContextMenu() override;

    base::core::SmartPtr<Vst3PluginInstance> instance;
    ParamID parameterId;
    std::vector<Item> items;
    std::vector<IContextMenuTarget*> targets;
};

// Invokes an engine item's action on the instance.
class ClientActionContextMenuTarget final : public Vst3Object<IContextMenuTarget> {
public:
    ClientActionContextMenuTarget(Vst3PluginInstance* instance, ParamID id, int32 tag);

    // The stored tag is the one invoked.
    tresult executeMenuItem(int32 tag) override;

private:
    ~ClientActionContextMenuTarget() override = default;

    base::core::SmartPtr<Vst3PluginInstance> instance;
    ParamID parameterId;
    int32 tag;
};

// Appends the engine's items to a menu.
class Vst3ParameterContextMenuBuilder final : public ContextMenuItemInfoVisitor {
public:
    explicit Vst3ParameterContextMenuBuilder(Vst3ParameterContextMenu& menu) : menu(menu) {}
    void visitAction(const base::core::String& title, bool enabled, std::int32_t actionId) override;
    void visitToggle(const base::core::String& title, bool enabled, bool ticked, std::int32_t actionId) override;
    void visitSeparator() override;
    void visitTitle(const base::core::String& title) override;

private:
    Vst3ParameterContextMenu& menu;
};

} // namespace plugin::vst3
