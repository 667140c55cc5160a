/*
 * Decodes FLAC through the FLAC++ library into blocks of interleaved integers and serves them as
 * float or 16-bit frames. createFrameReader runs the decoder through the metadata, validates it
 * and hands the decoder to a reader. The read methods call fillBlock, which asks the library for
 * another block once the current one is used up; the library then calls back into FlacDecoderImpl
 * for bytes and delivers samples. Both classes share the block fields: the write callback fills
 * them, while the reader moves blockPosition and blockStartFrame. Callback failures are kept as
 * text and thrown after the library has returned.
 */
#include "dsp/FlacAudioDecoderMethod.h"

#include <FLAC++/decoder.h>
#include <FLAC++/metadata.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

namespace dsp {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

namespace {

// The status tables of the library have one entry per status it knew when it
// was built; a status beyond them (a newer library) gets a text of its own.
constexpr unsigned kInitStatusCount = FLAC__STREAM_DECODER_INIT_STATUS_ALREADY_INITIALIZED + 1;
constexpr unsigned kErrorStatusCount = FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA + 1;

// Looks the status up only inside the table, so an unknown number cannot index past its end.
String statusText(const char* const* table, unsigned count, unsigned status)
{
    if (status < count) {
        return String(table[status]);
    }
    base::core::StringBuilder text;
    text << "Unknown FLAC decoder status " << uint64_t(status);
    return text.toString();
}

String withText(const char* prefix, const String& text)
{
    base::core::StringBuilder message;
    message << prefix << text;
    return message.toString();
}

// The message of whatever a stream call threw, so that nothing propagates
// through the library's C frames.
String currentExceptionText()
{
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block; elsewhere a bare throw ends the process.
    try {
        throw;
    } catch (const base::core::Exception& e) {
        return e.getMessage();
    } catch (const std::bad_alloc&) {
        return String("Out of memory");
    } catch (...) {
        return String("Unexpected error");
    }
}

// A value as UTF-8, else as Latin-1, else the empty text.
String decodeCommentValue(const char* bytes, uint32_t length)
{
    // String takes an int count, so longer lengths are capped at the largest int instead of
    // turning negative.
    const int count = static_cast<int>(std::min<uint32_t>(length, 0x7FFFFFFF));
    try {
        return String(bytes, count, base::core::TextEncoding::UTF8);
    } catch (const base::core::Exception&) {
    }
    // Older taggers wrote Latin-1: a lone byte 0xE9 followed by ASCII is an accented letter there
    // but malformed as UTF-8.
    try {
        return String(bytes, count, base::core::TextEncoding::LATIN1);
    } catch (const base::core::Exception&) {
    }
    return String();
}

// Vorbis comment field names compare case-insensitively in ASCII ("artist"
// as other tools write it is ARTIST); `name` is upper case.
bool fieldIs(const FLAC::Metadata::VorbisComment::Entry& entry, const char* name)
{
    const size_t length = std::strlen(name);
    // Equal lengths are required first, which keeps the loop inside the field and stops a mere
    // prefix from matching.
    if (entry.get_field_name_length() != length) {
        return false;
    }
    const char* field = entry.get_field_name();
    for (size_t i = 0; i < length; ++i) {
        char c = field[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != name[i]) {
            return false;
        }
    }
    return true;
}

// x shifted to `to` bits from `from` bits, kept to 16 bits; shift counts are
// limited so that no width is undefined behaviour.
inline int16_t shiftToWidth(int32_t x, uint32_t from, uint32_t to)
{
    if (to <= from) {
        // Narrowing drops the low bits without rounding: 0x123456 from 24 to 16 bits becomes
        // 0x1234.
        return static_cast<int16_t>(x >> std::min<uint32_t>(from - to, 31));
    }
    // Widening fills with zero bits: 127 from 8 to 16 bits becomes 32512. The shift is done
    // unsigned because shifting a negative value left was undefined before C++20; -1 still comes
    // out as -256.
    return static_cast<int16_t>(static_cast<uint32_t>(x) << std::min<uint32_t>(to - from, 31));
}

} // namespace

// The FLAC++ stream decoder over one input stream, with the last decoded block.
//
// No exception may cross the library's C frames: a failing stream call is
// recorded in errorText and the callback reports the failure to the library;
// an error the library reports through error_callback is recorded as pending,
// the next read or write callback aborts the call in progress, and the caller
// throws once the library call has returned (throwPendingError).
class FlacDecoderImpl final : public FLAC::Decoder::Stream {
public:
    explicit FlacDecoderImpl(base::core::InputStream* source) : stream(source) {}

