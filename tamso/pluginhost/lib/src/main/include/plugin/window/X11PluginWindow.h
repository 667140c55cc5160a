#pragma once

// The X11 window a plug-in editor is embedded in.
//
// One connection to the X server per host main thread, opened with the first
// editor and read by the host's loop; without DISPLAY no window is made (one
// line on standard error). The window reports what the user does with it
// through its instance: moves and sizes (ConfigureNotify events we did not
// cause, snapped into the work area and fitted to the editor), closing
// (WM_DELETE_WINDOW), clicks (raised by the user) and keys. Activation
// within 500 ms after showing goes back to the owner, so that opening an
// editor leaves the keyboard with the user interface.
//
// Threads: the host main thread only.

#include <cstdint>
#include <memory>

#include "plugin/PluginWindow.h"
#include "plugin/window/WindowPlacement.h"

namespace plugin::window {

// The factory the host program installs: an X11 window for every editor.
PluginWindowFactory x11WindowFactory();

// Windows virtual-key code of an X keysym, 0 for none.
std::int32_t virtualKeyOfKeysym(unsigned long keysym);

class X11Connection;

class X11PluginWindow : public PluginWindow {
public:
    // Null when no connection to the X server can be made.
    static std::unique_ptr<X11PluginWindow> create(PluginHost& host, PluginInstance& instance, std::int64_t owner,
                                                   std::int32_t width, std::int32_t height, std::int32_t x,
                                                   std::int32_t y);
    ~X11PluginWindow() override;

    std::int64_t getNativeHandle() const override { return static_cast<std::int64_t>(window); }
    double getScaleFactor() const override;
    bool isReady() const override { return window != 0; }
    void storeSize(std::int32_t width, std::int32_t height) override;
    void setContentSize(std::int32_t width, std::int32_t height) override;
    void setPosition(std::int32_t x, std::int32_t y) override;
    void setTitle(const base::core::String& title) override;
    void show() override;
    void hide() override;
    // Where the window manager's frame starts: the client area's root
    // position less the frame extents it announces (none without one).
    void getPosition(std::int32_t& x, std::int32_t& y) const override;
    void postKey(const PluginKeyMessage& message) override;

    // From the connection's event dispatch.
    void handleEvent(void* event);
    std::int64_t getOwner() const { return owner; }

private:
    X11PluginWindow(PluginHost& host, PluginInstance& instance, X11Connection& connection, std::int64_t owner);
    WindowRect workArea() const;
    WindowRect frameExtents() const;
    // The client rectangle as the window rectangle, fitted, back as a client rectangle.
    WindowRect placeClient(const WindowRect& client, bool snap) const;
    void applyClient(const WindowRect& client, bool move, bool resize);
    void handleConfigure(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void handleKey(void* event, bool down);
    void startEditorTimer();

    PluginHost& host;
    PluginInstance& instance;
    X11Connection& connection;
    std::int64_t owner;
    unsigned long window = 0;
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;
    WindowRect current;  // the client rectangle as last known
    WindowRect expected; // the last one we asked for
    bool expecting = false;
    std::int64_t shownTime = 0;
    std::int64_t clickTime = 0;
    int timerFd = -1;
};

} // namespace plugin::window
