// The transport and its company as the engine reads them: a document with
// its transport, metronome, network tempo session, MIDI clock and timecode,
// and a file preview player, through the real protocol client against the
// stand-in user-interface server and through the JSON form, each written back
// unchanged; the flag a preview's transport gets once read; the reads the
// schema refuses; the members two classes define anew; and what a duplicate
// keeps.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <sstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleArrayValueChangeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/master/AbletonLinkComponent.h"
#include "tmo/core/AbletonLinkTempoValueAtom.h"
#include "tmo/core/AutomationWriteMode.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/collaboration/FilePreviewPlayer.h"
#include "tmo/core/GrooveAccentAmountValueAtom.h"
#include "tmo/master/Metronome.h"
#include "tmo/master/MidiClockMasterComponent.h"
#include "tmo/master/MidiClockSlaveComponent.h"
#include "tmo/master/MidiTimecodeComponent.h"
#include "tmo/core/MidiTimecodeRate.h"
#include "tmo/track/PreviewTrackGroup.h"
#include "tmo/master/PreviewTransport.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/Transport.h"
#include "tmo/core/TempoValueType.h"
#include "tmo/core/Tuning.h"
#include "tmo/core/TwelveToneSpace.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/HandBuiltTree.h"
#include "tmo/test/JsonText.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;
using test::madeInto;
using test::memberNamed;
using test::putAsRead;
using test::readCompactBytes;
using test::writeCompactBytes;

// The core module, with the engine model asked for first; tests get their class definitions
// through here rather than from the instance directly, so the order holds whichever test runs
// first.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// The document's transport with its fixed children and settings, the
// metronome, the Link session, the clock slave and master and the timecode;
// the transport names the document's Link and clock slave, the master and
// the timecode a MIDI output of the document (weak, in the same tree).
SmartPtr<ModelObject> transportDocument(uint32_t& nextId)
{
    // The values set below are meant to stand out in the written forms, so that a member lost on
    // the way shows as a difference. nextId is handed on to whatever makes objects, which keeps
    // the ids of one tree distinct.
    TamsoCoreModule& m = module();
    // Holds the objects madeInto makes until this function returns. After that the tree has to
    // hold them itself, which is why midiOut goes into the document's list of destinations before
    // weak members name it.
    std::vector<SmartPtr<ModelObject>> keep;
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(m.tamsoDocumentClass.get(), nextId);
    auto* document = static_cast<TamsoDocument*>(root.get());

    auto* midiOut = madeInto<DirectMidiNoteDestination>(m.directMidiNoteDestinationClass.get(), nextId, keep);
    putAsRead(document, "direct_midi_note_destinations", midiOut);

    Transport* transport = document->getTransport();
    transport->setPlaybackStartTime(2.5);
    transport->setLoopStartTimeInSeconds(1.0);
    transport->setLoopEndTimeInSeconds(9.5);
    transport->setPunchIn(true);
    transport->setAutomationWriteMode(AutomationWriteMode::touch);
    transport->setPreRollOnTransportStart(2);
    transport->setQueuedArrangerLaunchPosition(16.0);
    transport->setTempoMap({0.0, 120.0, 8.0, 96.0});
    transport->setAbletonLinkComponent(document->getAbletonLinkComponent());
    transport->setMidiClockSlaveComponent(document->getMidiClockSlaveComponent());
    TimeSignatureValueAtom* signature = transport->getTimeSignature();
    // The value packs both parts of the signature: 7 * 65536 + 8 = 458760. Numerator, denominator
    // and display text are members of their own and are set here to agree with it.
    signature->setValue(0x70008);
    signature->setNumerator(7);
    signature->setDenominator(8);
    signature->setStartTime(4.0);
    signature->setDisplayValue(String("7/8"));
    // The cast is unchecked and relies on the transport's required tonal space having been made as
    // a TwelveToneSpace.
    static_cast<TwelveToneSpace*>(transport->getTonalSpace())->setRootFrequency(440.0);

    // The lowest level a read accepts, so the round trips also pass over the end of the range.
    document->getMetronome()->setLevel(-48.0);
    document->getMetronome()->setPlayTicks(true);

    document->getAbletonLinkComponent()->setQuantum(4);
    document->getAbletonLinkComponent()->setOffsetMs(-2.5);
    document->getMidiClockSlaveComponent()->setSmoothness(0.75);
    document->getMidiTimecodeComponent()->setMidiTimecodeRate(MidiTimecodeRate::fps29);
    putAsRead(document->getMidiTimecodeComponent(), "selected_engine_destinations", midiOut);

    SmartPtr<ModelObject> master = test::makeWithRequiredTargets(m.midiClockMasterComponentClass.get(), nextId);
    // Replaces the fresh destination that makeWithRequiredTargets gave the master by the
    // document's own, so that the weak member points into the tree that is written.
    putAsRead(master.get(), "selected_engine_destination", midiOut);
    static_cast<MidiClockMasterComponent*>(master.get())->setEnableStartStop(false);
    // From here the document holds the master; the local pointer ends with the function.
    putAsRead(document, "midi_clock_master_components", master.get());
    return root;
}

