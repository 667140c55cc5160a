/*
 * Hands compute's separate arrays to the Faust program as channel tables, in the order its inputs
 * and outputs are declared. The destructor is defaulted here because unique_ptr needs Program
 * complete to delete it.
 */
#include "FaustPeers.h"

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustFilterPeers.h"

namespace faustpeer {

struct FilterPeers::Program {
    FaustFilterPeers faust;
};

FilterPeers::FilterPeers() : program(std::make_unique<Program>()) { program->faust.init(48000); }

FilterPeers::~FilterPeers() = default;

void FilterPeers::compute(int frames, float* x, float* b0, float* b1, float* b2, float* a1, float* a2, float* biquad,
                          float* mean, float* maximum)
{
    float* inputs[6] = {x, b0, b1, b2, a1, a2};
    float* outputs[3] = {biquad, mean, maximum};
    program->faust.compute(frames, inputs, outputs);
}

} // namespace faustpeer
