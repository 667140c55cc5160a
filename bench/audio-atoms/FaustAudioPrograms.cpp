/*
 * Turns four Faust DSP classes into Program objects picked by name, so that callers need no Faust
 * header. make builds a Wrapped around the chosen class, whose constructor prepares it for 48 kHz;
 * after that each run passes one mono block to compute. Filter and delay state lives in the
 * wrapped object and carries over from run to run.
 */
#include "FaustAudioPrograms.h"

#include <cstring>

// Defined ahead of the Faust headers, so their sample type is float and matches the pointers that
// run hands to compute.
#define FAUSTFLOAT float
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustAudioDelay.h"
#include "FaustAudioFollower.h"
#include "FaustAudio_slew.h"
#include "FaustAudio_weaver.h"

namespace faustaudio {

namespace {

// The programs have no controls.
struct NoControls : public UI {
    // UI declares these as pure virtual, so each needs a body before NoControls can be created.
    void openTabBox(const char*) override {}
    void openHorizontalBox(const char*) override {}
    void openVerticalBox(const char*) override {}
    void closeBox() override {}
    void addButton(const char*, FAUSTFLOAT*) override {}
    void addCheckButton(const char*, FAUSTFLOAT*) override {}
    void addVerticalSlider(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addHorizontalSlider(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addNumEntry(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}
};

template <class T>
class Wrapped final : public Program {
public:
    Wrapped()
    {
        // Sets the sample rate and clears the state; it must come before the first compute.
        program.init(48000);
        NoControls none;
        program.buildUserInterface(&none);
    }
    void run(const float* input, float* output, int frames) override
    {
        // compute takes arrays of non-const channel pointers. They hold one entry each, so T must
        // have at most one input and one output.
        float* inputs[1] = {const_cast<float*>(input)};
        float* outputs[1] = {output};
        program.compute(frames, inputs, outputs);
    }

private:
    T program;
};

} // namespace

// Compares the whole name, case included, and returns null for an unknown one.
std::unique_ptr<Program> make(const char* name)
{
    if (std::strcmp(name, "delay") == 0) return std::make_unique<Wrapped<FaustAudioDelay>>();
    if (std::strcmp(name, "follower") == 0) return std::make_unique<Wrapped<FaustAudioFollower>>();
    if (std::strcmp(name, "slew") == 0) return std::make_unique<Wrapped<FaustAudio_slew>>();
    if (std::strcmp(name, "weaver") == 0) return std::make_unique<Wrapped<FaustAudio_weaver>>();
    return nullptr;
}

} // namespace faustaudio
