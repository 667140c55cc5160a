#pragma once

// Faust's os.lf_triangle at 5 Hz scaled to a 2.89 ms swing, behind a plain
// interface (Faust's code names a global class `dsp`).

#include <memory>

namespace faustbench {

class Triangle {
public:
    virtual ~Triangle() = default;
    virtual void run(float* output, int frames) = 0;
};

std::unique_ptr<Triangle> makeTriangle();

} // namespace faustbench
