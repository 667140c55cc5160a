/*
 * Checks the three key translations against tables of literal expected values: virtual key to key
 * code, keysym to virtual key and character, and evdev code to virtual key. Each loop uses EXPECT
 * and prints the failing input, so one wrong row does not hide the others.
 */
#include "host/windowsystem/Keys.h"

#include <gtest/gtest.h>

namespace host::windowsystem {
namespace {

TEST(KeysTest, VirtualKeysMapToTheSystemsKeyCodes)
{
    struct Case {
        int vk;
        bool extended;
        int code;
    };
    // Runs of consecutive codes are checked at both ends: 'A' to 'Z' give 1 to 26, 0x60 to 0x69
    // give 82 to 91, and 0x70 to 0x87 give 151 to 174. The extended flag changes the result for 13
    // (124 or 94) and 111 (51 or 97). A generic modifier shares the left key's code: 16 and 160
    // both give 115, while 161 gives 116.
    const Case cases[] = {
        {'A', false, 1},   {'Z', false, 26},  {'0', false, 27},  {'9', false, 36},  {0x60, false, 82},
        {0x69, false, 91}, {0x70, false, 151}, {0x87, false, 174}, {8, false, 127},  {9, false, 126},
        {12, false, 150},  {13, false, 124},  {13, true, 94},    {16, false, 115},  {160, false, 115},
        {161, false, 116}, {17, false, 117},  {163, false, 118}, {18, false, 119},  {165, false, 120},
        {19, false, 183},  {20, false, 122},  {27, false, 130},  {32, false, 125},  {33, false, 146},
        {34, false, 147},  {35, false, 149},  {36, false, 148},  {37, false, 144},  {38, false, 142},
        {39, false, 145},  {40, false, 143},  {45, false, 129},  {46, false, 128},  {93, false, 137},
        {106, false, 98},  {107, false, 95},  {109, false, 96},  {111, false, 51},  {111, true, 97},
        {166, false, 203}, {172, false, 209}, {173, false, 188}, {174, false, 187}, {175, false, 186},
        {176, false, 184}, {177, false, 185}, {178, false, 182}, {179, false, 192}, {180, false, 210},
        {183, false, 213}, {186, false, 193}, {187, false, 47},  {188, false, 48},  {189, false, 49},
        {190, false, 50},  {191, false, 194}, {192, false, 195}, {219, false, 196}, {222, false, 199},
        {223, false, 200}, {226, false, 201}, {250, false, 181}, {251, false, 191},
        // Windows keys, Decimal, Separator, Snapshot, Num Lock, Scroll Lock: none.
        {91, false, 0},    {92, false, 0},    {110, false, 0},   {108, false, 0},   {44, false, 0},
        {144, false, 0},   {145, false, 0},   {0, false, 0},     {255, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCodeOfVirtualKey(c.vk, c.extended), c.code) << c.vk << (c.extended ? " extended" : "");
    }
}

TEST(KeysTest, KeysymsGiveTheVirtualKeysWindowsReports)
{
    struct Case {
        uint32_t keysym;
        int vk;
        bool extended;
        char16_t character;
    };
    // Both cases of a letter give the same key and the upper-case character. Key and character are
    // independent: 0xE9 has a character but no virtual key, 0xFF51 the reverse. A Unicode keysym
    // is 0x1000000 plus the code point, so 0x10020AC yields U+20AC, whereas 0x12345 lacks that
    // prefix and yields nothing.
    const Case cases[] = {
        {'a', 'A', false, u'A'},         {'A', 'A', false, u'A'},      {'7', '7', false, u'7'},
        {0xFFB3, 0x63, false, 0},        {0xFFBE, 0x70, false, 0},     {0xFFD5, 0x87, false, 0},
        {0xFF0D, 13, false, 13},         {0xFF8D, 13, true, 13},       {0xFF08, 8, false, 8},
        {0xFF1B, 27, false, 27},         {0x20, 32, false, u' '},      {0xFF51, 37, true, 0},
        {0xFFE1, 16, false, 0},          {0xFFE4, 17, true, 0},        {0xFFEA, 18, true, 0},
        {0xFE03, 18, true, 0},           {0xFFAF, 111, true, 0},       {0xFFAA, 106, false, 0},
        {0x3B, 186, false, u';'},        {0x2F, 191, false, u'/'},     {0x27, 222, false, u'\''},
        {0x1008FF13, 175, true, 0},      {0xE9, 0, false, u'\u00e9'},  {0x10020AC, 0, false, u'\u20ac'},
        {0x12345, 0, false, 0},
    };
    for (const Case& c : cases) {
        const VirtualKey key = virtualKeyOfKeysym(c.keysym);
        // Hexadecimal, so that a failure shows the keysym as the table writes it.
        EXPECT_EQ(key.code, c.vk) << std::hex << c.keysym;
        EXPECT_EQ(key.extended, c.extended) << std::hex << c.keysym;
        EXPECT_EQ(unshiftedCharacterOfKeysym(c.keysym), c.character) << std::hex << c.keysym;
    }
}

TEST(KeysTest, EvdevCodesGiveTheUsLayoutsVirtualKeys)
{
    struct Case {
        int evdev;
        int vk;
    };
    // Modifiers come out side-specific here (42 gives 160, 54 gives 161), unlike the generic 16 to
    // 18 of the keysym table. Function keys lie in separate runs: 59 to 68, then 87 and 88, then
    // 183 to 194. The last row holds codes without a key; -1 is what an X keycode of 7 gives after
    // subtracting 8, so negative input must yield 0 too.
    const Case cases[] = {
        {1, 27},    {2, '1'},   {11, '0'},  {12, 189},  {14, 8},    {16, 'Q'},  {28, 13},  {29, 162},
        {30, 'A'},  {39, 186},  {41, 192},  {42, 160},  {43, 220},  {44, 'Z'},  {50, 'M'}, {53, 191},
        {54, 161},  {56, 164},  {57, 32},   {59, 0x70}, {68, 0x79}, {71, 0x67}, {82, 0x60}, {83, 110},
        {86, 226},  {87, 0x7A}, {88, 0x7B}, {96, 13},   {97, 163},  {98, 111},  {100, 165}, {102, 36},
        {111, 46},  {113, 173}, {119, 19},  {125, 91},  {127, 93},  {183, 0x7C}, {194, 0x87}, {164, 179},
        {0, 0},     {84, 0},    {200, 0},   {-1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usVirtualKeyOfEvdevCode(c.evdev), c.vk) << c.evdev;
    }
}

} // namespace
} // namespace host::windowsystem