    // Throws IOException with the library's text for a recorded decoding
    // error, leaving the decoder ready to go on from the stream's position.
    void throwPendingError()
    {
        if (!errorPending) {
            return;
        }
        // Cleared before anything else, so the error is thrown once and the read and write
        // callbacks stop aborting.
        errorPending = false;
        // Discards the library's buffered input and makes it search for the next frame header,
        // which is what lets a later call go on.
        flush();
        throw IOException(pendingText);
    }

    SmartPtr<base::core::InputStream> stream;
    bool hasStreamInfo = false;
    uint32_t channelCount = 0;
    // Counts samples per channel, that is frames, whatever the number of channels.
    uint64_t totalFrames = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    // Factor from integer sample to float. It belongs to bitsPerSample, so updateScale must follow
    // every change of that field before samples are converted.
    double sampleScale = 0;
    String artist;
    String album;
    int32_t trackNumber = 0;
    // Text of the last failure a callback recorded. createFrameReader also takes a non-empty text
    // as a failed opening, even when the library reported success.
    String errorText;
    // Interleaved samples of the current block. The vector grows but does not shrink, so its size
    // says nothing about the block; blockFrameCount * channelCount entries are valid.
    std::vector<int32_t> blockSamples;
    // Frames of the block already handed out, from 0 up to blockFrameCount; equality means the
    // block is used up.
    uint32_t blockPosition = 0;
    uint32_t blockFrameCount = 0;
    // Stream position of the block's first frame. The reader maintains it, not the write callback,
    // and blockStartFrame + blockPosition is the next frame to be read.
    uint64_t blockStartFrame = 0;

