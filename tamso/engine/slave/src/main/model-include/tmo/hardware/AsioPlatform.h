#pragma once

// AsioPlatform: our own small layer over what the ASIO host API needs of the
// operating system: the registry of installed drivers (the subkeys of
// "software\asio" with their "clsid" and "description" values, and the class
// keys that name a driver's server file), the creation of a driver by its
// class identifier, and the millisecond system clock with its 1 ms period.
//
// This system has no such registry: its backend lists no driver key and
// creates no driver, so the ASIO host API lists nothing and reports nothing.
// Tests install a platform of their own.
// Threads: the model thread (timeGetTime also on the driver's thread).

#include <cstdint>

#include "base/core/String.h"

namespace tmo::preferences {

class AsioDriver;

// A class identifier: 16 bytes in the usual four fields.
struct AsioClassId {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const AsioClassId&) const = default;
};

class AsioPlatform {
public:
    virtual ~AsioPlatform() = default;

    // The driver key "software\asio"; false when it cannot be opened.
    virtual bool openDriverKey() = 0;
    // The name of the driver key's subkey `index`; false past the last.
    virtual bool enumDriverSubkey(int32_t index, base::core::String& name) = 0;
    // A string value ("clsid", "description") of a driver subkey; false when
    // the subkey or the value cannot be read.
    virtual bool readDriverValue(const base::core::String& subkey, const char* valueName,
                                 base::core::String& value) = 0;
    // The name of class key `index` under "clsid"; false past the last.
    virtual bool enumClassKey(int32_t index, base::core::String& name) = 0;
    // The default value of the class key's "InprocServer32" subkey.
    virtual bool readServerPath(const base::core::String& classKey, base::core::String& path) = 0;
    // Whether the file opens for reading.
    virtual bool fileOpensForReading(const base::core::String& path) = 0;
    virtual base::core::String systemDirectory() = 0;
    // Prepares the calling thread for in-process driver objects.
    virtual void initializeObjects() = 0;
    // A new driver of the class, holding one reference; null on failure.
    virtual AsioDriver* createDriver(const AsioClassId& classId) = 0;
    // The system's millisecond tick.
    virtual uint32_t timeGetTime() = 0;
    // Asks for (and gives back) a 1 ms timer period; true when granted.
    virtual bool beginShortTimerPeriod() = 0;
    virtual void endShortTimerPeriod() = 0;
};

// The process-wide platform: the system's, unless a test installed its own.
AsioPlatform& asioPlatform();
// Test support: installs `platform` (not owned; null restores the system's).
void setAsioPlatform(AsioPlatform* platform);

} // namespace tmo::preferences
