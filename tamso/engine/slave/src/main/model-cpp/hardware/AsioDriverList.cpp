/*
 * Keeps the process-wide list of installed ASIO drivers and the single driver loaded from it. The
 * list is built from the platform's registry on first use; loadDriver then creates a driver by
 * identifier, initCurrentDriver prepares it and removeCurrentDriver releases it. The entry at
 * currentIndex holds the pointer to release, while currentAsioDriver is the shared pointer the
 * other code calls through and may be null earlier. Helpers turn class ids and error codes into
 * text.
 */
#include "tmo/hardware/AsioDriverList.h"

#include <cstdio>
#include <memory>

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace tmo::preferences {

// Null while no driver is loaded, and also after a failed init, even though the list entry still
// holds the driver until removeCurrentDriver.
AsioDriver* currentAsioDriver = nullptr;
ASIOIoDevice* openAsioDevice = nullptr;

namespace {

// Held by pointer so that discard can destroy the list and a later get can build a new one.
std::unique_ptr<AsioDriverList>& processList()
{
    static std::unique_ptr<AsioDriverList> list;
    return list;
}

// Changes ASCII letters only, which covers the hex digits of a class id.
base::core::String lowerCase(const base::core::String& text)
{
    base::core::StringBuilder out;
    for (int i = 0; i < text.length(); ++i) {
        const char32_t c = text[i];
        out.append(c >= U'A' && c <= U'Z' ? char32_t(c - U'A' + U'a') : c);
    }
    return out.toString();
}

int hexDigit(char32_t c) noexcept
{
    if (c >= U'0' && c <= U'9') {
        return int(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return int(c - U'a' + 10);
    }
    if (c >= U'A' && c <= U'F') {
        return int(c - U'A' + 10);
    }
    return -1;
}

} // namespace

// The registry is read only when the list is built, so a driver installed later appears after
// discard and another get.
AsioDriverList& AsioDriverList::get()
{
    std::unique_ptr<AsioDriverList>& list = processList();
    if (!list) {
        list.reset(new AsioDriverList());
    }
    return *list;
}

void AsioDriverList::discard()
{
    std::unique_ptr<AsioDriverList>& list = processList();
    if (list) {
        list->removeCurrentDriver();
        list.reset();
    }
    // Needed for the case without a list, where removeCurrentDriver was not called.
    currentAsioDriver = nullptr;
}

AsioDriverList::AsioDriverList()
{
    AsioPlatform& platform = asioPlatform();
    if (platform.openDriverKey()) {
        base::core::String subkey;
        for (int32_t index = 0; platform.enumDriverSubkey(index, subkey); ++index) {
            readDriverEntry(subkey);
        }
    }
    // Skipped when no driver was found, so a system without ASIO drivers does no such set-up.
    if (!entries.empty()) {
        platform.initializeObjects();
    }
}

// Adds the driver only if its class id leads to a server file that can be opened. A missing
// description is replaced by the subkey's own name.
void AsioDriverList::readDriverEntry(const base::core::String& subkey)
{
    AsioPlatform& platform = asioPlatform();
    base::core::String classIdText;
    if (!platform.readDriverValue(subkey, "clsid", classIdText) || !findDriverPath(classIdText)) {
        return;
    }
    AsioDriverEntry entry;
    // count() is taken before the entry is added, so index equals its position in entries.
    entry.index = count();
    parseAsioClassId(classIdText, entry.classId);
    if (!platform.readDriverValue(subkey, "description", entry.name)) {
        entry.name = subkey;
    }
    entries.push_back(entry);
}

// The text is compared without regard to case. The first matching key decides: its path is tried
// as written and then below the system directory, and no further key is looked at.
bool AsioDriverList::findDriverPath(const base::core::String& classIdText)
{
    AsioPlatform& platform = asioPlatform();
    const base::core::String wanted = lowerCase(classIdText);
    base::core::String key;
    for (int32_t index = 0; platform.enumClassKey(index, key); ++index) {
        if (lowerCase(key) != wanted) {
            continue;
        }
        base::core::String path;
        if (!platform.readServerPath(key, path)) {
            return false;
        }
        if (platform.fileOpensForReading(path)) {
            return true;
        }
        base::core::StringBuilder joined;
        joined << platform.systemDirectory() << "\\" << path;
        return platform.fileOpensForReading(joined.toString());
    }
    return false;
}

// Lower-case text without braces. loadDriver and prepareDriver compare it exactly, so stored
// identifiers must have this form.
base::core::String AsioDriverList::identifierAt(int32_t index) const
{
    return formatAsioClassId(entry(index).classId);
}

// Keeps an already loaded driver and returns true without creating it anew. Otherwise the current
// driver is removed first, even if the identifier then turns out to be unknown, so false means
// that no driver is loaded. If two entries share an identifier, the lower index is loaded.
bool AsioDriverList::loadDriver(const base::core::String& identifier)
{
    for (int32_t j = 0; j < count(); ++j) {
        if (identifierAt(j) == identifier && j == currentIndex) {
            return true;
        }
    }
    removeCurrentDriver();
    for (int32_t i = 0; i < count(); ++i) {
        if (identifierAt(i) != identifier) {
            continue;
        }
        AsioDriverEntry& found = entries[size_t(i)];
        if (found.driver) {
            return false;
        }
        currentAsioDriver = asioPlatform().createDriver(found.classId);
        if (!currentAsioDriver) {
            return false;
        }
        found.driver = currentAsioDriver;
        currentIndex = i;
        return true;
    }
    return false;
}

// Works from the entry rather than currentAsioDriver, which a failed init has set to null. A
// repeated call finds currentIndex at -1 and releases nothing.
void AsioDriverList::removeCurrentDriver()
{
    if (currentIndex >= 0 && currentIndex < count()) {
        AsioDriverEntry& loaded = entries[size_t(currentIndex)];
        if (loaded.driver) {
            loaded.driver->release();
            loaded.driver = nullptr;
        }
    }
    currentIndex = -1;
    currentAsioDriver = nullptr;
}

// Prepares the driver that loadDriver made current. On failure it only drops the shared pointer;
// the caller still has to call removeCurrentDriver to release the object.
AsioError initCurrentDriver(void* systemReference)
{
    // The start-up record of the driver's name and version; nothing reads it.
    struct {
        int32_t asioVersion = 2;
        int32_t driverVersion = 0;
        char name[32] = "No ASIO Driver";
        char errorMessage[124] = {};
    } info;
    if (!currentAsioDriver) {
        return asio::notPresent;
    }
    if (!currentAsioDriver->init(systemReference)) {
        currentAsioDriver->getErrorMessage(info.errorMessage);
        currentAsioDriver = nullptr;
        return asio::notPresent;
    }
    std::snprintf(info.errorMessage, sizeof info.errorMessage, "%s", "No ASIO Driver Error");
    currentAsioDriver->getDriverName(info.name);
    info.driverVersion = currentAsioDriver->getDriverVersion();
    return asio::ok;
}

// Returns string literals, so the caller has nothing to free; codes outside the list give a
// general text.
const char* asioErrorText(AsioError code) noexcept
{
    switch (code) {
    case asio::ok:
        return "OK";
    case asio::futureSuccess:
        return "Sucess";
    case asio::notPresent:
        return "Not present";
    case asio::hardwareMalfunction:
        return "Hardware Malfunction";
    case asio::invalidParameter:
        return "Invalid Parameter";
    case asio::invalidMode:
        return "Invalid Mode";
    case asio::spNotAdvancing:
        return "Not Advancing";
    case asio::noClock:
        return "No Clock";
    case asio::noMemory:
        return "No Memory";
    default:
        return "Unknown error";
    }
}

// True means an error was logged, so callers can return straight from the test. futureSuccess
// counts as an error here, which is why the control panel code checks for it beforehand.
bool logAsioError(AsioError code, const char* label)
{
    if (code == asio::ok) {
        return false;
    }
    base::core::StringBuilder line;
    line << label << " returned error code: " << asioErrorText(code);
    base::core::System::out()->println(line);
    return true;
}

base::core::String formatAsioClassId(const AsioClassId& id)
{
    // The text has 32 digits and 4 hyphens, 36 characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.data1, id.data2,
                  id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5],
                  id.data4[6], id.data4[7]);
    return base::core::String(text);
}

// Accepts only the form with braces, so the output of formatAsioClassId does not parse as it
// stands. Digits may be in either case. On failure classId holds the default value and no partly
// read bytes.
bool parseAsioClassId(const base::core::String& text, AsioClassId& classId)
{
    classId = AsioClassId();
    // "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}"
    if (text.length() != 38 || text[0] != U'{' || text[37] != U'}') {
        return false;
    }
    uint8_t bytes[16];
    int byte = 0;
    // i stops at 36, the last digit. Each group has an even number of digits, so a pair never
    // spans a hyphen. "{12345678-" gives the bytes 0x12, 0x34, 0x56 and 0x78 before i reaches the
    // hyphen at 9.
    for (int i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != U'-') {
                return false;
            }
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[byte++] = uint8_t(high * 16 + low);
        i += 2;
    }
    AsioClassId parsed;
    // The text has the highest byte first, so those four bytes become 0x12345678 on any byte
    // order.
    parsed.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    parsed.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    parsed.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int k = 0; k < 8; ++k) {
        parsed.data4[k] = bytes[8 + k];
    }
    classId = parsed;
    return true;
}

} // namespace tmo::preferences
