/*
 * Puts each generated Faust delay class behind Program through one wrapper template; makeDelay
 * picks the class for a channel count and delay, and gives null for other pairs.
 */
#include "FaustDelayPrograms.h"

#define FAUSTFLOAT float
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustDelay_1_4096.h"
#include "FaustDelay_1_64.h"
#include "FaustDelay_2_4096.h"
#include "FaustDelay_2_64.h"

namespace faustbench {

namespace {

template <class T>
class Wrapped final : public Program {
public:
    // Faust programs need init, which sets the sample rate and clears their state, before compute.
    Wrapped() { program.init(48000); }
    // Faust's compute takes the frame count first, so the arguments are reordered.
    void run(float** inputs, float** outputs, int frames) override { program.compute(frames, inputs, outputs); }

private:
    T program;
};

} // namespace

std::unique_ptr<Program> makeDelay(int channels, int delay)
{
    if (channels == 1 && delay == 64) return std::make_unique<Wrapped<FaustDelay_1_64>>();
    if (channels == 1 && delay == 4096) return std::make_unique<Wrapped<FaustDelay_1_4096>>();
    if (channels == 2 && delay == 64) return std::make_unique<Wrapped<FaustDelay_2_64>>();
    if (channels == 2 && delay == 4096) return std::make_unique<Wrapped<FaustDelay_2_4096>>();
    return nullptr;
}

} // namespace faustbench
