/*
 * Loads the Java machine's library at run time, starts the machine through JNI and runs one
 * class's main method in it. The calls build on each other: load finds the function that create
 * calls, create stores the environment that runMain uses, and destroy ends the machine. Failures
 * come back as values: a LoadResult with a reason, a JNI result code, or a message that is empty
 * on success. What the machine prints is gathered by a hook and read with capturedOutput.
 */
#include "launcher/JavaRuntime.h"

#include <cstdarg>
#include <cstdio>
#include <jni.h>
#include <mutex>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

namespace launcher {

namespace {

std::mutex& captureLock() {
    // Never deleted, like the text below, so a machine thread that still prints while the process
    // exits finds both intact.
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::string& captureText() {
    static std::string* text = new std::string();
    return *text;
}

// The machine calls this like vfprintf for everything it prints; the text is
// only shown when the machine cannot be created.
jint JNICALL captureOutput(FILE*, const char* format, va_list arguments) {
    char buffer[1024];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (written > 0) {
        // vsnprintf returns the full length even when it had to cut: for 2000 characters only the
        // 1023 in the buffer are appended.
        const size_t length = std::min(size_t(written), sizeof buffer - 1);
        std::lock_guard<std::mutex> guard(captureLock());
        captureText().append(buffer, length);
    }
    return 0;
}

} // namespace

std::string JavaRuntime::capturedOutput() {
    std::lock_guard<std::mutex> guard(captureLock());
    return captureText();
}

JavaRuntime::LoadResult JavaRuntime::load(const String& libraryPath, String& reason) {
    library = new base::core::DynamicLibrary();
    try {
        library->load(libraryPath);
    } catch (const base::core::Exception& e) {
        reason = e.getMessage();
        return LoadResult::notLoaded;
    }
    // A library without the entry point is told apart from one that does not load: `reason` is
    // filled in both cases, but the result differs.
    try {
        createFunction = library->getFunction<CreateFunction>("JNI_CreateJavaVM");
    } catch (const base::core::Exception& e) {
        reason = e.getMessage();
    }
    return createFunction != nullptr ? LoadResult::loaded : LoadResult::noEntryPoint;
}

// Needs a successful load before it. Returns the JNI code, where 0 (JNI_OK) means success.
int JavaRuntime::create(const std::vector<std::string>& options) {
    std::vector<JavaVMOption> records(options.size() + 1);
    for (size_t i = 0; i < options.size(); ++i) {
        // The record only borrows the text, so `options` must stay unchanged until the machine has
        // been created.
        records[i].optionString = const_cast<char*>(options[i].c_str());
        records[i].extraInfo = nullptr;
    }
    static char hookName[] = "vfprintf";
    // The extra last record installs captureOutput as the machine's print function.
    records.back().optionString = hookName;
    records.back().extraInfo = reinterpret_cast<void*>(&captureOutput);

    JavaVMInitArgs initArguments{};
    initArguments.version = JNI_VERSION_1_6;
    initArguments.nOptions = jint(records.size());
    initArguments.options = records.data();
    // An option the machine does not know makes creation fail instead of being skipped.
    initArguments.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    void* env = nullptr;
    const int result = createFunction(&vm, &env, &initArguments);
    machine = vm;
    // A JNIEnv belongs to its thread, so runMain must be called on the thread that called create.
    environment = static_cast<JNIEnv*>(env);
    return result;
}

// `className` is written with slashes, as JNI expects. An empty result means that main returned
// without an exception.
String JavaRuntime::runMain(const char* className, const std::vector<String>& arguments) {
    JNIEnv* env = environment;
    jclass mainClass = env->FindClass(className);
    if (mainClass == nullptr) {
        // A failed look-up leaves a Java exception pending, and few JNI calls are allowed until it
        // is cleared.
        env->ExceptionClear();
        return (base::core::StringBuilder() << "Exception in thread \"main\" java.lang.NoClassDefFoundError: "
                                            << className)
            .toString();
    }
    jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (mainMethod == nullptr) {
        env->ExceptionClear();
        return String("Exception in thread \"main\" java.lang.NoSuchMethodError: main");
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = nullptr;
    if (stringClass != nullptr) {
        jstring initial = env->NewStringUTF("");
        array = env->NewObjectArray(jsize(arguments.size()), stringClass, initial);
    }
    if (array == nullptr) {
        env->ExceptionClear();
        return String("Error finding class java/lang/String");
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Java strings are UTF-16, so code points above U+FFFF become two units: U+1F600 gives v =
        // 0xF600 and the pair 0xD83D, 0xDE00.
        const std::u16string text = [&] {
            std::u16string units;
            const String& argument = arguments[i];
            for (int c = 0; c < argument.length(); ++c) {
                const char32_t codePoint = argument[c];
                if (codePoint >= 0x10000) {
                    const char32_t v = codePoint - 0x10000;
                    units.push_back(char16_t(0xD800 + (v >> 10)));
                    units.push_back(char16_t(0xDC00 + (v & 0x3FF)));
                } else {
                    units.push_back(char16_t(codePoint));
                }
            }
            return units;
        }();
        jstring element = env->NewString(reinterpret_cast<const jchar*>(text.data()), jsize(text.size()));
        env->SetObjectArrayElement(array, jsize(i), element);
        // The array holds the string now; dropping the local reference keeps their number constant
        // however many arguments there are.
        env->DeleteLocalRef(element);
    }
    env->CallStaticVoidMethod(mainClass, mainMethod, array);
    if (env->ExceptionCheck()) {
        // Prints the stack trace and also clears the exception.
        env->ExceptionDescribe();
        return String("Java Exception calling void");
    }
    return String();
}

void JavaRuntime::destroy() {
    if (machine != nullptr) {
        // Waits until no other non-daemon Java thread is left. The pointers are cleared
        // afterwards, so a second call does nothing.
        machine->DestroyJavaVM();
        machine = nullptr;
        environment = nullptr;
    }
}

} // namespace launcher
