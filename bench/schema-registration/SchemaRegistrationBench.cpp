// Start-up registration of the engine's whole generated schema: every module
// constructed, added to a fresh model and linked (superclasses, then every
// class's member definitions), then torn down with the model. The goal: well
// under 50 ms for the whole schema.

#include <benchmark/benchmark.h>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"

namespace {

void RegisterWholeSchema(benchmark::State& state)
{
    for (auto _ : state) {
        base::core::SmartPtr<modrix::core::Model> model(new modrix::core::Model());
        quonta::schema::registerSchemaModules(*model);
        benchmark::DoNotOptimize(model->getClasses().size());
        state.PauseTiming();
        model = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(RegisterWholeSchema)->Unit(benchmark::kMillisecond);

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
