/*
 * Runs the input once through a fresh Faust program, so no filter state passes between calls, with
 * parameters handed over by label through MapUI and three outputs filled by a single compute call.
 */
#include "FaustFiltersPeer.h"

#define FAUSTFLOAT double
#include <faust/dsp/dsp.h>
#include <faust/gui/MapUI.h>
#include <faust/gui/meta.h>

#include "FaustFilters.h"

namespace faustpeer {

std::vector<std::vector<double>> filters(const std::vector<float>& input, const FilterPeerSettings& s)
{
    FaustFilters program;
    program.init(48000);
    MapUI ui;
    program.buildUserInterface(&ui);
    // Parameters are set after init, which puts the controls back to their defaults.
    ui.setParamValue("b0", s.b0);
    ui.setParamValue("b1", s.b1);
    ui.setParamValue("b2", s.b2);
    ui.setParamValue("a1", s.a1);
    ui.setParamValue("a2", s.a2);
    ui.setParamValue("delay", s.delay);
    ui.setParamValue("gain", s.gain);
    std::vector<double> in(input.begin(), input.end());
    std::vector<std::vector<double>> out(3, std::vector<double>(input.size()));
    double* inputs[1] = {in.data()};
    double* outputs[3] = {out[0].data(), out[1].data(), out[2].data()};
    program.compute(int(input.size()), inputs, outputs);
    return out;
}

} // namespace faustpeer
