// The main job's program (quonta-render-session, run by scripts/run.sh) as
// a user runs it: its sessions against the real engine program end with a
// verdict, keep their renders and describe them; its real-time form records
// the demo project's metronome from the engine's JACK outputs on a private
// server, one click per beat.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "RealtimeSession.h"
#include "startup/EngineChild.h"
#include "startup/EngineProgramPath.h"
#include "support/JackServer.h"
#include "support/ProcessEnd.h"
#include "support/TempDir.h"

namespace tmo::core {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string lastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(MainJob, EndsWithAVerdictAndKeepsItsRendersDescribed)
{
    base::core::test::TempDir out;
    test::EngineChild job(QUONTA_RENDER_SESSION_PROGRAM, {tmo::test::engineProgram(), "--out", out.path()});
    ASSERT_EQ(job.waitForExit(300000), 0) << job.out() << job.err();
    const std::string screen = job.out();
    EXPECT_EQ(lastLine(screen), "VERDICT: PASS: 6 of 6 sessions passed; 6 rendered files, 1 of them silent")
        << screen;
    for (const char* file : {"test-render.wav", "queue-offline.wav", "queue-realtime.wav", "audio-clip.wav",
                             "instrument.wav", "plugin.wav"}) {
        EXPECT_TRUE(fs::exists(out.file(file))) << file;
        EXPECT_TRUE(contains(screen, out.file(file) + ": WAV (Microsoft), ")) << file << "\n" << screen;
    }
    // The audio clip's burst, 0.8 and 0.6 at its peaks, described per channel.
    EXPECT_TRUE(contains(screen, "  channel 1: peak -1.9 dBFS (0.8002), RMS")) << screen;
    EXPECT_TRUE(contains(screen, "  channel 2: peak -4.4 dBFS (0.6002), RMS")) << screen;
    // Only the one-block test render is silent, and says that it should be;
    // the demo project's queued render sounds offline and in real time.
    EXPECT_TRUE(contains(screen, "channels 1-16: silent\n    silent, as expected: ")) << screen;
    for (const char* file : {"queue-offline.wav", "queue-realtime.wav"}) {
        SF_INFO info{};
        SNDFILE* wave = sf_open(out.file(file).c_str(), SFM_READ, &info);
        ASSERT_NE(wave, nullptr) << file;
        std::vector<float> samples(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(wave, samples.data(), info.frames);
        sf_close(wave);
        float peak = 0.0f;
        for (float sample : samples) {
            peak = std::max(peak, std::abs(sample));
        }
        EXPECT_GT(20.0 * std::log10(std::max(double(peak), 1e-12)), -40.0) << file;
    }
    // The traces went to the log, not the screen.
    EXPECT_FALSE(contains(screen, "request: ")) << screen;
    EXPECT_TRUE(contains(test::EngineChild::readText(out.file("sessions.log")), "login accepted"));
}

// How many sign changes the 278 frames of a click starting at `onset` hold:
// twice its cycles (1200 Hz on a downbeat, 600 Hz otherwise).
int signChanges(const std::vector<float>& samples, int64_t onset)
{
    int changes = 0;
    for (int64_t i = onset + 1; i < onset + 278 && i < int64_t(samples.size()); ++i) {
        changes += (samples[std::size_t(i)] > 0) != (samples[std::size_t(i - 1)] > 0) ? 1 : 0;
    }
    return changes;
}

// Which frames of the recording a cycle of the recorder wrote, from the
// session's trace ("recorder: missed frames <from> to <to>").
std::vector<uint8_t> writtenFrames(const std::string& trace, std::size_t frames)
{
    std::vector<uint8_t> written(frames, 1);
    const std::string mark = "recorder: missed frames ";
    for (std::size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        long long from = 0;
        long long to = 0;
        if (std::sscanf(trace.c_str() + at + mark.size(), "%lld to %lld", &from, &to) == 2) {
            from = std::clamp<long long>(from, 0, (long long)frames);
            to = std::clamp<long long>(to, from, (long long)frames);
            std::fill(written.begin() + from, written.begin() + to, uint8_t{0});
        }
    }
    return written;
}

// The longest time the session's recorder waited for a cycle, from its
// trace ("recorder: no cycle for <ms> ms ..."), in ms.
long long longestPauseOfTheRecorder(const std::string& trace)
{
    long long longest = 0;
    const std::string mark = "recorder: no cycle for ";
    for (std::size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        long long pause = 0;
        if (std::sscanf(trace.c_str() + at + mark.size(), "%lld", &pause) == 1) {
            longest = std::max(longest, pause);
        }
    }
    return longest;
}

TEST(MainJob, InRealTimeRecordsTheMetronomeFromTheEnginesJackOutputsOnePerBeat)
{
    base::core::test::JackServer server(48000, 1024);
    if (!server.running()) {
        GTEST_SKIP() << "jackd could not start";
    }
    base::core::test::TempDir out;
    int status = -1;
    std::string screen;
    {
        test::EngineChild job(QUONTA_RENDER_SESSION_PROGRAM,
                              {"realtime", tmo::test::engineProgram(), "--out", out.path(), "--seconds", "4"});
        status = job.waitForExit(300000);
        screen = job.out() + job.err();
    }
    const std::string trace = test::EngineChild::readText(out.file("realtime.log"));
    // The engine declares its device dead when its driver called for no
    // block in 5 s (the configuration's time-out): a starved server may
    // legitimately run no cycle that long on a busy machine. The recorder's
    // trace then shows a pause as long (less the part of a cycle by which it
    // runs after the engine), and nothing more can be judged; a device
    // declared dead while the server ran its cycles is a fault.
    if (contains(trace, "Audio thread died: Device is no longer responding")) {
        ASSERT_GE(longestPauseOfTheRecorder(trace), 4000) << trace;
        GTEST_SKIP() << "the server ran no cycle for " << longestPauseOfTheRecorder(trace)
                     << " ms, and the engine rightly declared its device dead";
    }
    ASSERT_EQ(status, 0) << screen << trace;
    EXPECT_EQ(lastLine(screen), "VERDICT: PASS: 1 of 1 sessions passed; 1 rendered files, 0 of them silent");
    EXPECT_TRUE(contains(screen, "engine exit status: 0")) << screen;

    SF_INFO info{};
    SNDFILE* file = sf_open(out.file("realtime.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.frames, 4 * 48000);
    std::vector<float> frames(std::size_t(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left(std::size_t(info.frames));
    std::vector<float> right(std::size_t(info.frames));
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
    // The transport starts once the recording has begun, after requests
    // that a busy machine answers late, so the count of beats is not known
    // beforehand; every beat from the first click to the end of the
    // recording has its click, in the engine's frames: cycles the engine
    // missed delay every later click by the frames missed (see
    // beatsOfClicks), cycles the recorder alone missed may hold a click.
    const int64_t beat = 24000;
    const std::vector<int64_t> clicks = tmo::test::clickOnsets(left);
    ASSERT_GE(clicks.size(), 2u);
    EXPECT_EQ(tmo::test::clickOnsets(right), clicks);
    const std::vector<uint8_t> written = writtenFrames(trace, left.size());
    const std::vector<int64_t> beats = tmo::test::beatsOfClicks(clicks, written, beat);
    ASSERT_EQ(beats.size(), clicks.size()) << trace;
    std::size_t last = 0;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        last = beats[i] >= 0 ? i : last;
    }
    // After the last click judged, no further beat had room: its click,
    // delayed by no more than the frames missed since, would lie past the
    // end or among missed frames.
    const int64_t end = int64_t(written.size());
    const int64_t missedAfter = std::count(written.begin() + clicks[last], written.end(), 0);
    bool roomless = false;
    for (int64_t at = clicks[last] + beat; at <= clicks[last] + beat + missedAfter && !roomless; ++at) {
        roomless = at >= end || written[std::size_t(at)] == 0 || written[std::size_t(at - 1)] == 0;
    }
    EXPECT_TRUE(roomless) << "a beat after the click at " << clicks[last] << " had room" << trace;
    EXPECT_LE(beats[last] + 1, 8);
    // 4/4: the higher click on one beat in every four.
    int64_t firstDownbeat = -1;
    for (std::size_t i = 0; i < clicks.size() && firstDownbeat < 0; ++i) {
        firstDownbeat = beats[i] >= 0 && signChanges(left, clicks[i]) > 10 ? beats[i] : -1;
    }
    ASSERT_GE(firstDownbeat, 0);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        if (beats[i] >= firstDownbeat) {
            EXPECT_EQ(signChanges(left, clicks[i]) > 10, (beats[i] - firstDownbeat) % 4 == 0) << "click " << i;
        }
    }
}

// Frames the recorder missed explain a later click or a lost one, nothing
// else: a beat of 100 frames, clicks at their onsets.
TEST(MainJob, TheClickSpacingAllowsOnlyWhatTheMissedFramesExplain)
{
    struct Row {
        const char* what;
        std::vector<int64_t> clicks;
        std::pair<int64_t, int64_t> missed; // frames [first, second) unrecorded
        bool onTheBeat;
    } rows[] = {
        {"exact", {5, 105, 205, 305}, {0, 0}, true},
        {"a frame late", {5, 105, 206, 306}, {0, 0}, false},
        {"a frame early", {5, 105, 204, 304}, {0, 0}, false},
        {"a beat left out", {5, 105, 305}, {0, 0}, false},
        {"only one", {5}, {0, 0}, false},
        {"the engine missed 20 frames", {5, 105, 225, 325}, {150, 170}, true},
        {"later than the missed frames", {5, 105, 226, 326}, {150, 170}, false},
        {"the recorder alone missed them", {5, 105, 205, 305}, {150, 170}, true},
        {"a click lost with them", {5, 105, 305}, {190, 220}, true},
        {"a click lost among more than half a beat of them", {5, 105, 305}, {150, 220}, true},
        {"a click left out where none were missed", {5, 105, 305}, {110, 170}, false},
        {"one begun among them", {5, 105, 220, 305}, {190, 220}, true},
        {"early across them", {5, 105, 195, 295}, {150, 170}, false},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> written(400, 1);
        std::fill(written.begin() + row.missed.first, written.begin() + row.missed.second, uint8_t{0});
        EXPECT_EQ(tmo::test::clicksOnTheBeat(row.clicks, written, 100), row.onTheBeat) << row.what;
    }
}

// The names of shared-memory blocks ("<uuid>") and named semaphores
// ("sem.<uuid>") in /dev/shm that the process maps. A semaphore's creator
// maps it under the name it was made under before it was renamed; the
// process that opened it maps it under its own name.
std::set<std::string> namedObjectsMappedBy(pid_t pid)
{
    const auto isUuidText = [](const std::string& text) {
        if (text.size() != 36) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
                return false;
            }
        }
        return true;
    };
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string folder = "/dev/shm/";
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find(folder);
        if (at == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(at + folder.size());
        if (isUuidText(name) || (name.rfind("sem.", 0) == 0 && isUuidText(name.substr(4)))) {
            names.insert(name);
        }
    }
    return names;
}

bool mapsAnyOf(const std::set<std::string>& names, const std::set<std::string>& of)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return of.count(name) != 0; });
}

