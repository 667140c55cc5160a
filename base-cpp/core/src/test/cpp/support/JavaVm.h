#pragma once

// One Java VM per test program, for tests of JNI libraries.
//
// Including this header registers a GoogleTest environment that creates the VM
// before the first test (JNI_CreateJavaVM on the main thread, which runs every
// test) and destroys it after the last. The VM finds the program's Java stub
// classes and the deliverable libraries through the class and library paths
// the build passes in (QUONTA_TEST_JAVA_CLASS_PATH, QUONTA_TEST_JAVA_LIBRARY_PATH).
// -Xcheck:jni is on and everything the VM prints is collected: a test that
// makes the VM print a JNI warning fails (JvmTest's TearDown).
//
// Tests derive their fixture from JvmTest; each test runs in its own local
// reference frame and must leave no Java exception pending.

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace base::core::test {

class JavaVmEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string classPath = std::string("-Djava.class.path=") + QUONTA_TEST_JAVA_CLASS_PATH;
        std::string libraryPath = std::string("-Djava.library.path=") + QUONTA_TEST_JAVA_LIBRARY_PATH;
        JavaVMOption options[] = {
            {classPath.data(), nullptr},
            {libraryPath.data(), nullptr},
            {const_cast<char*>("-Xcheck:jni"), nullptr},
            // The VM leaves the process's signals (SIGINT, SIGTERM, SIGQUIT)
            // alone, so ctest's timeout still ends a hung test.
            {const_cast<char*>("-Xrs"), nullptr},
            // No hsperfdata file in the temp folder.
            {const_cast<char*>("-XX:-UsePerfData"), nullptr},
            {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
            {const_cast<char*>("-Xmx128m"), nullptr},
            {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&collectOutput)},
        };
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = sizeof options / sizeof options[0];
        args.options = options;
        args.ignoreUnrecognized = JNI_FALSE;
        void* env = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&sVm, &env, &args), JNI_OK) << "the test JVM did not start";
        sEnv = static_cast<JNIEnv*>(env);
    }

    void TearDown() override
    {
        if (sVm != nullptr) {
            sVm->DestroyJavaVM();
            sVm = nullptr;
            sEnv = nullptr;
        }
    }

    static JNIEnv* env() { return sEnv; }

    // What the VM printed since the last call.
    static std::string takeOutput()
    {
        std::lock_guard lock(outputMutex());
        std::string text;
        text.swap(output());
        return text;
    }

private:
    // The VM prints through this hook instead of to stderr (from any of its
    // threads): copy to stderr and keep for the running test's check.
    static jint JNICALL collectOutput(FILE* stream, const char* format, va_list args)
    {
        char buffer[4096];
        va_list copy;
        va_copy(copy, args);
        int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
        va_end(copy);
        if (length > 0) {
            std::fputs(buffer, stderr);
            std::lock_guard lock(outputMutex());
            output().append(buffer);
        }
        return length;
    }
    static std::mutex& outputMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::string& output()
    {
        static std::string text;
        return text;
    }

    static inline JavaVM* sVm = nullptr;
    static inline JNIEnv* sEnv = nullptr;
};

inline const bool javaVmEnvironmentRegistered =
    (::testing::AddGlobalTestEnvironment(new JavaVmEnvironment), true);

inline JNIEnv* jniEnv() { return JavaVmEnvironment::env(); }

// The pending Java exception as "<class name>: <message>" (the message alone
// missing when it is null), cleared; empty when none is pending.
inline std::string takeJavaException()
{
    JNIEnv* env = jniEnv();
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr) {
        return {};
    }
    env->ExceptionClear();
    jclass throwableClass = env->FindClass("java/lang/Throwable");
    jclass classClass = env->FindClass("java/lang/Class");
    auto text = [env](jobject string) {
        if (string == nullptr) {
            return std::string();
        }
        const char* utf = env->GetStringUTFChars(static_cast<jstring>(string), nullptr);
        std::string copy(utf);
        env->ReleaseStringUTFChars(static_cast<jstring>(string), utf);
        return copy;
    };
    // Each call is checked before the next JNI call, as -Xcheck:jni wants.
    jobject cls = env->CallObjectMethod(thrown, env->GetMethodID(throwableClass, "getClass", "()Ljava/lang/Class;"));
    env->ExceptionCheck();
    jobject name = env->CallObjectMethod(cls, env->GetMethodID(classClass, "getName", "()Ljava/lang/String;"));
    env->ExceptionCheck();
    std::string result = text(name);
    jobject message = env->CallObjectMethod(thrown, env->GetMethodID(throwableClass, "getMessage", "()Ljava/lang/String;"));
    env->ExceptionCheck();
    if (message != nullptr) {
        result += ": " + text(message);
    }
    return result;
}