// A player with its preview transport and the transport inside that, all made rather than read.
// The inner transport therefore has no preview flag yet, and setIsPlaying stores its value, so the
// flag is part of what gets written.
SmartPtr<ModelObject> previewPlayer(uint32_t& nextId)
{
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(module().filePreviewPlayerClass.get(), nextId);
    auto* player = static_cast<FilePreviewPlayer*>(root.get());
    player->setIsShown(true);
    player->getPreviewTransport()->setUseDocumentTransport(true);
    player->getPreviewTransport()->getTransport()->setIsPlaying(true);
    return root;
}

// One tree to send through the tests. preview says two things at once: that the root is a
// FilePreviewPlayer and not a TamsoDocument, which decides the cast, and whether its transport
// must have the preview flag after a read.
struct Fixture {
    const char* what;
    std::function<SmartPtr<ModelObject>(uint32_t&)> make;
    bool preview;
};

// The list is built once, but the trees are not: make is called anew by a test, with its own id
// counter, so no test sees another's changes.
const std::vector<Fixture>& fixtures()
{
    static const std::vector<Fixture> all = {{"document", transportDocument, false}, {"file preview", previewPlayer, true}};
    return all;
}

// The root must be a FilePreviewPlayer that has both its preview transport and the transport
// inside it; neither the cast nor the two steps are checked.
Transport* previewsTransport(ModelObject* root)
{
    return static_cast<FilePreviewPlayer*>(root)->getPreviewTransport()->getTransport();
}

TEST(TransportSchemaTest, ArrivesThroughTheClientAndWritesBackUnchanged)
{
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.what);
        uint32_t nextId = 1;
        SmartPtr<ModelObject> sent = fixture.make(nextId);
        // Written before the login, so the comparison is with the tree as it was made and not with
        // anything the session might do to it.
        const Bytes sentBytes = writeCompactBytes(sent.get());
        modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                                  modrix::testserver::AddressFamily::ipv4, &test::engineModel());
        session.acceptLogin(modrix::testserver::LoginAnswer(), sent.get());
        Bytes received;
        bool previewFlag = false;
        // The client's objects are looked at on its manager thread. The results go into locals
        // captured by reference and are compared on the test's thread afterwards.
        onManagerThread(*session.client, [&] {
            ModelObject* root = session.client->getObjectManager()->getRoot();
            received = writeCompactBytes(root);
            // The root's type follows from the fixture, so the cast is picked by the same flag
            // that gives the expected answer.
            previewFlag = fixture.preview
                              ? previewsTransport(root)->hasPreviewFlag()
                              : static_cast<TamsoDocument*>(root)->getTransport()->hasPreviewFlag();
        });
        EXPECT_EQ(received, sentBytes);
        // Only a preview's transport passes play and stop to its node.
        EXPECT_EQ(previewFlag, fixture.preview);
    }
}

