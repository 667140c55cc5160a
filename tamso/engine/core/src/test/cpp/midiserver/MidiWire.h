#pragma once

// The MIDI connection's message tables from the user interface's side, for
// tests: MidiWireWriter builds the messages the user interface sends (a
// uint8 type, then little-endian fields), readMidiWireMessage reads one
// message the engine sends (an int32 type first) from raw bytes.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace MidiSystem::test {

class MidiWireWriter {
public:
    MidiWireWriter& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    MidiWireWriter& i32(int32_t v) { return raw(&v, 4); }
    MidiWireWriter& i64(int64_t v) { return raw(&v, 8); }
    MidiWireWriter& f32(float v) { return raw(&v, 4); }
    MidiWireWriter& f64(double v) { return raw(&v, 8); }
    // ASCII text: the int32 length, then the bytes.
    MidiWireWriter& str(const std::string& text)
    {
        i32(int32_t(text.size()));
        return raw(text.data(), text.size());
    }
    MidiWireWriter& raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }

    // Messages by type.
    MidiWireWriter& openInput(int32_t port, const std::string& name) { return u8(2).i32(port).str(name); }
    MidiWireWriter& openOutput(int32_t port, const std::string& name) { return u8(3).i32(port).str(name); }
    MidiWireWriter& closeInput(int32_t port) { return u8(4).i32(port); }
    MidiWireWriter& closeOutput(int32_t port) { return u8(5).i32(port); }
    MidiWireWriter& sendShort(int32_t port, uint32_t message) { return u8(6).i32(port).i32(int32_t(message)); }
    MidiWireWriter& sendBytes(int32_t port, const std::vector<uint8_t>& data)
    {
        return u8(7).i32(port).i32(int32_t(data.size())).raw(data.data(), data.size());
    }
    MidiWireWriter& createNoteInput(int32_t id, bool gather) { return u8(9).i32(id).u8(gather ? 1 : 0); }
    MidiWireWriter& virtualPorts(bool add, const std::vector<std::string>& inputs,
                                 const std::vector<std::string>& outputs)
    {
        u8(add ? 29 : 30).i32(int32_t(inputs.size()));
        for (const auto& n : inputs) {
            str(n);
        }
        i32(int32_t(outputs.size()));
        for (const auto& n : outputs) {
            str(n);
        }
        return *this;
    }
    MidiWireWriter& inject(int32_t port, int32_t status, int32_t data1, int32_t data2)
    {
        return u8(31).i32(port).i32(status).i32(data1).i32(data2);
    }
    // Expression test: `expression` is the tree's wire bytes.
    MidiWireWriter& testExpression(int32_t status, int32_t data1, int32_t data2, const std::vector<uint8_t>& expression)
    {
        u8(32).i32(status).i32(data1).i32(data2).i32(0);
        return raw(expression.data(), expression.size());
    }

    std::vector<uint8_t> bytes;
};

// One message to the user interface.
struct MidiWireMessage {
    int32_t type = 0;
    int32_t port = 0;
    int32_t one = 0;                 // type 1: always 1
    uint32_t word = 0;               // type 1: the message; type 7: the result
    std::vector<uint8_t> data;       // type 2
    struct Port {
        bool input;
        std::string name;
    };
    std::vector<Port> ports;         // types 3, 4
    std::string portName, message;   // type 5
    bool input = false;              // type 5
};

// `read(n)` returns the next n raw bytes (throwing when they do not come).
inline MidiWireMessage readMidiWireMessage(const std::function<std::vector<uint8_t>(size_t)>& read)
{
    auto i32 = [&] {
        const std::vector<uint8_t> b = read(4);
        int32_t v;
        std::memcpy(&v, b.data(), 4);
        return v;
    };
    auto str = [&] {
        const int32_t header = i32();
        const std::vector<uint8_t> b = read(size_t(header & 0x7FFFFFFF) * ((header < 0) ? 2 : 1));
        return std::string(b.begin(), b.end());
    };
    MidiWireMessage m;
    m.type = i32();
    switch (m.type) {
    case 1:
        m.port = i32();
        m.one = i32();
        m.word = uint32_t(i32());
        break;
    case 2:
        m.port = i32();
        m.data = read(size_t(i32()));
        break;
    case 3:
    case 4: {
        const int32_t count = i32();
        for (int32_t i = 0; i < count; ++i) {
            const bool input = read(1)[0] != 0;
            m.ports.push_back({input, str()});
        }
        break;
    }
    case 5:
        m.portName = str();
        m.input = read(1)[0] != 0;
        m.message = str();
        break;
    case 7:
        m.word = uint32_t(i32());
        break;
    default:
        break;
    }
    return m;
}

} // namespace MidiSystem::test
