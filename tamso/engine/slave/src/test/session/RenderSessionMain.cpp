// The stand-in session program: runs the real engine program in render mode
// against a stand-in user interface and prints what it sees (see
// RenderSession.h), then twice more with the small project of
// RenderQueueSession.h, whose queued task it has rendered offline and then,
// with the transport playing, in real time. Argument: the engine program.
// Exit status 0 when the engine connected, wrote its status block, rendered
// its test file, rendered the queued task to its end (four beats, 96,000
// frames) both ways and ended cleanly every time; 1 otherwise.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "modrix/core/ModelObject.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "base/core/Exception.h"

namespace {

// The small project's queued task, rendered offline or in real time: the
// reports, the progress and the file.
bool renderTheQueue(const std::string& program, bool realTime)
{
    std::cout << "--- render queue: the small project, four beats " << (realTime ? "in real time" : "offline")
              << "\n";
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    tmo::test::MilestoneProject project;
    std::vector<std::string> reports;
    double progress = -1;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, realTime);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (!realTime) {
            connection.send(tmo::test::renderQueueRequest(project.documentId).get());
        } else if (!tmo::test::awaitFirstChunk(chunk) || !tmo::test::startTransportAndRender(connection, project)) {
            return;
        }
        reports = tmo::test::receiveRenderReports(connection, project.names);
        std::memcpy(&progress, chunk + tmo::test::MilestoneProject::PROGRESS_CELL + 8, sizeof progress);
    };
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(
        program, [](const std::string& line) { std::cout << line << std::endl; }, script);
    for (const std::string& report : reports) {
        std::cout << "report: " << report << "\n";
    }
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(tmo::test::readFileBytes(path));
    std::cout << "progress: " << progress << "\n";
    std::cout << "rendered: " << wave.magic << ", " << wave.channels << " channels, " << wave.bitsPerSample
              << " bits, " << wave.sampleRate << " Hz, " << wave.frames << " frames\n";
    std::cout << "--- engine standard output\n" << result.engineOut;
    std::cout << "--- engine standard error\n" << result.engineErr << std::flush;
    const bool finished = reports.size() >= 2 && reports[reports.size() - 2] == "T finished_rendering true \"\"";
    return finished && wave.magic == "RIFF" && wave.frames == 96000 && result.exitStatus == 0 && !result.crashDump;
}

} // namespace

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
        const std::string program = std::filesystem::absolute(argv[1]).string();
        return good && renderTheQueue(program, false) && renderTheQueue(program, true) ? 0 : 1;
    } catch (const base::core::Exception& exception) {
        std::cerr << "session failed: " << exception.getMessage().toStdString() << "\n";
        return 1;
    }
}
