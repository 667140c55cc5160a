#include "FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/core/Assertions.h"
#include "base/core/String.h"

namespace quonta::fuzz {

namespace {

std::vector<std::string>& deliberateStops()
{
    static auto* prefixes = new std::vector<std::string>();
    return *prefixes;
}

#ifdef QUONTA_FUZZING
void onFatalStop(const base::core::String& message)
{
    const std::string text = message.toStdString();
    for (const std::string& prefix : deliberateStops()) {
        if (text.compare(0, prefix.size(), prefix) == 0) {
            throw DeliberateStop();
        }
    }
}
#endif

void writeBytes(const std::string& folder, const std::string& name, const char* data, std::size_t size)
{
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

void allowDeliberateStops(std::initializer_list<const char*> messagePrefixes)
{
    for (const char* prefix : messagePrefixes) {
        deliberateStops().emplace_back(prefix);
    }
#ifdef QUONTA_FUZZING
    base::core::setFatalStopHookForFuzzing(&onFatalStop);
#endif
}

void writeSeed(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    writeBytes(folder, name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeSeed(const std::string& folder, const std::string& name, const std::string& text)
{
    writeBytes(folder, name, text.data(), text.size());
}

} // namespace quonta::fuzz
