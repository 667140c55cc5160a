// A Java runtime that creates nothing: it appends the options it receives to
// the file named by FAKE_RUNTIME_RECORD (one per line, a "--" line ending each
// call), prints a line through the launcher's output hook, and answers
// FAKE_RUNTIME_RESULT (default -1), or FAKE_RUNTIME_ZGC_RESULT when the Z
// collector is asked for and that variable is set.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jni.h>

namespace {

using Hook = jint(JNICALL*)(FILE*, const char*, va_list);

jint callHook(Hook hook, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const jint result = hook(stderr, format, arguments);
    va_end(arguments);
    return result;
}

} // namespace

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
    auto* init = static_cast<JavaVMInitArgs*>(args);
    *vm = nullptr;
    *env = nullptr;
    bool zgc = false;
    Hook hook = nullptr;
    FILE* record = nullptr;
    if (const char* path = std::getenv("FAKE_RUNTIME_RECORD")) {
        record = std::fopen(path, "a");
    }
    for (jint i = 0; i < init->nOptions; ++i) {
        const char* option = init->options[i].optionString;
        if (std::strcmp(option, "vfprintf") == 0) {
            hook = reinterpret_cast<Hook>(init->options[i].extraInfo);
            continue;
        }
        zgc = zgc || std::strcmp(option, "-XX:+UseZGC") == 0;
        if (record != nullptr) {
            std::fprintf(record, "%s\n", option);
        }
    }
    if (record != nullptr) {
        std::fprintf(record, "--\n");
        std::fclose(record);
    }
    if (hook != nullptr) {
        callHook(hook, "fake runtime: %d options\n", int(init->nOptions) - 1);
    }
    const char* zgcResult = std::getenv("FAKE_RUNTIME_ZGC_RESULT");
    if (zgc && zgcResult != nullptr) {
        return jint(std::atoi(zgcResult));
    }
    const char* result = std::getenv("FAKE_RUNTIME_RESULT");
    return result != nullptr ? jint(std::atoi(result)) : -1;
}
