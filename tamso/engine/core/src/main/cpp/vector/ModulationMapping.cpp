/*
 * Turns a transfer number into a call of the matching AudioBuffer modulation member, and keeps a
 * set of mono scratch buffers for each thread. addModulation and addModulationTo share one lookup,
 * formsOf, and then choose the scaled or plain form by whether a scale buffer is given.
 * downsampleFirstChannel writes every step-th frame into a buffer its caller supplies. The scratch
 * accessors return null until attachCurrentThread has succeeded on the calling thread, and again
 * after detachCurrentThread.
 */
#include "engine/vector/ModulationMapping.h"

#include <new>

#include "engine/core/AlignedClass.h"

namespace engine {

namespace {

using Plain = void (AudioBuffer::*)(const AudioBuffer&, float, uint) noexcept;
using Scaled = void (AudioBuffer::*)(const AudioBuffer&, float, const AudioBuffer&, uint) noexcept;
using PlainTo = void (AudioBuffer::*)(const AudioBuffer&, float, const AudioBuffer&, uint) noexcept;
using ScaledTo = void (AudioBuffer::*)(const AudioBuffer&, float, const AudioBuffer&, const AudioBuffer&,
                                       uint) noexcept;

// Scaled and PlainTo are the same pointer type, so the compiler cannot catch an initializer that
// swaps them; the field order here and in the macro must agree.
struct TransferForms {
    Plain plain;
    Scaled scaled;
    PlainTo plainTo;
    ScaledTo scaledTo;
};

// The casts pick one overload of each name by its signature.
#define QUONTA_TRANSFER_FORMS(Stem)                                                                          \
    TransferForms{static_cast<Plain>(&AudioBuffer::Stem), static_cast<Scaled>(&AudioBuffer::Stem),          \
                  static_cast<PlainTo>(&AudioBuffer::Stem##To), static_cast<ScaledTo>(&AudioBuffer::Stem##To)}

// Indexed by the transfer number; number 1 is not a transfer function.
const TransferForms* formsOf(std::int32_t transfer) noexcept
{
    // Row 1 is a filler that keeps the later rows at their own numbers, so 4 finds modulateCubic;
    // the check below keeps row 1 from being returned.
    static const TransferForms forms[] = {
        QUONTA_TRANSFER_FORMS(modulateLinear),       QUONTA_TRANSFER_FORMS(modulateLinear),
        QUONTA_TRANSFER_FORMS(modulateAbsLinear),    QUONTA_TRANSFER_FORMS(modulateInvAbsLinear),
        QUONTA_TRANSFER_FORMS(modulateCubic),        QUONTA_TRANSFER_FORMS(modulateInvCubic),
        QUONTA_TRANSFER_FORMS(modulateRectifyPos),   QUONTA_TRANSFER_FORMS(modulateRectifyNeg),
    };
    return isModulationTransfer(transfer) ? &forms[transfer] : nullptr;
}

#undef QUONTA_TRANSFER_FORMS

// Owns its buffers: a thread that ends without detaching frees them through the destructor.
struct ScratchPair {
    AudioBuffer* source = nullptr;
    AudioBuffer* auxiliary = nullptr;
    AudioBuffer* parameter = nullptr;
    AudioBuffer* voices[ModulationScratch::kVoices] = {};
    ~ScratchPair() { release(); }
    // Enough to test these two, because attachCurrentThread creates source last, after the other
    // buffers.
    bool complete() const noexcept { return source != nullptr && voices[ModulationScratch::kVoices - 1] != nullptr; }
    void release() noexcept
    {
        AudioBuffer::destroy(source);
        AudioBuffer::destroy(auxiliary);
        AudioBuffer::destroy(parameter);
        // Cleared because release() runs again in the destructor after an explicit detach, and a
        // stale pointer would be destroyed twice.
        source = nullptr;
        auxiliary = nullptr;
        parameter = nullptr;
        for (AudioBuffer*& voice : voices) {
            AudioBuffer::destroy(voice);
            voice = nullptr;
        }
    }
};

thread_local ScratchPair scratch;

} // namespace

bool isModulationTransfer(std::int32_t transfer) noexcept
{
    // Also the bounds check for the table of eight rows: accepting 8 here would read past its end.
    return transfer == 0 || (transfer >= 2 && transfer <= 7);
}

void addModulation(AudioBuffer& destination, const AudioBuffer& source, const AudioBuffer* scale,
                   std::int32_t transfer, float amount, uint frames) noexcept
{
    const TransferForms* forms = formsOf(transfer);
    if (forms == nullptr) {
        return;
    }
    if (scale != nullptr) {
        (destination.*forms->scaled)(source, amount, *scale, frames);
    } else {
        (destination.*forms->plain)(source, amount, frames);
    }
}

// With an unknown transfer number out is not written at all, so base is not copied into it either.
void addModulationTo(AudioBuffer& out, const AudioBuffer& base, const AudioBuffer& source, const AudioBuffer* scale,
                     std::int32_t transfer, float amount, uint frames) noexcept
{
    const TransferForms* forms = formsOf(transfer);
    if (forms == nullptr) {
        return;
    }
    if (scale != nullptr) {
        (out.*forms->scaledTo)(source, amount, base, *scale, frames);
    } else {
        (out.*forms->plainTo)(source, amount, base, frames);
    }
}

uint downsampleFirstChannel(const AudioBuffer& source, uint step, uint frames, AudioBuffer& scratch) noexcept
{
    // With a step of 0 the loop below would stay on frame 0.
    if (step == 0) {
        return 0;
    }
    const float* in = source.samples();
    float* out = scratch.samples();
    if (source.isCompressed()) {
        // One value stands for the block; the compressed form repeats it through the first vector.
        for (uint i = 0; i < 8; ++i) {
            out[i] = in[0];
        }
        scratch.layout = 0;
        return steppedFrameCount(frames, step);
    }
    // The values are packed one after another, which makes them one per frame for a mono scratch
    // buffer. The parameter hides the thread's own scratch set in this function.
    scratch.layout = scratch.channels;
    const uint stride = source.frameStride();
    uint count = 0;
    // 64 frames with step 16 read frames 0, 16, 32 and 48 and return 4; a full scratch buffer ends
    // the loop sooner.
    for (uint frame = 0; frame < frames && count < scratch.capacity; frame += step) {
        out[count++] = in[std::size_t(frame) * stride];
    }
    return count;
}

// May be called again on the same thread: a complete set is kept as it is.
void ModulationScratch::attachCurrentThread()
{
    if (scratch.complete()) {
        return;
    }
    try {
        // Made in the order complete() tests, so that a half-made set is made whole next time.
        for (AudioBuffer** buffer : {&scratch.auxiliary, &scratch.parameter}) {
            if (*buffer == nullptr) {
                *buffer = AudioBuffer::create(kFrames, 1);
            }
        }
        for (AudioBuffer*& voice : scratch.voices) {
            if (voice == nullptr) {
                voice = AudioBuffer::create(kFrames, 1);
            }
        }
        if (scratch.source == nullptr) {
            scratch.source = AudioBuffer::create(kFrames, 1);
        }
    } catch (const std::bad_alloc&) {
        // Drops the buffers already made, so a failed attach leaves every accessor returning null.
        scratch.release();
        throw BadAllocation();
    }
}

void ModulationScratch::threadStarted() noexcept
{
    try {
        attachCurrentThread();
    } catch (const std::bad_alloc&) {
        // Without scratch the thread applies no stepped modulation.
    }
}

// Pointers obtained earlier from the accessors on this thread are dangling after this.
void ModulationScratch::detachCurrentThread() noexcept
{
    scratch.release();
}

AudioBuffer* ModulationScratch::source() noexcept
{
    return scratch.source;
}

AudioBuffer* ModulationScratch::auxiliary() noexcept
{
    return scratch.auxiliary;
}

AudioBuffer* ModulationScratch::parameter() noexcept
{
    return scratch.parameter;
}

AudioBuffer* ModulationScratch::voice(uint slot) noexcept
{
    // Null means either a slot out of range or a thread without scratch, so one null test covers
    // both.
    return slot < kVoices ? scratch.voices[slot] : nullptr;
}

} // namespace engine
