// An audio file reference opens its file once it has been read, primes its
// block ranges, and playback lists built from it keep the sample open.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "engine/media/MediaManager.h"
#include "support/TempDir.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/resource/EngineAudioFileReference.h"
#include "tmo/timeline/PlaybackEventDecoding.h"

namespace tmo::core {
namespace {

using modrix::core::ModelObject;

// Writes a mono 48 kHz float WAV whose samples are all 0.25 and returns its path. The file lives
// only as long as `directory`.
std::string writeSilence(const base::core::test::TempDir& directory, std::size_t count = 1000)
{
    const std::string path = directory.file("file.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> frames(count, 0.25f);
    sf_writef_float(file, frames.data(), sf_count_t(frames.size()));
    // The WAV header gets its final sizes on closing, so this must happen before a reference opens
    // the file.
    sf_close(file);
    return path;
}

// Without the media thread (`mediaThread` false) every request runs at once.
base::core::SmartPtr<EngineAudioFileReference> readReference(const std::string& path, int32_t decoder,
                                                              std::vector<int> ranges, bool mediaThread = false)
{
    // The queue is shared by the whole process and keeps this setting after the function returns.
    // It is set before afterRead(), which makes the first requests.
    engine::MediaQueue::instance().setRunning(mediaThread);
    uint32_t nextId = 500;
    // Fills the members through their definitions, as a reader does, not through the setters. All
    // of them must be stored before afterRead(), which opens the file and primes the ranges from
    // what it finds.
    auto object = test::makeObject(test::schemaClass("engine_audio_file_reference"), nextId);
    test::member<modrix::core::StringAttributeDefinition>(object.get(), "file_path")
        ->storeValue(object.get(), base::core::String(path.c_str()));
    test::member<modrix::core::Int32AttributeDefinition>(object.get(), "audio_decoder_method_index")
        ->storeValue(object.get(), decoder);
    test::member<modrix::core::Int32AttributeDefinition>(object.get(), "engine_lookup_id")->storeValue(object.get(), 9);
    test::member<modrix::core::Int32ArrayAttributeDefinition>(object.get(), "block_ranges_to_prime")
        ->getValueReference(object.get()) = std::move(ranges);
    object->afterRead(*modrix::core::ReadOptions::allProperties);
    // The count lies in the object, so this second pointer shares it and keeps the object alive
    // when `object` goes.
    return base::core::SmartPtr<EngineAudioFileReference>(static_cast<EngineAudioFileReference*>(object.get()));
}

TEST(EngineAudioFileReference, OpensItsFileAndPrimesWhatItLists)
{
    base::core::test::TempDir directory;
    const std::string path = writeSilence(directory);
    struct Case {
        std::vector<int> ranges;
        bool submitted;
    };
    // The list is flat, two numbers to a range: {0, 0, 2, 3, 5, 5} makes 6 / 2 = 3 ranges. The
    // file's 1000 frames fill only part of block 0, so ranges beyond its end still count as
    // submitted.
    for (const Case& c : std::vector<Case>{{{}, false}, {{0, 0}, true}, {{0, 0, 2, 3, 5, 5}, true}}) {
        auto reference = readReference(path, 0, c.ranges);
        ASSERT_NE(reference->getHandle(), nullptr);
        ASSERT_NE(reference->getHandle()->blocks(), nullptr); // opened at once: no media thread runs
        EXPECT_EQ(reference->getPrimer().rangeCount(), uint32_t(c.ranges.size() / 2));
        EXPECT_EQ(reference->getPrimer().hasSubmitted(), c.submitted);
        // Emptied: the ranges go; emptied again: nothing more.
        reference->setBlockRangesToPrime({});
        EXPECT_FALSE(reference->getPrimer().hasSubmitted());
        reference->setBlockRangesToPrime({1, 2, 3, 4, 5, 6});
        EXPECT_TRUE(reference->getPrimer().hasSubmitted());
        // Range 2 is the third pair, (5, 6), so its end is 6.
        EXPECT_EQ(reference->getPrimer().rangeEnd(2), 6);
    }
}

// With the media thread running, as in real time, a reference priming
// blocks 0 and 1 of a three-block file: the media figures the status block
// carries count the bytes of both blocks, and the pending primes return to
// none once the thread has served them.
TEST(EngineAudioFileReference, InRealTimeAPrimeCountsItsBytesAndStopsPending)
{
    base::core::test::TempDir directory;
    const std::string path = writeSilence(directory, 3 * 65536);
    // The total runs on for the whole process, so only its growth is compared. It is read before
    // the reference exists because the media thread may load at once.
    const uint64_t before = engine::MediaManager::getLoadedBytesTotal();
    auto reference = readReference(path, 0, {0, 1}, true);
    ASSERT_NE(reference->getHandle(), nullptr);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for both conditions: no prime pending and 2 * 4 * 65536 = 524288 bytes loaded. After
    // 30 seconds the loop gives up and the checks below fail instead of the test hanging.
    while ((engine::MediaManager::getPendingPrimerCount() != 0 ||
            engine::MediaManager::getLoadedBytesTotal() - before < 2 * 4 * 65536) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Switched off again so that the thread does not stay on for later tests in the process.
    engine::MediaQueue::instance().setRunning(false);
    EXPECT_EQ(engine::MediaManager::getPendingPrimerCount(), 0);
    // Equality, not a lower bound: loading the third block as well would fail. It also shows that
    // the end of the range {0, 1} is included.
    EXPECT_EQ(engine::MediaManager::getLoadedBytesTotal() - before, 2u * 4 * 65536); // one channel of floats
}

// A bad index is no exception: the reference is still made, its handle stays null and the error
// output names the index. The range {0, 0} is passed to cover priming with no file open.
TEST(EngineAudioFileReference, ADecoderIndexOutsideTheListOpensNothing)
{
    base::core::test::TempDir directory;
    const std::string path = writeSilence(directory);
    for (int32_t index : {-1, 2, 1000}) {
        // Capturing has to start before the reference is read, since the message is written during
        // afterRead(), and must end before the next round starts its own.
        testing::internal::CaptureStderr();
        auto reference = readReference(path, index, {0, 0});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reference->getHandle(), nullptr) << index;
        EXPECT_NE(err.find("names no audio decoder method: " + std::to_string(index)), std::string::npos) << err;
    }
}

// A resolver over one reference, as a document resolves its lookup ids.
class OneFile final : public PlaybackReferenceResolver {
public:
    explicit OneFile(EngineAudioFileReference& reference) : reference(reference) {}
    uint64_t audioFileHandle(int32_t) const override
    {
        // This count is taken on behalf of the list, which gives it back through handleRelease().
        // The id is ignored, so every record resolves to the same file.
        reference.getHandle()->addReference();
        return reinterpret_cast<uintptr_t>(reference.getHandle());
    }
    PlaybackEventList::HandleRelease handleRelease() const override
    {
        // Captures nothing, because the resolver passed to the decoder below is a temporary and
        // the list releases its handles long after it has gone.
        return [](uint64_t handle) { reinterpret_cast<engine::MedaItem*>(uintptr_t(handle))->releaseReference(); };
    }
    uint64_t onsetTimelineNode(int32_t) const override { return 0; }

private:
    EngineAudioFileReference& reference;
};

TEST(PlaybackEventList, AListHoldsItsAudioNotesSamplesUntilItGoes)
{
    base::core::test::TempDir directory;
    auto reference = readReference(writeSilence(directory), 0, {});
    engine::MedaItem* handle = reference->getHandle();
    // Other holders have counts of their own, so the checks compare against this figure rather
    // than a fixed one.
    const int32_t before = handle->refCount.load();
    // Two zeroed records in which only the type is set, to 3, the type whose records take a sample
    // here.
    std::vector<unsigned char> bytes(2 * PlaybackRecord::SIZE, 0);
    bytes[PlaybackRecord::TYPE_OFFSET] = 3;
    bytes[PlaybackRecord::SIZE + PlaybackRecord::TYPE_OFFSET] = 3;
    auto* list = new PlaybackEventList();
    decodePlaybackEvents(bytes.data(), bytes.size(), OneFile(*reference), *list);
    // One count for each record, although both name the same file.
    EXPECT_EQ(handle->refCount.load(), before + 2);
    // Decoding anew drops the earlier counts first.
    decodePlaybackEvents(bytes.data(), PlaybackRecord::SIZE, OneFile(*reference), *list);
    // The two earlier counts are dropped and one is taken. Without the drop this would be before +
    // 3.
    EXPECT_EQ(handle->refCount.load(), before + 1);
    // Deleted by hand so that the count can be read afterwards; `reference` still holds the
    // handle, so reading it stays valid.
    delete list;
    EXPECT_EQ(handle->refCount.load(), before);
}

} // namespace
} // namespace tmo::core