TEST(TransportSchemaTest, ReadsFromJsonAndWritesBackUnchanged)
{
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.what);
        uint32_t nextId = 1;
        SmartPtr<ModelObject> sent = fixture.make(nextId);
        const std::string text = tmo::test::writeJsonText(sent.get());
        SmartPtr<ModelObject> read = tmo::test::readJsonText(sent->getClassDefinition(), text);
        EXPECT_EQ(tmo::test::writeJsonText(read.get()), text);
        // Equal texts alone would not show a member that the JSON form leaves out both times; the
        // compact bytes of the object read are compared with those of the first one to catch that.
        EXPECT_EQ(writeCompactBytes(read.get()), writeCompactBytes(sent.get()));
    }
    uint32_t nextId = 1;
    SmartPtr<ModelObject> player = previewPlayer(nextId);
    EXPECT_FALSE(previewsTransport(player.get())->hasPreviewFlag()) << "made, not read";
    // The same player before and after a read: the flag comes from reading and not from the values
    // written, as the player that was made does not have it.
    SmartPtr<ModelObject> read = readCompactBytes(player->getClassDefinition(), writeCompactBytes(player.get()));
    EXPECT_TRUE(previewsTransport(read.get())->hasPreviewFlag());
}

// The metronome's level is bounded to -48..0 dB, both ends included.
TEST(TransportSchemaTest, TheMetronomeLevelIsBoundedWhenRead)
{
    TamsoCoreModule& m = module();
    // Both ends of the range and a value one millionth outside each: the first two must read, the
    // last two must be refused.
    for (double level : {-48.0, 0.0, -48.000001, 0.000001}) {
        SCOPED_TRACE(level);
        uint32_t nextId = 1;
        SmartPtr<ModelObject> metronome = test::makeWithRequiredTargets(m.metronomeClass.get(), nextId);
        // Stored through the member's definition, which takes the values outside the range as
        // well. Storing and writing stand outside the EXPECT_THROW, so the refusal must come from
        // the read.
        memberNamed<modrix::core::DoubleAttributeDefinition>(metronome.get(), "level")->storeValue(metronome.get(), level);
        const Bytes bytes = writeCompactBytes(metronome.get());
        if (level < -48.0 || level > 0.0) {
            EXPECT_THROW(readCompactBytes(m.metronomeClass.get(), bytes), modrix::core::ValueOutOfRangeException);
        } else {
            EXPECT_EQ(static_cast<Metronome*>(readCompactBytes(m.metronomeClass.get(), bytes).get())->getLevel(), level);
        }
    }
}

// A tonal space needs its tuning.
// A weak member holds no reference: the smallest object's fresh target of
// one must still be there once the object is made (it was freed at once, and
// the tree's write then read freed memory or an object made in its place).
TEST(TransportSchemaTest, TheSmallestObjectsWeakTargetOutlivesItsMaking)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> master = test::makeWithRequiredTargets(m.midiClockMasterComponentClass.get(), nextId);
    // Made after the master and of the same class as its target: had the target been freed, this
    // object could have been given its memory, and the two pointers would then be equal.
    SmartPtr<ModelObject> other = test::makeWithRequiredTargets(m.directMidiNoteDestinationClass.get(), nextId);
    ModelObject* target = test::member<modrix::core::RelationshipDefinition>(master.get(), "selected_engine_destination")
                              ->getValueAt(master.get(), 0);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, other.get());
    EXPECT_EQ(target->getClassDefinition(), m.directMidiNoteDestinationClass.get());
    // The weak member adds no reference of its own, so at least one must come from somewhere else
    // that keeps the target alive.
    EXPECT_GE(target->getRefCount(), 1);
}

