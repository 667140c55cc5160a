#pragma once

// The class id texts of the VST 3 test module's classes (TestVst3Plugins.cpp):
// byte i of kind k's id is 0xA0 + 16 k + i.

#include <string>

namespace plugintest {

inline std::string vst3TestClass(int kind)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        const int byte = 0xA0 + kind * 16 + i;
        text.push_back(digits[(byte >> 4) & 15]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

} // namespace plugintest
