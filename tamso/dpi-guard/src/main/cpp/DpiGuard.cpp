#include "DpiGuard.h"

#include <atomic>

namespace {

// The DPI of a window without per-monitor scaling.
constexpr int DEFAULT_DPI = 96;

// Whether threads created from now on are to be made DPI-aware. No thread
// creation hook exists here and no thread is ever made aware, so the flag is
// only kept as the interface says.
std::atomic<bool> createThreadTrapInstalled{false};

} // namespace

bool supportsDpiAware()
{
    return false;
}

void setThreadToDpiAwareAndInstallCreateThreadTrap()
{
    // As on a system without per-thread awareness: only clear the trap.
    createThreadTrapInstalled.store(false, std::memory_order_relaxed);
}

void setThreadToDpiUnawareAndUninstallCreateThreadTrap()
{
}

int getDPIForWindow(void*)
{
    return DEFAULT_DPI;
}

bool physicalToLogical(void*, int&, int&)
{
    return false;
}

bool logicalToPhysical(void*, int&, int&)
{
    return false;
}