// A test killed half-way while the real-time session runs: the session, its
// engine and every process they started end with it, and the names of the
// blocks and semaphores the two shared (the session's chunk, the engine's
// plug-in audio contexts, the semaphores of their logins) go with them.
TEST(MainJob, ARealTimeSessionKilledHalfWayLeavesNoProcessAndNoNamedObjectBehind)
{
    // The killed test's orphans are reaped here instead of by init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The killed test's scratch folders (its job's, its engine's) land here.
    base::core::test::TempDir scratch;
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        {
            base::core::test::JackServer server(48000, 1024);
            if (server.running()) {
                test::EngineChild job(QUONTA_RENDER_SESSION_PROGRAM, {"realtime", tmo::test::engineProgram(), "--out",
                                                                      scratch.file("out"), "--seconds", "60"});
                job.waitForExit(300000);
            }
        }
        ::_exit(1); // the session ended before it was killed
    }
    // Once the engine has opened the session's chunk and each side the
    // other's semaphore, everything shared is named.
    pid_t session = 0;
    pid_t engine = 0;
    bool shared = false;
    bool ended = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(270);
         !shared && !ended && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const base::core::test::ProcessEntry& process : base::core::test::listedProcesses()) {
            if (process.parent == killed && process.command.rfind("quonta-render", 0) == 0) {
                session = process.pid;
            } else if (session != 0 && process.parent == session && process.command.rfind("QuontaAudioEng", 0) == 0) {
                engine = process.pid;
            }
        }
        if (engine != 0) {
            const std::set<std::string> ofSession = namedObjectsMappedBy(session);
            const std::set<std::string> ofEngine = namedObjectsMappedBy(engine);
            const auto semaphores = [](const std::set<std::string>& names) {
                return std::any_of(names.begin(), names.end(),
                                   [](const std::string& name) { return name.rfind("sem.", 0) == 0; });
            };
            shared = semaphores(ofSession) && semaphores(ofEngine) && mapsAnyOf(ofEngine, ofSession);
        }
        ended = ::waitpid(killed, nullptr, WNOHANG) == killed;
    }
    std::set<std::string> names;
    const std::vector<pid_t> descendants = base::core::test::descendantsOf(killed);
    for (const pid_t pid : descendants) {
        const std::set<std::string> mapped = namedObjectsMappedBy(pid);
        names.insert(mapped.begin(), mapped.end());
    }
    const base::core::test::ProcessEnds started(descendants);
    if (!ended) {
        ::kill(killed, SIGKILL);
        ::waitpid(killed, nullptr, 0);
    }
    std::vector<pid_t> left = started.awaitAll(std::chrono::seconds(60));
    EXPECT_TRUE(left.empty()) << left.size() << " of the processes the test started still run";
    // Nothing stays behind this check either.
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
    started.awaitAll(std::chrono::seconds(60));
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    base::core::test::JackServer::removeLeftoversOfKilledTests();
    std::vector<std::string> leftNames;
    for (const std::string& name : names) {
        if (::access(("/dev/shm/" + name).c_str(), F_OK) == 0) {
            leftNames.push_back(name);
            ::unlink(("/dev/shm/" + name).c_str());
        }
    }
    ASSERT_FALSE(ended) << "the session ended before the test was killed";
    ASSERT_TRUE(shared) << "the session and its engine shared no block and no semaphores in time";
    EXPECT_TRUE(leftNames.empty()) << leftNames.size() << " of the " << names.size()
                                   << " names they shared are left, the first " << leftNames.front();
}

} // namespace
} // namespace tmo::core
