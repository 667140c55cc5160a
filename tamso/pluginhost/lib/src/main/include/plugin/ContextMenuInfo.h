#pragma once

#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace plugin {

// Receives the fields of one context-menu item, by kind.
class ContextMenuItemInfoVisitor {
public:
    virtual ~ContextMenuItemInfoVisitor() = default;
    virtual void visitAction(const base::core::String& title, bool enabled, std::int32_t actionId) = 0;
    virtual void visitToggle(const base::core::String& title, bool enabled, bool ticked, std::int32_t actionId) = 0;
    virtual void visitSeparator() = 0;
    virtual void visitTitle(const base::core::String& title) = 0;
};

// One item of a parameter context menu. On a stream: an int32 kind, then the
// item's fields, numbers in the stream's byte order.
class ContextMenuItemInfo : public base::core::Object {
public:
    enum Kind : std::int32_t { ACTION = 0, TOGGLE = 1, SEPARATOR = 2, TITLE = 3 };

    virtual Kind getKind() const = 0;
    // The fields without the kind (the list writer writes the kind).
    virtual void write(base::core::OutputStream& out) const = 0;
    virtual void accept(ContextMenuItemInfoVisitor& visitor) const = 0;
};

class ActionContextMenuItemInfo : public ContextMenuItemInfo {
public:
    ActionContextMenuItemInfo(const base::core::String& title, bool enabled, std::int32_t actionId)
        : title(title), enabled(enabled), actionId(actionId)
    {
    }
    Kind getKind() const override { return ACTION; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitAction(title, enabled, actionId); }

protected:
    base::core::String title;
    bool enabled;
    std::int32_t actionId;
};

class ToggleContextMenuItemInfo : public ActionContextMenuItemInfo {
public:
    ToggleContextMenuItemInfo(const base::core::String& title, bool enabled, std::int32_t actionId, bool ticked)
        : ActionContextMenuItemInfo(title, enabled, actionId), ticked(ticked)
    {
    }
    Kind getKind() const override { return TOGGLE; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) const override
    {
        visitor.visitToggle(title, enabled, ticked, actionId);
    }

private:
    bool ticked;
};

class SeparatorContextMenuItemInfo : public ContextMenuItemInfo {
public:
    Kind getKind() const override { return SEPARATOR; }
    void write(base::core::OutputStream&) const override {}
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitSeparator(); }
};

class TitleContextMenuItemInfo : public ContextMenuItemInfo {
public:
    explicit TitleContextMenuItemInfo(const base::core::String& title) : title(title) {}
    Kind getKind() const override { return TITLE; }
    void write(base::core::OutputStream& out) const override { out.writeString(title); }
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitTitle(title); }

private:
    base::core::String title;
};

// Reads one item (kind and fields). Another kind throws IOException "Unknown
// context menu item info kind".
base::core::SmartPtr<ContextMenuItemInfo> readContextMenuItemInfo(base::core::InputStream& in);

// A context menu: its items in order, shared.
class ContextMenuInfo : public base::core::Object {
public:
    std::vector<base::core::SmartPtr<ContextMenuItemInfo>>& getItems() { return items; }
    const std::vector<base::core::SmartPtr<ContextMenuItemInfo>>& getItems() const { return items; }

    // int32 item count, then each item's kind and fields. The reader throws
    // IOException ("Count too large: ", the unknown kind) or EOSException.
    static base::core::SmartPtr<ContextMenuInfo> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const;

private:
    std::vector<base::core::SmartPtr<ContextMenuItemInfo>> items;
};

} // namespace plugin
