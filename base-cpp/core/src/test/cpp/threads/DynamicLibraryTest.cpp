#include "base/core/DynamicLibrary.h"
#include "base/core/Exception.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

using CosFunction = double (*)(double);

class MathLibrary : public DynamicLibrary {
public:
    int resolveCalls = 0;
    int failuresLeft = 0;
    CosFunction cosine = nullptr;

protected:
    void resolveSymbols() override
    {
        ++resolveCalls;
        if (failuresLeft > 0) {
            --failuresLeft;
            getSymbol("no_such_entry_point_in_libm");
        }
        cosine = getFunction<CosFunction>("cos");
    }
};

TEST(DynamicLibraryTest, LoadsOnceAndResolvesEntryPointsOnce)
{
    MathLibrary library;
    library.load("libm.so.6");
    library.load("libm.so.6");
    EXPECT_EQ(library.resolveCalls, 1);
    ASSERT_NE(library.cosine, nullptr);
    EXPECT_EQ(library.cosine(0.0), 1.0);
}

TEST(DynamicLibraryTest, MissingLibraryNamesThePathInQuotes)
{
    DynamicLibrary library;
    try {
        library.load("/nonexistent/libnothing.so");
        FAIL();
    } catch (const DynamicLibraryNotFoundException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Could not load dynamic library \"/nonexistent/libnothing.so\"");
    }
    EXPECT_FALSE(library.isLoaded());
}

TEST(DynamicLibraryTest, SymbolLookupFailuresCarryTheReason)
{
    DynamicLibrary library;
    for (int loaded = 0; loaded < 2; ++loaded) {
        try {
            library.getSymbol("cos_nope");
            FAIL();
        } catch (const IOException& e) {
            std::string message = e.getMessage().toStdString();
            const std::string prefix = "Could not find symbol with name cos_nope: ";
            EXPECT_EQ(message.substr(0, prefix.size()), prefix);
            EXPECT_GT(message.size(), prefix.size());
        }
        library.load("libm.so.6");
    }
}

TEST(DynamicLibraryTest, FailedResolutionForgetsTheHandleAndALaterLoadRetries)
{
    MathLibrary library;
    library.failuresLeft = 1;
    EXPECT_THROW(library.load("libm.so.6"), IOException);
    EXPECT_FALSE(library.isLoaded());
    library.load("libm.so.6");
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(library.resolveCalls, 2);
    EXPECT_NE(library.cosine, nullptr);
}

} // namespace
} // namespace base::core
