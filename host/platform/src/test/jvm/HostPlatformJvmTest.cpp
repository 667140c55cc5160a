/*
 * Calls the native methods of the Java classes through a running Java VM, so that signatures,
 * string conversion and pending exceptions are tested together with the native work. Handles come
 * back as jlong values that are addresses in this same process, which lets the tests look straight
 * into shared blocks, mapped files and terms. What a test creates it also ends through the
 * matching Java call. One test shares memory with a second process and takes turns with it by a
 * semaphore and a pipe; the last two change environment variables and put them back at their end.
 */
#include "support/JavaVm.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "base/core/ChildProcess.h"
#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "host/platform/SearchTerm.h"

namespace {

using base::core::test::JavaClass;
using base::core::test::javaString;
using base::core::test::jniEnv;
using base::core::test::takeJavaException;

// Copies the characters before releasing them, since the VM's buffer is valid only until the
// release. A null reference becomes "(null)", so a missing string shows up as a failed comparison
// instead of a crash.
std::string javaText(jobject string)
{
    if (string == nullptr) {
        return "(null)";
    }
    JNIEnv* env = jniEnv();
    const char* utf = env->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    std::string copy(utf);
    env->ReleaseStringUTFChars(static_cast<jstring>(string), utf);
    return copy;
}

// On Linux, named shared memory appears as a file in /dev/shm, and a named semaphore as a file
// there with the prefix "sem.". This lets the tests see whether a name still exists without
// opening it.
bool shmEntryExists(const std::string& name) { return std::filesystem::exists("/dev/shm/" + name); }
bool semaphoreEntryExists(const std::string& name) { return std::filesystem::exists("/dev/shm/sem." + name); }

// The method names and signatures passed to these classes must agree exactly with the Java
// declarations: "(Ljava/lang/String;J)J" takes a string and a long and answers a long.
class SharedResourcesJvmTest : public base::core::test::JvmTest {
protected:
    JavaClass semaphores{"com/quonta/host/platform/NamedSemaphore"};
    JavaClass blocks{"com/quonta/host/platform/SharedMemory"};
    JavaClass files{"com/quonta/host/platform/MemoryMappedFile"};
    JavaClass memory{"com/quonta/host/platform/NativeMemoryBlock"};
};

TEST_F(SharedResourcesJvmTest, EngineAndUserInterfaceShareABlockAndASemaphore)
{
    using namespace base::core;
    // The process id keeps the pipe names of test runs going on at the same time apart.
    const String pipeName((std::string("host-platform-engine-") + std::to_string(::getpid())).c_str());
    // The server end exists before the engine is started, so the name handed to the engine can be
    // connected to at once.
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(pipeName, true, true));
    SmartPtr<ChildProcess> engine(new ChildProcess());
    engine->start({String(QUONTA_TEST_ENGINE_PEER), String("engine"), pipeName, String("4096")});
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);
    // The order is part of the exchange: the engine sends the block's name first and the
    // semaphore's second.
    const std::string blockName = pipe->getInputStream()->readString().toStdString();
    const std::string semaphoreName = pipe->getInputStream()->readString().toStdString();

    // Opens the engine's block with the size that was given to the engine as its last argument,
    // 4096. Widening the name byte by byte is right for ASCII names.
    const jlong block = blocks.call<jlong>("createClientNative", "(Ljava/lang/String;J)J",
                                           javaString(std::u16string(blockName.begin(), blockName.end())), jlong(4096));
    const jlong semaphore = semaphores.call<jlong>("createClientNative", "(Ljava/lang/String;)J",
                                                   javaString(std::u16string(semaphoreName.begin(), semaphoreName.end())));
    // Assertions and not expectations, because the handles are used below and a 0 must end the
    // test here.
    ASSERT_NE(block, 0);
    ASSERT_NE(semaphore, 0);
    EXPECT_EQ(javaText(blocks.call<jobject>("getSharedMemoryName", "(J)Ljava/lang/String;", block)), blockName);
    EXPECT_EQ(javaText(semaphores.call<jobject>("getName", "(J)Ljava/lang/String;", semaphore)), semaphoreName);

    auto* bytes = reinterpret_cast<uint8_t*>(blocks.call<jlong>("getSharedMemoryAddress", "(J)J", block));
    // The block is split in two: this side fills bytes 0 to 2047, the engine 2048 to 4095. The
    // pattern wraps at 256, so byte 37 holds 259 - 256 = 3.
    for (int i = 0; i < 2048; ++i) {
        bytes[i] = uint8_t(i * 7);
    }
    // Released after the last byte is written; this is what tells the engine that its neighbour's
    // half is ready to be checked.
    semaphores.call("release", "(JI)V", semaphore, jint(1));
    EXPECT_EQ(pipe->getInputStream()->readInt32(), 1) << "the engine saw the user interface's bytes";
    // Three takes succeed and the fourth fails, so three permits were there for this side. The
    // second take does not wait, so its permit must be present as soon as the first has been
    // taken.
    EXPECT_EQ(semaphores.call<jint>("aquire", "(J)I", semaphore), 0);
    EXPECT_TRUE(semaphores.call<jboolean>("tryAquire", "(J)Z", semaphore));
    EXPECT_TRUE(semaphores.call<jboolean>("timedAquire", "(JD)Z", semaphore, jdouble(5.0)));
    EXPECT_FALSE(semaphores.call<jboolean>("tryAquire", "(J)Z", semaphore));
    // Gathers the result in one flag, so that a wrong half gives one failure and not up to 2048.
    // The engine's first byte, at 2048, is 255, because 255 - 2048 wraps to that value.
    bool engineBytes = true;
    for (int i = 2048; i < 4096; ++i) {
        engineBytes = engineBytes && bytes[i] == uint8_t(255 - i);
    }
    EXPECT_TRUE(engineBytes);

    pipe->getOutputStream()->writeInt32(0);
    // Without the flush the number could stay in a buffer on this side while waitFor waits for the
    // engine to end.
    pipe->getOutputStream()->flush();
    EXPECT_EQ(engine->waitFor(), 0);
    // The engine created both, so its end removed both names; our views live on.
    EXPECT_FALSE(shmEntryExists(blockName));
    EXPECT_FALSE(semaphoreEntryExists(semaphoreName));
    // Removing the name of shared memory leaves existing mappings intact, so the address still
    // works after the engine has gone. The value wraps to 0, as 4095 is 15 * 256 + 255.
    EXPECT_EQ(bytes[4095], uint8_t(255 - 4095));
    // Comes after the last use of bytes, which points into this block.
    blocks.call("destroy", "(J)V", block);
    semaphores.call("dispose", "(J)V", semaphore);
}

