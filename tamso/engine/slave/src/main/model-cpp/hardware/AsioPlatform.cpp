// The system's backend of the ASIO platform layer: there is no driver
// registry here, so no driver is ever found or created; the millisecond
// clock is the monotonic clock, which needs no period request.

#include "tmo/hardware/AsioPlatform.h"

#include <ctime>

namespace tmo::preferences {

namespace {

class SystemAsioPlatform final : public AsioPlatform {
public:
    bool openDriverKey() override { return false; }
    bool enumDriverSubkey(int32_t, base::core::String&) override { return false; }
    bool readDriverValue(const base::core::String&, const char*, base::core::String&) override { return false; }
    bool enumClassKey(int32_t, base::core::String&) override { return false; }
    bool readServerPath(const base::core::String&, base::core::String&) override { return false; }
    bool fileOpensForReading(const base::core::String&) override { return false; }
    base::core::String systemDirectory() override { return {}; }
    void initializeObjects() override {}
    AsioDriver* createDriver(const AsioClassId&) override { return nullptr; }
    uint32_t timeGetTime() override
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
    }
    bool beginShortTimerPeriod() override { return true; }
    void endShortTimerPeriod() override {}
};

SystemAsioPlatform systemPlatform;
AsioPlatform* installed = nullptr;

} // namespace

AsioPlatform& asioPlatform()
{
    return installed ? *installed : systemPlatform;
}

void setAsioPlatform(AsioPlatform* platform)
{
    installed = platform;
}

} // namespace tmo::preferences
