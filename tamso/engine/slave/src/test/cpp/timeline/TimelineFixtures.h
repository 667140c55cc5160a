#pragma once

// Test support for the event and timeline tests: small model trees of the
// engine's timeline classes, built the way the reader builds them (members
// stored without reactions), with consecutive object ids.

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"

namespace tmo::test {

inline core::TamsoCoreModule& timelineModule()
{
    engineModel();
    return *core::TamsoCoreModule::instance;
}

// The engine model's class "tamso_core.<name>".
inline modrix::core::ClassDefinition* schemaClass(const char* name)
{
    timelineModule();
    return engineModel().findClass(base::core::String((std::string("tamso_core.") + name).c_str()));
}

// A new object of class `c` with its defaults and the next id.
inline base::core::SmartPtr<modrix::core::ModelObject> makeObject(modrix::core::ClassDefinition* c, uint32_t& nextId)
{
    base::core::SmartPtr<modrix::core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(nextId++);
    return object;
}

template <class T>
base::core::SmartPtr<T> makeAs(modrix::core::ClassDefinition* c, uint32_t& nextId)
{
    return base::core::SmartPtr<T>(static_cast<T*>(makeObject(c, nextId).get()));
}

// Stores a to-one target as the reader does.
inline void attachTarget(modrix::core::ModelObject* owner, const char* member, modrix::core::ModelObject* target)
{
    static_cast<modrix::core::OneToOneRelationshipDefinition*>(
        owner->getClassDefinition()->getMember(base::core::String(member)))
        ->storeReadValue(owner, target);
}

// Appends a list item as the reader does.
inline void appendItem(modrix::core::ModelObject* owner, const char* member, modrix::core::ModelObject* item)
{
    static_cast<modrix::core::OneToManyRelationshipDefinition*>(
        owner->getClassDefinition()->getMember(base::core::String(member)))
        ->storeReadValue(owner, item);
}

// A clip's cue markers: loop region, start and stop markers.
inline base::core::SmartPtr<modrix::core::ModelObject> makeClipCueMarkers(uint32_t& nextId)
{
    auto markers = makeObject(test::schemaClass("clip_cue_marker_timeline"), nextId);
    attachTarget(markers.get(), "loop_region", makeObject(test::schemaClass("loop_region"), nextId).get());
    attachTarget(markers.get(), "start_marker", makeObject(test::schemaClass("start_marker"), nextId).get());
    attachTarget(markers.get(), "stop_marker", makeObject(test::schemaClass("stop_marker"), nextId).get());
    return markers;
}

// A note clip content of class `c` with cue markers and a shared-memory helper.
inline base::core::SmartPtr<modrix::core::ModelObject> makeClipContent(modrix::core::ClassDefinition* c,
                                                                       uint32_t& nextId)
{
    auto content = makeObject(c, nextId);
    attachTarget(content.get(), "cue_marker_timeline", makeClipCueMarkers(nextId).get());
    attachTarget(content.get(), "engine_shared_memory_helper",
                 makeObject(test::schemaClass("engine_shared_memory_helper"), nextId).get());
    return content;
}

// A clip of class `c` (audio or instrument) with its content.
inline base::core::SmartPtr<modrix::core::ModelObject> makeClip(modrix::core::ClassDefinition* c, uint32_t& nextId)
{
    auto clip = makeObject(c, nextId);
    modrix::core::ClassDefinition* content = c == test::schemaClass("audio_note_clip_event")
                                                 ? test::schemaClass("audio_note_clip_content_timeline")
                                                 : test::schemaClass("instrument_note_clip_content_timeline");
    attachTarget(clip.get(), "content_timeline", makeClipContent(content, nextId).get());
    return clip;
}

// An automation lane of class `c` (clip lanes get cue markers of their own)
// with an event timeline of class `events` holding `items`.
inline base::core::SmartPtr<modrix::core::ModelObject> makeLane(
    modrix::core::ClassDefinition* c, modrix::core::ClassDefinition* events, uint32_t& nextId,
    const std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& items = {})
{
    auto lane = makeObject(c, nextId);
    auto timeline = makeObject(events, nextId);
    for (const auto& item : items) {
        appendItem(timeline.get(), "events", item.get());
    }
    attachTarget(lane.get(), "automation_event_timeline", timeline.get());
    if (c != test::schemaClass("arrangement_automation_timeline")) {
        attachTarget(lane.get(), "cue_marker_timeline", makeClipCueMarkers(nextId).get());
    }
    return lane;
}

} // namespace tmo::test
