/*
 * Checks the symbol table that compiled code is linked against, then the engine functions behind
 * it. Math functions are called through addresses looked up by name, as compiled code reaches
 * them, while the debug, assertion and interpolation functions are called directly. Failed
 * assertions are observed through a handler that appends to a global list. The assertion log
 * cannot be turned off once set, so its tests run in child processes and leave the handler tests
 * in this process unaffected.
 */
#include "zinth/RuntimeSymbols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/core/Assertions.h"
#include "dsp/FirInterpolator.h"
#include "zinth/Exports.h"

namespace {

// Returns the address of the first entry with this exact name, or null when there is none.
void* lookup(const char* name)
{
    for (const zinth::RuntimeSymbol& symbol : zinth::runtimeSymbols()) {
        if (std::strcmp(symbol.name, name) == 0) {
            return symbol.address;
        }
    }
    return nullptr;
}

// The cast is unchecked: the caller must give the function's real signature, and calling the
// result for a name that is not in the table would jump to null.
template <class Function>
Function as(const char* name)
{
    return reinterpret_cast<Function>(lookup(name));
}

// Rebuilds the expected list in registration order instead of merely searching for names, so a
// reordered, repeated or missing entry fails too.
TEST(RuntimeSymbolsTest, TheTableNamesEveryFunctionInOrderAndEachPairOnce)
{
    const char* math[] = {"acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "cbrt", "ceil", "copysign",
                          "cos", "cosh", "exp", "exp2", "expm1", "fabs", "fdim", "floor", "fma", "fmax", "fmin",
                          "fmod", "hypot", "ilogb", "log", "log10", "log2", "log1p", "logb", "nearbyint", "pow",
                          "remainder", "rint", "round", "sin", "sinh", "sqrt", "tan", "tanh", "trunc"};
    std::vector<std::string> expected;
    for (const char* name : math) {
        expected.push_back(name);
        expected.push_back(std::string(name) + "f");
        expected.push_back(std::string(name) + "l");
    }
    // This comes to 28 names: the assertion function, three kinds at seven sizes each, and the six
    // below.
    std::vector<std::string> engine = {"zinth_assertion_failed"};
    for (const char* kind : {"fft_forward_", "fft_backward_", "window_fill_buffer_"}) {
        for (int n = 128; n <= 8192; n *= 2) {
            engine.push_back("zinth_" + std::string(kind) + std::to_string(n));
        }
    }
    for (const char* name : {"zinth_fir_lookup_mono", "zinth_dbg_check_bounds_i64", "zinth_dbg_print_string",
                             "zinth_dbg_print_int", "zinth_dbg_print_float", "zinth_dbg_print_endl"}) {
        engine.push_back(name);
    }
    for (const std::string& name : engine) {
        expected.push_back("_" + name);
    }
    expected.insert(expected.end(), engine.begin(), engine.end());

    auto table = zinth::runtimeSymbols();
    std::vector<std::string> names;
    for (const zinth::RuntimeSymbol& symbol : table) {
        names.push_back(symbol.name);
        EXPECT_NE(symbol.address, nullptr) << symbol.name;
    }
    // 120 math names plus twice 28 engine names. This check ends the test on a mismatch, which
    // keeps the fixed indices used below inside the table.
    ASSERT_EQ(names.size(), 176u);
    EXPECT_EQ(names, expected);
    // Entry 120 + i is the underscored name and 148 + i the plain one; both must lead to the same
    // function.
    for (std::size_t i = 0; i < 28; ++i) {
        EXPECT_EQ(table[120 + i].address, table[148 + i].address) << table[148 + i].name;
    }
    EXPECT_EQ(lookup("_zinth_fft_forward_512"), reinterpret_cast<void*>(&zinth_fft_forward_512));
    // cos is overloaded in C++, so the inner cast selects the double version before its address is
    // taken.
    EXPECT_EQ(lookup("cos"), reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)));
}

// The long-double names take and return doubles, as compiled code calls them.
TEST(RuntimeSymbolsTest, MathNamesComputeWhatTheirDoubleFunctionsDo)
{
    using D1 = double (*)(double);
    struct Row {
        const char* name;
        double x;
        double expected;
    } rows[] = {
        {"acosl", 0.3, std::acos(0.3)}, {"ceill", 1.25, 2.0},         {"ceill", -1.75, -1.0},
        {"floorl", -1.25, -2.0},        {"floorl", 1.75, 1.0},         {"sqrtl", 2.0, std::sqrt(2.0)},
        {"fabsl", -3.5, 3.5},           {"expl", 1.0, std::exp(1.0)},  {"truncl", -2.5, -2.0},
        {"log10l", 1000.0, 3.0},        {"tanhl", 0.5, std::tanh(0.5)}, {"cbrtl", 2.0, as<double (*)(double)>("cbrt")(2.0)},
    };
    for (const Row& row : rows) {
        // The comparison is exact, so an "l" name has to give the very result of the double
        // function and not one rounded from another precision.
        EXPECT_EQ(as<D1>(row.name)(row.x), row.expected) << row.name;
    }
    EXPECT_EQ(as<double (*)(double, double)>("powl")(2.0, 10.0), 1024.0);
    EXPECT_EQ(as<double (*)(double, double)>("hypotl")(3.0, 4.0), 5.0);
    EXPECT_EQ(as<double (*)(double, double, double)>("fmal")(2.0, 3.0, 4.0), 10.0);
    // ilogb returns an int, unlike its neighbours, so the signature must say so; 8 is 2 to the
    // power 3.
    EXPECT_EQ(as<int (*)(double)>("ilogbl")(8.0), 3);
    EXPECT_EQ(as<float (*)(float, float)>("hypotf")(3.0f, 4.0f), 5.0f);
    float zero = as<float (*)(float)>("fabsf")(-0.0f);
    EXPECT_EQ(zero, 0.0f);
    // -0 and 0 compare equal, so the check above would accept an unchanged -0. The sign bit shows
    // that it was really cleared.
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_EQ(as<float (*)(float)>("fabsf")(-2.5f), 2.5f);
}

