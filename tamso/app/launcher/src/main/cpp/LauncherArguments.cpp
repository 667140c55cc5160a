/*
 * Splits the command line into switches the launcher acts on and the list it passes on, and checks
 * test-bot names against a fixed set of ASCII characters.
 */
#include "launcher/LauncherArguments.h"

namespace launcher {

LauncherArguments LauncherArguments::parse(int argc, const char* const* argv) {
    LauncherArguments result;
    for (int i = 1; i < argc; ++i) {
        result.arguments.emplace_back(argv[i]);
    }
    const std::vector<String>& all = result.arguments;
    // The bound leaves out the last argument, so a trailing "--test-bot" without a value is
    // ignored. The first occurrence wins.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] == String("--test-bot")) {
            result.testBotName = all[i + 1];
            break;
        }
    }
    bool assertsRemoved = false;
    std::vector<String> passedOn;
    passedOn.reserve(all.size());
    for (const String& argument : all) {
        // Just the first "--asserts" is taken out; a second one is passed on like any other
        // argument.
        if (!assertsRemoved && argument == String("--asserts")) {
            assertsRemoved = true;
            result.asserts = true;
            continue;
        }
        // These switches are noted but also stay in the list.
        if (argument == String("--headless")) {
            result.headless = true;
        } else if (argument == String("--command-api")) {
            result.commandApi = true;
        }
        passedOn.push_back(argument);
    }
    // Must follow the loop, which still reads the old list through the reference.
    result.arguments = std::move(passedOn);
    return result;
}

// An empty name passes: it stands for a start without a test bot.
bool isValidTestBotName(const String& name) {
    for (int i = 0; i < name.length(); ++i) {
        const char32_t c = name[i];
        const bool allowed = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                             c == U'_' || c == U'-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace launcher