TEST(TransportSchemaTest, ATonalSpaceWithoutItsTuningIsRefused)
{
    TamsoCoreModule& m = module();
    // Made by hand and not with makeWithRequiredTargets, which would supply the tuning;
    // initRelationships leaves it null.
    SmartPtr<ModelObject> space(m.twelveToneSpaceClass->newInstance());
    space->initRelationships();
    space->setObjectId(1);
    try {
        readCompactBytes(m.twelveToneSpaceClass.get(), writeCompactBytes(space.get()));
        // Reached when the read did not throw. An exception of another type is not caught here and
        // fails the test as well.
        ADD_FAILURE() << "read";
    } catch (const modrix::core::NullValueNotAllowedException& e) {
        // The whole message is compared, because it names the relationship and the class: a
        // refusal over some other missing member would not pass for this one.
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Null value is not allowed for relationship current_tuning in class tamso_core.twelve_tone_space.");
    }
}

// The C++ name of a definition's class, which names the class object whose
// descriptor made it.
std::string definitionClassName(modrix::core::MemberDefinition* definition)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*definition).name(), nullptr, nullptr, &status);
    std::string text = status == 0 ? name : "?";
    std::free(name);
    return text;
}

// A class that defines an inherited member anew answers its own definition to
// a look-up by id, in the inherited member's place; its superclasses keep
// theirs.
TEST(TransportSchemaTest, RedefinedMembersAnswerWithTheSubclassesOwnDefinitions)
{
    TamsoCoreModule& m = module();
    // A member looked up by the same id in two classes: definedBy must occur in the name of the
    // redefining class's definition and must not occur in that of the superclass.
    struct Case {
        modrix::core::ClassDefinition* redefining;
        modrix::core::ClassDefinition* superclass;
        int32_t memberId;
        const char* definedBy;
    };
    const Case cases[] = {
        {m.twelveToneSpaceClass.get(), m.tonalSpaceClass.get(), 593, "TwelveToneSpaceClass::RootPitchMember"},
        {m.twelveToneSpaceClass.get(), m.tonalSpaceClass.get(), 594, "TwelveToneSpaceClass::RootFrequencyMember"},
        {m.abletonLinkTempoValueAtomClass.get(), m.specialDecimalValueAtomClass.get(), 712,
         "AbletonLinkTempoValueAtomClass::ValueMember"},
        {m.abletonLinkTempoValueAtomClass.get(), m.specialDecimalValueAtomClass.get(), 702,
         "AbletonLinkTempoValueAtomClass::ValueTypeMember"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definedBy);
        modrix::core::MemberDefinition* own = c.redefining->getMemberById(c.memberId);
        modrix::core::MemberDefinition* inherited = c.superclass->getMemberById(c.memberId);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(inherited, nullptr);
        // Searched for rather than compared, since the demangled name has its namespaces in front.
        EXPECT_NE(definitionClassName(own).find(c.definedBy), std::string::npos) << definitionClassName(own);
        EXPECT_EQ(definitionClassName(inherited).find(c.definedBy), std::string::npos);
        EXPECT_EQ(own->getName(), inherited->getName());
        // The look-up by name must lead to the same definition as the one by id.
        EXPECT_EQ(c.redefining->getMember(own->getName()), own);
        const auto& list = c.redefining->getMembers();
        const auto& superList = c.superclass->getMembers();
        // The position of a definition in a member list, compared by address; one that is not in
        // the list gives the list's size.
        auto at = [&](const auto& members, modrix::core::MemberDefinition* d) {
            return std::find_if(members.begin(), members.end(), [&](const auto& x) { return x.get() == d; }) -
                   members.begin();
        };
        // Equal positions mean that the new definition took over the inherited slot. Had it been
        // appended behind the inherited members, its position would be at least the length of the
        // superclass's list.
        EXPECT_EQ(at(list, own), at(superList, inherited)) << "in the inherited member's place";
    }

    // The Link tempo: no default, no range, reset on duplication; the
    // superclass's value is copied.
    auto* linkValue = dynamic_cast<modrix::core::DoubleAttributeDefinition*>(
        m.abletonLinkTempoValueAtomClass->getMemberById(712));
    auto* decimalValue =
        dynamic_cast<modrix::core::DoubleAttributeDefinition*>(m.specialDecimalValueAtomClass->getMemberById(712));
    // The dynamic_casts give null for a member of another kind, so these checks also confirm that
    // both values are double attributes before they are used.
    ASSERT_NE(linkValue, nullptr);
    ASSERT_NE(decimalValue, nullptr);
    // Transient is the property that makes a duplicate reset the value; the duplication test sees
    // its effect, where 120 becomes 0 in the clone.
    EXPECT_TRUE(linkValue->isTransient());
    EXPECT_FALSE(decimalValue->isTransient());
    EXPECT_FALSE(linkValue->hasDefaultValue());
    // A null bound means no limit on that side, so a read has nothing to refuse.
    EXPECT_EQ(linkValue->getMinimum(), nullptr);
    EXPECT_EQ(linkValue->getMaximum(), nullptr);
    auto* linkType = dynamic_cast<modrix::core::RelationshipDefinition*>(
        m.abletonLinkTempoValueAtomClass->getMemberById(702));
    ASSERT_NE(linkType, nullptr);
    // The Link value's type relationship leads to the tempo type; the cast brings both sides to
    // the same pointer type for the comparison.
    EXPECT_EQ(linkType->getTargetClass(), static_cast<modrix::core::ClassDefinition*>(m.tempoValueTypeClass.get()));
}

