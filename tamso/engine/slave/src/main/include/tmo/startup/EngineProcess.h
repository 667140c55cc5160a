#pragma once

// What the engine process publishes once at start-up for the code that runs
// later: where the user interface's server is, the object model, the
// "Object Manager" thread, and how a thread other than `main` ends the
// process.
//
// Only `main` returns from the process. Any other thread that must end it
// (a refused configuration login, the end of the configuration connection)
// flushes the standard streams and leaves at once with its exit code, so
// that no static destructor runs while other threads still use what it
// destroys.

#include <atomic>
#include <cstdint>

#include "base/core/String.h"

namespace modrix::core {
class EventDrivenThread;
class Model;
} // namespace modrix::core

namespace tmo::core {

// Main thread, at start-up before the connections exist. The server's host
// (empty: this machine) and port.
void setServerAddress(const base::core::String& host, int32_t port);
// Any thread. Empty and 0 until set.
base::core::String serverHost();
int32_t serverPort() noexcept;

// The "Object Manager" thread while it exists, else null; written by `main`
// before the threads that read it start and cleared after they were joined.
extern std::atomic<modrix::core::EventDrivenThread*> objectManagerThread;
// The model with every schema module registered, published by `main`.
extern std::atomic<modrix::core::Model*> engineModel;

// Any thread. The code `main` returns once its loop has ended (0 unless set).
void setProcessExitCode(int code) noexcept;
int processExitCode() noexcept;

// Any thread; never returns. Removes the name of the plug-in audio contexts'
// shared memory, flushes the standard streams and ends the process at once
// with `code`: no exit handlers, no static destructors.
[[noreturn]] void endProcess(int code);

} // namespace tmo::core
