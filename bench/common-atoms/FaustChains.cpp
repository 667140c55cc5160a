/*
 * Puts three separately generated Faust programs behind one interface: make picks by chain length,
 * and the chosen Runner owns its program and forwards each block.
 */
#include "FaustChains.h"

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustChain1.h"
#include "FaustChain32.h"
#include "FaustChain8.h"

namespace faustchain {

namespace {

template <class T>
class Runner : public Program {
public:
    // Fixes the sample rate before any compute call.
    Runner() { program.init(48000); }
    void compute(int frames, float** inputs, float** outputs) override { program.compute(frames, inputs, outputs); }

private:
    T program;
};

} // namespace

std::unique_ptr<Program> make(int pairs)
{
    if (pairs == 1)
        return std::make_unique<Runner<FaustChain1>>();
    if (pairs == 8)
        return std::make_unique<Runner<FaustChain8>>();
    // Any other count also ends up here.
    return std::make_unique<Runner<FaustChain32>>();
}

} // namespace faustchain
