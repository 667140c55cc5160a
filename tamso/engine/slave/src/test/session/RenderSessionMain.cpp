// The stand-in session program, the main job of scripts/run.sh.
//
//   quonta-render-session <engine program> [--out <folder>]
//
// Runs the real engine program in render mode against a stand-in user
// interface six times (see RenderSession.h and RenderQueueSession.h): the
// smallest project with a one-block test render; the small project's queued
// task, its note clip played by an instrument of atoms (AtomInstruments.h),
// rendered offline, then in real time with the transport playing; that
// project with an audio clip added; that project with the instrument playing
// a chord; that project with a VST 2 reverb on its master chain, loaded into
// a plug-in host process (PluginBounce.h). Each session prints what ran, the
// engine's exit status and, per rendered file, its format, length and levels;
// every render but the test render must peak above -40 dBFS. The files stay
// in the folder (default "out"), the full protocol traces and the engine's
// output go to sessions.log there. The last line is the verdict.
//
//   quonta-render-session realtime <engine program> [--out <folder>] [--seconds <s>]
//
// Runs the engine program in its normal real-time mode on the JACK server
// the environment names (JACK_DEFAULT_SERVER), serving it the small project
// with the transport playing, and records the engine's two JACK outputs for
// a few seconds (default 4) into realtime.wav in the folder (see
// RealtimeSession.h); trace in realtime.log there.
//
// Exit status 0 when every session did what it should, 1 otherwise, 2 for a
// wrong command line.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

#include "AtomInstruments.h"
#include "PluginBounce.h"
#include "RealtimeSession.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "WaveSummary.h"
#include "base/core/Exception.h"
#include "base/core/NameKeeper.h"
#include "modrix/core/ModelObject.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using Trace = std::function<void(const std::string&)>;

// What a person reads of one session.
struct Report {
    std::string title;
    std::string ran;
    int exitStatus = -1;
    bool passed = false;
    std::string failure; // why not, when not passed
    std::vector<std::string> files;
    std::vector<std::string> notes;
    // Only the one-block test render of a project with nothing but its
    // master track is silent by design; every other render must sound.
    bool silenceExpected = false;
};

const char* const EXPECTED_SILENCE_NOTE =
    "silent, as expected: the smallest project has nothing but its master track, and one block of it is rendered";
// Quieter than this, a render counts as silent.
constexpr double AUDIBLE_DBFS = -40.0;

struct Job {
    fs::path out;
    std::ofstream trace;
    // The terminal; the process's own standard output and error go to the
    // trace, as the stand-in's model prints its teardown there.
    FILE* screen = stdout;
    int sessions = 0;

    void show(const std::string& text)
    {
        std::fputs(text.c_str(), screen);
        std::fflush(screen);
    }
    std::vector<Report> reports;
    int silentFiles = 0;
    int keptFiles = 0;

    Trace tracer()
    {
        return [this](const std::string& line) { trace << line << "\n" << std::flush; };
    }

    void traceEngine(const tmo::test::RenderSessionResult& result)
    {
        trace << "--- engine standard output\n" << result.engineOut << "--- engine standard error\n"
              << result.engineErr << std::flush;
    }

    void print(const Report& report)
    {
        std::ostringstream text;
        text << "\n[" << reports.size() << "/" << sessions << "] " << report.title << "\n";
        text << "    ran: " << report.ran << "\n";
        text << "    engine exit status: " << report.exitStatus << "\n";
        for (const std::string& file : report.files) {
            const tmo::test::WaveSummary summary = tmo::test::summariseWave((out / file).string());
            text << tmo::test::describeWave((out / file).string(), summary, "    ");
            if (summary.readable) {
                ++keptFiles;
            }
            if (summary.readable && summary.silent()) {
                ++silentFiles;
                if (report.silenceExpected) {
                    text << "    " << EXPECTED_SILENCE_NOTE << "\n";
                }
            }
        }
        for (const std::string& note : report.notes) {
            text << "    " << note << "\n";
        }
        text << "    result: " << (report.passed ? "passed" : "FAILED: " + report.failure) << "\n";
        show(text.str());
    }

