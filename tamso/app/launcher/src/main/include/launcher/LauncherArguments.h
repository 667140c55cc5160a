#pragma once

#include <vector>

#include "base/core/String.h"

namespace launcher {

using base::core::String;

// The launcher's command line as it understands it. Every argument but the
// program name travels on to the user interface (or to a running instance);
// only the first "--asserts" is consumed here.
struct LauncherArguments {
    // What is passed on, in order.
    std::vector<String> arguments;
    // The name after the first "--test-bot" that has a successor; empty when
    // there is none (an empty name counts as none).
    String testBotName;
    bool asserts = false;
    bool headless = false;
    bool commandApi = false;

    bool isTestBot() const { return !testBotName.isEmpty(); }
    // Neither "--headless" nor "--command-api" was given.
    bool showsSplash() const { return !headless && !commandApi; }

    // Decodes argv[1..] as UTF-8.
    static LauncherArguments parse(int argc, const char* const* argv);
};

// A test-bot name becomes part of directory names whose contents are deleted,
// so it may only hold letters, digits, '_' and '-'.
bool isValidTestBotName(const String& name);

} // namespace launcher