// A duplicate resets what the members say and copies the rest.
TEST(TransportSchemaTest, DuplicatesResetOrCopyAsTheMembersSay)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;

    SmartPtr<ModelObject> link = test::makeWithRequiredTargets(m.abletonLinkTempoValueAtomClass.get(), nextId);
    static_cast<AbletonLinkTempoValueAtom*>(link.get())->setValue(120.0);
    // The value is reset, and with no default defined for the member the clone has 0.0. The
    // temporary clone lives until the end of the statement, long enough for its value to be read.
    EXPECT_EQ(static_cast<AbletonLinkTempoValueAtom*>(link->clone().get())->getValue(), 0.0);

    SmartPtr<ModelObject> accent = test::makeWithRequiredTargets(m.grooveAccentAmountValueAtomClass.get(), nextId);
    static_cast<GrooveAccentAmountValueAtom*>(accent.get())->setValue(0.75);
    // The counterpart: this value atom's value is not reset, so 0.75 arrives in the clone.
    EXPECT_EQ(static_cast<GrooveAccentAmountValueAtom*>(accent->clone().get())->getValue(), 0.75);

    SmartPtr<ModelObject> space = test::makeWithRequiredTargets(m.twelveToneSpaceClass.get(), nextId);
    auto* twelve = static_cast<TwelveToneSpace*>(space.get());
    twelve->setRootPitch(57.0);
    twelve->setRootFrequency(440.0);
    SmartPtr<ModelObject> spaceCopy = space->clone();
    auto* twelveCopy = static_cast<TwelveToneSpace*>(spaceCopy.get());
    EXPECT_EQ(twelveCopy->getRootPitch(), 57.0);
    EXPECT_EQ(twelveCopy->getRootFrequency(), 440.0);
    ASSERT_NE(twelveCopy->getCurrentTuning(), nullptr);
    // The tuning is duplicated along with the space: the clone has one, but not the same object,
    // so changing one space's tuning leaves the other's alone.
    EXPECT_NE(twelveCopy->getCurrentTuning(), twelve->getCurrentTuning());

    SmartPtr<ModelObject> player = previewPlayer(nextId);
    SmartPtr<ModelObject> playerCopy = player->clone();
    auto* copiedPlayer = static_cast<FilePreviewPlayer*>(playerCopy.get());
    EXPECT_TRUE(copiedPlayer->getIsShown());
    // Of the player, the shown flag is copied, but the track group and the preview transport are
    // left out, so code that works on a cloned player must expect null for both.
    EXPECT_EQ(copiedPlayer->getPreviewTrackGroup(), nullptr);
    EXPECT_EQ(copiedPlayer->getPreviewTransport(), nullptr);

    // Taken from the original player, since the cloned one has none; player owns it and has to
    // stay alive while it is used.
    PreviewTransport* preview = static_cast<FilePreviewPlayer*>(player.get())->getPreviewTransport();
    SmartPtr<ModelObject> previewCopy = preview->clone();
    auto* copiedPreview = static_cast<PreviewTransport*>(previewCopy.get());
    // previewPlayer set this to true, so false shows that the clone reset it. The transport, in
    // contrast, is duplicated as an object of the clone's own.
    EXPECT_FALSE(copiedPreview->getUseDocumentTransport());
    ASSERT_NE(copiedPreview->getTransport(), nullptr);
    EXPECT_NE(copiedPreview->getTransport(), preview->getTransport());
}

