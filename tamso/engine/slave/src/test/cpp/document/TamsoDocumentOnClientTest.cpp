// A project's document through the real protocol client, against the
// stand-in user-interface server: the login read, the chunks opened after it,
// the settings copied to the process, the tree written back unchanged, and
// what the engine publishes in one event.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/ClipLauncherPostRecordingAction.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/SharedMemoryChunkInfo.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SharedMemory;
using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;

// Used both for the real blocks and for the "size" written into each chunk info, so the document
// describes the memory as it was created.
constexpr uint64_t CHUNK_SIZE = 4096;

template <class Definition>
Definition* member(ModelObject* object, const char* name)
{
    // The cast checks the kind of the member as well: a definition of another kind gives null, and
    // the failure prints the name asked for.
    auto* found = dynamic_cast<Definition*>(object->getClassDefinition()->getMember(String(name)));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Applied to the server's document and to the client's copy alike, so comparing the two results
// compares every property that is written.
Bytes writeAll(ModelObject* root)
{
    // The stream writes through this vector's address, so the vector is declared before the stream
    // and the output.
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::allProperties);
    // Anything the output still holds has to reach the vector before it is returned, or the end of
    // the document would be cut off.
    output->flush();
    return bytes;
}

// The server's minimal document: its required targets, a track group holding
// two tracks, the chunks' names in the shared-memory manager, the helper
// naming a record in the second chunk, and the four settings the reader
// copies to the process. Values go in through the definitions, so that the
// server's objects leave the process-wide settings alone.
SmartPtr<ModelObject> minimalDocument(const std::vector<SmartPtr<SharedMemory>>& chunks, int32_t helperId)
{
    test::engineModel();
    // One counter serves the document, its tracks and its chunk infos, so that their object ids
    // come from one sequence.
    uint32_t nextId = 1;
    SmartPtr<ModelObject> document =
        test::makeWithRequiredTargets(TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId);
    ModelObject* group = static_cast<TamsoDocument*>(document.get())->getTrackGroup();
    for (int i = 0; i < 2; ++i) {
        SmartPtr<ModelObject> track = test::makeWithRequiredTargets(TamsoCoreModule::instance->trackClass.get(), nextId);
        // Each track goes into two relationships of the group. The login test counts the tracks
        // through the second, "tracks".
        member<modrix::core::RelationshipDefinition>(group, "owned_main_tracks")->storeReadValue(group, track.get());
        member<modrix::core::RelationshipDefinition>(group, "tracks")->storeReadValue(group, track.get());
    }
    ModelObject* manager = static_cast<TamsoDocument*>(document.get())->getEngineSharedMemoryManager();
    // The order matters: the n-th info names the n-th chunk, and a record id picks its chunk by
    // that position.
    for (const SmartPtr<SharedMemory>& chunk : chunks) {
        SmartPtr<ModelObject> info =
            test::makeWithRequiredTargets(TamsoCoreModule::instance->sharedMemoryChunkInfoClass.get(), nextId);
        // Only the name travels in the document. The client opens the memory by it, so the caller
        // must keep the chunks alive.
        member<modrix::core::StringAttributeDefinition>(info.get(), "shared_memory_name")
            ->storeValue(info.get(), chunk->getName());
        member<modrix::core::Int32AttributeDefinition>(info.get(), "size")->storeValue(info.get(), int32_t(CHUNK_SIZE));
        member<modrix::core::RelationshipDefinition>(manager, "shared_memory_chunk_infos")
            ->storeReadValue(manager, info.get());
    }
    ModelObject* helper = static_cast<TamsoDocument*>(document.get())->getEngineSharedMemoryHelper();
    // The id holds the chunk's index above bit 24 and the byte offset in the low 24 bits; the
    // caller passes -1 when its test resolves no record.
    member<modrix::core::Int32AttributeDefinition>(helper, "shared_memory_id")->storeValue(helper, helperId);

    ModelObject* d = document.get();
    // The true and the 2.5 below differ from the false and 0 that the login test puts in the
    // process first, so a missing copy shows.
    member<modrix::core::StringAttributeDefinition>(d, "project_dir_path")->storeValue(d, String("/projects/one"));
    member<modrix::core::BoolAttributeDefinition>(d, "compensate_latency_for_audio_recording")->storeValue(d, true);
    member<modrix::core::EnumAttributeDefinition>(d, "clip_launcher_post_recording_action")
        ->storeValue(d, ClipLauncherPostRecordingAction::stop);
    member<modrix::core::DoubleAttributeDefinition>(d, "clip_launcher_post_recording_action_time")->storeValue(d, 2.5);
    return document;
}

struct DocumentSession : modrix::testserver::test::Session {
    explicit DocumentSession(ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        // The login is complete when the constructor returns: the tests read the copied settings
        // and the client's document right after it.
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    // This is the client's own copy, read from the connection, not the object given to the
    // constructor. The tests touch it on the manager thread only.
    TamsoDocument* document() { return static_cast<TamsoDocument*>(client->getObjectManager()->getRoot()); }
};

class TamsoDocumentOnClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two chunks, so that a record in the second shows that the index in its id is used.
        // Unique names keep concurrent runs apart.
        for (int i = 0; i < 2; ++i) {
            chunks.push_back(SharedMemory::createWithUniqueName(CHUNK_SIZE));
        }
    }
    // The shared-memory client is process-wide and would otherwise stay set for the next test. The
    // session, a local of the test body, is already gone here.
    void TearDown() override { setSharedMemoryClient(nullptr); }

    std::vector<SmartPtr<SharedMemory>> chunks;
};

