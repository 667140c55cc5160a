#pragma once

// Test support: a project in process. A document with every required member,
// a device that records what the root writes to it, and the project's engine
// initialised on it (root built, activated, attached). Model edits go through
// `edit`, which publishes the engine's node manager for the edit and commits
// its records like the end of an object-manager event; `chunk` runs one device
// block on the test thread as the device's thread would.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/vector/AudioBuffer.h"
#include "support/FakeDevice.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core::test {

// One write to the device: the device channels and, per buffer channel, the
// samples of the written frames.
struct DeviceWrite {
    std::vector<int32_t> channels;
    std::vector<std::vector<float>> samples;
};

class RecordingDevice : public engine::test::FakeDevice {
public:
    RecordingDevice(double rate, int32_t blockSize, int32_t outputs) : FakeDevice(rate, blockSize, true)
    {
        outputChannelCount = outputs;
    }
    void writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                     uint32_t) override
    {
        DeviceWrite write;
        write.channels.assign(channels, channels + count);
        for (int32_t k = 0; k < count; ++k) {
            std::vector<float> values(frames);
            for (uint32_t f = 0; f < frames; ++f) {
                values[f] = buffer->isCompressed() ? buffer->samples()[k]
                                                   : buffer->samples()[std::size_t(f) * buffer->frameStride() + k];
            }
            write.samples.push_back(std::move(values));
        }
        writes.push_back(std::move(write));
    }
    std::vector<DeviceWrite> writes;
};

inline TamsoCoreModule& coreModule()
{
    tmo::test::engineModel();
    return *TamsoCoreModule::instance;
}

// A fresh object of `definition` with its required members, not yet in a tree.
template <class T>
base::core::SmartPtr<T> makeObject(modrix::core::ClassDefinition* definition)
{
    static uint32_t nextId = 100000;
    base::core::SmartPtr<modrix::core::ModelObject> object = tmo::test::makeWithRequiredTargets(definition, nextId);
    return base::core::SmartPtr<T>(dynamic_cast<T*>(object.get()));
}

class Project {
public:
    // `prepare` shapes the document before the engine exists (no records).
    explicit Project(int32_t blockSize = 64, int32_t outputs = 8,
                     const std::function<void(TamsoDocument&)>& prepare = {})
        : Project(makeObject<TamsoDocument>(coreModule().tamsoDocumentClass.get()), blockSize, outputs, prepare)
    {
    }
    // The project of a document made elsewhere (read from a file, say).
    Project(base::core::SmartPtr<TamsoDocument> made, int32_t blockSize, int32_t outputs = 8,
            const std::function<void(TamsoDocument&)>& prepare = {})
    {
        document = std::move(made);
        if (prepare) {
            prepare(*document);
        }
        device = base::core::SmartPtr<RecordingDevice>(new RecordingDevice(48000, blockSize, outputs));
        engine = std::make_unique<TamsoEngine>(document.get(), device.get());
        engine->init();
        commit();
        currentNodeManager.store(nullptr);
    }
    ~Project()
    {
        engine->detachAudioIoDevice();
        engine.reset();
        // The document goes while the engine counts as present, as at the
        // engine program's teardown: its objects free the nodes no graph held.
        document = nullptr;
        engineIsPresent.store(false);
    }

    TamsoDocumentNode& root() { return *engine->getRootNode(); }
    NodeManager& nodeManager() { return *engine->getNodeManager(); }

    // Runs `change` as the body of an object-manager event.
    void edit(const std::function<void()>& change)
    {
        currentNodeManager.store(&nodeManager());
        change();
        commit();
        currentNodeManager.store(nullptr);
    }
    void commit() { nodeManager().commitPendingMessages(); }

    // One device block, on this thread.
    void chunk(int64_t blockTime = 10'000'000'000)
    {
        engine->process(uint32_t(device->blockSize), blockTime, blockTime + 1, false);
    }

    base::core::SmartPtr<TamsoDocument> document;
    base::core::SmartPtr<RecordingDevice> device;
    std::unique_ptr<TamsoEngine> engine;
};

// A constant buffer value.
inline void fill(engine::AudioBuffer& buffer, float value)
{
    buffer.setSilent();
    buffer.add(value, 8);
}

} // namespace tmo::core::test
