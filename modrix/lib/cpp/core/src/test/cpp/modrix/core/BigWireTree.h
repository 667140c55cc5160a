#pragma once

// Benchmark support: the object-tree test schema's model and the tree the wire
// benchmarks write and read: 1,000 tracks of 99 items each, with names,
// numbers, flags, and weak and shared references across the tree (100,001
// objects in all).

#include <string>

#include "WireSchema.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"

namespace wirebench {

using modrix::core::wire::Item;
using modrix::core::wire::makeItem;

inline modrix::core::Model& model()
{
    static modrix::core::Model* const made = [] {
        auto* m = new modrix::core::Model();
        m->incrementRefCount();
        modrix::core::wire::WireModule::ensureRegistered(*m);
        return m;
    }();
    return *made;
}

inline base::core::SmartPtr<Item> bigTree()
{
    model();
    base::core::SmartPtr<Item> root = makeItem("root");
    Item* previous = nullptr;
    Item* previousTrack = nullptr;
    for (int t = 0; t < 1000; ++t) {
        Item* track = root->add(makeItem(("t" + std::to_string(t)).c_str()).get());
        for (int i = 0; i < 99; ++i) {
            Item* item = track->add(makeItem("item").get());
            item->level = i % 100;
            item->gain = 0.5 * i;
            item->flags = {true, false, i % 2 == 0};
            item->partner = previous;
            if (i % 10 == 0 && previousTrack != nullptr) {
                item->shared = previousTrack; // not an ancestor: a shared value must not close a cycle
            }
            previous = item;
        }
        previousTrack = track;
    }
    return root;
}

// The same shape with what a saved document has on top: every name distinct
// (the schema's names hold up to 8 characters: a kind, as a user's clips,
// devices and lanes are named, and a number), and every fifth item of a
// second class.
inline base::core::SmartPtr<Item> realisticTree()
{
    model();
    static const char* const kinds[] = {"Kik", "Snr", "Hat", "Bas", "Led", "Pad", "Vox", "Rev",
                                        "Cmp", "EQ", "Dly", "Cho", "Aut", "Clp", "Smp"};
    modrix::core::wire::ItemClass* special = modrix::core::wire::WireModule::instance->specialItemClass.get();
    base::core::SmartPtr<Item> root = makeItem("Project");
    Item* previous = nullptr;
    Item* previousTrack = nullptr;
    for (int t = 0; t < 1000; ++t) {
        const std::string trackName = "Trk" + std::to_string(t + 1);
        Item* track = root->add(makeItem(trackName.c_str()).get());
        for (int i = 0; i < 99; ++i) {
            const std::string name = std::string(kinds[(t * 7 + i) % 15]) + std::to_string(t * 99 + i + 1);
            Item* item = track->add(makeItem(name.c_str(), 0, i % 5 == 4 ? special : nullptr).get());
            item->level = i % 100;
            item->gain = 0.5 * i;
            item->flags = {true, false, i % 2 == 0};
            item->partner = previous;
            if (i % 10 == 0 && previousTrack != nullptr) {
                item->shared = previousTrack;
            }
            previous = item;
        }
        previousTrack = track;
    }
    return root;
}

} // namespace wirebench