    void add(Report report)
    {
        if (!report.silenceExpected && report.passed) {
            for (const std::string& file : report.files) {
                const tmo::test::WaveSummary summary = tmo::test::summariseWave((out / file).string());
                double peak = 0.0;
                for (const tmo::test::WaveSummary::Channel& channel : summary.channels) {
                    peak = std::max(peak, channel.peak);
                }
                if (summary.readable && !(20.0 * std::log10(std::max(peak, 1e-12)) > AUDIBLE_DBFS)) {
                    report.passed = false;
                    report.failure = file + " is silent (its peak is not above " +
                                     std::to_string(int(AUDIBLE_DBFS)) + " dBFS)";
                }
            }
        }
        reports.push_back(report);
        print(reports.back());
    }

    int verdict()
    {
        std::size_t passed = 0;
        std::string failed;
        for (const Report& report : reports) {
            if (report.passed) {
                ++passed;
            } else {
                failed += (failed.empty() ? "" : ", ") + report.title;
            }
        }
        const bool good = passed == reports.size();
        std::ostringstream text;
        text << "\nrenders kept in " << out.string() << "/:";
        for (const Report& report : reports) {
            for (const std::string& file : report.files) {
                text << " " << file;
            }
        }
        text << "\ntraces and the engine's output: " << (out / trace_name).string() << "\n";
        text << "VERDICT: " << (good ? "PASS" : "FAIL") << ": " << passed << " of " << reports.size()
             << " sessions passed" << (good ? "" : " (failed: " + failed + ")") << "; " << keptFiles
             << " rendered files, " << silentFiles << " of them silent\n";
        show(text.str());
        return good ? 0 : 1;
    }

    std::string trace_name;
};

std::string failureOf(const std::vector<std::pair<bool, const char*>>& checks)
{
    for (const auto& [ok, what] : checks) {
        if (!ok) {
            return what;
        }
    }
    return "";
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Report testRender(Job& job, const std::string& program)
{
    Report report;
    report.title = "test render: the smallest project, one block";
    report.silenceExpected = true;
    report.ran = program + " <port> --render 7 48000 512 (stand-in project: master track only)";
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(program, job.tracer());
    job.traceEngine(result);
    report.exitStatus = result.exitStatus;
    writeBytes(job.out / "test-render.wav", result.wave);
    report.files.push_back("test-render.wav");
    char status[128];
    std::snprintf(status, sizeof status, "status block: load %.3f, overload %d, jitter %.3f", result.load,
                  int(result.overload), result.jitter);
    report.notes.push_back(result.statusSeen ? status : "status block: never written");
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(result.wave);
    report.failure = failureOf({{result.connected, "the engine never reported engine_connected"},
                                {result.statusSeen, "the status block was never written"},
                                {result.renderFinished, "the test render never finished"},
                                {wave.magic == "RIFF", "the test render is not a RIFF file"},
                                {result.exitStatus == 0, "the engine did not exit with 0"},
                                {!result.crashDump, "the engine left a crash dump"},
                                {result.semaphoresLeft.empty(), "the engine left named semaphores in /dev/shm"}});
    report.passed = report.failure.empty();
    return report;
}

// The largest magnitude of the left channel over frames [from, to) of a
// rendered file; 0 when it cannot be read.
float leftPeak(const std::string& path, int64_t from, int64_t to)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return 0.0f;
    }
    std::vector<float> samples(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (int64_t f = std::max<int64_t>(from, 0); f < std::min<int64_t>(to, info.frames); ++f) {
        peak = std::max(peak, std::abs(samples[std::size_t(f) * std::size_t(info.channels)]));
    }
    return peak;
}

