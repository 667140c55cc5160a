/*
 * Runs the Java Bitmap class's native convolution and area shift in a Java VM, first with valid
 * arguments, then with bad ones. The fixture wraps C++ vectors as direct ByteBuffers, so the
 * native code works on the vectors' own memory and results are compared there. A refused call must
 * leave an IllegalArgumentException, collected as text through takeJavaException, and the target
 * bytes as they were.
 */
#include "support/JavaVm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::test::JavaClass;
using base::core::test::jniEnv;
using base::core::test::takeJavaException;

class BitmapJvmTest : public base::core::test::JvmTest {
protected:
    // The buffer borrows the vector's memory, so the vector must outlive it and not be resized
    // meanwhile. Java sees `capacity`, not the vector's size: 8 over a 9-byte vector gives a
    // buffer one byte short.
    jobject direct(std::vector<uint8_t>& bytes, size_t capacity) const
    {
        return jniEnv()->NewDirectByteBuffer(bytes.data(), jlong(capacity));
    }
    jshortArray kernel(const std::vector<jshort>& weights) const
    {
        jshortArray array = jniEnv()->NewShortArray(jsize(weights.size()));
        jniEnv()->SetShortArrayRegion(array, 0, jsize(weights.size()), weights.data());
        return array;
    }
    void convolute(jobject to, jobject from, jint width, jint height, jint stride, jint kernelWidth,
                   jint kernelHeight, jshortArray weights, jint mode) const
    {
        // The arguments must follow the signature exactly: destination before source, six ints,
        // the short array, three ints, a float.
        bitmap.call("convolute", "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;IIIIII[SIIIF)V", to, from, width, height,
                    stride, kernelWidth, kernelHeight, jint(0), weights, mode, jint(1), jint(1), jfloat(1.0f));
    }

    JavaClass bitmap{"com/quonta/graphics/Bitmap"};
    JavaClass byteBuffer{"java/nio/ByteBuffer"};
};

TEST_F(BitmapJvmTest, ConvolvesAndShiftsOnDirectBuffers)
{
    std::vector<uint8_t> source = {10, 20, 30, 40, 50, 60, 70, 80, 90}, destination(9, 0xEE);
    jshortArray ones = kernel(std::vector<jshort>(9, 1));
    convolute(direct(destination, 9), direct(source, 9), 3, 3, 3, 3, 3, ones, 0);
    // Cells outside the image count as 0 and sums stop at 255: the first corner is 10+20+40+50 =
    // 120, the cell below it 10+20+40+50+70+80 = 270, stored as 255. No result equals the filler
    // 0xEE (238), so each byte was really written.
    EXPECT_EQ(destination, (std::vector<uint8_t>{120, 210, 160, 255, 255, 255, 240, 255, 255}));
    jshort weight = 0;
    jniEnv()->GetShortArrayRegion(ones, 0, 1, &weight);
    EXPECT_EQ(weight, 1) << "the kernel is given back unchanged";

    std::vector<uint8_t> pixels(4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(i);
    }
    bitmap.call("shiftArea", "(Ljava/nio/ByteBuffer;IIIIII)V", direct(pixels, pixels.size()), jint(1), jint(0),
                jint(4), jint(1), jint(4), jint(1));
    // Rows 0 to 2 moved down by one. Source and target overlap, so a plain top-down copy would
    // have repeated row 0 in every row.
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(BitmapJvmTest, RefusesCallsThatWouldReachOutsideTheirMemory)
{
    std::vector<uint8_t> source(9, 50), destination(9, 0xEE);
    // Nine bytes would be enough, so a refusal is due to the heap buffer having no direct address.
    jobject heapBuffer = byteBuffer.call<jobject>("allocate", "(I)Ljava/nio/ByteBuffer;", jint(9));
    struct Row {
        const char* what;
        jobject to, from;
        jint width, height;
        jshortArray weights;
    };
    const Row rows[] = {
        {"heap destination", heapBuffer, direct(source, 9), 3, 3, kernel(std::vector<jshort>(9, 1))},
        {"heap source", direct(destination, 9), heapBuffer, 3, 3, kernel(std::vector<jshort>(9, 1))},
        {"small destination", direct(destination, 8), direct(source, 9), 3, 3, kernel(std::vector<jshort>(9, 1))},
        {"small source", direct(destination, 9), direct(source, 8), 3, 3, kernel(std::vector<jshort>(9, 1))},
        {"short kernel", direct(destination, 9), direct(source, 9), 3, 3, kernel(std::vector<jshort>(8, 1))},
        {"no kernel", direct(destination, 9), direct(source, 9), 3, 3, nullptr},
        {"null buffer", nullptr, direct(source, 9), 3, 3, kernel(std::vector<jshort>(9, 1))},
    };
    for (const Row& row : rows) {
        convolute(row.to, row.from, row.width, row.height, 3, 3, 3, row.weights, 1);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; the message text stays free.
        EXPECT_EQ(takeJavaException().rfind("java.lang.IllegalArgumentException: ", 0), 0u) << row.what;
        EXPECT_EQ(destination, std::vector<uint8_t>(9, 0xEE)) << row.what;
    }
    // Mode 2 reads and writes nothing, so nothing is checked.
    convolute(heapBuffer, heapBuffer, 3, 3, 3, 3, 3, kernel({}), 2);
    EXPECT_EQ(takeJavaException(), "");

    std::vector<uint8_t> pixels(4 * 4, 7);
    // The shift that worked on 16 bytes in the test above, now with a capacity of 15.
    bitmap.call("shiftArea", "(Ljava/nio/ByteBuffer;IIIIII)V", direct(pixels, 15), jint(1), jint(0), jint(4),
                jint(1), jint(4), jint(1));
    EXPECT_EQ(takeJavaException().rfind("java.lang.IllegalArgumentException: ", 0), 0u);
    bitmap.call("shiftArea", "(Ljava/nio/ByteBuffer;IIIIII)V", heapBuffer, jint(1), jint(0), jint(1), jint(1),
                jint(2), jint(1));
    EXPECT_EQ(takeJavaException().rfind("java.lang.IllegalArgumentException: ", 0), 0u);
    EXPECT_EQ(pixels, std::vector<uint8_t>(16, 7));
}

} // namespace
