#pragma once

// Stand-ins of the generated bases of the Sync twins of the typed value
// change requests: nothing of their own but the class object.

#include "modrix/protocol/StandInSupport.h"
#include "modrix/protocol/ValueChangeRequests.h"

#define MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Stem)                                                                        \
    class Sync##Stem##ValueChangeRequestBase : public Stem##ValueChangeRequest {                                       \
        MODRIX_PROTOCOL_STANDIN_CLASS()                                                                                \
    };

namespace modrix::protocol {

MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Bool)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Int32)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Int64)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Float)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Double)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(String)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(UUID)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Enum)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(ByteArray)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(BoolArray)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Int16Array)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Int32Array)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(Int64Array)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(FloatArray)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(DoubleArray)
MODRIX_PROTOCOL_STANDIN_SYNC_BASE(StringArray)

} // namespace modrix::protocol

#undef MODRIX_PROTOCOL_STANDIN_SYNC_BASE
