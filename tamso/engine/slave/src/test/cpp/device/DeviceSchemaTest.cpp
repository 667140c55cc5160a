// The device-graph classes as the engine reads them: a device chain with a
// modular device, its grid, a container and a slot through the real protocol
// client against the stand-in user-interface server and through the JSON
// form, each written back unchanged; the reads the schema refuses; a preview
// modulator moved into its grid under its own id.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/UUID.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InsertItemWithIdChangeRequest.h"
#include "modrix/protocol/ReleaseItemForMoveChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/ContinuousParameterPort.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/core/DeviceChainInsertPreviewSession.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/core_enums/DeviceType.h"
#include "tmo/core/Modulator.h"
#include "tmo/core/ModulatorContents.h"
#include "tmo/core/ModulatorGrid.h"
#include "tmo/core/ModulatorGridInsertPreviewSession.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/core/NotePort.h"
#include "tmo/core/NoteSourceAtom.h"
#include "tmo/core/Oversampling.h"
#include "tmo/device/ParallelNestedDeviceChainContainer.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/ZinthEventPort.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/JsonText.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;
using test::readJsonText;
using test::writeCompactBytes;
using test::writeJsonText;

// Gives access to the module's class definitions. The model call has to come first, because the
// instance is dereferenced right after it.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// Objects of one tree: consecutive ids, required targets made.
class Tree {
public:
    // Makes an object with its required targets and advances the id counter past the ids used. The
    // returned pointer is borrowed from the tree. The cast is unchecked, so T has to match the
    // class definition passed in.
    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        mKeep.push_back(test::makeWithRequiredTargets(c, mNextId));
        return static_cast<T*>(mKeep.back().get());
    }

private:
    uint32_t mNextId = 1;
    // Holds a reference to every object made, which keeps it alive until something else in the
    // tree owns it. Objects without an owner go when the Tree does.
    std::vector<SmartPtr<ModelObject>> mKeep;
};

// Returns the base type, so callers that set members of a special port cast it to the class they
// asked for.
Port* port(Tree& tree, modrix::core::ClassDefinition* c, const char* name, bool isInport)
{
    auto* p = tree.make<Port>(c);
    p->setName(String(name));
    // Always set, because this member has no default and a port read without it is refused.
    p->setIsInport(isInport);
    return p;
}

