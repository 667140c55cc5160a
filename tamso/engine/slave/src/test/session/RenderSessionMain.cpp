// The stand-in session program: runs the real engine program in render mode
// against a stand-in user interface and prints what it sees (see
// RenderSession.h). Argument: the engine program. Exit status 0 when the
// engine connected, wrote its status block, rendered its test file and ended
// cleanly; 1 otherwise.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "RenderSession.h"
#include "base/core/Exception.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <engine program>\n";
        return 2;
    }
    try {
        const tmo::test::RenderSessionResult result =
            tmo::test::runRenderSession(std::filesystem::absolute(argv[1]).string(), [](const std::string& line) { std::cout << line << std::endl; });
        std::cout << "--- engine standard output\n" << result.engineOut;
        std::cout << "--- engine standard error\n" << result.engineErr << std::flush;
        const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(result.wave);
        const bool good = result.connected && result.statusSeen && result.renderFinished && wave.magic == "RIFF" &&
                          result.exitStatus == 0 && !result.crashDump;
        return good ? 0 : 1;
    } catch (const base::core::Exception& exception) {
        std::cerr << "session failed: " << exception.getMessage().toStdString() << "\n";
        return 1;
    }
}
