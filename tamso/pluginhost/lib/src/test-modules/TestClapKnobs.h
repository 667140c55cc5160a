#pragma once

// What the tests set and read of the test CLAP module's "knobs" plug-in
// (exported as quontaTestClapKnobs), and the factory it creates through
// (quontaTestClapFactory), which a test may strip.

#include <atomic>
#include <cstdint>

struct TestClapKnobs {
    // Creation: 1 create_plugin answers null, 2 init answers false.
    int createMode = 0;
    int destroyCount = 0;
    // The descriptor's id (state files) and its parameters.
    char id[64] = "com.quonta.test.knobs";
    std::uint32_t paramCount = 2;
    bool duplicateId = false;
    bool minEqualsMax = false;
    bool bypass = false;
    // Audio ports: three outputs of two channels; port 2 claims to be main,
    // port 1's get fails. inputPorts of one channel each.
    bool port2Main = false;
    bool failPort1 = false;
    std::uint32_t inputPorts = 1;
    std::uint32_t voiceCount = 8;
    std::uint32_t voiceCapacity = 16;
    bool voiceInfo = true;
    // Calls note-ports rescan from init, or from inside create_plugin.
    bool rescanInInit = false;
    bool rescanInCreate = false;
    bool noteNames = true;
    bool state = true;
    bool gui = false;
    bool threadPool = true;
    int processStatus = 1;
    // Raw events the plug-in pushes from process, and the input events it read.
    unsigned char output[4096] = {};
    std::uint32_t outputSize = 0;
    unsigned char input[16384] = {};
    std::uint32_t inputSize = 0;
    std::uint32_t inputCount = 0;
    // Thread pool: process asks for this many tasks; a task asks again when told.
    std::uint32_t poolTasks = 0;
    bool execFromTask = false;
    std::atomic<bool> execFromTaskAnswer{true};
    std::atomic<int> execCounts[64] = {};
    // The transport and steady time of the last block.
    unsigned char transport[104] = {};
    std::int64_t steadyTime = 0;
    std::uint32_t frames = 0;
    // Busy time of each task, for benchmarks.
    std::int64_t taskNanos = 0;
    // State: the bytes load read, and what its read past the end answered.
    unsigned char loaded[64] = {};
    std::int64_t loadedSize = 0;
    std::int64_t readPastEnd = -2;
    int loadCalls = 0;
    // Editor: what the plug-in was last told.
    unsigned long parent = 0;
    int shows = 0;
    int hides = 0;
    int destroys = 0;
    std::uint32_t width = 300;
    std::uint32_t height = 200;
    int scaleCalls = 0;
    bool guiWithoutTitle = false;
    bool created = false;
    // Host calls: on_main_thread left null; note names with faults
    // (key 128, channel 16, a blank name, key 60 twice).
    bool noMainThreadCallback = false;
    bool badNoteNames = false;
};
