#include "FaustSvfPeer.h"

#include <string>
#include <utility>

#define FAUSTFLOAT double
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustSvf.h"

namespace faustpeer {

namespace {

struct SliderSetter : public UI {
    std::vector<std::pair<std::string, double>> values;
    void openTabBox(const char*) override {}
    void openHorizontalBox(const char*) override {}
    void openVerticalBox(const char*) override {}
    void closeBox() override {}
    void addButton(const char*, FAUSTFLOAT*) override {}
    void addCheckButton(const char*, FAUSTFLOAT*) override {}
    void addVerticalSlider(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addNumEntry(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}
    void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
                             FAUSTFLOAT) override
    {
        for (auto& [name, value] : values) {
            if (name == label) {
                *zone = value;
            }
        }
    }
};

} // namespace

std::vector<std::vector<double>> svf(const std::vector<float>& input, double hz, double q, double gainDb)
{
    FaustSvf program;
    program.init(48000);
    SliderSetter setter;
    setter.values = {{"freq", hz}, {"q", q}, {"gain", gainDb}};
    program.buildUserInterface(&setter);
    const int frames = int(input.size());
    std::vector<double> in(input.begin(), input.end());
    std::vector<std::vector<double>> out(6, std::vector<double>(input.size()));
    double* inputs[1] = {in.data()};
    double* outputs[6];
    for (int i = 0; i < 6; ++i) {
        outputs[i] = out[std::size_t(i)].data();
    }
    program.compute(frames, inputs, outputs);
    return out;
}

} // namespace faustpeer