// A native device with modular contents (typed and proxy ports, a sum atom,
// a container with two nested chains, a slot), a modulator in its grid with
// an insert preview; the chain holds and plays it and previews another.
SmartPtr<ModelObject> deviceChain()
{
    TamsoCoreModule& m = module();
    // Lives only for this function. Everything that must survive it has to be reachable from the
    // chain by the end.
    Tree tree;
    auto* chain = tree.make<DeviceChain>(m.deviceChainClass.get());
    chain->setPositionOfFirstInstrument(0);
    chain->setObserveInputEvents(true);

    auto* device = tree.make<NativeDevice>(m.nativeDeviceClass.get());
    device->setDeviceType(core_enums::DeviceType::note_to_audio);
    device->setHumanFriendlyPath(String("Devices/Synth"));
    device->setHasNoteInput(true);
    device->setDeviceContentsDelay(128);

    auto* contents = tree.make<DeviceContents>(m.deviceContentsClass.get());
    contents->setDeviceRevision(3);
    auto* sum = tree.make<SumAtom>(m.sumAtomClass.get());
    sum->setInputs(4);
    // The child indexes in this function run from 0 to 3 without a gap: sum atom, note source,
    // container, slot. An insert added between them has to shift the later ones.
    contents->insertIntoChildComponents(sum, 0);
    auto* notes = tree.make<NoteSourceAtom>(m.noteSourceAtomClass.get());
    auto* audio = static_cast<AudioPort*>(port(tree, m.audioPortClass.get(), "Audio", true));
    // The channel count is another member without a default.
    audio->setChannelCount(ChannelCount::stereo);
    audio->setOversampling(Oversampling::OS2X);
    notes->insertIntoInPorts(audio, 0);
    auto* zinth = static_cast<ZinthEventPort*>(port(tree, m.zinthEventPortClass.get(), "Events", false));
    // An event size of 12 with the value flag is the combination the ports test expects as type
    // 0x1800C.
    zinth->setEventDataSize(12);
    zinth->setIsValuePort(true);
    notes->insertIntoOutPorts(zinth, 0);
    contents->insertIntoChildComponents(notes, 1);
    auto* in = tree.make<ProxyInPortComponent>(m.proxyInPortComponentClass.get());
    in->setName(String("Notes in"));
    // The proxy component holds one port through a single-valued member, unlike the atom above,
    // whose ports sit in lists.
    in->setPort(port(tree, m.notePortClass.get(), "Notes", true));
    contents->insertIntoProxyInPorts(in, 0);
    auto* out = tree.make<ProxyOutPortComponent>(m.proxyOutPortComponentClass.get());
    out->setPort(port(tree, m.audioPortClass.get(), "Out", false));
    contents->insertIntoProxyOutPorts(out, 0);

    auto* container = tree.make<ParallelNestedDeviceChainContainer>(m.parallelNestedDeviceChainContainerClass.get());
    for (int i = 0; i < 2; ++i) {
        auto* nested = tree.make<NestedDeviceChain>(m.nestedDeviceChainClass.get());
        // The two chains differ in both members: the first has note 36 and is not for drums, the
        // second has note 37 and is. Swapped or merged entries would therefore show in the bytes.
        nested->setPlayNote(36 + i);
        nested->setIsForDrums(i == 1);
        container->insertIntoNestedDeviceChains(nested, i);
    }
    contents->insertIntoChildComponents(container, 2);
    auto* slot = tree.make<NestedDeviceChainSlot>(m.nestedDeviceChainSlotClass.get());
    slot->setMustHaveDeviceChain(false);
    // The slot gets a third nested chain of its own, owned outside the container.
    slot->setNestedDeviceChain(tree.make<NestedDeviceChain>(m.nestedDeviceChainClass.get()));
    contents->insertIntoChildComponents(slot, 3);
    device->setDeviceContents(contents);

    // The grid is not made here; it came with the device as one of its required targets.
    ModulatorGrid* grid = device->getModulatorGrid();
    auto* lfo = tree.make<Modulator>(m.modulatorClass.get());
    auto* lfoContents = tree.make<ModulatorContents>(m.modulatorContentsClass.get());
    lfoContents->setDeviceName(String("LFO"));
    // Sixteen different bytes, so that a changed byte order would show in the comparison.
    lfoContents->setDeviceUUID(base::core::UUID({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    lfoContents->setCreator(String("Quonta"));
    lfo->setDeviceContents(lfoContents);
    grid->insertIntoAuxiliaryDevices(lfo, 0);
    // The same modulator is put into both lists, so the written form has to carry one object and a
    // reference to it, not two objects.
    grid->insertIntoPlaybackAuxiliaryDevices(lfo, 0);
    grid->setHasAuxiliaryDevices(true);
    auto* preview = tree.make<ModulatorGridInsertPreviewSession>(m.modulatorGridInsertPreviewSessionClass.get());
    // The previewed modulator is a separate object, not the one in the grid's lists.
    preview->setPreviewDevice(tree.make<Modulator>(m.modulatorClass.get()));
    grid->setPreviewSession(preview);

    chain->insertIntoDevices(device, 0);
    // The playback list names the device the chain already holds; the JSON test checks that both
    // entries are one object after reading.
    chain->insertIntoPlaybackDevices(device, 0);
    auto* insert = tree.make<DeviceChainInsertPreviewSession>(m.deviceChainInsertPreviewSessionClass.get());
    insert->setPreviewPlaybackDevice(tree.make<NativeDevice>(m.nativeDeviceClass.get()));
    chain->setDeviceChainPreviewSession(insert);
    // The returned pointer takes its reference before the tree is destroyed and drops its own. The
    // chain then keeps the objects below it alive.
    return SmartPtr<ModelObject>(chain);
}

TEST(DeviceSchemaTest, ADeviceChainArrivesThroughTheClientAndWritesBackUnchanged)
{
    SmartPtr<ModelObject> sent = deviceChain();
    // Written before the object is handed to the session, so the bytes show the tree as it was
    // built.
    const Bytes sentBytes = writeCompactBytes(sent.get());
    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    // The login answer carries the chain as the client's root object; no other request is needed
    // to deliver it.
    session.acceptLogin(modrix::testserver::LoginAnswer(), sent.get());
    Bytes received;
    // The client's objects are read on its manager thread, which is the one that works on them.
    // The call has to be finished when the next line compares the bytes.
    onManagerThread(*session.client, [&] { received = writeCompactBytes(session.client->getObjectManager()->getRoot()); });
    EXPECT_EQ(received, sentBytes);
}

TEST(DeviceSchemaTest, ADeviceChainReadsFromJsonAndWritesBackUnchanged)
{
    SmartPtr<ModelObject> sent = deviceChain();
    const std::string text = writeJsonText(sent.get());
    SmartPtr<ModelObject> read = readJsonText(sent->getClassDefinition(), text);
    // Writing the object that was read must give the very same text, so order and formatting count
    // as well as values.
    EXPECT_EQ(writeJsonText(read.get()), text);
    // The second format checks the objects without relying on the JSON writer, which took part in
    // both sides of the line above.
    EXPECT_EQ(writeCompactBytes(read.get()), writeCompactBytes(sent.get()));
    auto* chain = static_cast<DeviceChain*>(read.get());
    ASSERT_EQ(chain->getPlaybackDevicesCount(), 1u);
    // Compares addresses: the playback entry has to resolve to the listed device and not to an
    // equal copy.
    EXPECT_EQ(chain->getPlaybackDevicesAt(0), chain->getDevicesAt(0));
}

// The JSON text of `object` without the line of member `name`.
std::string withoutMember(ModelObject* object, const std::string& name)
{
    std::string text = test::writeJsonTextWithout(object, name);
    // An empty text is reported under the member's name. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

TEST(DeviceSchemaTest, MembersWithoutADefaultAreRequiredWhenRead)
{
    TamsoCoreModule& m = module();
    const struct {
        modrix::core::ClassDefinition* c;
        const char* member;
    } rows[] = {
        {m.modulatorContentsClass.get(), "device_UUID"}, {m.modulatorContentsClass.get(), "creator"},
        {m.notePortClass.get(), "is_inport"},            {m.audioPortClass.get(), "channel_count"},
        {m.continuousParameterPortClass.get(), "channel_count"},
        {m.deviceContentsClass.get(), "device_UUID"},       {m.deviceContentsClass.get(), "device_type"},
    };
    for (const auto& row : rows) {
        const std::string c = row.c->getQualifiedName().toStdString();
        SCOPED_TRACE(c + " " + row.member);
        // Ids start again at 1 in each row, since every object is a tree of its own.
        uint32_t nextId = 1;
        SmartPtr<ModelObject> object = test::makeWithRequiredTargets(row.c, nextId);
        // Written as try and catch instead of EXPECT_THROW, because the message is compared too.
        // An exception of another type leaves the block and fails the test.
        try {
            readJsonText(row.c, withoutMember(object.get(), row.member));
            // Reached only when the read went through although the member was missing.
            ADD_FAILURE() << "read";
        } catch (const modrix::core::MissingPropertyException& e) {
            // The message has to name the member and the class by its qualified name, so a refusal
            // caused by some other missing member does not pass.
            EXPECT_EQ(e.getMessage().toStdString(),
                      std::string("Required property ") + row.member + " in class " + c + " not found.");
        }
    }
}

// The sum atom's inputs are bounded to 0..999 and a device contents'
// voices to 1..666 when read.
TEST(DeviceSchemaTest, BoundedCountsOutsideTheirRangeAreRefusedWhenRead)
{
    TamsoCoreModule& m = module();
    // Each range is tried at both edges, with the last refused and the first accepted value: -1
    // and 0, 999 and 1000, 0 and 1, 666 and 667.
    const struct {
        modrix::core::ClassDefinition* c;
        const char* member;
        int32_t value;
        bool accepted;
    } rows[] = {
        {m.sumAtomClass.get(), "inputs", -1, false},
        {m.sumAtomClass.get(), "inputs", 0, true},
        {m.sumAtomClass.get(), "inputs", 999, true},
        {m.sumAtomClass.get(), "inputs", 1000, false},
        {m.deviceContentsClass.get(), "allocated_voices", 0, false},
        {m.deviceContentsClass.get(), "allocated_voices", 1, true},
        {m.deviceContentsClass.get(), "allocated_voices", 666, true},
        {m.deviceContentsClass.get(), "allocated_voices", 667, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.member) + " " + std::to_string(row.value));
        uint32_t nextId = 1;
        SmartPtr<ModelObject> object = test::makeWithRequiredTargets(row.c, nextId);
        // Looks the member up by name. The cast gives null when there is no such member or it is
        // not a 32-bit integer, and the assertion then stops the test.
        auto* definition = dynamic_cast<modrix::core::Int32AttributeDefinition*>(row.c->getMember(String(row.member)));
        ASSERT_NE(definition, nullptr);
        // Stores through the definition, which must take even an out-of-range value, so that the
        // bad value gets into the bytes and it is the read that refuses it.
        definition->storeValue(object.get(), row.value);
        const Bytes bytes = writeCompactBytes(object.get());
        if (!row.accepted) {
            // The bytes themselves are well formed; only the value makes the read throw.
            EXPECT_THROW(row.c->readObjectFromData(bytes, modrix::core::ReadOptions::allProperties),
                         modrix::core::ValueOutOfRangeException);
            // A refused row has no object to compare.
            continue;
        }
        SmartPtr<ModelObject> read = row.c->readObjectFromData(bytes, modrix::core::ReadOptions::allProperties);
        // The table holds only two classes, so what is not a sum atom is a device contents.
        // Another class in the table would need its own branch here.
        if (auto* sum = dynamic_cast<SumAtom*>(read.get())) {
            EXPECT_EQ(sum->getInputs(), row.value);
        } else {
            EXPECT_EQ(static_cast<DeviceContents*>(read.get())->getAllocatedVoices(), row.value);
        }
    }
}

// Sends `request` from the stand-in server and waits until the client has
// processed it (a batch counts for itself and for each request it holds).
void sendAndWait(modrix::testserver::test::Session& session, ModelObject* request, int requests = 1)
{
    // The count is taken before sending. Taken afterwards, it could already include this request,
    // and the wait would then expect one more than ever comes.
    const int before = session.client->processed.load();
    session.connection->send(request);
    // Compares with at least, so further processed requests do no harm. A failed assertion leaves
    // only this helper, and the calling test goes on to its next line.
    ASSERT_TRUE(modrix::testserver::test::eventually(
        [&] { return session.client->processed.load() >= before + requests; }));
}

// From the peer too: a count outside 0..999 is refused before the atom
// stores it, and the count it had stays.
TEST(DeviceSchemaTest, SumInputsFromThePeerOutsideTheirRangeAreRefused)
{
    TamsoCoreModule& m = module();
    Tree tree;
    // The atom is the root object itself, so the client's copy is reached through getRoot below.
    auto* sum = tree.make<SumAtom>(m.sumAtomClass.get());
    // The client keeps the ids it is sent, so the id of the local atom is also the target of the
    // requests.
    const int32_t id = int32_t(sum->getObjectId());
    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), sum);

    // Static, because the handler below is a lambda without captures and can still name a static
    // variable. The clear matters when the test runs more than once in one process.
    static std::vector<std::string> reported;
    reported.clear();
    // Collects the assertion texts in place of the usual handling while the requests run. The
    // matching pop below is reached even when a wait fails, since that failure leaves only
    // sendAndWait.
    base::core::pushAssertionHandler([](const String&, const String& text, const char*, const char*, int, bool*) {
        reported.push_back(text.toStdString());
        return 0;
    });
    const int32_t inputsId = 725;
    // In turn: 0 is stored, 1000 refused, 999 stored, -1 and 70000 refused. That leaves 999 and
    // three reports. Each request is waited for, so the order is fixed, and the two refusals at
    // the end show that the stored count stays.
    for (int32_t inputs : {0, 1000, 999, -1, 70000}) {
        sendAndWait(session, modrix::protocol::Int32ValueChangeRequest::create(id, inputsId, inputs).get());
    }
    base::core::popAssertionHandler();

    // Starts at a value that is neither sent nor allowed, so a read that did not happen cannot
    // pass for a result.
    int32_t stored = -2;
    onManagerThread(*session.client,
                    [&] { stored = static_cast<SumAtom*>(session.client->getObjectManager()->getRoot())->getInputs(); });
    EXPECT_EQ(stored, 999);
    ASSERT_EQ(reported.size(), 3u);
    for (const std::string& text : reported) {
        // Looks for a part of the text only, so the wording around it may change, while the reason
        // and the member's name may not.
        EXPECT_NE(text.find("is outside the range of member inputs"), std::string::npos) << text;
    }
}

// The request names the owner and the member, not the object in it. What is released is whatever
// the member holds when the request is processed, which is why the same request can be sent again
// for an empty session.
SmartPtr<modrix::protocol::Request> releaseForMove(int32_t owner, int32_t member)
{
    SmartPtr<modrix::protocol::ReleaseItemForMoveChangeRequest> request(
        new modrix::protocol::ReleaseItemForMoveChangeRequest());
    // A request is a model object as well, so its relationships are set up before its members are
    // filled.
    request->initRelationships();
    request->setTargetObjectId(owner);
    request->setPropertyId(member);
    return request;
}

// A modulator released from its preview session for a move and inserted into
// the grid with its id in the same batch stays the same object; releasing an
// empty session changes nothing.
TEST(DeviceSchemaTest, APreviewModulatorMovesIntoItsGridKeepingObjectAndId)
{
    TamsoCoreModule& m = module();
    Tree tree;
    auto* grid = tree.make<ModulatorGrid>(m.modulatorGridClass.get());
    auto* preview = tree.make<ModulatorGridInsertPreviewSession>(m.modulatorGridInsertPreviewSessionClass.get());
    auto* modulator = tree.make<Modulator>(m.modulatorClass.get());
    // At first the modulator belongs to the preview session, and the session to the grid, so one
    // root brings all three to the client.
    preview->setPreviewDevice(modulator);
    grid->setPreviewSession(preview);
    const int32_t gridId = int32_t(grid->getObjectId());
    const int32_t previewId = int32_t(preview->getObjectId());
    // The three ids are taken from the local tree and address the client's copies, which have the
    // same ids.
    const int32_t modulatorId = int32_t(modulator->getObjectId());

    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), grid);
    ModelObject* moved = nullptr;
    // Remembers the client's object before the move. Comparing addresses later is what tells a
    // moved object from a new one with the same id.
    onManagerThread(*session.client, [&] { moved = session.client->getObjectManager()->getObjectById(modulatorId); });
    ASSERT_NE(moved, nullptr);

    SmartPtr<modrix::protocol::InsertItemWithIdChangeRequest> insert(new modrix::protocol::InsertItemWithIdChangeRequest());
    insert->initRelationships();
    insert->setTargetObjectId(gridId);
    // The list this id stands for is read back below as the grid's auxiliary devices.
    insert->setRelationshipId(6428);
    insert->setInsertIndex(0);
    // Only the id is sent, not the modulator's data, so the client must still have the object
    // under that id when the insert is processed.
    insert->setObjectIdToInsert(modulatorId);
    SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
    // The release has to come first: it takes the modulator out of its session, and the insert
    // then finds it by id and gives it its new parent. Both go in one batch, so the modulator is
    // between owners only while the batch runs.
    batch->append(releaseForMove(previewId, 6628).get());
    batch->append(insert.get());
    // Waits for three: the batch itself and the two requests in it.
    sendAndWait(session, batch.get(), 3);
    // Now nothing is set: the release does nothing.
    sendAndWait(session, releaseForMove(previewId, 6628).get());

    // An ASSERT in this block leaves only the lambda. The count is asserted because the next check
    // reads the entry at index 0.
    onManagerThread(*session.client, [&] {
        auto* clientGrid = static_cast<ModulatorGrid*>(session.client->getObjectManager()->getRoot());
        ASSERT_EQ(clientGrid->getAuxiliaryDevicesCount(), 1u);
        EXPECT_EQ(clientGrid->getAuxiliaryDevicesAt(0), moved);
        EXPECT_EQ(moved->getObjectId(), uint32_t(modulatorId));
        // The object has to know its new owner as well; being in the list is not enough.
        EXPECT_EQ(moved->getParent(), clientGrid);
        // The lookup by id must still lead to the same object, so neither the move nor the second
        // release may drop it from the object manager.
        EXPECT_EQ(session.client->getObjectManager()->getObjectById(modulatorId), moved);
        // The session itself stays in the grid and is only empty.
        EXPECT_EQ(static_cast<ModulatorGridPreviewSession*>(clientGrid->getPreviewSession())->getPreviewDevice(),
                  nullptr);
    });
}

} // namespace
} // namespace tmo::core
