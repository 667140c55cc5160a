#pragma once

#include <cstdint>

#include "base/core/String.h"

namespace modrix::core::detail {

// The entry under `key`, or null when there is none.
template <class Map>
typename Map::mapped_type findIn(const Map& map, const typename Map::key_type& key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// Enters a definition under its name and, when it has one (not 0), its id; a
// later definition of the same name or id replaces the earlier one.
template <class ByName, class ById, class T>
void indexDefinition(ByName& byName, ById& byId, const base::core::String& name, int32_t id, T* definition)
{
    byName[name] = definition;
    if (id != 0) {
        byId[id] = definition;
    }
}

} // namespace modrix::core::detail
