// One scan of Debian's VST 2 libraries: command 1 for each library to the
// real plug-in host program in metadata mode, every answer read whole, against
// a minimal host that loads each library, opens the effect and reads the same
// fields in process. The service keeps a listed library loaded for a few
// seconds, so its later scans meet loaded libraries, as the user interface's
// rescans do; the minimal host loads afresh each time.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "MetadataServiceStandIn.h"
#include "PresetDiscoveryTestSupport.h"
#include "Vst2MetadataDirect.h"

namespace {

void readAnswer(metadatatest::MetadataServiceStandIn& service)
{
    if (service.readByte() != 0) {
        service.readInt32();
        service.readString();
        return;
    }
    service.readByte();
    for (std::uint8_t tag = service.readByte(); tag != 3; tag = service.readByte()) {
        if (tag == 4) {
            service.readString();
            service.readString();
            continue;
        }
        for (int i = 0; i < 5; ++i) {
            service.readString();
        }
        for (std::int32_t n = service.readInt32(); n > 0; --n) {
            service.readInt32();
        }
        for (std::int32_t n = service.readInt32(); n > 0; --n) {
            service.readString();
        }
        service.read(9);
    }
    if (service.readByte() != 0) {
        throw std::runtime_error("unexpected preset discovery");
    }
}

void BM_MetadataServiceScan(benchmark::State& state)
{
    const std::vector<std::string> paths = metadatatest::debianVst2Libraries();
    if (paths.empty()) {
        state.SkipWithError("Debian's VST 2 plug-in packages are not installed");
        return;
    }
    metadatatest::MetadataServiceStandIn service(QUONTA_PLUGIN_HOST_PROGRAM);
    service.accept();
    for (auto _ : state) {
        for (const std::string& path : paths) {
            service.send(presettest::Wire().byte(1).byte(0).string(path).bytes);
            readAnswer(service);
        }
    }
    state.counters["libraries"] = static_cast<double>(paths.size());
    service.send({4});
    service.wait();
}

void BM_MinimalHostScan(benchmark::State& state)
{
    const std::vector<std::string> paths = metadatatest::debianVst2Libraries();
    if (paths.empty()) {
        state.SkipWithError("Debian's VST 2 plug-in packages are not installed");
        return;
    }
    for (auto _ : state) {
        for (const std::string& path : paths) {
            benchmark::DoNotOptimize(metadatatest::readDirectly(path));
        }
    }
    state.counters["libraries"] = static_cast<double>(paths.size());
}

BENCHMARK(BM_MetadataServiceScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_MinimalHostScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

BENCHMARK_MAIN();
