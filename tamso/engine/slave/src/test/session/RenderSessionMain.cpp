// The stand-in session program: runs the real engine program in render mode
// against a stand-in user interface and prints what it sees (see
// RenderSession.h), then twice more with the small project of
// RenderQueueSession.h, whose queued task it has rendered offline and then,
// with the transport playing, in real time; last with an audio clip added.
// Argument: the engine program.
// Exit status 0 when the engine connected, wrote its status block, rendered
// its test file, rendered the queued task to its end (four beats, 96,000
// frames) both ways, rendered the project with an audio clip whose burst
// sounds from its beat, and ended cleanly every time; 1 otherwise.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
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

// A float stereo WAV of a 0.5 s 1 kHz burst with 5 ms raised-cosine edges
// (left 0.8, right 0.6 a quarter period later).
void writeBurst(const std::string& path)
{
    constexpr int RATE = 48000;
    constexpr int FRAMES = RATE / 2;
    constexpr int EDGE = RATE / 200;
    std::vector<float> samples(FRAMES * 2);
    for (int i = 0; i < FRAMES; ++i) {
        double gain = 1.0;
        if (i < EDGE) {
            gain = 0.5 - 0.5 * std::cos(M_PI * i / EDGE);
        } else if (i >= FRAMES - EDGE) {
            gain = 0.5 - 0.5 * std::cos(M_PI * (FRAMES - 1 - i) / EDGE);
        }
        samples[2 * i] = float(0.8 * gain * std::sin(2 * M_PI * 1000.0 * i / RATE));
        samples[2 * i + 1] = float(0.6 * gain * std::cos(2 * M_PI * 1000.0 * i / RATE));
    }
    const auto word = [](std::vector<uint8_t>& b, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            b.push_back(uint8_t(v >> (8 * k)));
        }
    };
    std::vector<uint8_t> bytes;
    const uint32_t data = uint32_t(samples.size() * 4);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    word(bytes, 36 + data, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    word(bytes, 16, 4);
    word(bytes, 3, 2);
    word(bytes, 2, 2);
    word(bytes, RATE, 4);
    word(bytes, RATE * 8, 4);
    word(bytes, 8, 2);
    word(bytes, 32, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    word(bytes, data, 4);
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    bytes.insert(bytes.end(), raw, raw + data);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The left channel's first sounding frame and the peak of a float stereo WAV.
void describeSound(const std::vector<uint8_t>& bytes, int64_t& first, float& peak)
{
    first = -1;
    peak = 0;
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("data");
    if (at == std::string::npos) {
        return;
    }
    if (at + 8 > bytes.size()) {
        return;
    }
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], sizeof size);
    const std::size_t begin = at + 8;
    const std::size_t end = std::min(bytes.size(), begin + std::size_t(size));
    for (std::size_t i = begin; i + 8 <= end; i += 8) {
        float left;
        std::memcpy(&left, &bytes[i], sizeof left);
        if (left != 0.0f && first < 0) {
            first = int64_t((i - begin) / 8);
        }
        peak = std::max(peak, std::abs(left));
    }
}

// The small project with an audio clip on beats 1-3 of its audio track,
// rendered offline: where the burst sounds in the file and how loud.
bool renderTheAudioClip(const std::string& program)
{
    std::cout << "--- audio clip: a 0.5 s burst on beat 1 of the audio track, raw, offline\n";
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    const std::string burst = directory.file("burst.wav");
    writeBurst(burst);
    tmo::test::MilestoneProject project;
    std::vector<std::string> reports;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, false);
        tmo::test::addAudioClip(document, project, {burst, 0, 0.5});
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(tmo::test::renderQueueRequest(project.documentId).get());
        reports = tmo::test::receiveRenderReports(connection, project.names);
    };
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(
        program, [](const std::string& line) { std::cout << line << std::endl; }, script);
    const std::vector<uint8_t> bytes = tmo::test::readFileBytes(path);
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(bytes);
    int64_t first = -1;
    float peak = 0;
    describeSound(bytes, first, peak);
    std::cout << "rendered: " << wave.frames << " frames; the burst sounds from frame " << first << " (beat 1 is "
              << "frame 24000), peak " << peak << "\n";
    std::cout << "--- engine standard error\n" << result.engineErr << std::flush;
    return wave.frames == 96000 && first >= 24000 && first <= 25024 && peak > 0.7f && result.exitStatus == 0 &&
           !result.crashDump;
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
        return good && renderTheQueue(program, false) && renderTheQueue(program, true) && renderTheAudioClip(program)
                   ? 0
                   : 1;
    } catch (const base::core::Exception& exception) {
        std::cerr << "session failed: " << exception.getMessage().toStdString() << "\n";
        return 1;
    }
}