// A Link tempo has no range: any tempo the session reports reads.
TEST(TransportSchemaTest, ALinkTempoOfAnySizeReads)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> link = test::makeWithRequiredTargets(m.abletonLinkTempoValueAtomClass.get(), nextId);
    // Far from any limit one might expect of a tempo; it must come back from the JSON form
    // unchanged, where the metronome's level would be refused outside its range.
    static_cast<AbletonLinkTempoValueAtom*>(link.get())->setValue(999.0);
    SmartPtr<ModelObject> read = tmo::test::readJsonText(m.abletonLinkTempoValueAtomClass.get(), tmo::test::writeJsonText(link.get()));
    EXPECT_EQ(static_cast<AbletonLinkTempoValueAtom*>(read.get())->getValue(), 999.0);
}

// What the server receives of the engine's reports, as lines, up to a marker
// flag published in a later event: "bool 536 true", "doubles 11517 1 2 3",
// "call 7397 4 8.5 3 0 true".
std::vector<std::string> reportsUpToMarker(modrix::testserver::test::Session& session, FilePreviewPlayer* player)
{
    const int32_t MARKER = 10475;  // is_shown
    onManagerThread(*session.client, [&] { player->publishIsShown(false); });
    std::vector<std::string> lines;
    bool marked = false;
    while (!marked) {
        SmartPtr<ModelObject> received = session.connection->receive();
        if (!received) {
            // No further message came before the marker: the test fails here, and the lines
            // gathered so far are still returned so that they appear in the comparison.
            ADD_FAILURE() << "no marker";
            break;
        }
        // A work list of what is still to be described. The pointers are not owning; received
        // keeps the message and its parts alive until the list is empty.
        std::deque<ModelObject*> messages{received.get()};
        while (!messages.empty()) {
            ModelObject* message = messages.front();
            messages.pop_front();
            std::ostringstream line;
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    // The parts of a composite go to the back of the list in their order and
                    // produce lines as if they had been sent singly; a composite inside another is
                    // opened the same way.
                    messages.push_back(composite->getRequestsAt(i));
                }
                continue;
            }
            if (auto* flag = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                if (flag->getPropertyId() == MARKER) {
                    // Ends the outer loop but not this one: messages that came together with the
                    // marker are still written down.
                    marked = true;
                    continue;
                }
                line << "bool " << flag->getPropertyId() << (flag->getValue() ? " true" : " false");
            } else if (auto* map = dynamic_cast<modrix::protocol::DoubleArrayValueChangeRequest*>(message)) {
                line << "doubles " << map->getPropertyId();
                for (double v : map->getValue()) {
                    line << " " << v;
                }
            } else if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                line << "call " << call->getOperationId();
                for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                    ModelObject* value = call->getArgumentsAt(i);
                    if (auto* b = dynamic_cast<modrix::protocol::BoolProtocolValue*>(value)) {
                        line << (b->getValue() ? " true" : " false");
                    } else if (auto* n = dynamic_cast<modrix::protocol::Int32ProtocolValue*>(value)) {
                        line << " " << n->getValue();
                    } else if (auto* d = dynamic_cast<modrix::protocol::DoubleProtocolValue*>(value)) {
                        line << " " << d->getValue();
                    } else {
                        // An argument of a kind not handled here still leaves a mark, so it cannot
                        // go unnoticed in the comparison.
                        line << " ?";
                    }
                }
            } else {
                // A message of any other class becomes a line with its class name, so an
                // unexpected report makes the test fail instead of being dropped.
                line << "other " << message->getClassDefinition()->getQualifiedName().toStdString();
            }
            lines.push_back(line.str());
        }
    }
    return lines;
}