TEST_F(TamsoDocumentOnClientTest, LoginReadsTheDocumentOpensItsChunksAndWritesItBackUnchanged)
{
    // A 32-byte record at offset 16 of the second chunk.
    const uint64_t header = 32;
    // The first eight bytes of a record hold its size, so the data starts at 16 + 8 = 24. The
    // client sees this write because it opens the same memory by name.
    std::memcpy(static_cast<uint8_t*>(chunks[1]->getDataPointer()) + 16, &header, sizeof header);
    // Chunk index 1 in the upper bits and offset 16 below give the id 16777232.
    SmartPtr<ModelObject> sent = minimalDocument(chunks, (1 << 24) | 16);
    // Taken before the session gets the document, so nothing done during the login can change the
    // bytes to compare with.
    const Bytes sentBytes = writeAll(sent.get());
    compensateLatencyForAudioRecording = false;
    clipLauncherPostRecordingAction = 0;
    clipLauncherPostRecordingActionTime = 0;

    DocumentSession session(sent.get());
    EXPECT_EQ(projectDirectory().toStdString(), "/projects/one");
    EXPECT_TRUE(compensateLatencyForAudioRecording.load());
    EXPECT_EQ(clipLauncherPostRecordingAction.load(), ClipLauncherPostRecordingAction::stop->getNumber());
    EXPECT_EQ(clipLauncherPostRecordingActionTime.load(), 2.5);

    Bytes received;
    SharedMemoryRecord record{};
    // The call returns after the lambda has run, which is why it may fill locals by reference that
    // are read straight afterwards.
    onManagerThread(*session.client, [&] {
        TamsoDocument* document = session.document();
        EXPECT_EQ(document->getTrackGroup()->getTracksCount(), 2u);
        // What the document client does once the document is read.
        document->getEngineSharedMemoryManager()->openAllChunks();
        // Resolving goes through the shared-memory client, so the chunks must be open by now.
        record = resolveSharedMemoryRecord(document->getEngineSharedMemoryHelper()->getSharedMemoryId());
        // Written after the chunks are opened, so the comparison also shows that opening them
        // changes no written property.
        received = writeAll(document);
    });
    // The lines below dereference the client and index its blocks, so the test stops here if
    // either check fails.
    ASSERT_NE(sharedMemoryClient(), nullptr);
    ASSERT_EQ(sharedMemoryClient()->getCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sharedMemoryClient()->getBlock(i)->getName().toStdString(), chunks[i]->getName().toStdString());
    }
    // The address is compared with the client's own mapping, since the same memory may be mapped
    // at another address than in `chunks`.
    EXPECT_EQ(record.data, static_cast<uint8_t*>(sharedMemoryClient()->getBase(1)) + 24);
    EXPECT_EQ(record.size, 32u);
    EXPECT_EQ(received, sentBytes);
}

// Preset assignment is not reducible: both edges of one event reach the
// user interface; "solo_as_cue" is, so the event sends only its last value.
TEST_F(TamsoDocumentOnClientTest, OneEventPublishesEveryPresetAssignmentEdgeButOneSoloAsCue)
{
    SmartPtr<ModelObject> sent = minimalDocument(chunks, -1);
    DocumentSession session(sent.get());
    // The client's document keeps the id it was sent with, so the server's object can tell which
    // target to expect.
    const int32_t documentId = int32_t(sent->getObjectId());
    // All four calls run in one task on the manager thread, which makes them one event.
    onManagerThread(*session.client, [&] {
        session.document()->publishIsAssigningPreset(true);
        session.document()->publishIsAssigningPreset(false);
        session.document()->publishSoloAsCue(true);
        session.document()->publishSoloAsCue(false);
    });

    std::vector<std::pair<int32_t, bool>> changes;
    // Just one message is received. It has to carry the whole event, or the expected changes below
    // would be incomplete.
    std::deque<SmartPtr<ModelObject>> pending{session.connection->receive()};
    // Composites can nest, so their parts join the end of the queue: [A, [B], C] is visited as A,
    // C, B. Parts of the same composite keep their order.
    while (!pending.empty()) {
        SmartPtr<ModelObject> message = pending.front();
        pending.pop_front();
        if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message.get())) {
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                pending.emplace_back(composite->getRequestsAt(i));
            }
        } else if (auto* change = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message.get())) {
            EXPECT_EQ(change->getTargetObjectId(), documentId);
            changes.emplace_back(change->getPropertyId(), change->getValue());
        }
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Property 4896 comes once with its last value, false; the true before it was dropped.
    // Property 5340 keeps both edges, true and then false.
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, bool>>{{4896, false}, {5340, true}, {5340, false}}));
}

} // namespace
} // namespace tmo::core
