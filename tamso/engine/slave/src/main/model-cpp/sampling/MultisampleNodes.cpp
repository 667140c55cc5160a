/*
 * Chooses which zones of a multisample sound for a given key, velocity and select value, and at
 * what gain. A resource node keeps the ordered zone list and publishes itself through a
 * reference-counted data object; forEachZone takes a spin lock there and runs selectZones if a
 * node is still attached. Zones keep their limits in a flat array that messages update by index.
 * Plays of round-robin zones are noted first and written to the zones only at the next trigger
 * with voice stack index 0.
 */
#include "tmo/sampling/MultisampleNodes.h"

#include <algorithm>

#include <immintrin.h>

#include "base/core/Assertions.h"
#include "engine/core/Arguments.h"
#include "tmo/core/MultisampleResource.h"
#include "tmo/core/MultisampleZone.h"
#include "tmo/core/MultisampleZoneLogic.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/sampling/SingleSampleResource.h"

namespace tmo::core {

namespace {

// Indices into the bounds array. The order must match the list in build and the message ids below
// ZONE_LOGIC, which processMessage uses directly as indices.
enum Bound : uint32_t {
    LOW_KEY,
    HIGH_KEY,
    LOW_VELOCITY,
    HIGH_VELOCITY,
    LOW_SELECT,
    HIGH_SELECT,
    LOW_KEY_FADE,
    HIGH_KEY_FADE,
    LOW_VELOCITY_FADE,
    HIGH_VELOCITY_FADE,
    LOW_SELECT_FADE,
    HIGH_SELECT_FADE,
};

// Gives 0 outside the range and ramps linearly at both ends. With low 60 and lowFade 3, the values
// 60, 61, 62 and 63 give 0.25, 0.5, 0.75 and 1; the added 1 in both terms keeps the edge itself
// above zero. Where the fades overlap, the two ramps multiply.
float rampGain(int x, int low, int high, int lowFade, int highFade) noexcept
{
    if (x < low || x > high) {
        return 0.0f;
    }
    const float lowRamp = x < low + lowFade ? float(x + 1 - low) / float(lowFade + 1) : 1.0f;
    const float highRamp = x > high - highFade ? float(1 - x + high) / float(highFade + 1) : 1.0f;
    return lowRamp * highRamp;
}

enum Band { LOW_BAND, MIDDLE_BAND, HIGH_BAND };

// Does not test the outer limits; selectZones checks contains before it gets here. Where the fades
// overlap, the low band wins.
Band bandOf(int x, int low, int high, int lowFade, int highFade) noexcept
{
    if (x < low + lowFade) {
        return LOW_BAND;
    }
    return x > high - highFade ? HIGH_BAND : MIDDLE_BAND;
}

// Holds the flag for its scope, spinning until it is free. The flag is not recursive: taking it
// twice on one thread would spin forever.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) noexcept : flag(flag)
    {
        while (flag.test_and_set(std::memory_order_acquire)) {
            _mm_pause();
        }
    }
    ~SpinGuard() { flag.clear(std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic_flag& flag;
};

} // namespace

// ---- zones ----

MultisampleZoneNode::~MultisampleZoneNode()
{
    deleteOrphanedPart(resourceNode, this);
}

// Drops the pointer without a release, so that selectZones finds no sample here and makes no
// callback for this zone.
void MultisampleZoneNode::forgetPart(EngineObjectNode* part)
{
    if (part == resourceNode) {
        resourceNode = nullptr;
    }
}

void MultisampleZoneNode::build()
{
    auto* zone = dynamic_cast<MultisampleZone*>(getEngineObject());
    if (zone == nullptr) {
        return;
    }
    const int32_t values[12] = {zone->getLowKey(),        zone->getHighKey(),        zone->getLowVelocity(),
                                zone->getHighVelocity(),  zone->getLowSelect(),      zone->getHighSelect(),
                                zone->getLowKeyCf(),      zone->getHighKeyCf(),      zone->getLowVelocityCf(),
                                zone->getHighVelocityCf(), zone->getLowSelectCf(),   zone->getHighSelectCf()};
    std::copy(std::begin(values), std::end(values), bounds);
    // A zone without a logic object plays on each trigger that hits it.
    zoneLogic = zone->getZoneLogic() != nullptr ? zone->getZoneLogic()->getNumber() : ALWAYS_PLAY;
    zoneParameters[0] = zone->getZoneParameter1();
    zoneParameters[1] = zone->getZoneParameter2();
    zoneParameters[2] = zone->getZoneParameter3();
    SingleSampleResource* resource = zone->getResource();
    SingleSampleResourceNode* next = resource != nullptr ? resource->createNode<SingleSampleResourceNode>() : nullptr;
    if (next != resourceNode) {
        releasePart(resourceNode, this);
    }
    resourceNode = next;
    claimPart(resourceNode, this);
}

void MultisampleZoneNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    if (messageId < ZONE_LOGIC) {
        bounds[messageId] = arguments->getInt(0);
    } else if (messageId == ZONE_LOGIC) {
        zoneLogic = arguments->getInt(0);
    } else if (messageId < RESOURCE) {
        zoneParameters[messageId - FIRST_PARAMETER] = arguments->getDouble(0);
    } else if (messageId == RESOURCE) {
        auto* next = static_cast<SingleSampleResourceNode*>(arguments->getPointer(0));
        if (next != resourceNode) {
            releasePart(resourceNode, this);
        }
        resourceNode = next;
        claimPart(resourceNode, this);
    }
}

bool MultisampleZoneNode::contains(int key, int velocity, int select) const noexcept
{
    return bounds[LOW_KEY] <= key && key <= bounds[HIGH_KEY] && bounds[LOW_VELOCITY] <= velocity &&
           velocity <= bounds[HIGH_VELOCITY] && bounds[LOW_SELECT] <= select && select <= bounds[HIGH_SELECT];
}

float MultisampleZoneNode::gainAt(int key, int velocity, int select) const noexcept
{
    return rampGain(key, bounds[LOW_KEY], bounds[HIGH_KEY], bounds[LOW_KEY_FADE], bounds[HIGH_KEY_FADE]) *
           rampGain(velocity, bounds[LOW_VELOCITY], bounds[HIGH_VELOCITY], bounds[LOW_VELOCITY_FADE],
                    bounds[HIGH_VELOCITY_FADE]) *
           rampGain(select, bounds[LOW_SELECT], bounds[HIGH_SELECT], bounds[LOW_SELECT_FADE], bounds[HIGH_SELECT_FADE]);
}

// Gives the corners of the key, velocity and select cube that the zone covers, as eight bits. A
// coordinate in a fade band covers one side, one in the middle both. In the middle everywhere the
// mask is 0xFF; a key in the low fade alone gives 0x55, one in the high fade 0xAA. Two zones that
// crossfade over keys thus share no bit and can sound together, while zones that share a bit
// compete.
uint32_t MultisampleZoneNode::cornerMask(int key, int velocity, int select) const noexcept
{
    const Band k = bandOf(key, bounds[LOW_KEY], bounds[HIGH_KEY], bounds[LOW_KEY_FADE], bounds[HIGH_KEY_FADE]);
    const Band v = bandOf(velocity, bounds[LOW_VELOCITY], bounds[HIGH_VELOCITY], bounds[LOW_VELOCITY_FADE],
                          bounds[HIGH_VELOCITY_FADE]);
    const Band s =
        bandOf(select, bounds[LOW_SELECT], bounds[HIGH_SELECT], bounds[LOW_SELECT_FADE], bounds[HIGH_SELECT_FADE]);
    const bool lowSolidKey = k != LOW_BAND;
    const bool highSolidKey = k != HIGH_BAND;
    const bool lowSolidVelocity = v != LOW_BAND;
    const bool highSolidVelocity = v != HIGH_BAND;
    const uint32_t u = highSolidKey && highSolidVelocity;
    const uint32_t t = highSolidVelocity && lowSolidKey;
    const uint32_t r = highSolidKey && lowSolidVelocity;
    const uint32_t o = lowSolidKey && lowSolidVelocity;
    const uint32_t q = u | t << 1 | r << 2 | o << 3;
    return s == LOW_BAND ? q : s == HIGH_BAND ? q << 4 : q | q << 4;
}

// ---- resource ----

void MultisampleResourceData::forEachZone(int key, int velocity, int select, int voiceStackIndex,
                                          ZoneCallback callback)
{
    // Held while the callbacks run, so a callback must not call forEachZone on the same data.
    SpinGuard guard(busy);
    if (MultiSampleResourceNode* owner = node.load(std::memory_order_acquire)) {
        owner->selectZones(key, velocity, select, voiceStackIndex, callback);
    }
}

MultiSampleResourceNode::~MultiSampleResourceNode()
{
    for (EngineObjectNode* zone : zones) {
        // A zone that is not deleted here outlives this node, so its parent pointer has to be
        // cleared.
        if (!deleteOrphanedPart(zone, this)) {
            zone->setParent(nullptr);
        }
    }
    if (data != nullptr) {
        data->node.store(nullptr, std::memory_order_release);
        data->decrementRefCount();
    }
}

void MultiSampleResourceNode::build()
{
    if (auto* resource = dynamic_cast<MultisampleResource*>(getEngineObject())) {
        for (uint64_t i = 0; i < resource->getZonesCount(); ++i) {
            if (MultisampleZone* zone = resource->getZonesAt(i)) {
                if (auto* zoneNode = zone->createNode<MultisampleZoneNode>()) {
                    zones.insert(zoneNode, zones.size());
                    zoneNode->setParent(this);
                    claimPart(zoneNode, this);
                }
            }
        }
    }
    // A repeated build detaches the old data object before dropping this node's reference, so
    // anyone still holding it finds no zones.
    if (data != nullptr) {
        data->node.store(nullptr, std::memory_order_release);
        data->decrementRefCount();
    }
    data = new MultisampleResourceData();
    data->incrementRefCount();
    data->node.store(this, std::memory_order_release);
}

void MultiSampleResourceNode::onDetach()
{
    if (data != nullptr) {
        // Waiting for the lock means that no selectZones call entered through the data is still
        // running on this node when onDetach returns.
        SpinGuard guard(data->busy);
        data->node.store(nullptr, std::memory_order_release);
    }
}

void MultiSampleResourceNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != ZONES_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
    }
    if (child != nullptr) {
        zones.insert(child, index);
        child->setParent(this);
        claimPart(child, this);
    }
    // Pending plays name zones by position, which an insert can shift, so they are thrown away.
    pendingPlayCount = 0;
}

void MultiSampleResourceNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != ZONES_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
    }
    if (child != nullptr && zones.remove(child, index)) {
        child->setParent(nullptr);
        releasePart(child, this);
    }
    pendingPlayCount = 0;
}

void MultiSampleResourceNode::clearChildNodes(uint32_t kind)
{
    if (kind != ZONES_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
    }
    for (EngineObjectNode* child : zones) {
        child->setParent(nullptr);
        releasePart(child, this);
    }
    zones.clear();
    pendingPlayCount = 0;
}

void MultiSampleResourceNode::selectZones(int key, int velocity, int select, int voiceStackIndex,
                                          ZoneCallback callback)
{
    const std::size_t count = zones.size();
    // Index 0 starts a new trigger. Later voices of the stack see the same counter and the same
    // round-robin history, so for the same note they pick the same zones.
    if (voiceStackIndex == 0) {
        ++triggerCounter;
        const uint64_t pending = std::min<uint64_t>(pendingPlayCount, kMaxPendingPlays);
        for (uint64_t i = 0; i < pending; ++i) {
            if (pendingPlays[i].zoneIndex < count) {
                zones.get(std::size_t(pendingPlays[i].zoneIndex))->lastPlayed = pendingPlays[i].counter;
            }
        }
        pendingPlayCount = 0;
    }
    if (count == 0) {
        return;
    }
    const auto play = [&](MultisampleZoneNode& zone, std::size_t index) {
        // A zone without a sample makes no sound but still takes its turn in the rotation.
        if (zone.resourceNode != nullptr) {
            callback(zone.resourceNode->getData(), zone.gainAt(key, velocity, select), zone.zoneParameters[0],
                     zone.zoneParameters[1], zone.zoneParameters[2], int(index));
        }
    };
    // For each corner, the oldest last play among the round-robin zones covering it. With zones A
    // and B in full overlap, last played at 4 and 3, trigger 5 finds 3 on all corners and B plays;
    // at trigger 6 B stands at 5, so A is next.
    int32_t minima[8];
    std::fill(std::begin(minima), std::end(minima), triggerCounter);
    for (std::size_t i = 0; i < count; ++i) {
        MultisampleZoneNode& zone = *zones.get(i);
        if (!zone.contains(key, velocity, select)) {
            continue;
        }
        if (zone.zoneLogic == MultisampleZoneNode::ROUND_ROBIN) {
            const uint32_t mask = zone.cornerMask(key, velocity, select);
            for (uint32_t b = 0; b < 8; ++b) {
                if (mask & (1u << b)) {
                    minima[b] = std::min(minima[b], zone.lastPlayed);
                }
            }
        } else if (zone.zoneLogic == MultisampleZoneNode::ALWAYS_PLAY) {
            // These play in the first pass, so their callbacks come ahead of the round-robin ones.
            play(zone, i);
            zone.lastPlayed = triggerCounter;
        }
    }
    // Corners already taken in this call. A zone plays only if each corner it covers is still free
    // and has the zone's own last play as its minimum. Ties go to the earlier zone in the list,
    // which claims the corners first.
    uint32_t claimed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        MultisampleZoneNode& zone = *zones.get(i);
        if (zone.zoneLogic != MultisampleZoneNode::ROUND_ROBIN || !zone.contains(key, velocity, select)) {
            continue;
        }
        const uint32_t mask = zone.cornerMask(key, velocity, select);
        bool plays = true;
        for (uint32_t b = 0; b < 8 && plays; ++b) {
            if (mask & (1u << b)) {
                plays = (claimed & (1u << b)) == 0 && zone.lastPlayed == minima[b];
            }
        }
        if (!plays) {
            continue;
        }
        claimed |= mask;
        play(zone, i);
        if (pendingPlayCount < kMaxPendingPlays) {
            pendingPlays[pendingPlayCount++] = {uint64_t(i), triggerCounter};
        }
    }
}

} // namespace tmo::core