// The small project's queued task, rendered offline or in real time: the
// instrument of atoms on its instrument track plays the note clip.
Report renderTheQueue(Job& job, const std::string& program, bool realTime)
{
    Report report;
    report.title = std::string("render queue: the small project's four beats, ") + (realTime ? "in real time" : "offline");
    report.ran = program + " <port> --render 7 48000 512 (metronome, an empty audio track, a note clip played by an "
                           "instrument of atoms: four voices of a compiled DSP-language sine)";
    base::core::test::TempDir directory;
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    const std::string file = realTime ? "queue-realtime.wav" : "queue-offline.wav";
    const std::string path = (job.out / file).string();
    fs::remove(path);
    tmo::test::MilestoneProject project;
    std::vector<std::string> reports;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, realTime);
        tmo::test::addDemoInstrument(project, directory.file("sine.entry"), held);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (!realTime) {
            connection.send(tmo::test::renderQueueRequest(project.documentId).get());
        } else if (!tmo::test::awaitFirstChunk(chunk) || !tmo::test::startTransportAndRender(connection, project)) {
            return;
        }
        reports = tmo::test::receiveRenderReports(connection, project.names);
    };
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(program, job.tracer(), script);
    for (const std::string& line : reports) {
        job.trace << "report: " << line << "\n";
    }
    job.traceEngine(result);
    report.exitStatus = result.exitStatus;
    report.files.push_back(file);
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(tmo::test::readFileBytes(path));
    const bool finished = reports.size() >= 2 && reports[reports.size() - 2] == "T finished_rendering true \"\"";
    // Key 60 holds beat 0 (frames 0-24000); the metronome's clicks are a few
    // hundred frames long, so between them only the instrument sounds.
    const float note = leftPeak(path, 4000, 20000);
    const double noteDb = 20.0 * std::log10(std::max(double(note), 1e-12));
    report.notes.push_back("the note clip's first note (key 60, beat 0) peaks at " +
                           std::to_string(int(std::lround(noteDb))) + " dBFS between the clicks");
    report.failure = failureOf({{finished, "the engine did not report the task finished"},
                                {wave.magic == "RIFF" && wave.frames == 96000, "the file is not 96,000 frames of WAV"},
                                {noteDb > AUDIBLE_DBFS, "the note clip's first note does not sound"},
                                {result.exitStatus == 0, "the engine did not exit with 0"},
                                {!result.crashDump, "the engine left a crash dump"},
                                {result.semaphoresLeft.empty(), "the engine left named semaphores in /dev/shm"}});
    report.passed = report.failure.empty();
    return report;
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
    writeBytes(path, bytes);
}

// The left channel's first sounding frame of a float stereo WAV.
int64_t firstSoundingFrame(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) {
        return -1;
    }
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], sizeof size);
    const std::size_t begin = at + 8;
    const std::size_t end = std::min(bytes.size(), begin + std::size_t(size));
    for (std::size_t i = begin; i + 8 <= end; i += 8) {
        float left;
        std::memcpy(&left, &bytes[i], sizeof left);
        if (left != 0.0f) {
            return int64_t((i - begin) / 8);
        }
    }
    return -1;
}

// The small project with an audio clip on beats 1-3 of its audio track,
// rendered offline: the burst sounds from its beat.
Report renderTheAudioClip(Job& job, const std::string& program)
{
    Report report;
    report.title = "audio clip: a 0.5 s burst on beat 1 of the small project's audio track, offline";
    report.ran = program + " <port> --render 7 48000 512 (the metronome off, the clip played raw)";
    base::core::test::TempDir directory;
    const std::string file = "audio-clip.wav";
    const std::string path = (job.out / file).string();
    fs::remove(path);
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
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(program, job.tracer(), script);
    job.traceEngine(result);
    report.exitStatus = result.exitStatus;
    report.files.push_back(file);
    const std::vector<uint8_t> bytes = tmo::test::readFileBytes(path);
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(bytes);
    const int64_t first = firstSoundingFrame(bytes);
    report.notes.push_back("the burst sounds from frame " + std::to_string(first) + " (beat 1 is frame 24000)");
    report.failure = failureOf({{wave.frames == 96000, "the file is not 96,000 frames"},
                                {first >= 24000 && first <= 25024, "the burst does not start on beat 1"},
                                {result.exitStatus == 0, "the engine did not exit with 0"},
                                {!result.crashDump, "the engine left a crash dump"},
                                {result.semaphoresLeft.empty(), "the engine left named semaphores in /dev/shm"}});
    report.passed = report.failure.empty();
    return report;
}

