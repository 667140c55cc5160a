/*
 * Holds process-wide settings as atomics, plus the project directory, a string that needs a mutex
 * because it can't be read and replaced in one atomic step.
 */
#include "tmo/component/ProcessSettings.h"

#include <mutex>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"

namespace tmo::core {

// The defaults are the document attributes' defaults.
std::atomic<bool> compensateLatencyForAudioRecording{true};
std::atomic<int32_t> clipLauncherPostRecordingAction{0};
std::atomic<double> clipLauncherPostRecordingActionTime{4.0};
std::atomic<bool> isAssigningPreset{false};
std::atomic<bool> isAssigningPluginPreset{false};
std::atomic<int32_t> currentLaunchQuantization{5};
std::atomic<bool> inputZeroAppliesAsChangeKind{false};

// Returns 0.0 while there is no engine or context, so callers must check before dividing by it.
double engineSampleRate() noexcept
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0.0;
}

namespace {

std::mutex& projectDirectoryLock()
{
    static std::mutex lock;
    return lock;
}

base::core::String& projectDirectoryValue()
{
    static base::core::String value;
    return value;
}

} // namespace

// Returns a copy made under the lock; a reference could be read while another thread replaces the
// text.
base::core::String projectDirectory()
{
    std::lock_guard<std::mutex> guard(projectDirectoryLock());
    return projectDirectoryValue();
}

void setProjectDirectory(const base::core::String& path)
{
    // Declared outside the inner block so that it outlives the lock guard.
    base::core::String previous;
    {
        std::lock_guard<std::mutex> guard(projectDirectoryLock());
        previous = projectDirectoryValue();
        projectDirectoryValue() = path;
    }
    // `previous` lets go of the old text outside the lock.
}

} // namespace tmo::core
