/*
 * Runs the generated Faust program as a Triangle with one output and no inputs, hence the null
 * input table; its state carries on from one run to the next.
 */
#include "TrianglePeer.h"

#define FAUSTFLOAT float
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "FaustTriangle.h" // generated in the build tree

namespace faustbench {

namespace {

class Wrapped final : public Triangle {
public:
    Wrapped() { program.init(48000); }
    void run(float* output, int frames) override
    {
        float* outputs[1] = {output};
        program.compute(frames, nullptr, outputs);
    }

private:
    ::FaustTriangle program;
};

} // namespace

std::unique_ptr<Triangle> makeTriangle()
{
    return std::make_unique<Wrapped>();
}

} // namespace faustbench
