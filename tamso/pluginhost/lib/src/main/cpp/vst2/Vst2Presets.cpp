// The VST 2 program (.fxp) and bank (.fxb) files of a Vst2PluginInstance,
// the vendor-specific preset calls and the .h2p text presets.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "plugin/PluginText.h"
#include "plugin/vst2/Vst2PluginInstance.h"

using namespace base::core;

namespace plugin::vst2 {

namespace {

constexpr std::uint32_t fourCharacters(const char* text)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3]));
}

constexpr std::uint32_t CCNK = fourCharacters("CcnK");
constexpr std::uint32_t FXCK = fourCharacters("FxCk");
constexpr std::uint32_t FXBK = fourCharacters("FxBk");
constexpr std::uint32_t FPCH = fourCharacters("FPCh");
constexpr std::uint32_t FBCH = fourCharacters("FBCh");
constexpr std::int32_t SWAPPED_ID_A = 0x70727355;
constexpr std::int32_t SWAPPED_ID_B = 0x75685057;
constexpr VstInt32 FILE_LOADING_CALL = 0x514E5301;
constexpr VstInt32 CONTAINER_LOADING_CALL = 0x514E5302;

std::uint32_t swapBytes(std::uint32_t value)
{
    return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

// A whole preset file in memory, read big-endian until told otherwise.
class PresetReader {
public:
    explicit PresetReader(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

    std::uint32_t magic() { return fourCharacters(reinterpret_cast<const char*>(take(4))); }
    std::int32_t int32()
    {
        const std::uint8_t* p = take(4);
        const std::uint32_t big = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                                  static_cast<std::uint32_t>(p[2]) << 8 | p[3];
        return static_cast<std::int32_t>(littleEndian ? swapBytes(big) : big);
    }
    float single()
    {
        const std::uint32_t bits = static_cast<std::uint32_t>(int32());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const std::uint8_t* take(std::size_t count)
    {
        if (bytes.size() - position < count) {
            throw EOSException();
        }
        const std::uint8_t* p = bytes.data() + position;
        position += count;
        return p;
    }
    std::size_t remaining() const { return bytes.size() - position; }
    bool littleEndian = false;

private:
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

std::vector<std::uint8_t> readWholeFile(const String& path)
{
    const int fd = ::open(path.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw IOException(joinText("Could not open file for random access: ", path));
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            throw IOException(joinText("Could not read ", path, ": ", std::strerror(errno)));
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    ::close(fd);
    return bytes;
}

// Big-endian preset bytes.
class PresetWriter {
public:
    void int32(std::int32_t value)
    {
        const auto v = static_cast<std::uint32_t>(value);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void magic(std::uint32_t value) { int32(static_cast<std::int32_t>(value)); }
    void single(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        int32(static_cast<std::int32_t>(bits));
    }
    void raw(const void* data, std::size_t count)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
    void zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }

    // Writes beside the path and renames over it on success, so that a
    // failed save leaves the preset that was there.
    void save(const String& path) const
    {
        const std::string target = path.toStdString();
        const std::string temporary = target + ".saving";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw IOException(joinText("Could not create ", path, ": ", std::strerror(errno)));
        }
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const int code = errno;
                ::close(fd);
                ::unlink(temporary.c_str());
                throw IOException(joinText("Could not write ", path, ": ", std::strerror(code)));
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            throw IOException(joinText("Could not write ", path, ": ", std::strerror(code)));
        }
    }

private:
    std::vector<std::uint8_t> bytes;
};

bool endsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool idsMatch(std::int32_t fileId, std::int32_t pluginId)
{
    return fileId == pluginId || (fileId == SWAPPED_ID_A && pluginId == SWAPPED_ID_B) ||
           (fileId == SWAPPED_ID_B && pluginId == SWAPPED_ID_A);
}

// Sets the instance's preset mark for the call when no one else has.
class PresetOperation {
public:
    explicit PresetOperation(PluginInstance& instance) : instance(instance), owner(!instance.isPresetLoading())
    {
        instance.setPresetLoading(true);
    }
    ~PresetOperation()
    {
        if (owner) {
            instance.setPresetLoading(false);
        }
    }

private:
    PluginInstance& instance;
    bool owner;
};

} // namespace

void Vst2PluginInstance::loadPreset(const String& path)
{
    const std::string text = path.toStdString();
    if (endsWith(text, ".fxp") || endsWith(text, ".fxb")) {
        PresetOperation operation(*this);
        readBank(path);
        return;
    }
    char message[129];
    std::memset(message, 0, sizeof message);
    const std::size_t feed = text.find('\n');
    if (feed != std::string::npos && feed > 0 && feed + 1 < text.size()) {
        if (dispatch(effCanDo, 0, 0, const_cast<char*>("QuontaPresetContainerFileLoading")) < 1) {
            throw IOException(String("Preset container file loading not supported"));
        }
        const std::string container = text.substr(0, feed);
        const std::string preset = text.substr(feed + 1);
        const char* parts[2] = {container.c_str(), preset.c_str()};
        if (dispatch(effVendorSpecific, CONTAINER_LOADING_CALL, reinterpret_cast<VstIntPtr>(parts), message) == 0) {
            throw IOException(decodePluginText(message, 128));
        }
        return;
    }
    if (dispatch(effCanDo, 0, 0, const_cast<char*>("QuontaPresetFileLoading")) >= 1) {
        if (dispatch(effVendorSpecific, FILE_LOADING_CALL, reinterpret_cast<VstIntPtr>(text.c_str()), message) == 0) {
            throw IOException(decodePluginText(message, 128));
        }
        return;
    }
    if (endsWith(text, ".h2p")) {
        std::vector<std::uint8_t> bytes = readWholeFile(path);
        const std::size_t length = bytes.size();
        bytes.push_back(0);
        const std::string data(bytes.begin(), bytes.end() - 1);
        const std::size_t line = data.find("\nGScale=");
        if (line != std::string::npos) {
            for (std::size_t i = line + 1; i < length && bytes[i] != '\n'; ++i) {
                bytes[i] = ' ';
            }
        }
        dispatch(effSetChunk, 1, static_cast<VstIntPtr>(length), bytes.data());
        return;
    }
    throw IOException(String("Preset file type not understood"));
}

void Vst2PluginInstance::readBank(const String& path)
{
    PresetReader in(readWholeFile(path));
    const std::uint32_t chunkMagic = in.magic();
    if (chunkMagic != CCNK) {
        throw IOException(joinText("Invalid format id: ", static_cast<std::int32_t>(chunkMagic)));
    }
    in.int32();
    const std::uint32_t fxMagic = in.magic();
    std::int32_t version = in.int32();
    if (static_cast<std::uint32_t>(version) >= 0x1000000u) {
        in.littleEndian = true;
        version = static_cast<std::int32_t>(swapBytes(static_cast<std::uint32_t>(version)));
    }
    const bool chunks = (effect->flags & effFlagsProgramChunks) != 0;
    const bool program = fxMagic == (chunks ? FPCH : FXCK);
    const bool bank = fxMagic == (chunks ? FBCH : FXBK);
    if (!program && !bank) {
        throw IOException(joinText("Error loading vst2 bank/preset: ", path));
    }
    const std::int32_t fxId = in.int32();
    const std::int32_t fxVersion = in.int32();
    const std::int32_t count = in.int32();
    dispatch(effBeginSetProgram);
    try {
        if (!idsMatch(fxId, effect->uniqueID)) {
            throw IOException(String(program ? "Incorrect device id in program" : "Incorrect unique id"));
        }
        if (program) {
            in.take(28);
            if (chunks) {
                const std::int32_t size = in.int32();
                // The size comes from the file: checked before anything is taken.
                if (size < 0) {
                    throw IOException(String("Data size is negative"));
                }
                const std::uint8_t* data = in.take(static_cast<std::size_t>(size));
                dispatch(effSetChunk, 1, size, const_cast<std::uint8_t*>(data));
            } else {
                const std::int32_t n = std::min(count, effect->numParams);
                for (std::int32_t i = 0; i < n; ++i) {
                    effect->setParameter(effect, i, in.single());
                }
            }
        } else {
            const std::int32_t current = in.int32();
            in.take(124);
            VstPatchChunkInfo info;
            std::memset(&info, 0, sizeof info);
            info.version = 1;
            info.pluginUniqueID = fxId;
            info.pluginVersion = fxVersion;
            info.numElements = count;
            if (dispatch(effBeginLoadBank, 0, 0, &info) == -1) {
                throw IOException(String("Vst-plugin refused to load bank"));
            }
            if (chunks) {
                const std::int32_t size = in.int32();
                if (size < 0) {
                    throw IOException(String("Data size is negative"));
                }
                if (size > 0) {
                    const std::uint8_t* data = in.take(static_cast<std::size_t>(size));
                    dispatch(effSetChunk, 0, size, const_cast<std::uint8_t*>(data));
                    if (version >= 2) {
                        dispatch(effSetProgram, 0, current);
                    }
                }
            } else {
                const std::int32_t programs = std::min(count, effect->numPrograms);
                dispatch(effBeginSetProgram);
                for (std::int32_t p = 0; p < programs; ++p) {
                    dispatch(effSetProgram, 0, p);
                    const std::uint32_t blockMagic = in.magic();
                    in.int32();
                    const std::uint32_t blockFx = in.magic();
                    const bool either = in.littleEndian;
                    if (!(blockMagic == CCNK || (either && blockMagic == swapBytes(CCNK))) ||
                        !(blockFx == FXCK || (either && blockFx == swapBytes(FXCK)))) {
                        throw IOException(joinText("Incorrect program format id for progam ", p));
                    }
                    in.int32();
                    in.int32();
                    in.int32();
                    const std::int32_t values = in.int32();
                    char name[29];
                    std::memcpy(name, in.take(28), 28);
                    name[28] = 0;
                    dispatch(effSetProgramName, 0, 0, name);
                    for (std::int32_t i = 0; i < values; ++i) {
                        const float value = in.single();
                        if (i < effect->numParams) {
                            effect->setParameter(effect, i, value);
                        }
                    }
                }
                if (version > 1) {
                    dispatch(effSetProgram, 0, current);
                }
            }
        }
    } catch (...) {
        dispatch(effEndSetProgram);
        throw;
    }
    dispatch(effEndSetProgram);
}

void Vst2PluginInstance::savePreset(const String& path)
{
    PresetOperation operation(*this);
    if (endsWith(path.toStdString(), ".fxp")) {
        try {
            writeProgram(path);
        } catch (const IOException&) {
            throw;
        } catch (...) {
            throw IOException(joinText("Error saving vst2 preset : ", path));
        }
        return;
    }
    try {
        writeBank(path);
    } catch (const IOException& e) {
        throw IOException(joinText("Error saving vst2 preset \"", path, "\": ", e.getMessage()));
    }
}

void Vst2PluginInstance::writeProgram(const String& path)
{
    const bool chunks = (effect->flags & effFlagsProgramChunks) != 0;
    void* data = nullptr;
    std::int32_t size = 0;
    if (chunks) {
        size = static_cast<std::int32_t>(dispatch(effGetChunk, 1, 0, &data));
        if (size == 0) {
            throw IOException(String("The plug-in returned a data size of 0"));
        }
        if (data == nullptr || size < 0) {
            throw IOException(String("The plug-in returned null data"));
        }
    }
    const std::int32_t params = effect->numParams;
    PresetWriter out;
    out.magic(CCNK);
    out.int32(chunks ? 52 + size : 48 + 4 * params);
    out.magic(chunks ? FPCH : FXCK);
    out.int32(1);
    out.int32(effect->uniqueID);
    out.int32(effect->version);
    out.int32(params);
    out.zeros(28);
    if (chunks) {
        out.int32(size);
        out.raw(data, static_cast<std::size_t>(size));
    } else {
        for (std::int32_t i = 0; i < params; ++i) {
            out.single(effect->getParameter(effect, i));
        }
    }
    out.save(path);
}

void Vst2PluginInstance::writeBank(const String& path)
{
    const bool chunks = (effect->flags & effFlagsProgramChunks) != 0;
    void* data = nullptr;
    std::int32_t size = 0;
    if (chunks) {
        size = static_cast<std::int32_t>(dispatch(effGetChunk, 0, 0, &data));
        // A chunk the file could not give back is refused, as for a program.
        if (size < 0 || (size > 0 && data == nullptr)) {
            throw IOException(String("The plug-in returned null data"));
        }
    }
    const std::int32_t programs = effect->numPrograms;
    const std::int32_t params = effect->numParams;
    const std::int32_t current = getCurrentProgram();
    PresetWriter out;
    out.magic(CCNK);
    out.int32(chunks ? 152 + size : 148 + programs * (56 + 4 * params));
    out.magic(chunks ? FBCH : FXBK);
    out.int32(2);
    out.int32(effect->uniqueID);
    out.int32(effect->version);
    out.int32(programs);
    out.int32(current);
    out.zeros(124);
    if (chunks) {
        out.int32(size);
        if (size > 0) {
            out.raw(data, static_cast<std::size_t>(size));
        }
        out.save(path);
        return;
    }
    const bool switching = programs > 1;
    if (switching) {
        dispatch(effBeginSetProgram);
    }
    for (std::int32_t p = 0; p < programs; ++p) {
        if (switching) {
            dispatch(effSetProgram, 0, p);
        }
        out.magic(CCNK);
        out.int32(48 + 4 * params);
        out.magic(FXCK);
        out.int32(2);
        out.int32(effect->uniqueID);
        out.int32(effect->version);
        out.int32(params);
        char name[256];
        std::memset(name, 0, sizeof name);
        dispatch(effGetProgramNameIndexed, p, 0, name);
        out.raw(name, 28);
        for (std::int32_t i = 0; i < params; ++i) {
            out.single(effect->getParameter(effect, i));
        }
    }
    try {
        out.save(path);
    } catch (...) {
        if (switching) {
            dispatch(effSetProgram, 0, current);
            dispatch(effEndSetProgram);
        }
        throw;
    }
    if (switching) {
        dispatch(effSetProgram, 0, current);
        dispatch(effEndSetProgram);
    }
}

} // namespace plugin::vst2
