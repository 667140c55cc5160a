#pragma once

// Reading the object that a request carries as data, with the receiving
// client's model (any class of it) and read options. Data that cannot be read
// ends the process: the peer and the engine no longer agree on the tree.

#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ModelObject.h"

namespace modrix::protocol {

class ClientOrServer;

namespace detail {

// Object manager's thread. The object read from compact binary bytes; a
// failed read stops the process, the report naming `file` and `line`.
base::core::SmartPtr<core::ModelObject> readObjectFromData(ClientOrServer* client,
                                                           const std::vector<unsigned char>& data, const char* file,
                                                           int line);
// Object manager's thread. The same for JSON text.
base::core::SmartPtr<core::ModelObject> readObjectFromJSONData(ClientOrServer* client, const base::core::String& text,
                                                               const char* file, int line);

} // namespace detail
} // namespace modrix::protocol