// The play and record positions' flags leave one by one; the other flags,
// the time signature's playback report, merge to the last; the tempo map
// leaves as it is published and the model keeps its own. (The preview's
// transport: it is owned up to the root, so its reports find the client.)
TEST(TransportSchemaTest, ReportsLeaveMergedOrOneByOneAsTheMembersSay)
{
    uint32_t nextId = 1;
    SmartPtr<ModelObject> root = previewPlayer(nextId);
    // Set before the login, so the client's model starts with these four numbers; the check at the
    // end looks for them again.
    static_cast<FilePreviewPlayer*>(root.get())->getPreviewTransport()->getTransport()->setTempoMap({0.0, 120.0, 8.0, 96.0});
    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), root.get());
    FilePreviewPlayer* player = nullptr;
    std::vector<double> mapAfter;
    // The reports are published within one event, which gives those that may merge the chance to
    // do so. The marker follows in an event of its own.
    onManagerThread(*session.client, [&] {
        player = static_cast<FilePreviewPlayer*>(session.client->getObjectManager()->getRoot());
        Transport* transport = previewsTransport(player);
        // true, false, true in both groups: for the play flag the three must arrive one by one,
        // for punch-in just the last, so three calls become the single line "bool 2101 true".
        transport->publishIsPlaying(true);
        transport->publishIsPlaying(false);
        transport->publishIsPlaying(true);
        transport->publishPunchIn(true);
        transport->publishPunchIn(false);
        transport->publishPunchIn(true);
        transport->publishTempoMap({1.0, 2.0, 3.0});
        transport->getTimeSignature()->setValueFromAutomationPlayback(0x40004, 2.0, 1, 0, false);
        // The second report replaces the first: 0x70008 is 458760, followed by 8.5, 3, 0 and true,
        // as in the expected call line. Nothing of the first report, with 0x40004, may arrive.
        transport->getTimeSignature()->setValueFromAutomationPlayback(0x70008, 8.5, 3, 0, true);
        // Read in the same event, right after a different map was published: publishing sends the
        // new map but must leave the model's own as it was.
        mapAfter = transport->getTempoMap();
    });
    std::vector<std::string> lines = reportsUpToMarker(session, player);
    // The first three lines, the play flag's, are compared in the order they came. The order of
    // the rest is not under test, so they are sorted. The minimum keeps the start within the list
    // when fewer than three lines arrived.
    std::sort(lines.begin() + std::min<std::size_t>(3, lines.size()), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"bool 536 true", "bool 536 false", "bool 536 true", "bool 2101 true",
                                               "call 7397 458760 8.5 3 0 true", "doubles 11517 1 2 3"}));
    EXPECT_EQ(mapAfter, (std::vector<double>{0.0, 120.0, 8.0, 96.0}));
}

} // namespace
} // namespace tmo::core