TEST_F(SharedResourcesJvmTest, CreatedResourcesHaveUuidNamesAndLeaveNothingBehind)
{
    // The semaphore starts with two permits, which the two successful takes further down use up.
    const jlong semaphore = semaphores.call<jlong>("createServerNative", "(I)J", jint(2));
    const jlong block = blocks.call<jlong>("createServerNative", "(J)J", jlong(65536));
    ASSERT_NE(semaphore, 0);
    ASSERT_NE(block, 0);
    const std::string semaphoreName = javaText(semaphores.call<jobject>("getName", "(J)Ljava/lang/String;", semaphore));
    const std::string blockName =
        javaText(blocks.call<jobject>("getSharedMemoryName", "(J)Ljava/lang/String;", block));
    // A UUID in text form has 32 hexadecimal digits and 4 dashes, 36 characters in all. The dashes
    // stand at 8, 13, 18 and 23, of which the first and last are looked at.
    for (const std::string& name : {semaphoreName, blockName}) {
        ASSERT_EQ(name.size(), 36u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef-"), std::string::npos) << name;
        EXPECT_EQ(name[8], '-');
        EXPECT_EQ(name[23], '-');
    }
    EXPECT_NE(semaphoreName, blockName);
    EXPECT_TRUE(shmEntryExists(blockName));
    EXPECT_TRUE(semaphoreEntryExists(semaphoreName));
    const auto* bytes = reinterpret_cast<const uint8_t*>(blocks.call<jlong>("getSharedMemoryAddress", "(J)J", block));
    // New shared memory is filled with zeros by the system; looking at both ends also shows that
    // the whole 65536 bytes are mapped.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[65535], 0);

    // 0.5 ms rounds down to no wait at all, like tryAquire.
    EXPECT_TRUE(semaphores.call<jboolean>("timedAquire", "(JD)Z", semaphore, jdouble(0.0005)));
    // Takes the second and last permit. From here on a take can only fail.
    EXPECT_TRUE(semaphores.call<jboolean>("tryAquire", "(J)Z", semaphore));
    // Too short, negative, zero and not-a-number waits all have to come back with false and must
    // not block. The first is the wait that succeeded above while a permit was left.
    for (jdouble seconds : {0.0005, -1.0, 0.0, std::nan("")}) {
        EXPECT_FALSE(semaphores.call<jboolean>("timedAquire", "(JD)Z", semaphore, seconds)) << seconds;
    }
    // Twenty milliseconds is a real wait, so this goes through the time-out itself.
    EXPECT_FALSE(semaphores.call<jboolean>("timedAquire", "(JD)Z", semaphore, jdouble(0.02)));

    semaphores.call("dispose", "(J)V", semaphore);
    blocks.call("destroy", "(J)V", block);
    // This process created both resources, so here ending them also removes their names; in the
    // test above that was the engine's part.
    EXPECT_FALSE(shmEntryExists(blockName));
    EXPECT_FALSE(semaphoreEntryExists(semaphoreName));
}

TEST_F(SharedResourcesJvmTest, OpeningWhatDoesNotExist)
{
    // Semaphores throw; blocks print one line and throw nothing.
    for (const char16_t* name : {u"5d6f2a3e-0000-4000-8000-000000000000", u"", u"../x"}) {
        EXPECT_EQ(semaphores.call<jlong>("createClientNative", "(Ljava/lang/String;)J", javaString(name)), 0);
        // The pending exception is taken before the next round, because most JNI functions must
        // not be called while one is pending.
        EXPECT_EQ(takeJavaException(), "java.io.IOException: Could not create named client semaphore");
    }
    testing::internal::CaptureStderr();
    const jlong block = blocks.call<jlong>("createClientNative", "(Ljava/lang/String;J)J",
                                           javaString(u"5d6f2a3e-0000-4000-8000-000000000000"), jlong(4096));
    // Ends the capture before the first expectation, so that messages of failing checks reach the
    // real error output.
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(block, 0);
    EXPECT_EQ(printed, "Could not open shared memory with name \"5d6f2a3e-0000-4000-8000-000000000000\" and size "
                       "of 4096\n");
    EXPECT_FALSE(jniEnv()->ExceptionCheck());

    // Handle 0 ends nothing.
    EXPECT_TRUE(files.call<jboolean>("unmap", "(J)Z", jlong(0)));
    semaphores.call("dispose", "(J)V", jlong(0));
    blocks.call("destroy", "(J)V", jlong(0));
}

TEST_F(SharedResourcesJvmTest, MapsFilesAndRefusesEmptyOrReadOnlyOnes)
{
    base::core::test::TempDir dir;
    // The temporary stream is closed at the end of the statement, so the 12 bytes are in the file
    // before it is mapped.
    std::ofstream(dir.file("data")) << "mapped bytes";
    std::ofstream(dir.file("empty")).flush();
    std::ofstream(dir.file("locked")) << "x";
    ::chmod(dir.file("locked").c_str(), 0400);
    // Answers the handle of the mapping, or 0 when the file cannot be mapped as asked.
    auto map = [&](const char* name, bool writable) {
        const std::string path = dir.file(name);
        return files.call<jlong>("mapFile", "(Ljava/lang/String;Z)J",
                                 javaString(std::u16string(path.begin(), path.end())), jboolean(writable));
    };
    const jlong file = map("data", true);
    ASSERT_NE(file, 0);
    EXPECT_EQ(files.call<jlong>("getLength", "(J)J", file), 12);
    auto* bytes = reinterpret_cast<char*>(files.call<jlong>("getAddress", "(J)J", file));
    // Mapped text has no terminating zero, so the length is given explicitly.
    EXPECT_EQ(std::string(bytes, 12), "mapped bytes");
    // Writes through the mapping. Reading the file again after unmap must show the capital M,
    // which proves that the mapping is shared with the file and not a private copy.
    bytes[0] = 'M';
    EXPECT_TRUE(files.call<jboolean>("unmap", "(J)Z", file));
    std::ifstream in(dir.file("data"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "Mapped bytes");

    EXPECT_EQ(map("empty", false), 0);
    EXPECT_EQ(map("missing", false), 0);
    // The superuser may write to a file whatever its mode bits say, so the refusal can be expected
    // only of other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(map("locked", true), 0);
    }
    // The same file maps well without write access, so it was the request to write that was
    // refused.
    const jlong locked = map("locked", false);
    EXPECT_NE(locked, 0);
    files.call<jboolean>("unmap", "(J)Z", locked);
}

TEST_F(SharedResourcesJvmTest, NativeBlocksAreZeroedAndWrapInDirectBuffers)
{
    const jlong address = memory.call<jlong>("allocateMemory", "(I)J", jint(100));
    ASSERT_NE(address, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(address);
    // Counts the zero bytes, so a single one left over from earlier use of the heap would make it
    // fewer than 100.
    EXPECT_EQ(std::count(bytes, bytes + 100, 0), 100);
    jobject buffer = memory.call<jobject>("allocateByteBuffer", "(JJ)Ljava/nio/ByteBuffer;", address, jlong(100));
    ASSERT_NE(buffer, nullptr);
    // The buffer has to be a view of the block and not a copy: same address, and a capacity equal
    // to the size passed in.
    EXPECT_EQ(jniEnv()->GetDirectBufferAddress(buffer), reinterpret_cast<void*>(address));
    EXPECT_EQ(jniEnv()->GetDirectBufferCapacity(buffer), 100);
    // The block is freed by its address, and the buffer must not be touched after this.
    memory.call("free", "(J)V", address);

    // A negative size is a request no heap grants; 0 bytes are the heap's choice.
    EXPECT_EQ(memory.call<jlong>("allocateMemory", "(I)J", jint(-1)), 0);
    // Whatever address is answered for 0 bytes goes straight to free, which has to accept it, be
    // it null or not.
    memory.call("free", "(J)V", memory.call<jlong>("allocateMemory", "(I)J", jint(0)));
}

// Helpers that turn C++ strings into native texts and terms by way of Java arguments. Both kinds
// of handle must be ended with the dispose method of their own class.
class NativeTextJvmTest : public base::core::test::JvmTest {
protected:
    // Passes the bytes through a Java array, so the native side gets them exactly as written here,
    // broken characters included. The caller disposes the handle.
    jlong text(const std::string& utf8) const
    {
        jbyteArray array = jniEnv()->NewByteArray(jsize(utf8.size()));
        jniEnv()->SetByteArrayRegion(array, 0, jsize(utf8.size()), reinterpret_cast<const jbyte*>(utf8.data()));
        const jlong handle = strings.call<jlong>("create", "([B)J", array);
        // The tests make texts in loops; dropping the reference keeps the VM's table of local
        // references from growing with each one.
        jniEnv()->DeleteLocalRef(array);
        return handle;
    }
    // The strings go over as UTF-16, which leaves the conversion to UTF-8 to the code under test.
    jlong term(std::u16string_view term, std::u16string_view a, std::u16string_view b) const
    {
        return terms.call<jlong>("create", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J",
                                 javaString(term), javaString(a), javaString(b));
    }
    // The three tests of a term against a UTF-8 text, as "contained, ignoring
    // case, as a word" in 0s and 1s.
    std::string matches(jlong searchTerm, const std::string& utf8) const
    {
        // The text lives for this one call, while the term stays the caller's to dispose.
        const jlong handle = text(utf8);
        const jint length = jint(utf8.size());
        std::string result;
        for (const char* test : {"isContainedIn", "isContainedInIgnoreCase", "isContainedAsWordIn"}) {
            result += terms.call<jboolean>(test, "(JJI)Z", searchTerm, handle, length) ? '1' : '0';
        }
        strings.call("dispose", "(J)V", handle);
        return result;
    }

    JavaClass strings{"com/quonta/host/platform/NativeUTF8String"};
    JavaClass terms{"com/quonta/host/platform/NativeSearchTerm"};
};

TEST_F(NativeTextJvmTest, SearchTermsFromJavaStrings)
{
    // The expected digits follow the order of the tests in matches: "fooBar" holds "bar" not by
    // bytes, but ignoring case and as a word, hence "011".
    struct Row {
        std::u16string term, a, b;
        std::string text;
        const char* expected;
    };
    const Row rows[] = {
        {u"bar", u"bar", u"BAR", "foobar", "110"},
        {u"bar", u"bar", u"BAR", "fooBar", "011"},
        {u"oo", u"oo", u"OO", "foo", "110"},
        {u"123", u"123", u"123", "abc123", "111"},
        {u"caf\u00e9", u"caf\u00e9", u"CAF\u00c9", "le caf\xC3\xA9", "111"},
        {u"bar", u"bar", u"BAR", "ba", "000"},
        {u"", u"", u"", "foo", "000"},
        // Above U+FFFF: the virtual machine counts 6 bytes for the surrogate
        // pair, UTF-8 has 4; the term is its own 5 bytes.
        {u"x\U0001F600", u"X\U0001F600", u"x\U0001F600", "ax\xF0\x9F\x98\x80", "110"},
        // Case forms shorter than the term still let the term match.
        {u"stra\u00dfe", u"STRASSE", u"", "die stra\xC3\x9F" "e", "111"},
    };
    for (const Row& row : rows) {
        const jlong handle = term(row.term, row.a, row.b);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(matches(handle, row.text), row.expected) << row.text;
        terms.call("dispose", "(J)V", handle);
    }
    const jlong emoji = term(u"x\U0001F600", u"x\U0001F600", u"x\U0001F600");
    // The handle is the address of the SearchTerm itself, so its length can be read directly: 1
    // byte for x and 4 for the emoji.
    EXPECT_EQ(reinterpret_cast<const host::platform::SearchTerm*>(emoji)->length, 5);
    terms.call("dispose", "(J)V", emoji);
    terms.call("dispose", "(J)V", jlong(0));
}

TEST_F(NativeTextJvmTest, TermsOfMoreThan1023BytesAreCut)
{
    // 600 two-byte characters: 1200 bytes, cut to 1023 (inside a character).
    const std::u16string longTerm(600, u'\u00e9');
    const jlong handle = term(longTerm, longTerm, longTerm);
    // Rebuilds what must be left of the term: 511 whole characters are 1022 bytes, and the lone
    // \xC3 makes 1023.
    std::string cut;
    for (int i = 0; i < 511; ++i) {
        cut += "\xC3\xA9";
    }
    cut += "\xC3";
    // The term ends in half a character and is still found in front of "]", as the comparison is
    // by bytes. The a before it does not hinder the word test, since the letter outside ASCII
    // starts a new word.
    EXPECT_EQ(matches(handle, "a" + cut + "]"), "111");
    // Without its first byte the text has 1022 bytes, one fewer than the term, so no test can
    // succeed.
    EXPECT_EQ(matches(handle, cut.substr(1)), "000");
    terms.call("dispose", "(J)V", handle);
}

TEST_F(NativeTextJvmTest, ComparesNativeTexts)
{
    struct Row {
        std::string a, b;
        jint compared, comparedIgnoringCase;
    };
    // Java receives the byte difference itself and not just its sign: 'S' - 's' is -32. For "ABC"
    // and "abd" the plain comparison stops at the first byte with -32, while the other gets as far
    // as c and d and answers -1.
    const Row rows[] = {
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"\xC3\xA9t\xC3\xA9", "abc", int8_t(0xC3) - 'a', int8_t(0xC3) - 'a'},
        {"ABC", "abd", 'A' - 'a', -1},
        {"Same", "sAME", 'S' - 's', 0},
        {"", "", 0, 0},
    };
    for (const Row& row : rows) {
        const jlong a = text(row.a), b = text(row.b);
        EXPECT_EQ(strings.call<jint>("compare", "(JIJI)I", a, jint(row.a.size()), b, jint(row.b.size())), row.compared)
            << row.a << " vs " << row.b;
        EXPECT_EQ(strings.call<jint>("compareIgnoreCase", "(JIJI)I", a, jint(row.a.size()), b, jint(row.b.size())),
                  row.comparedIgnoringCase)
            << row.a << " vs " << row.b;
        strings.call("dispose", "(J)V", a);
        strings.call("dispose", "(J)V", b);
    }
}

class PlatformJvmTest : public base::core::test::JvmTest {
protected:
    JavaClass platform{"com/quonta/host/platform/Platform"};
    JavaClass windows{"com/quonta/host/platform/WindowsPlatform"};
    JavaClass registry{"com/quonta/host/platform/WindowsRegistry"};
    JavaClass posix{"com/quonta/host/platform/PosixUtilities"};
};

TEST_F(PlatformJvmTest, AnswersThePlatformQueries)
{
    // Without a Windows registry there is no value to find, and the call answers null.
    EXPECT_EQ(registry.call<jobject>("readRegistryStringValue", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                                     jint(0x80000002), javaString(u"SOFTWARE\\Quonta"), javaString(u"Path")),
              nullptr);
    EXPECT_TRUE(platform.call<jboolean>("isX64", "()Z"));
    EXPECT_FALSE(platform.call<jboolean>("supportsWindowsDpiAwareFunctionality", "()Z"));
    EXPECT_FALSE(windows.call<jboolean>("SetProcessDpiAwareness", "()Z"));
    EXPECT_GT(platform.call<jlong>("getProcessMemoryUsage", "()J"), 0);
    const jlong first = platform.call<jlong>("getHighResolutionClockTimeNanos", "()J");
    // Not strictly smaller, because two readings in quick succession may give the same time.
    EXPECT_LE(first, platform.call<jlong>("getHighResolutionClockTimeNanos", "()J"));
    EXPECT_EQ(posix.call<jint>("initPosixResourceManagementNative", "()I"), 0);
    posix.call("cleanUpSharedPosixResourcesNative", "()V");
}

TEST_F(PlatformJvmTest, ClosesTheSplashOwnerWindow)
{
    // A display server of its own keeps the test away from a real desktop. It is declared first
    // and so outlives the connection closed at the end.
    base::core::test::XvfbDisplay server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Announces that this window wants to be asked to close, so a close request reaches it as a
    // message to its client.
    XSetWMProtocols(display, owner, &deleteWindow, 1);
    // Waits until the server has carried out the requests; otherwise the window might not yet
    // exist for the other connection that is about to look for it.
    XSync(display, False);
    const char* saved = std::getenv("DISPLAY");
    // Copied at once, as the pointer from getenv need not stay valid after setenv. The pointer
    // itself is later compared with null and not read.
    const std::string savedDisplay = saved != nullptr ? saved : "";
    ::setenv("DISPLAY", server.name().c_str(), 1);

    // The call is given a window number but no display, which is why DISPLAY was set to the test's
    // server before it.
    EXPECT_TRUE(windows.call<jboolean>("closeWindowImpl", "(J)Z", jlong(owner)));
    XEvent event;
    // No event kinds were selected on the window, so the first event to arrive is the close
    // message sent to it.
    XNextEvent(display, &event);
    EXPECT_EQ(event.type, ClientMessage);
    // The first data word of such a message names the protocol, here the request to close.
    EXPECT_EQ(Atom(event.xclient.data.l[0]), deleteWindow);
    XDestroyWindow(display, owner);
    XSync(display, False);
    // The window is already gone on the server, and closing it again still answers true.
    EXPECT_TRUE(windows.call<jboolean>("closeWindowImpl", "(J)Z", jlong(owner)));

    // Tells an unset variable from an empty one, so later tests find the environment as it was.
    if (saved != nullptr) {
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    XCloseDisplay(display);
}

TEST_F(PlatformJvmTest, OpensDocumentsThroughTheDesktopHandler)
{
    base::core::test::TempDir dir;
    const std::string record = dir.file("record");
    const std::string script = dir.file("xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part'\nmv '" << record
                          << ".part' '" << record << "'\n";
    ::chmod(script.c_str(), 0700);
    // The directory goes in front, so this xdg-open is found before an installed one. The old path
    // stays behind it because the script itself needs mv.
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
    const char* signature = "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)Z";

    // For a document that is opened the expected answer is false, while the two calls at the end
    // expect true. The blank, the accents and $(x) in the path would all suffer if it passed
    // through a shell.
    EXPECT_FALSE(windows.call<jboolean>("ShellExecute", signature, jlong(0), javaString(u"open"),
                                        javaString(u"/tmp/r\u00e9sum\u00e9 $(x).pdf"), javaString(u"--help"),
                                        static_cast<jstring>(nullptr), jint(1)));
    std::string recorded;
    // The handler runs as a process of its own and may finish after the call has returned. The
    // loop allows it 3000 rounds of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && recorded.empty(); ++i) {
        std::ifstream in(record);
        if (in) {
            recorded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // One argument arrived: the path, in UTF-8 and otherwise unchanged. The parameter "--help" was
    // not passed on.
    EXPECT_EQ(recorded, "1\n/tmp/r\xC3\xA9sum\xC3\xA9 $(x).pdf\n");
    EXPECT_TRUE(windows.call<jboolean>("ShellExecute", signature, jlong(0), javaString(u"print"),
                                       javaString(u"/tmp/x.pdf"), static_cast<jstring>(nullptr),
                                       static_cast<jstring>(nullptr), jint(1)));
    // Null for all four strings must be accepted too.
    EXPECT_TRUE(windows.call<jboolean>("ShellExecute", signature, jlong(0), static_cast<jstring>(nullptr),
                                       static_cast<jstring>(nullptr), static_cast<jstring>(nullptr),
                                       static_cast<jstring>(nullptr), jint(1)));
    ::setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
