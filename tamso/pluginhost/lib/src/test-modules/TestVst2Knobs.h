#pragma once

// What the VST 2 test module lets a test set before an effect is made and
// what it records of the host's calls. One per loaded module; the test finds
// it through the module's "quontaTestVst2Knobs" while the host holds the
// module.

#include "plugin/vst2/AEffect.h"

struct TestVst2Knobs {
    // Read when an effect is made.
    int numInputs = 2;
    int numOutputs = 2;
    int category = 1;
    int uniqueId = 0x51547332;
    int emptyName = 0;
    int extraFlags = 0;
    // Read on every call.
    int pinsSupported = 0; // pin 0 then stereo, labelled
    int tailSize = 0;
    int sendEventCount = 0; // events sent from the next process calls
    int sendDeltas[4] = {0, 0, 0, 0};
    char keyName[64] = "";
    int keyNameAnswer = 1;
    int chunkSize = 0;
    int chunkNull = 0;
    int canDoMpe = 0;
    int refuseBank = 0;

    // Recorded.
    plugin::vst2::VstTimeInfo time{};
    int processCalls = 0;
    int lastFrames = 0;
    int eventCount = 0;
    int eventDeltas[16] = {};
    unsigned char events[16][4] = {};
    int parameterSets = 0;
    int parameterIndex[16] = {};
    float parameterValue[16] = {};
    int log[512][3] = {}; // opcode, index, value
    int logCount = 0;
    unsigned char lastChunk[512] = {};
    int lastChunkSize = -1;
    int lastChunkIndex = -1;
    float lastOpt = 0.0f;
    char lastProgramName[32] = "";

    plugin::vst2::audioMasterCallback host = nullptr;
    plugin::vst2::AEffect* effect = nullptr;
};