// A Java string of UTF-16 units (embedded NULs and lone surrogates allowed).
inline jstring javaString(std::u16string_view units)
{
    return jniEnv()->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

// A Java class by its JNI name, for calling its static (native) methods the
// way Java does: through the VM, which resolves the entry point in the library
// the class loaded. Argument types must match the signature exactly (jlong,
// jint, jdouble...): they travel as C varargs.
class JavaClass {
public:
    explicit JavaClass(const char* name) : mName(name)
    {
        JNIEnv* env = jniEnv();
        jclass local = env->FindClass(name);
        if (local != nullptr) {
            mClass = static_cast<jclass>(env->NewGlobalRef(local));
            env->DeleteLocalRef(local);
        }
    }
    ~JavaClass()
    {
        if (mClass != nullptr && jniEnv() != nullptr) {
            jniEnv()->DeleteGlobalRef(mClass);
        }
    }
    JavaClass(const JavaClass&) = delete;
    JavaClass& operator=(const JavaClass&) = delete;

    jclass get() const { return mClass; }

    // Calls the static method `name` of JNI signature `signature`; R is the
    // JNI result type (void, jboolean, jint, jlong, jdouble or jobject).
    template <class R = void, class... A>
    R call(const char* name, const char* signature, A... args) const
    {
        JNIEnv* env = jniEnv();
        jmethodID method = env->GetStaticMethodID(mClass, name, signature);
        if (method == nullptr) {
            ADD_FAILURE() << "no static method " << mName << "." << name << signature;
            env->ExceptionClear();
            return R();
        }
        if constexpr (std::is_void_v<R>) {
            env->CallStaticVoidMethod(mClass, method, args...);
            env->ExceptionCheck();
        } else {
            R result = R();
            if constexpr (std::is_same_v<R, jboolean>) {
                result = env->CallStaticBooleanMethod(mClass, method, args...);
            } else if constexpr (std::is_same_v<R, jint>) {
                result = env->CallStaticIntMethod(mClass, method, args...);
            } else if constexpr (std::is_same_v<R, jlong>) {
                result = env->CallStaticLongMethod(mClass, method, args...);
            } else if constexpr (std::is_same_v<R, jdouble>) {
                result = env->CallStaticDoubleMethod(mClass, method, args...);
            } else {
                static_assert(std::is_same_v<R, jobject>, "unsupported result type");
                result = env->CallStaticObjectMethod(mClass, method, args...);
            }
            // -Xcheck:jni wants every call that may throw checked before the
            // next JNI call; a pending exception stays for the test to take.
            env->ExceptionCheck();
            return result;
        }
    }

private:
    std::string mName;
    jclass mClass = nullptr;
};

// Fixture base of JVM-hosting tests: a local frame per test; after the test no
// Java exception may be pending and the VM must not have printed a JNI warning.
class JvmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(jniEnv(), nullptr) << "no JVM";
        ASSERT_EQ(jniEnv()->PushLocalFrame(256), 0);
        JavaVmEnvironment::takeOutput();
    }
    void TearDown() override
    {
        if (jniEnv() == nullptr) {
            return;
        }
        EXPECT_EQ(takeJavaException(), "") << "a Java exception was left pending";
        jniEnv()->PopLocalFrame(nullptr);
        std::string printed = JavaVmEnvironment::takeOutput();
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << "the JVM warned:\n" << printed;
    }
};

} // namespace base::core::test
