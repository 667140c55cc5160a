/*
 * Wraps each Faust-generated class in a template that implements Program, and picks one by name.
 * Constructing the wrapper initialises the generated program, so compute can be called straight
 * away; it passes no input channels.
 */
#include "FaustOscillators.h"

#include <cstring>

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustOsc1.h"
#include "FaustSaw1.h"
#include "FaustSaw16.h"

namespace faustosc {

namespace {

template <class T>
class Runner : public Program {
public:
    Runner() { program.init(48000); }
    void compute(int frames, float** outputs) override { program.compute(frames, nullptr, outputs); }

private:
    T program;
};

} // namespace

std::unique_ptr<Program> make(const char* name)
{
    if (std::strcmp(name, "saw16") == 0)
        return std::make_unique<Runner<FaustSaw16>>();
    if (std::strcmp(name, "osc1") == 0)
        return std::make_unique<Runner<FaustOsc1>>();
    // Any unrecognised name also ends here, so the result is never null.
    return std::make_unique<Runner<FaustSaw1>>();
}

} // namespace faustosc
