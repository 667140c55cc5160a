#pragma once

// PluginWindow: the host window a plug-in editor is embedded in, as the
// instance base drives it. No window system is bound yet: the host core makes
// windows through a factory it is given (a headless one in tests), so the
// editor bookkeeping runs without a display.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/core/String.h"

namespace plugin {

class PluginHost;
class PluginInstance;

// Host main thread only.
class PluginWindow {
public:
    virtual ~PluginWindow() = default;
    virtual std::int64_t getNativeHandle() const = 0;
    // The display's scaling of the window (1.0 = 96 dpi).
    virtual double getScaleFactor() const = 0;
    // Whether the native window exists and can take the editor.
    virtual bool isReady() const = 0;
    // The requested size, as the instance stores it.
    virtual void storeSize(std::int32_t width, std::int32_t height) = 0;
    virtual void setContentSize(std::int32_t width, std::int32_t height) = 0;
    virtual void setPosition(std::int32_t x, std::int32_t y) = 0;
    virtual void setTitle(const base::core::String& title) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// Makes the window of an instance's editor: owner handle, size, position.
using PluginWindowFactory = std::function<std::unique_ptr<PluginWindow>(
    PluginHost& host, PluginInstance& instance, std::int64_t parent, std::int32_t width, std::int32_t height,
    std::int32_t x, std::int32_t y)>;

} // namespace plugin
