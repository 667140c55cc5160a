#pragma once

// The record of a time-signature value stream (engine::TimeSignatureValue):
// the packed signature with its start position, the bar and the tick at that
// position (the low and high halves of `extra`), and whether a launcher clip
// played it. The sequencers make records from the signature points they play
// and the transport's signature node keeps and compares them, so both read
// the layout from here.

#include <cstdint>

#include "engine/event/Events.h"

namespace tmo::core {

struct TimeSignatureRecords {
    // Whether a record can be divided by: numerator >= 1 and at least
    // max(4, 2^d) ticks per whole note.
    static bool isUsable(uint32_t packed) noexcept
    {
        const engine::TimeSignature signature{0, packed};
        const uint32_t wholeTicks = signature.doubledGrid() / 2;
        const uint32_t denominator = 1u << signature.denominatorExponent();
        return signature.numerator() >= 1 && wholeTicks >= 4 && wholeTicks >= denominator;
    }
    // {position, packed, bar, ticks, launcher flag} as a record.
    static engine::TimeSignatureValue makeRecord(uint32_t packed, int64_t position, int32_t bar, int32_t ticks,
                                                 bool launcherClip) noexcept
    {
        engine::TimeSignatureValue record{};
        record.timeSignature = {position, packed};
        record.extra = uint64_t(uint32_t(bar)) | (uint64_t(uint32_t(ticks)) << 32);
        record.flag = launcherClip;
        return record;
    }
    static int32_t barOf(const engine::TimeSignatureValue& record) noexcept { return int32_t(uint32_t(record.extra)); }
    static int32_t ticksOf(const engine::TimeSignatureValue& record) noexcept
    {
        return int32_t(uint32_t(record.extra >> 32));
    }
    // Packed value, position and bar equal.
    static bool sameStart(const engine::TimeSignatureValue& a, const engine::TimeSignatureValue& b) noexcept
    {
        return a.timeSignature.signature == b.timeSignature.signature &&
               a.timeSignature.position == b.timeSignature.position && barOf(a) == barOf(b);
    }
};

} // namespace tmo::core
