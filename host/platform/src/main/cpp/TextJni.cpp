// Entry points of NativeUTF8String and NativeSearchTerm: UTF-8 texts outside
// the Java heap and the search terms matched against them.

#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "JniSupport.h"

#include "host/platform/SearchTerm.h"

using host::platform::SearchTerm;
using namespace host::platform::jni;

namespace {

// The handle of a text is the address of its first byte. The block carries no length, so the Java
// side has to pass the length along with every handle.
const uint8_t* textAt(jlong address) { return fromHandle<const uint8_t>(address); }

} // namespace

extern "C" {

// Copies the array into a malloc block that belongs to the Java side until it calls dispose. The
// result is 0 when there is no memory for the block or the array's elements cannot be obtained.
JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_NativeUTF8String_create(JNIEnv* env, jclass, jbyteArray bytes)
{
    const jsize length = env->GetArrayLength(bytes);
    // At least one byte, so that an empty text still has a handle of its own.
    void* block = std::malloc(length > 0 ? size_t(length) : 1);
    if (block == nullptr) {
        return 0;
    }
    if (length > 0) {
        // A null result means that the VM could not provide the elements. The block has no owner
        // yet at this point, so it must be freed here.
        jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
        if (elements == nullptr) {
            std::free(block);
            return 0;
        }
        std::memcpy(block, elements, size_t(length));
        // The elements were only read, so JNI_ABORT releases them without copying anything back
        // into the Java array.
        env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
    }
    return toHandle(block);
}

// Counterpart of create, whose block comes from malloc. The handle must not be used in a
// comparison afterwards.
JNIEXPORT void JNICALL Java_com_quonta_host_platform_NativeUTF8String_dispose(JNIEnv*, jclass, jlong handle)
{
    std::free(fromHandle<void>(handle));
}

// The sign gives the order and 0 means equal. The size of the result carries no further meaning
// for sorting, as it may be a difference of bytes or of lengths.
JNIEXPORT jint JNICALL Java_com_quonta_host_platform_NativeUTF8String_compare(JNIEnv*, jclass, jlong a,
                                                                              jint aLength, jlong b, jint bLength)
{
    return host::platform::compareUtf8(textAt(a), aLength, textAt(b), bLength);
}

// Folds ASCII letters only; other characters, such as accented letters, must agree byte for byte
// to count as equal.
JNIEXPORT jint JNICALL Java_com_quonta_host_platform_NativeUTF8String_compareIgnoreCase(JNIEnv*, jclass, jlong a,
                                                                                        jint aLength, jlong b,
                                                                                        jint bLength)
{
    return host::platform::compareUtf8IgnoreCase(textAt(a), aLength, textAt(b), bLength);
}

// The case forms are supplied by the Java side, so no case conversion happens here. A string
// without a UTF-8 value becomes an empty one: an empty form is completed from the term, and an
// empty term gives a record that matches nothing.
JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_NativeSearchTerm_create(JNIEnv* env, jclass, jstring term,
                                                                              jstring caseFormA, jstring caseFormB)
{
    // Building the strings can throw, and a C++ exception must not travel through a JNI entry
    // point into the VM, so it turns into 0.
    try {
        const std::string utf8Term = toUtf8(env, term).value_or(std::string());
        const std::string utf8A = toUtf8(env, caseFormA).value_or(std::string());
        const std::string utf8B = toUtf8(env, caseFormB).value_or(std::string());
        return toHandle(SearchTerm::make(utf8Term, utf8A, utf8B));
    } catch (...) {
        return 0;
    }
}

// Frees the record made by create. No thread may still be matching with it, because the tests read
// the record without a lock.
JNIEXPORT void JNICALL Java_com_quonta_host_platform_NativeSearchTerm_dispose(JNIEnv*, jclass, jlong handle)
{
    SearchTerm::destroy(fromHandle<SearchTerm>(handle));
}

// The handle must come from create and not be disposed yet, as it is dereferenced directly. The
// length counts bytes, not characters.
JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_NativeSearchTerm_isContainedIn(JNIEnv*, jclass,
                                                                                        jlong handle, jlong text,
                                                                                        jint length)
{
    return fromHandle<SearchTerm>(handle)->isContainedIn(textAt(text), length) ? JNI_TRUE : JNI_FALSE;
}

// Matches against both case forms stored in the record, so the text itself needs no conversion
// beforehand.
JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_NativeSearchTerm_isContainedInIgnoreCase(JNIEnv*, jclass,
                                                                                                  jlong handle,
                                                                                                  jlong text,
                                                                                                  jint length)
{
    return fromHandle<SearchTerm>(handle)->isContainedInIgnoreCase(textAt(text), length) ? JNI_TRUE : JNI_FALSE;
}

// Finds the term at word starts only: "bar" is found in "fooBar", but "ar" is not.
JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_NativeSearchTerm_isContainedAsWordIn(JNIEnv*, jclass,
                                                                                              jlong handle,
                                                                                              jlong text,
                                                                                              jint length)
{
    return fromHandle<SearchTerm>(handle)->isContainedAsWordIn(textAt(text), length) ? JNI_TRUE : JNI_FALSE;
}

} // extern "C"
