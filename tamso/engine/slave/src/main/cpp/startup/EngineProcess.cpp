#include "tmo/startup/EngineProcess.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "base/core/OutputStream.h"
#include "base/core/SharedMemory.h"
#include "base/core/Semaphore.h"
#include "base/core/System.h"
#include "plugin/PluginAudioThreadContextManager.h"

namespace tmo::core {

namespace {

std::mutex addressMutex;
base::core::String host;
std::atomic<int32_t> port{0};
std::atomic<int> exitCode{0};

} // namespace

std::atomic<modrix::core::EventDrivenThread*> objectManagerThread{nullptr};
std::atomic<modrix::core::Model*> engineModel{nullptr};

void setServerAddress(const base::core::String& newHost, int32_t newPort)
{
    std::lock_guard<std::mutex> lock(addressMutex);
    host = newHost;
    port.store(newPort);
}

base::core::String serverHost()
{
    std::lock_guard<std::mutex> lock(addressMutex);
    return host;
}

int32_t serverPort() noexcept
{
    return port.load();
}

void setProcessExitCode(int code) noexcept
{
    exitCode.store(code);
}

int processExitCode() noexcept
{
    return exitCode.load();
}

void endProcess(int code)
{
    // The plug-in audio contexts' block is named system-wide and outlives a
    // process that does not release it. Only the name goes: threads still
    // using the block keep their view until the process is gone.
    if (base::core::SharedMemory* contexts = plugin::PluginAudioThreadContextManager::getSharedMemory()) {
        ::shm_unlink(("/" + contexts->getName().toStdString()).c_str());
    }
    // So are the semaphores this process announced to its peers: a client
    // whose clean-up has not run yet (its connection goes after the one that
    // ends the process) would leave its name behind.
    base::core::Semaphore::removeServerNames();
    base::core::System::out()->flush();
    base::core::System::err()->flush();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace tmo::core
