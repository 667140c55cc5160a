// The system's backend of the endpoint audio layer, and the events the
// render loop waits on. There is no endpoint audio service here: creating
// the enumerator answers "Service not running".

#include "tmo/hardware/WasapiPlatform.h"

#include <condition_variable>
#include <mutex>

namespace tmo::preferences {

namespace {

// One lock and condition for every event: a waiter on two events wakes when
// either is set (events are few and rarely contended).
std::mutex& eventMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& eventChanged()
{
    static std::condition_variable changed;
    return changed;
}

class SystemWasapiPlatform final : public WasapiPlatform {
public:
    void initializeThread() override {}
    void uninitializeThread() override {}
    HRESULT createEnumerator(std::shared_ptr<WasapiDeviceEnumerator>& enumerator) override
    {
        enumerator.reset();
        return wasapi::serviceNotRunning;
    }
};

SystemWasapiPlatform systemPlatform;
WasapiPlatform* installed = nullptr;

} // namespace

void WasapiEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(eventMutex());
        signalled = true;
    }
    eventChanged().notify_all();
}

void WasapiEvent::reset()
{
    std::lock_guard<std::mutex> lock(eventMutex());
    signalled = false;
}

bool WasapiEvent::take()
{
    if (!signalled) {
        return false;
    }
    if (!manualReset) {
        signalled = false;
    }
    return true;
}

int WasapiEvent::waitForEither(WasapiEvent& first, WasapiEvent& second)
{
    std::unique_lock<std::mutex> lock(eventMutex());
    for (;;) {
        if (first.take()) {
            return 0;
        }
        if (second.take()) {
            return 1;
        }
        eventChanged().wait(lock);
    }
}

WasapiPlatform& wasapiPlatform()
{
    return installed ? *installed : systemPlatform;
}

void setWasapiPlatform(WasapiPlatform* platform)
{
    installed = platform;
}

} // namespace tmo::preferences
