// Compiled to assembly only, with the vptr check on: whether the check
// instruments a process-function call (CheckProcessCallVptr.cmake).
#include "engine/core/Processable.h"

void probeProcessCall(const engine::ProcessableAndProcessFunc& record, const engine::Context* context)
{
    record.call(context);
}
