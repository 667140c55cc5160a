// Test plug-ins that tell what a host fed them. Each appends a record per call to the file named by the
// environment variable QUONTA_VAMP_ECHO_DUMP:
//   'I', float input rate, uint32 channels, step size, block size          (initialise)
//   'P', int32 seconds, int32 nanoseconds, then channels x block floats    (process)
// Their features: output "blocks" one per process call without a time stamp (values: channel count and the
// first sample of channel 0, label "block"), and one more from getRemainingFeatures (label "end"); output
// "stamped" one per process call with the call's time stamp, a duration of one block and no values.
// The three plug-ins differ only in their channel limits: "echo" 1-8, "echomax2" 1-2, "echomin2" 2-8.

#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>

namespace {

class EchoPlugin : public Vamp::Plugin {
public:
    EchoPlugin(float rate, const char* identifier, size_t minimum, size_t maximum)
        : Vamp::Plugin(rate), identifier(identifier), minimum(minimum), maximum(maximum) {}
    ~EchoPlugin() override {
        if (dump != nullptr)
            std::fclose(dump);
    }

    unsigned int getVampApiVersion() const override { return 2; }
    std::string getIdentifier() const override { return identifier; }
    std::string getName() const override { return "Echo"; }
    std::string getDescription() const override { return "Records its input"; }
    std::string getMaker() const override { return "Quonta tests"; }
    std::string getCopyright() const override { return "none"; }
    int getPluginVersion() const override { return 1; }
    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getMinChannelCount() const override { return minimum; }
    size_t getMaxChannelCount() const override { return maximum; }

    ParameterList getParameterDescriptors() const override {
        ParameterDescriptor gain;
        gain.identifier = "gain";
        gain.name = "Gain";
        gain.minValue = -10.0f;
        gain.maxValue = 10.0f;
        gain.defaultValue = 1.0f;
        ParameterDescriptor unused = gain;
        unused.identifier = "unused";
        unused.name = "Unused";
        return {gain, unused};
    }
    float getParameter(std::string id) const override { return id == "gain" ? gain : 0.0f; }
    void setParameter(std::string id, float value) override {
        if (id == "gain")
            gain = value;
    }

    OutputList getOutputDescriptors() const override {
        OutputDescriptor blocks;
        blocks.identifier = "blocks";
        blocks.name = "Blocks";
        blocks.hasFixedBinCount = true;
        blocks.binCount = 2;
        blocks.sampleType = OutputDescriptor::OneSamplePerStep;
        OutputDescriptor stamped;
        stamped.identifier = "stamped";
        stamped.name = "Stamped blocks";
        stamped.hasFixedBinCount = true;
        stamped.binCount = 0;
        stamped.sampleType = OutputDescriptor::VariableSampleRate;
        stamped.sampleRate = m_inputSampleRate;
        stamped.hasDuration = true;
        return {blocks, stamped};
    }

    bool initialise(size_t channelCount, size_t step, size_t block) override {
        if (channelCount < minimum || channelCount > maximum)
            return false;
        channels = channelCount;
        blockSize = block;
        const char* path = std::getenv("QUONTA_VAMP_ECHO_DUMP");
        dump = path != nullptr ? std::fopen(path, "ab") : nullptr;
        if (dump != nullptr) {
            const std::uint32_t numbers[3] = {std::uint32_t(channelCount), std::uint32_t(step), std::uint32_t(block)};
            std::fputc('I', dump);
            std::fwrite(&m_inputSampleRate, sizeof(float), 1, dump);
            std::fwrite(numbers, sizeof numbers, 1, dump);
        }
        return true;
    }
    void reset() override {}

    FeatureSet process(const float* const* input, Vamp::RealTime timestamp) override {
        if (dump != nullptr) {
            const std::int32_t time[2] = {timestamp.sec, timestamp.nsec};
            std::fputc('P', dump);
            std::fwrite(time, sizeof time, 1, dump);
            for (size_t c = 0; c < channels; ++c)
                std::fwrite(input[c], sizeof(float), blockSize, dump);
        }
        FeatureSet features;
        Feature block;
        block.values = {float(channels), input[0][0] * gain};
        block.label = "block";
        features[0].push_back(block);
        Feature stamped;
        stamped.hasTimestamp = true;
        stamped.timestamp = timestamp;
        stamped.hasDuration = true;
        stamped.duration = Vamp::RealTime::frame2RealTime(long(blockSize), (unsigned int)(m_inputSampleRate));
        features[1].push_back(stamped);
        return features;
    }

    FeatureSet getRemainingFeatures() override {
        FeatureSet features;
        Feature end;
        end.label = "end";
        features[0].push_back(end);
        return features;
    }

private:
    std::string identifier;
    size_t minimum, maximum;
    size_t channels = 0, blockSize = 0;
    float gain = 1.0f;
    std::FILE* dump = nullptr;
};

template <size_t Minimum, size_t Maximum>
class Limited : public EchoPlugin {
public:
    explicit Limited(float rate)
        : EchoPlugin(rate, Minimum == 1 && Maximum == 8 ? "echo" : Maximum == 2 ? "echomax2" : "echomin2", Minimum,
                     Maximum) {}
};

Vamp::PluginAdapter<Limited<1, 8>> echoAdapter;
Vamp::PluginAdapter<Limited<1, 2>> echoMax2Adapter;
Vamp::PluginAdapter<Limited<2, 8>> echoMin2Adapter;

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index) {
    if (version < 1)
        return nullptr;
    switch (index) {
    case 0: return echoAdapter.getDescriptor();
    case 1: return echoMax2Adapter.getDescriptor();
    case 2: return echoMin2Adapter.getDescriptor();
    default: return nullptr;
    }
}