    // Maps the largest positive sample to 1.0: 16 bits give 1 / 32767, so -32768 lands slightly
    // below -1. bitsPerSample must not be 0, since the shift count would wrap; both callers check
    // that first.
    void updateScale() { sampleScale = 1.0 / (double(uint64_t(1) << (bitsPerSample - 1)) - 1.0); }

protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override
    {
        // An error has been reported during this library call, so it is cut short here and the
        // caller can throw.
        if (errorPending) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        if (*bytes == 0) {
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }
        try {
            const size_t n = stream->read(buffer, *bytes);
            *bytes = n;
            // The library needs an explicit end status; a count of 0 together with CONTINUE would
            // make it ask again.
            return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        } catch (...) {
            errorText = currentExceptionText();
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
    }

    ::FLAC__StreamDecoderSeekStatus seek_callback(FLAC__uint64 absoluteByteOffset) override
    {
        try {
            if (!stream->canSeek()) {
                // Tells the library that the stream cannot seek, which is not recorded as an error
                // text.
                return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
            }
            stream->seek(absoluteByteOffset);
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        } catch (...) {
            errorText = currentExceptionText();
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
    }

    ::FLAC__StreamDecoderTellStatus tell_callback(FLAC__uint64* absoluteByteOffset) override
    {
        try {
            if (!stream->hasPosition()) {
                return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
            }
            *absoluteByteOffset = stream->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        } catch (...) {
            errorText = currentExceptionText();
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        }
    }

    ::FLAC__StreamDecoderLengthStatus length_callback(FLAC__uint64* streamLength) override
    {
        try {
            if (!stream->hasLength()) {
                return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
            }
            *streamLength = stream->getLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        } catch (...) {
            return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
        }
    }

    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override
    {
        if (errorPending) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const FLAC__FrameHeader& header = frame->header;
        // Rate and channel count were fixed when the reader was constructed and callers size their
        // buffers by them, so a change in mid-stream ends the call instead of being adopted.
        if (header.sample_rate != sampleRate) {
            errorText = String("Sample rate changed during reading");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (header.channels != channelCount) {
            errorText = String("Channel count changed during reading");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (header.bits_per_sample == 0) {
            errorText = String("No bits per sample when reading");
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Unlike rate and channels, the sample width may change between blocks, because the scale
        // and the 16-bit shift are taken from it at each read.
        if (header.bits_per_sample != bitsPerSample) {
            bitsPerSample = header.bits_per_sample;
            updateScale();
        }
        const uint32_t frames = header.blocksize;
        // Multiplied as size_t, so the product does not wrap in 32 bits.
        const size_t needed = size_t(frames) * channelCount;
        // Growing the vector can throw, and that must not pass through the library's C code.
        try {
            if (blockSamples.size() < needed) {
                blockSamples.resize(needed);
            }
        } catch (...) {
            errorText = currentExceptionText();
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Taken after the resize, which may have moved the storage.
        int32_t* __restrict out = blockSamples.data();
        if (channelCount == 1) {
            // With one channel the planar and the interleaved layouts are the same.
            std::memcpy(out, buffer[0], size_t(frames) * sizeof(int32_t));
        } else if (channelCount == 2) {
            // The library's channel arrays are its own, never our block: a
            // loop without aliasing that becomes vector code.
            const FLAC__int32* __restrict left = buffer[0];
            const FLAC__int32* __restrict right = buffer[1];
            // Left {1, 2} and right {3, 4} are stored as 1, 3, 2, 4.
            for (uint32_t f = 0; f < frames; ++f) {
                out[2 * size_t(f)] = left[f];
                out[2 * size_t(f) + 1] = right[f];
            }
        } else {
            for (uint32_t f = 0; f < frames; ++f) {
                for (uint32_t c = 0; c < channelCount; ++c) {
                    *out++ = buffer[c][f];
                }
            }
        }
        // A new block starts unread. Its stream position is left alone here, because fillBlock and
        // seek set it before they call the library.
        blockPosition = 0;
        blockFrameCount = frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override
    {
        // This callback has no return status, so a failure can be noted only in errorText, where
        // createFrameReader finds it after the metadata has been read.
        try {
            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
                const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
                sampleRate = info.sample_rate;
                channelCount = info.channels;
                totalFrames = info.total_samples;
                bitsPerSample = info.bits_per_sample;
                hasStreamInfo = true;
            } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
                readComments(metadata);
            }
        } catch (...) {
            errorText = currentExceptionText();
        }
    }

    // The library may call this in the middle of a decoding call and carry on. The flag makes the
    // next read or write callback stop it, and throwPendingError later turns the saved text into
    // an exception.
    void error_callback(::FLAC__StreamDecoderErrorStatus status) override
    {
        try {
            errorText = statusText(FLAC__StreamDecoderErrorStatusString, kErrorStatusCount, status);
            // Kept apart from errorText, which a later callback may overwrite before the error is
            // thrown.
            pendingText = errorText;
        } catch (...) {
            pendingText = String();
        }
        // Set even if building the text failed, so the error is still raised, with an empty
        // message.
        errorPending = true;
    }

private:
    // If a field occurs more than once, the last one wins.
    void readComments(const ::FLAC__StreamMetadata* metadata)
    {
        const FLAC::Metadata::VorbisComment comment(metadata);
        const uint32_t count = comment.get_num_comments();
        for (uint32_t i = 0; i < count; ++i) {
            const FLAC::Metadata::VorbisComment::Entry entry = comment.get_comment(i);
            if (!entry.is_valid()) {
                continue;
            }
            if (fieldIs(entry, "ARTIST")) {
                artist = decodeCommentValue(entry.get_field_value(), entry.get_field_value_length());
            } else if (fieldIs(entry, "ALBUM")) {
                album = decodeCommentValue(entry.get_field_value(), entry.get_field_value_length());
            } else if (fieldIs(entry, "TRACKNUMBER")) {
                const String value = decodeCommentValue(entry.get_field_value(), entry.get_field_value_length());
                // A value that is not a number leaves trackNumber as it was, 0 unless an earlier
                // field set it, and does not prevent the file from opening.
                try {
                    trackNumber = value.parseInt(10);
                } catch (const base::core::NumberFormatException&) {
                }
            }
        }
    }

    bool errorPending = false;
    String pendingText;
};

// --- the method --------------------------------------------------------------

FlacAudioDecoderMethod::FlacAudioDecoderMethod() : AudioDecoderMethod("FLAC", "flac") {}

const FlacAudioDecoderMethod& FlacAudioDecoderMethod::instance()
{
    // Never destroyed: readers and registry users may outlive static destruction.
    static const FlacAudioDecoderMethod* method = new FlacAudioDecoderMethod();
    return *method;
}

bool FlacAudioDecoderMethod::supportsFileName(const String& path) const
{
    return pathEndsWith(path, ".flac") || pathEndsWith(path, ".qnimpulse");
}

// Accepts a stream only if its metadata can be read and gives a non-zero rate, channel count and
// sample width. Until the reader takes over, the unique_ptr frees the decoder on every throw.
SmartPtr<AudioFrameReader> FlacAudioDecoderMethod::createFrameReader(base::core::InputStream* stream) const
{
    auto decoder = std::make_unique<FlacDecoderImpl>(stream);
    // By default the library delivers only STREAMINFO, so comments must be requested, and this has
    // to happen before init.
    decoder->set_metadata_respond(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    const ::FLAC__StreamDecoderInitStatus status = decoder->init();
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        throw IOException(withText("Could not initialize FLAC decoder: ",
                                   statusText(FLAC__StreamDecoderInitStatusString, kInitStatusCount, status)));
    }
    const bool ok = decoder->process_until_end_of_metadata();
    // Comes before the test of ok: a reported decoding error has the more precise text, and it
    // must be raised even if the call returned success.
    decoder->throwPendingError();
    if (!ok) {
        throw IOException(withText("Error reading metadata from FLAC file: ", decoder->errorText));
    }
    if (!decoder->hasStreamInfo) {
        throw IOException(String("No metadata found in FLAC file"));
    }
    if (decoder->sampleRate == 0) {
        throw IOException(String("Sample rate is 0"));
    }
    if (decoder->channelCount == 0) {
        throw IOException(String("Channel count is 0"));
    }
    if (decoder->bitsPerSample == 0) {
        throw IOException(String("No bits per sample"));
    }
    // Catches failures the library knows nothing of, such as an exception inside
    // metadata_callback, which leaves ok true.
    if (!decoder->errorText.isEmpty()) {
        throw IOException(withText("Error opening FLAC file: ", decoder->errorText));
    }
    // Needs the check for 0 bits above. The first audio block recomputes the scale only if its
    // width differs from the metadata, so it has to be set here.
    decoder->updateScale();
    return SmartPtr<AudioFrameReader>(new FlacAudioFrameReader(stream, std::move(decoder)));
}

// --- the reader --------------------------------------------------------------

FlacAudioFrameReader::FlacAudioFrameReader(base::core::InputStream* source, std::unique_ptr<FlacDecoderImpl> impl)
    : AudioFrameReader(impl->channelCount, impl->sampleRate, true, impl->totalFrames),
      stream(source),
      decoder(std::move(impl))
{
}

FlacAudioFrameReader::~FlacAudioFrameReader()
{
    // An exception leaving a destructor would end the process, so it stops here.
    try {
        close();
    } catch (...) {
        // A stream that fails to close has nothing left to lose here.
    }
}

// Calling this again does nothing once it has succeeded. If the stream's close throws, the decoder
// is kept and a later call tries again. After a successful close, reads of at least one frame and
// seeks throw, while the tag getters return empty values.
void FlacAudioFrameReader::close()
{
    if (decoder) {
        // Finishes the decoder while the stream it works on is still open.
        decoder->finish();
        stream->close();
        decoder.reset();
    }
}

// Returns how many unread frames the current block holds, decoding the next block if there are
// none. A result of 0 means the end: either the announced total is reached or the library
// delivered no block.
uint32_t FlacAudioFrameReader::fillBlock()
{
    if (!decoder) {
        throw IOException(String("FLAC decoder has been closed"));
    }
    FlacDecoderImpl& d = *decoder;
    if (d.blockPosition < d.blockFrameCount) {
        return d.blockFrameCount - d.blockPosition;
    }
    // The old block is used up, so the next one starts right behind it: a block of 4096 frames at
    // 0 is followed by one at 4096.
    d.blockStartFrame += d.blockFrameCount;
    if (d.blockStartFrame >= d.totalFrames) {
        return 0;
    }
    // Emptied before decoding, so a failure leaves no old samples to be served again, and a
    // further call adds 0 to the start position instead of counting the old block twice.
    d.blockPosition = 0;
    d.blockFrameCount = 0;
    const bool ok = d.process_single();
    // Tested before ok, as in createFrameReader, so the library's own error text takes precedence.
    d.throwPendingError();
    if (!ok) {
        // The decoder stays usable from wherever the stream now stands.
        d.flush();
        throw IOException(withText("Error reading frames from flac file: ", d.errorText));
    }
    return d.blockFrameCount;
}

uint32_t FlacAudioFrameReader::readSomePlanarFloatFrames(float* const* channels, uint32_t destinationOffset,
                                                         uint32_t maxFrames)
{
    // Returns before fillBlock, so asking for nothing neither decodes nor throws on a closed
    // reader.
    if (maxFrames == 0) {
        return 0;
    }
    // Serves at most the rest of one block, so callers must expect short reads: with 96 frames
    // left, a request for 512 returns 96.
    const uint32_t k = std::min(fillBlock(), maxFrames);
    const FlacDecoderImpl& d = *decoder;
    // The position counts frames and the block holds interleaved samples, so frame 100 of a stereo
    // block starts at sample 200.
    const int32_t* in = d.blockSamples.data() + size_t(d.blockPosition) * channelCount;
    const double scale = d.sampleScale;
    if (channelCount == 1) {
        const int32_t* __restrict s = in;
        float* __restrict mono = channels[0] + destinationOffset;
        for (uint32_t f = 0; f < k; ++f) {
            mono[f] = static_cast<float>(s[f] * scale);
        }
    } else if (channelCount == 2 && (channels[1] + destinationOffset >= channels[0] + destinationOffset + k ||
                                     channels[0] + destinationOffset >= channels[1] + destinationOffset + k)) {
        // This branch is entered only if the two output ranges do not overlap, which is what the
        // __restrict pointers promise the compiler. Overlapping stereo outputs take the general
        // loop below.
        const int32_t* __restrict s = in;
        float* __restrict left = channels[0] + destinationOffset;
        float* __restrict right = channels[1] + destinationOffset;
        for (uint32_t f = 0; f < k; ++f) {
            left[f] = static_cast<float>(s[2 * size_t(f)] * scale);
            right[f] = static_cast<float>(s[2 * size_t(f) + 1] * scale);
        }
    } else {
        for (uint32_t f = 0; f < k; ++f) {
            for (uint32_t c = 0; c < channelCount; ++c) {
                channels[c][destinationOffset + f] = static_cast<float>(*in++ * scale);
            }
        }
    }
    // Moved on only after the conversion, so the next read continues behind the frames delivered
    // here.
    decoder->blockPosition += k;
    return k;
}

uint32_t FlacAudioFrameReader::readSomeInterleavedFloatFrames(float* destination, uint32_t maxFrames)
{
    if (maxFrames == 0) {
        return 0;
    }
    const uint32_t k = std::min(fillBlock(), maxFrames);
    const FlacDecoderImpl& d = *decoder;
    const int32_t* in = d.blockSamples.data() + size_t(d.blockPosition) * channelCount;
    const size_t count = size_t(k) * channelCount;
    const double scale = d.sampleScale;
    // Source and destination are both interleaved, so a single loop over k * channelCount samples
    // serves any number of channels.
    for (size_t i = 0; i < count; ++i) {
        destination[i] = static_cast<float>(in[i] * scale);
    }
    decoder->blockPosition += k;
    return k;
}

uint32_t FlacAudioFrameReader::readSomeInterleaved16BitFrames(int16_t* destination, uint32_t maxFrames,
                                                              uint32_t bits)
{
    if (maxFrames == 0) {
        return 0;
    }
    const uint32_t k = std::min(fillBlock(), maxFrames);
    const FlacDecoderImpl& d = *decoder;
    const int32_t* in = d.blockSamples.data() + size_t(d.blockPosition) * channelCount;
    const size_t count = size_t(k) * channelCount;
    for (size_t i = 0; i < count; ++i) {
        // Converts from the current block's own width to the requested one, without going through
        // float; bits of 16 uses the full range of the destination.
        destination[i] = shiftToWidth(in[i], d.bitsPerSample, bits);
    }
    decoder->blockPosition += k;
    return k;
}

// Moves inside the decoded block when the target lies there and asks the library otherwise. With a
// block of 4096 frames at 4096 that is partly read, frame 5000 only sets the position to 904,
// while frame 100 needs a real seek.
void FlacAudioFrameReader::seek(uint64_t frame)
{
    if (!decoder) {
        throw IOException(String("FLAC decoder has been closed"));
    }
    FlacDecoderImpl& d = *decoder;
    // Already there, with nothing of the block consumed. This also covers seeking to 0 on a newly
    // opened reader.
    if (frame == d.blockStartFrame && d.blockPosition == 0) {
        return;
    }
    // The test for an earlier frame precedes the subtraction, which would wrap otherwise. A
    // distance equal to blockFrameCount is still accepted: it marks the block as used up, and the
    // next read decodes the following one.
    if (d.blockPosition == d.blockFrameCount || frame < d.blockStartFrame ||
        frame - d.blockStartFrame > d.blockFrameCount) {
        // Set before the library call, because seek_absolute itself runs write_callback with a
        // block that begins at the target frame. Clearing the fields afterwards would throw that
        // block away.
        d.blockStartFrame = frame;
        d.blockPosition = 0;
        d.blockFrameCount = 0;
        const bool ok = d.seek_absolute(frame);
        d.throwPendingError();
        if (!ok) {
            // A failed seek leaves the library in an error state; flushing
            // keeps the reader usable for another seek.
            d.flush();
            throw IOException(withText("Error seeking to position in flac file: ", d.errorText));
        }
        return;
    }
    // The distance is at most blockFrameCount here, so it fits into 32 bits.
    d.blockPosition = static_cast<uint32_t>(frame - d.blockStartFrame);
}

// The tags live in the decoder, so they must be fetched before close(); afterwards the getters
// return empty text or 0 instead of throwing.
String FlacAudioFrameReader::getArtist() { return decoder ? decoder->artist : String(); }
String FlacAudioFrameReader::getAlbum() { return decoder ? decoder->album : String(); }
int32_t FlacAudioFrameReader::getTrackNumber() { return decoder ? decoder->trackNumber : 0; }

} // namespace dsp
