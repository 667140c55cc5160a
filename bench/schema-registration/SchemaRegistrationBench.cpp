// Start-up registration of the engine's whole generated schema: every module
// constructed, added to a fresh model and linked (superclasses, then every
// class's member definitions), then torn down with the model. The goal: well
// under 50 ms for the whole schema. The engine registers the
// engine-configuration module first (with the core and preferences modules
// it needs): measured on its own too.

#include <benchmark/benchmark.h>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"

namespace {

template <void (*Register)(modrix::core::Model&)>
void RegisterOnly(benchmark::State& state)
{
    size_t classes = 0;
    for (auto _ : state) {
        base::core::SmartPtr<modrix::core::Model> model(new modrix::core::Model());
        Register(*model);
        classes = model->getClasses().size();
        benchmark::DoNotOptimize(classes);
        state.PauseTiming();
        model = nullptr;
        state.ResumeTiming();
    }
    state.counters["classes"] = static_cast<double>(classes);
}

void RegisterWholeSchema(benchmark::State& state)
{
    RegisterOnly<quonta::schema::registerSchemaModules>(state);
}
BENCHMARK(RegisterWholeSchema)->Unit(benchmark::kMillisecond);

void RegisterEngineConfiguration(benchmark::State& state)
{
    RegisterOnly<tmo::engine_configuration::TamsoEngineConfigurationModule::ensureRegistered>(state);
}
BENCHMARK(RegisterEngineConfiguration)->Unit(benchmark::kMillisecond);

void RegisterAndTearDownWholeSchema(benchmark::State& state)
{
    for (auto _ : state) {
        base::core::SmartPtr<modrix::core::Model> model(new modrix::core::Model());
        quonta::schema::registerSchemaModules(*model);
        benchmark::DoNotOptimize(model->getClasses().size());
    }
}
BENCHMARK(RegisterAndTearDownWholeSchema)->Unit(benchmark::kMillisecond);

} // namespace
