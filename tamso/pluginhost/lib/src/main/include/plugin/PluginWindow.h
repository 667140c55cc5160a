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

// A key message of the host's main thread: key-down or key-up with its scan
// code, the auto-repeat bit, the window it is for and that window's parent.
struct PluginKeyMessage {
    bool down = true;
    std::int32_t scanCode = 0;
    bool autoRepeat = false;
    std::int64_t window = 0;
    std::int64_t parentWindow = 0;
};

// The keyboard as it is when a key message is filtered.
struct PluginKeyboardState {
    bool leftShift = false;
    bool rightShift = false;
    bool leftControl = false;
    bool rightControl = false;
    bool leftAlt = false;
    bool capsLock = false;
};

// Takes key messages forwarded to it (a window that turns keys into notes).
class PluginKeyReceiver {
public:
    virtual ~PluginKeyReceiver() = default;
    virtual void postKey(const PluginKeyMessage& message) = 0;
};

// Host main thread only. Keys the plug-in's editor did not take are
// forwarded to its window.
class PluginWindow : public PluginKeyReceiver {
public:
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
    // The screen position of the whole window's top-left corner (its frame
    // included); 0, 0 when it cannot be told.
    virtual void getPosition(std::int32_t& x, std::int32_t& y) const
    {
        x = 0;
        y = 0;
    }
};

// Makes the window of an instance's editor: owner handle, size, position.
using PluginWindowFactory = std::function<std::unique_ptr<PluginWindow>(
    PluginHost& host, PluginInstance& instance, std::int64_t parent, std::int32_t width, std::int32_t height,
    std::int32_t x, std::int32_t y)>;

} // namespace plugin
