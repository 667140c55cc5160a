#pragma once
// engine::PortType — one 32-bit code naming a port's class and its buffer format.
//
//   0..3        float audio, 1/2/4/8 channels          4..7   64-bit float audio, 1/2/4/8 channels
//   8..23       event stream (the code is the kind)    24     no port type
//   25..29      discrete-parameter stream               30..0x7FFF  no port type
//   0x8000 + n  custom event stream, n payload bytes    0x18000 + n  custom discrete-parameter stream

#include <cstdint>

namespace engine {

using PortType = std::int32_t;

namespace port_type {

inline constexpr PortType kCustomFlag = 0x8000;
inline constexpr PortType kDiscreteParameterFlag = 0x10000;
// The note-event stream, the shared empty note source's type.
inline constexpr PortType kNoteEvents = 12;
// The boolean discrete-parameter stream.
inline constexpr PortType kBoolValues = 26;

constexpr bool isAudio(PortType code) noexcept { return code >= 0 && code <= 7; }
constexpr bool isAudio64(PortType code) noexcept { return code >= 4 && code <= 7; }
// 1, 2, 4, 8 for the audio codes 0..7; 0 for any other code.
constexpr std::uint32_t audioChannels(PortType code) noexcept { return isAudio(code) ? 1u << (code & 3) : 0u; }
constexpr bool isCustom(PortType code) noexcept {
    return (code & ~(kCustomFlag | kDiscreteParameterFlag | 0x7FFF)) == 0 && (code & kCustomFlag) != 0;
}
// An event stream: 8..23 or a custom code without the discrete-parameter flag.
constexpr bool isEventStream(PortType code) noexcept {
    return (code >= 8 && code <= 23) || (isCustom(code) && (code & kDiscreteParameterFlag) == 0);
}
// A discrete-parameter stream: 25..29 or a custom code with the flag.
constexpr bool isDiscreteParameter(PortType code) noexcept {
    return (code >= 25 && code <= 29) || (isCustom(code) && (code & kDiscreteParameterFlag) != 0);
}
constexpr bool isValid(PortType code) noexcept {
    return isAudio(code) || isEventStream(code) || isDiscreteParameter(code);
}

} // namespace port_type
} // namespace engine