TEST(RuntimeSymbolsTest, DebugPrintsGoToStandardOutputWithoutLineEnds)
{
    testing::internal::CaptureStdout();
    zinth_dbg_print_float(0.1f);
    zinth_dbg_print_string(" caf\xc3\xa9 ");
    zinth_dbg_print_int(-12);
    zinth_dbg_print_endl();
    zinth_dbg_print_float(1e10f);
    zinth_dbg_print_endl();
    // Floats print in short form, so 0.1f gives 0.1 and 1e10f gives 1e+10. The spaces come from
    // the string itself, its UTF-8 bytes pass through unchanged, and the two line ends come from
    // the two endl calls.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.1 caf\xc3\xa9 -12\n1e+10\n");
}

struct Report {
    std::string condition;
    std::string message;
    std::string function;
    std::string file;
    int line;
};
// Global because the handler is a plain function pointer with no argument to carry a context.
// Whoever uses it clears it first.
std::vector<Report> reports;

// Copies the texts into strings of its own, so a report stays valid after the failing call has
// returned.
int recordReport(const base::core::String& condition, const base::core::String& message, const char* function,
                 const char* file, int line, bool*)
{
    reports.push_back({condition.toStdString(), message.toStdString(), function, file, line});
    return 0;
}

// Pushes the recording handler before each test and pops it afterwards, so the pairs stay balanced
// and no test sees another's reports.
class AssertionReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        reports.clear();
        base::core::pushAssertionHandler(&recordReport);
    }
    void TearDown() override { base::core::popAssertionHandler(); }
};

TEST_F(AssertionReportTest, WithoutALogFailedAssertionsReachTheHandler)
{
    uint8_t clear = 0;
    // The 99 goes to the ignored parameter; the line reported must be the 12 before it.
    zinth_assertion_failed("", "dsp.zn", "process", "x > 0", "x must be positive", 12, 99, &clear);
    zinth_assertion_failed("Filter", "dsp.zn", "process", "y", "msg", 13, 0, &clear);
    zinth_assertion_failed(nullptr, "dsp.zn", "process", "z", "msg", 14, 0, &clear);
    // A non-zero flag byte keeps the handler from running, so four calls leave three reports.
    uint8_t ignored = 1;
    zinth_assertion_failed("Filter", "dsp.zn", "process", "ignored", "msg", 15, 0, &ignored);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].condition, "x > 0");
    EXPECT_EQ(reports[0].message, "x must be positive");
    EXPECT_EQ(reports[0].function, "process");
    EXPECT_EQ(reports[0].file, "dsp.zn");
    EXPECT_EQ(reports[0].line, 12);
    EXPECT_EQ(reports[1].message, "[Device: Filter] msg");
    // A null device, like the empty one in the first call, adds no prefix to the message.
    EXPECT_EQ(reports[2].message, "msg");
}

TEST_F(AssertionReportTest, BoundsChecksReportIndicesOutsideTheArray)
{
    // With size 4 the last valid index is 3. Sizes 0 and -5 have no valid index, so even index 0
    // or 2 is reported.
    struct Row {
        int32_t size, index;
        const char* condition;  // null: no report
    } rows[] = {
        {4, -1, "Access with index -1 while array size == 4"},
        {4, 4, "Access with index 4 while array size == 4"},
        {4, 3, nullptr},
        {4, 0, nullptr},
        {0, 0, "Access with index 0 while array size == 0"},
        {-5, 2, "Access with index 2 while array size == -5"},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so the count below belongs to this call alone.
        reports.clear();
        zinth_dbg_check_bounds_i64(row.size, row.index, 21, 3, "Dev", "a.zn", "f");
        if (row.condition == nullptr) {
            EXPECT_TRUE(reports.empty()) << row.size << " " << row.index;
        } else {
            ASSERT_EQ(reports.size(), 1u) << row.condition;
            EXPECT_EQ(reports[0].condition, row.condition);
            // The numbers travel in the condition, while the message is a fixed text that takes
            // the device prefix.
            EXPECT_EQ(reports[0].message, "[Device: Dev] Array access out of bounds");
            EXPECT_EQ(reports[0].line, 21);
        }
    }
}

