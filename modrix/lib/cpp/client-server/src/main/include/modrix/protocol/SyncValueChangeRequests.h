#pragma once

// The Sync twins of the typed value change requests: applied exactly like
// their plain twins; they differ only in their class and in answering true to
// `isSynchronous`. Only ever received.

#include "modrix/protocol/SyncValueChangeRequestBases.h"

#define MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Stem)                                                                \
    class Sync##Stem##ValueChangeRequest : public Sync##Stem##ValueChangeRequestBase {                                 \
    public:                                                                                                            \
        bool isSynchronous() const override { return true; }                                                           \
    };

namespace modrix::protocol {

MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Bool)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Int32)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Int64)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Float)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Double)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(String)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(UUID)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Enum)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(ByteArray)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(BoolArray)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Int16Array)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Int32Array)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(Int64Array)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(FloatArray)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(DoubleArray)
MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST(StringArray)

} // namespace modrix::protocol

#undef MODRIX_PROTOCOL_SYNC_VALUE_CHANGE_REQUEST
