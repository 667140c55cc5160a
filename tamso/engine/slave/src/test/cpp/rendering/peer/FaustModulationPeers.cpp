/*
 * Renders three Faust programs offline at 48000 Hz into float vectors, each call initialising a
 * fresh program before one compute over all frames, so no state carries over between calls.
 */
#include "FaustModulationPeers.h"

// Set ahead of the Faust headers so that their sample type matches the float buffers below.
#define FAUSTFLOAT float
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "Faust_bank_compressor.h"
#include "Faust_bank_detector_gain.h"
#include "Faust_bank_operator_level.h"

namespace faustpeer {

namespace {

template <class Program>
std::vector<float> render(std::size_t frames)
{
    Program program;
    program.init(48000);
    std::vector<float> out(frames);
    float* outputs[1] = {out.data()};
    program.compute(int(frames), nullptr, outputs);
    return out;
}

} // namespace

std::vector<float> bankCompressor(std::size_t frames)
{
    return render<Faust_bank_compressor>(frames);
}

std::vector<float> bankDetectorGain(std::size_t frames)
{
    return render<Faust_bank_detector_gain>(frames);
}

OperatorAndLevel bankOperatorAndLevel(std::size_t frames)
{
    Faust_bank_operator_level program;
    program.init(48000);
    OperatorAndLevel out;
    out.operatorOutput.resize(frames);
    out.levelDb.resize(frames);
    // Channel order follows the program's outputs: operator first, level second.
    float* outputs[2] = {out.operatorOutput.data(), out.levelDb.data()};
    program.compute(int(frames), nullptr, outputs);
    return out;
}

} // namespace faustpeer
