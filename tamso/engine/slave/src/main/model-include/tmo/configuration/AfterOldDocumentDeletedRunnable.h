#pragma once

// AfterOldDocumentDeletedRunnable: what the engine configuration leaves with a
// project's document when it gives the project up. The document runs it right
// after its own deletion; it tells the configuration, on the configuration's
// "Object Manager" thread, that the old project is gone, so that the
// configuration acts on the active project id it holds by then.
//
// Threads: made on the "Object Manager" thread; run on the thread that
// deletes the document; the rest posted back.

#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

namespace tmo::engine_configuration {

class EngineConfiguration;

class AfterOldDocumentDeletedRunnable final : public base::core::Runnable {
public:
    explicit AfterOldDocumentDeletedRunnable(EngineConfiguration* configuration) : configuration(configuration) {}
    void run() override;

private:
    base::core::SmartPtr<EngineConfiguration> configuration;
};

} // namespace tmo::engine_configuration
