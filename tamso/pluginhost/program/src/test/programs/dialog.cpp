// Asks one question the way the plug-in host does and prints the answer:
//   dialog message <title|-> <default|-> <message> <label>=<value>...
//   dialog attach        the attach-debugger question, then "attached" 0/1
//   dialog assert        one assertion site failing three times
// Title "-" means none, "=" a title that is set but empty.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "pluginhost/MessageDialog.h"

using namespace pluginhost;

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "message" && argc >= 5) {
        MessageDialogDescription d;
        if (std::strcmp(argv[2], "-") != 0) {
            d.title = base::core::String(std::strcmp(argv[2], "=") == 0 ? "" : argv[2]);
        }
        if (std::strcmp(argv[3], "-") != 0) {
            d.hasDefault = true;
            d.defaultValue = std::atoi(argv[3]);
        }
        d.message = base::core::String(argv[4]);
        for (int i = 5; i < argc; ++i) {
            const std::string button = argv[i];
            const std::size_t equals = button.rfind('=');
            d.buttonLabels.push_back(base::core::String(button.substr(0, equals)));
            d.buttonValues.push_back(std::atoi(button.substr(equals + 1).c_str()));
        }
        const int value = showMessageDialog(d);
        std::fflush(nullptr);
        std::printf("result %d\n", value);
        return 0;
    }
    if (mode == "attach") {
        showAttachDebuggerDialog();
        std::fflush(nullptr);
        std::printf("attached %d\n", isDebuggerAttached() ? 1 : 0);
        return 0;
    }
    if (mode == "assert") {
        base::core::pushAssertionHandler(interactiveAssertionHandler);
        for (int i = 0; i < 3; ++i) {
            try {
                BASE_ASSERT_MSG(i < 0, "never");
                std::fflush(nullptr);
                std::printf("went on %d\n", i);
            } catch (const base::core::AssertionFailedException& e) {
                std::fflush(nullptr);
                std::printf("thrown %d\n", i);
            }
        }
        return 0;
    }
    return 2;
}