// The frames [first, end) of exact silence in the left channel of a float
// stereo WAV that begin at or after `from`: the longest such run.
std::pair<int64_t, int64_t> longestSilenceFrom(const std::string& path, int64_t from)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels < 1) {
        if (file != nullptr) {
            sf_close(file);
        }
        return {-1, -1};
    }
    std::vector<float> samples(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    std::pair<int64_t, int64_t> best{-1, -1};
    int64_t start = -1;
    for (int64_t f = from; f <= info.frames; ++f) {
        const bool quiet = f < info.frames && samples[std::size_t(f) * std::size_t(info.channels)] == 0.0f;
        if (quiet && start < 0) {
            start = f;
        } else if (!quiet && start >= 0) {
            if (f - start > best.second - best.first) {
                best = {start, f};
            }
            start = -1;
        }
    }
    return best;
}

// The small project with an instrument of atoms on its instrument track,
// rendered offline: four voices of a compiled DSP-language sine play the
// chord 60/64/67 on beats 0-2, then 72 on beats 3-4.
Report renderTheInstrument(Job& job, const std::string& program)
{
    Report report;
    report.title = "instrument: four voices of a compiled sine on the small project's instrument track, offline";
    report.ran = program + " <port> --render 7 48000 512 (notes-in, a polyphonic note voice atom, one DSP-language "
                           "atom per voice, an audio voice combiner; the metronome off)";
    base::core::test::TempDir directory;
    const std::string file = "instrument.wav";
    const std::string path = (job.out / file).string();
    fs::remove(path);
    tmo::test::MilestoneProject project;
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    std::vector<std::string> reports;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, false);
        tmo::test::playZinthInstrument(document, project, directory.file("sine.entry"), held);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(tmo::test::renderQueueRequest(project.documentId).get());
        reports = tmo::test::receiveRenderReports(connection, project.names);
    };
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(program, job.tracer(), script);
    job.traceEngine(result);
    report.exitStatus = result.exitStatus;
    report.files.push_back(file);
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(tmo::test::readFileBytes(path));
    const tmo::test::WaveSummary summary = tmo::test::summariseWave(path);
    // Released at beat 2 (frame 48000), the chord's voices fade out over
    // 10 ms and are freed; 72 starts on beat 3 (frame 72000).
    const auto [quiet, loud] = longestSilenceFrom(path, 48000);
    report.notes.push_back("exact silence from frame " + std::to_string(quiet) + " to " + std::to_string(loud) +
                           " (the chord's release is at frame 48000, the next note at 72000)");
    const bool finished = reports.size() >= 2 && reports[reports.size() - 2] == "T finished_rendering true \"\"";
    report.failure = failureOf({{finished, "the engine did not report the task finished"},
                                {wave.magic == "RIFF" && wave.frames == 96000, "the file is not 96,000 frames of WAV"},
                                {summary.readable && !summary.silent(), "the instrument is silent"},
                                {quiet > 48000 && quiet <= 49000 && loud >= 71000 && loud <= 72000,
                                 "the chord does not fade to silence before the next note"},
                                {result.exitStatus == 0, "the engine did not exit with 0"},
                                {!result.crashDump, "the engine left a crash dump"},
                                {result.semaphoresLeft.empty(), "the engine left named semaphores in /dev/shm"}});
    report.passed = report.failure.empty();
    return report;
}

