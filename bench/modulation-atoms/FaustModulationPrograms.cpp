/*
 * Adapts Faust programs to the plain Program interface. make picks a class by name and wraps it;
 * the wrapper's constructor initialises the program at 48000 Hz and then walks its user interface
 * with Defaults to open the gate. After that, run renders block after block, each one going on
 * from the state the last one left, with the first output going to the caller.
 */
#include "FaustModulationPrograms.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Set ahead of the Faust headers, which define it themselves only if it is not defined yet.
#define FAUSTFLOAT float
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustAhdsre.h"
#include "FaustCompressorMono.h"
#include "FaustFollower.h"
#include "FaustSawPos.h"
#include "Faust_bank_compressor.h"
#include "Faust_bank_detector_gain.h"
#include "Faust_bank_operators.h"
#include "Faust_gain_curve.h"
#include "Faust_sine_resonator.h"

namespace faustbench {

namespace {

// Opens the gate and sets every slider to its default.
struct Defaults : public UI {
    void openTabBox(const char*) override {}
    void openHorizontalBox(const char*) override {}
    void openVerticalBox(const char*) override {}
    void closeBox() override {}
    // A button is the gate: 1 holds it down for the whole run, since nothing sets it back.
    void addButton(const char*, FAUSTFLOAT* zone) override { *zone = 1.0f; }
    void addCheckButton(const char*, FAUSTFLOAT*) override {}
    void addVerticalSlider(const char*, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override
    {
        *zone = init;
    }
    void addHorizontalSlider(const char*, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override
    {
        *zone = init;
    }
    void addNumEntry(const char*, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override
    {
        *zone = init;
    }
    void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}
};

template <class T>
class Wrapped final : public Program {
public:
    Wrapped()
    {
        // init resets the controls to their defaults, buttons to 0, so the walk with Defaults has
        // to come second or the gate would close again.
        program.init(48000);
        Defaults defaults;
        program.buildUserInterface(&defaults);
    }
    void run(const float* input, float* output, int frames) override
    {
        // compute takes pointers to non-const samples. One channel is offered, so a wrapped
        // program may read at most one input.
        float* inputs[1] = {const_cast<float*>(input)};
        // Outputs past the first go to scratch space.
        const std::size_t extra = std::size_t(std::max(program.getNumOutputs() - 1, 0)) * std::size_t(frames);
        // Grows on the first call or a longer block; later blocks of the same length allocate
        // nothing. Four outputs at 512 frames need 3 * 512 = 1536 floats.
        if (scratch.size() < extra) {
            scratch.resize(extra);
        }
        // Holds four channels, the most outputs a wrapped program may have.
        float* outputs[4] = {output, scratch.data(), scratch.data() + frames, scratch.data() + 2 * frames};
        program.compute(frames, program.getNumInputs() > 0 ? inputs : nullptr, outputs);
    }

private:
    T program;
    std::vector<float> scratch;
};

} // namespace

// Matches the name exactly, including case, and returns null for an unknown one; the caller has to
// pass a listed name or test the result.
std::unique_ptr<Program> make(const char* name)
{
    if (std::strcmp(name, "follower") == 0) return std::make_unique<Wrapped<FaustFollower>>();
    if (std::strcmp(name, "ahdsre") == 0) return std::make_unique<Wrapped<FaustAhdsre>>();
    if (std::strcmp(name, "sawpos") == 0) return std::make_unique<Wrapped<FaustSawPos>>();
    if (std::strcmp(name, "compressor") == 0) return std::make_unique<Wrapped<FaustCompressorMono>>();
    if (std::strcmp(name, "bank_compressor") == 0) return std::make_unique<Wrapped<Faust_bank_compressor>>();
    if (std::strcmp(name, "bank_detector_gain") == 0) return std::make_unique<Wrapped<Faust_bank_detector_gain>>();
    if (std::strcmp(name, "gain_curve") == 0) return std::make_unique<Wrapped<Faust_gain_curve>>();
    if (std::strcmp(name, "bank_operators") == 0) return std::make_unique<Wrapped<Faust_bank_operators>>();
    if (std::strcmp(name, "sine_resonator") == 0) return std::make_unique<Wrapped<Faust_sine_resonator>>();
    return nullptr;
}

} // namespace faustbench
