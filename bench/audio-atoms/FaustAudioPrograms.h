#pragma once

// The Faust programs the benchmark runs, behind a plain interface (Faust's
// code names a global class `dsp`, which the engine's namespace would clash
// with): each renders `frames` of one channel from `input`.

#include <memory>

namespace faustaudio {

class Program {
public:
    virtual ~Program() = default;
    virtual void run(const float* input, float* output, int frames) = 0;
};

// "delay", "follower", "slew", "weaver".
std::unique_ptr<Program> make(const char* name);

} // namespace faustaudio