// A Debian VST 2 reverb on the master chain, loaded through the device's
// own request into a plug-in host process, then the small project bounced in
// real time: the reverb's tail follows the first click.
Report renderThePlugin(Job& job, const std::string& program)
{
    Report report;
    report.title = "plug-in: a VST 2 reverb on the master chain, in a plug-in host process, the small project in real "
                   "time";
    report.ran = program + " <port> --render 7 48000 512 " + QUONTA_PLUGIN_HOST_PROGRAM +
                 " (ask_engine_to_load_plugin " + tmo::test::FREEVERB + ", then the queue's real-time render)";
    const std::string file = "plugin.wav";
    const std::string path = (job.out / file).string();
    fs::remove(path);
    const bool installed = ::access(tmo::test::FREEVERB, R_OK) == 0;
    tmo::test::PluginBounce run;
    if (installed) {
        run = tmo::test::bounceThrough(program, QUONTA_PLUGIN_HOST_PROGRAM, tmo::test::FREEVERB, false);
    }
    job.trace << run.bounce.log << std::flush;
    report.exitStatus = run.bounce.exitStatus;
    // What the load reported: "C 12321 <request> <host pid> ..." first.
    int32_t parameters = 0;
    const std::vector<std::string> steps = tmo::test::steps(run.lines, &parameters);
    long hostPid = 0;
    if (!run.lines.empty()) {
        std::istringstream first(run.lines.front());
        std::string c, operation, request;
        first >> c >> operation >> request >> hostPid;
    }
    const bool hostGone = hostPid > 0 && !fs::exists("/proc/" + std::to_string(hostPid));
    // The tail 50 ms (2,400 frames) after the first sound.
    const std::vector<float> heard = tmo::test::fromFirstSound(run.bounce.samples);
    const float tail = tmo::test::peak(heard, 2400, 2880);
    const double tailDb = 20.0 * std::log10(std::max(double(tail), 1e-12));
    if (!run.bounce.samples.empty()) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info)) {
            sf_writef_float(out, run.bounce.samples.data(), sf_count_t(run.bounce.samples.size() / 2));
            sf_close(out);
        }
        report.files.push_back(file);
    }
    report.notes.push_back("loaded in plug-in host process " + std::to_string(hostPid) + " with " +
                           std::to_string(parameters) + " parameters; 50 ms after the first click the reverb is at " +
                           std::to_string(int(std::lround(tailDb))) + " dBFS");
    report.failure = failureOf({{installed, "the plug-in is not installed (scripts/bootstrap.sh installs it)"},
                                {run.bounce.finished, "the engine did not report the render finished"},
                                {!steps.empty() && steps.back() == std::to_string(tmo::test::LOADED),
                                 "the plug-in did not load"},
                                {tailDb >= -60.0, "no reverb tail after the first click"},
                                {run.bounce.exitStatus == 0, "the engine did not exit with 0"},
                                {hostGone, "the plug-in host process outlived the engine"}});
    report.passed = report.failure.empty();
    return report;
}

