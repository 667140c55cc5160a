// The six exports of dpi-guard, as a plain program so that the 32-bit build
// is checked by the same table as the 64-bit one. Exit status 0 when every
// row holds; the failing rows are printed.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DpiGuard.h"

namespace {

struct Row {
    const char* what;
    std::function<bool()> holds;
};

// A conversion must leave the point as it was and answer false.
bool convertsNothing(bool (*convert)(void*, int&, int&))
{
    int x = 1234;
    int y = -56;
    const bool converted = convert(reinterpret_cast<void*>(0x1000), x, y);
    return !converted && x == 1234 && y == -56;
}

} // namespace

int main()
{
    const std::vector<Row> rows{
        {"physical to logical before any other call", [] { return convertsNothing(physicalToLogical); }},
        {"logical to physical before any other call", [] { return convertsNothing(logicalToPhysical); }},
        {"DPI awareness is not supported", [] { return !supportsDpiAware(); }},
        {"a window has 96 dpi",
         [] { return getDPIForWindow(nullptr) == 96 && getDPIForWindow(reinterpret_cast<void*>(0x2000)) == 96; }},
        {"after installing the trap nothing converts",
         [] {
             setThreadToDpiAwareAndInstallCreateThreadTrap();
             return convertsNothing(physicalToLogical) && convertsNothing(logicalToPhysical) && !supportsDpiAware();
         }},
        {"after uninstalling a window still has 96 dpi",
         [] {
             setThreadToDpiUnawareAndUninstallCreateThreadTrap();
             return getDPIForWindow(nullptr) == 96 && convertsNothing(physicalToLogical);
         }},
    };
    int failed = 0;
    for (const Row& row : rows) {
        if (!row.holds()) {
            std::printf("FAILED: %s\n", row.what);
            ++failed;
        }
    }
    std::printf("%d of %zu rows hold (%zu-bit)\n", static_cast<int>(rows.size()) - failed, rows.size(),
                sizeof(void*) * 8);
    return failed == 0 ? 0 : 1;
}