// The log is process-wide and stays on once set: each case runs in a child.
TEST(AssertionLogTest, WithTheLogAFailedAssertionWritesOneLineAndGoesOn)
{
    // The process id keeps test runs going on at the same time from sharing a path.
    std::string dir = testing::TempDir() + "zinth-asserts-" + std::to_string(::getpid());
    // The test creates neither directory, so setting up the log has to create both before it can
    // open the file.
    std::string path = dir + "/nested/asserts.txt";
    // The child sets the variable before initialising, as it is read then. Its memory is separate
    // from the parent's, so the verdict comes back as the exit code: 0 when the handler recorded
    // nothing, because both failures went to the log.
    EXPECT_EXIT(
        {
            reports.clear();
            ::setenv("ZINTH_ASSERTS_FILE", path.c_str(), 1);
            zinth::initializeAssertionLogging();
            base::core::pushAssertionHandler(&recordReport);
            zinth_dbg_check_bounds_i64(4, -1, 21, 3, "Dev", "a.zn", "f");
            uint8_t clear = 0;
            zinth_assertion_failed(nullptr, "b.zn", "g", "c", "m", 7, 0, &clear);
            std::exit(reports.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields are device, file, function, line, condition and message. The null device becomes
    // an empty first field, so the second line starts with a tab, and the device is not repeated
    // as a prefix to the message.
    EXPECT_EQ(text, "Dev\ta.zn\tf\t21\tAccess with index -1 while array size == 4\tArray access out of bounds\n"
                    "\tb.zn\tg\t7\tc\tm\n");
    // The file goes first, then the inner and the outer directory, since a directory can be
    // removed only when empty.
    std::remove(path.c_str());
    std::remove((dir + "/nested").c_str());
    std::remove(dir.c_str());
}

TEST(AssertionLogTest, AFileThatCannotBeCreatedLeavesNoLog)
{
    // Nothing can be created under that /proc path, so initialisation must print its error and
    // return normally. The failed assertion then reaches the handler, and its one report makes the
    // child exit with 0.
    EXPECT_EXIT(
        {
            reports.clear();
            ::setenv("ZINTH_ASSERTS_FILE", "/proc/no-such-dir/asserts.txt", 1);
            zinth::initializeAssertionLogging();
            base::core::pushAssertionHandler(&recordReport);
            uint8_t clear = 0;
            zinth_assertion_failed("", "b.zn", "g", "c", "m", 7, 0, &clear);
            std::exit(reports.size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Error initializing Zinth assertion logging: ");
}

// A plain version of the interpolation to compare with. A row holds 16 coefficients followed by 16
// slopes, and the fraction is used as the integer 0 to 65535, so the slopes are per step of
// 1/65536 of a row. Phase 0x12345678 gives row 0x12 = 18 and fraction 0x3456 = 13398; the low byte
// 0x78 is dropped.
float scalarLookup(uint32_t phase, const float* samples, int32_t index)
{
    const float* row = dsp::FirInterpolator::shared().row(phase >> 24);
    double fraction = (phase >> 8) & 0xFFFF;
    double sum = 0;
    for (int t = 0; t < 16; ++t) {
        sum += samples[index + t] * (row[t] + fraction * row[16 + t]);
    }
    return static_cast<float>(sum);
}

TEST(RuntimeSymbolsTest, FirLookupEqualsTheScalarFilterAndIgnoresTheLowPhaseBits)
{
    std::vector<float> samples(64);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& s : samples) {
        s = uniform(random);
    }
    // The phases cover the first row, a fraction of one step, and the last row 255 with the
    // largest fraction, 65535.
    for (uint32_t phase : {0u, 0x00000100u, 0x12345678u, 0x80000000u, 0xFFFFFF00u, 0xFFFFFFFFu}) {
        // Index 48 is the highest allowed here: 16 taps reach samples[63], the last of the 64.
        for (int32_t index : {0, 5, 48}) {
            float value = zinth_fir_lookup_mono(phase, samples.data(), index);
            EXPECT_NEAR(value, scalarLookup(phase, samples.data(), index), 2e-6f) << phase << " " << index;
            // The XOR flips just the low 8 bits, so the two results must be identical and not
            // merely close.
            EXPECT_EQ(value, zinth_fir_lookup_mono(phase ^ 0xFFu, samples.data(), index)) << phase;
        }
    }
    // Phase 0 is row 0's coefficients alone.
    std::vector<float> impulse(16, 0.0f);
    // A single 1 at position 7 with zeros elsewhere reduces the sum to coefficient 7, so the
    // result can be compared exactly.
    impulse[7] = 1.0f;
    EXPECT_EQ(zinth_fir_lookup_mono(0, impulse.data(), 0), dsp::FirInterpolator::shared().row(0)[7]);
}

} // namespace
