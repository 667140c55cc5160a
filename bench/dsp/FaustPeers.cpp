/*
 * Picks one of three Faust-generated programs by name and hides it behind the Program interface.
 * make builds a Runner for the chosen class; its constructor initialises the program, then has a
 * SliderSetter walk the program's controls and write the given values into those with a matching
 * label. From then on compute only forwards blocks to the program.
 */
#include "FaustPeers.h"

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustAllpass.h"
#include "FaustBiquad.h"
#include "FaustLadder.h"

namespace faustpeer {

namespace {

// Sets a program's sliders by label.
struct SliderSetter : public UI {
    std::vector<std::pair<std::string, float>> values;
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
                             FAUSTFLOAT) override {
        // Labels must match exactly. A name without a horizontal slider changes nothing, and if a
        // name is listed twice the later value wins.
        for (auto& [name, value] : values)
            if (name == label)
                *zone = FAUSTFLOAT(value);
    }
};

template <class T>
class Runner : public Program {
public:
    explicit Runner(const std::vector<std::pair<std::string, float>>& sliders) {
        // init has to come first: Faust's init also resets the controls to their defaults, which
        // would wipe out values set earlier.
        program.init(48000);
        SliderSetter setter;
        setter.values = sliders;
        program.buildUserInterface(&setter);
    }
    void compute(int frames, float** inputs, float** outputs) override { program.compute(frames, inputs, outputs); }

private:
    T program;
};

} // namespace

std::unique_ptr<Program> make(const std::string& name, const std::vector<std::pair<std::string, float>>& sliders) {
    if (name == "biquad")
        return std::make_unique<Runner<FaustBiquad>>(sliders);
    if (name == "ladder")
        return std::make_unique<Runner<FaustLadder>>(sliders);
    // The fallback for any name but the two above, so the result is never null.
    return std::make_unique<Runner<FaustAllpass>>(sliders);
}

} // namespace faustpeer
