#pragma once

// AsioDriverList: the ASIO drivers installed on the machine, and the one
// driver the process has loaded.
//
// Aims: at most one driver is loaded in the process; loading another one
// releases the current one first. A driver is named everywhere by its class
// identifier as text ("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x").
// Drivers whose "clsid" cannot be read or whose server file does not exist
// get no entry, so indices stay contiguous.
// Life cycle: built on first use and kept for the life of the process
// (drivers installed later are not seen).
// Threads: the model thread; not locked (the driver's own thread never loads
// or releases a driver).

#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "tmo/hardware/AsioDriverInterface.h"
#include "tmo/hardware/AsioPlatform.h"

namespace tmo::preferences {

class ASIOIoDevice;

struct AsioDriverEntry {
    int32_t index = 0;
    AsioClassId classId; // all zero when the registry text does not parse
    base::core::String name;
    AsioDriver* driver = nullptr; // while this entry is loaded
};

class AsioDriverList {
public:
    // The process's list, built on first use.
    static AsioDriverList& get();
    // Test support: forgets the list (releasing a loaded driver), so the next
    // use builds it again from the installed platform.
    static void discard();

    int32_t count() const noexcept { return int32_t(entries.size()); }
    const AsioDriverEntry& entry(int32_t index) const { return entries[size_t(index)]; }
    base::core::String identifierAt(int32_t index) const;
    int32_t getCurrentIndex() const noexcept { return currentIndex; }

    // Loads the driver named `identifier` (true at once when it is the loaded
    // one), releasing the current one first; false when none is named so,
    // when its entry already holds a driver, or when it cannot be created.
    bool loadDriver(const base::core::String& identifier);
    // Releases the loaded driver, if any.
    void removeCurrentDriver();

private:
    AsioDriverList();
    void readDriverEntry(const base::core::String& subkey);
    bool findDriverPath(const base::core::String& classIdText);

    std::vector<AsioDriverEntry> entries;
    int32_t currentIndex = -1;
};

// The loaded driver (null when none) and the open device (null when none);
// the driver's callbacks reach the device only through `openAsioDevice`.
extern AsioDriver* currentAsioDriver;
extern ASIOIoDevice* openAsioDevice;

// Starts the loaded driver up (init with `systemReference`); asio::notPresent
// when there is none or it refuses (then no driver is current).
AsioError initCurrentDriver(void* systemReference);

// The text of a driver result code.
const char* asioErrorText(AsioError code) noexcept;
// For a non-zero code prints label + " returned error code: " + its text on
// standard output and returns true (the caller stops); false for 0.
bool logAsioError(AsioError code, const char* label);

// The identifier text of a class identifier, and the class identifier of a
// registry text ("{...}"; false and all zero when it does not parse).
base::core::String formatAsioClassId(const AsioClassId& classId);
bool parseAsioClassId(const base::core::String& text, AsioClassId& classId);

} // namespace tmo::preferences
