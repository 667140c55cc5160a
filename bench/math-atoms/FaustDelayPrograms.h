#pragma once

// The Faust delays the benchmark runs, behind a plain interface (Faust's code
// names a global class `dsp`, which the engine's namespace would clash with).

#include <memory>

namespace faustbench {

class Program {
public:
    virtual ~Program() = default;
    // `frames` of every channel, one array per channel.
    virtual void run(float** inputs, float** outputs, int frames) = 0;
};

// de.delay(8192, delay) per channel: channels 1 or 2, delay 64 or 4096; null otherwise.
std::unique_ptr<Program> makeDelay(int channels, int delay);

} // namespace faustbench
