/*
 * Renders the whole input in one compute call on a new Faust program whose controls are set by
 * label, giving six channels as long as the input.
 */
#include "FaustSvfPeer.h"

// Defined ahead of Faust's headers because it sets the sample type of their buffers and controls.
#define FAUSTFLOAT double
#include <faust/dsp/dsp.h>
#include <faust/gui/MapUI.h>
#include <faust/gui/meta.h>

#include "FaustSvf.h"

namespace faustpeer {

std::vector<std::vector<double>> svf(const std::vector<float>& input, double hz, double q, double gainDb)
{
    FaustSvf program;
    program.init(48000);
    MapUI ui;
    program.buildUserInterface(&ui);
    ui.setParamValue("freq", hz);
    ui.setParamValue("q", q);
    ui.setParamValue("gain", gainDb);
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
