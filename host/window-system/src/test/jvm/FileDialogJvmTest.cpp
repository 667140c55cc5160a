#include "WindowSystemJvm.h"

#include "support/TempDir.h"

#include <fstream>
#include <sstream>

namespace host::windowsystem::test {
namespace {

// The dialog program is the tests' stand-in (resources/zenity), found first on
// PATH; it writes the arguments it was given and answers as told.
class FileDialogJvmTest : public WindowSystemJvmTest {
protected:
    void SetUp() override
    {
        WindowSystemJvmTest::SetUp();
        // The skip returns from SetUp at once, so the environment below is changed only when a
        // display is running.
        if (!startDisplay()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        const char* path = std::getenv("PATH");
        // getenv may return null, which must not reach a std::string.
        savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (std::string(QUONTA_TEST_ZENITY_DIR) + ":" + savedPath).c_str(), 1);
        ::setenv("QUONTA_TEST_ZENITY_LOG", (dir.path() + "/arguments").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", savedPath.c_str(), 1);
        WindowSystemJvmTest::TearDown();
    }
    // Returns the log as it is now, one argument per line, or an empty string if there is no file.
    std::string arguments()
    {
        std::ifstream file(dir.path() + "/arguments");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    base::core::test::TempDir dir;
    std::string savedPath;
};

TEST_F(FileDialogJvmTest, TheDialogsArgumentsAndAnswers)
{
    struct Case {
        const char* what;
        bool save, overwritePrompt, multiple, pickFolders;
        const char* answer;
        const char* exitCode;
        // Null means the command line is not checked for this case.
        const char* expectedArguments;
        const char* expectedAnswer;
    };
    // The title holds a semicolon and spaces and must arrive as one argument. The separator is
    // itself a newline, hence the empty line after --separator=. The suggested name is added to
    // the folder only when saving, giving /music/song rather than /music/, and only there does
    // /a/song gain .wav. Choosing folders drops --multiple, although the flag is set.
    const Case cases[] = {
        {"open several", false, false, true, false, "/a/x.wav\n/a/y b.wav\n", "0",
         "--file-selection\n--title=Open; rm -rf /\n--multiple\n--separator=\n\n--filename=/music/\n"
         "--file-filter=Audio | *.wav *.aiff\n",
         "selection /a/x.wav|/a/y b.wav\n"},
        {"save, extension added", true, true, false, false, "/a/song\n", "0",
         "--file-selection\n--title=Open; rm -rf /\n--save\n--confirm-overwrite\n--filename=/music/song\n"
         "--file-filter=Audio | *.wav *.aiff\n",
         "selection /a/song.wav\n"},
        {"folders, multiple ignored", false, false, true, true, "/a\n", "0",
         "--file-selection\n--title=Open; rm -rf /\n--directory\n--filename=/music/\n"
         "--file-filter=Audio | *.wav *.aiff\n",
         "selection /a\n"},
        {"cancelled", false, false, false, false, "", "1", nullptr, "cancel\n"},
    };
    JNIEnv* env = jniEnv();
    for (const Case& c : cases) {
        ::setenv("QUONTA_TEST_ZENITY_ANSWER", c.answer, 1);
        ::setenv("QUONTA_TEST_ZENITY_EXIT", c.exitCode, 1);
        // A new object for each case keeps earlier answers out of its log.
        jobject dialog = newObject("com/quonta/window_system/Win32FileDialog");
        // Three filter elements: the odd last one is ignored.
        jobjectArray filters = env->NewObjectArray(3, env->FindClass("java/lang/String"), nullptr);
        env->SetObjectArrayElement(filters, 0, env->NewStringUTF("Audio"));
        // Filters come as pairs of name and patterns. The semicolon becomes a space on the command
        // line: "Audio | *.wav *.aiff".
        env->SetObjectArrayElement(filters, 1, env->NewStringUTF("*.wav;*.aiff"));
        env->SetObjectArrayElement(filters, 2, env->NewStringUTF("Odd"));
        onEventThread.call("showDialog",
                           "(Lcom/quonta/window_system/Win32FileDialog;Ljava/lang/String;ZZZZLjava/lang/String;"
                           "Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;)V",
                           dialog, env->NewStringUTF("Open; rm -rf /"), static_cast<jboolean>(c.save),
                           static_cast<jboolean>(c.overwritePrompt), static_cast<jboolean>(c.multiple),
                           static_cast<jboolean>(c.pickFolders), env->NewStringUTF("/music"),
                           env->NewStringUTF("song"), env->NewStringUTF("wav"), filters);
        // The log is read straight after the call, so the dialog must have reported its answer by
        // the time showDialog returns.
        EXPECT_EQ(logOf(dialog), c.expectedAnswer) << c.what;
        if (c.expectedArguments != nullptr) {
            EXPECT_EQ(arguments(), c.expectedArguments) << c.what;
        }
    }
}

} // namespace
} // namespace host::windowsystem::test