Report realtime(Job& job, const std::string& program, double seconds)
{
    Report report;
    report.title = "real time: the small project on JACK with the transport playing";
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    report.ran = program + " <port> (normal mode, the JACK host API on server \"" + (server ? server : "default") +
                 "\"; outputs recorded by the client \"" + tmo::test::realtimeRecorderName() + "\")";
    const std::string file = "realtime.wav";
    const std::string path = (job.out / file).string();
    fs::remove(path);
    const tmo::test::RealtimeSessionResult result =
        tmo::test::runRealtimeSession(program, path, seconds, job.tracer());
    job.trace << "--- engine standard output\n" << result.engineOut << "--- engine standard error\n"
              << result.engineErr << std::flush;
    report.exitStatus = result.exitStatus;
    if (fs::exists(path)) {
        report.files.push_back(file);
    }
    if (!result.clicks.empty()) {
        std::string at;
        for (std::size_t i = 0; i < result.clicks.size() && i < 12; ++i) {
            at += (i ? ", " : "") + std::to_string(result.clicks[i]);
        }
        report.notes.push_back("metronome clicks at frames " + at + (result.clicks.size() > 12 ? ", ..." : "") +
                               " (one beat is " + std::to_string(result.sampleRate / 2) + " frames)");
    }
    if (result.missedFrames > 0) {
        report.notes.push_back("the recorder missed " + std::to_string(result.missedFrames) +
                               " frames (a busy machine; the server reported " + std::to_string(result.xruns) +
                               " xruns): a click after them may come that much late, one among them is lost");
    }
    // 0x10: JackServerFailed (nothing answered); any other refusal came from
    // a server that answered.
    const std::string refused = result.recorderStatus & 0x10
                                    ? "no JACK server answered"
                                    : "the recorder's JACK client did not open (status " +
                                          std::to_string(result.recorderStatus) + ")";
    report.failure = failureOf({{result.jackServer, refused.c_str()},
                                {result.configured, "the engine configuration did not log in"},
                                {result.projectConnected, "the project did not connect"},
                                {result.transportStarted, "the transport did not start"},
                                {result.recorded, "the recording did not fill"},
                                {result.clicksOnTheBeat, "the clicks are not one beat apart"},
                                {result.exitStatus == 0, "the engine did not exit with 0"},
                                {!result.crashDump, "the engine left a crash dump"},
                                {result.semaphoresLeft.empty(), "the engine left named semaphores in /dev/shm"}});
    report.passed = report.failure.empty();
    return report;
}

int usage(const char* self)
{
    std::cerr << "usage: " << self << " <engine program> [--out <folder>]\n"
              << "       " << self << " realtime <engine program> [--out <folder>] [--seconds <s>]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The sessions' chunks and request semaphores lose their names when the
    // job ends, killed too (a test killed half-way takes the job with it).
    base::core::NameKeeper::start();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool realTime = !arguments.empty() && arguments.front() == "realtime";
    if (realTime) {
        arguments.erase(arguments.begin());
    }
    if (arguments.empty()) {
        return usage(argv[0]);
    }
    const std::string program = fs::absolute(arguments.front()).string();
    fs::path out = "out";
    double seconds = 4.0;
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size()) {
            return usage(argv[0]);
        }
        if (arguments[i] == "--out") {
            out = arguments[i + 1];
        } else if (arguments[i] == "--seconds" && realTime) {
            seconds = std::atof(arguments[i + 1].c_str());
            if (!(seconds >= 1.0 && seconds <= 600.0)) {
                std::cerr << "--seconds " << arguments[i + 1] << ": must be 1 to 600\n";
                return 2;
            }
        } else {
            return usage(argv[0]);
        }
    }
    Job job;
    job.out = fs::absolute(out);
    fs::create_directories(job.out);
    job.trace_name = realTime ? "realtime.log" : "sessions.log";
    job.trace.open(job.out / job.trace_name);
    job.screen = fdopen(::dup(STDOUT_FILENO), "w");
    std::fflush(nullptr);
    const int traceFd = ::open((job.out / job.trace_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (job.screen == nullptr || traceFd < 0) {
        std::cerr << "cannot write " << (job.out / job.trace_name).string() << "\n";
        return 1;
    }
    ::dup2(traceFd, STDOUT_FILENO);
    ::dup2(traceFd, STDERR_FILENO);
    ::close(traceFd);
    job.sessions = realTime ? 1 : 6;
    try {
        if (realTime) {
            job.add(realtime(job, program, seconds));
        } else {
            job.add(testRender(job, program));
            job.add(renderTheQueue(job, program, false));
            job.add(renderTheQueue(job, program, true));
            job.add(renderTheAudioClip(job, program));
            job.add(renderTheInstrument(job, program));
            job.add(renderThePlugin(job, program));
        }
    } catch (const base::core::Exception& exception) {
        Report failed;
        failed.title = "session";
        failed.ran = program;
        failed.failure = "the stand-in failed: " + exception.getMessage().toStdString();
        job.add(failed);
    }
    return job.verdict();
}
