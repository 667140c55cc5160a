// Track groups and the per-user settings under a running project: what the
// model's edits make of the group nodes after the batch, the active flags
// through nested groups, the kinds a group refuses, and preview players.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "document/ProjectFixture.h"
#include "engine/core/Context.h"
#include "engine/core/PrefetchLookahead.h"
#include "engine/core/PrefetchPlan.h"
#include "support/FatalStop.h"
#include "tmo/collaboration/FilePreviewPlayer.h"
#include "tmo/collaboration/PerUserEngineSettings.h"
#include "tmo/collaboration/PerUserEngineSettingsNode.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackGroupNode.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::Project;

// Edits a document model inside a running Project and reads off what the engine nodes made of it:
// a change goes into project.edit, the next project.chunk applies the batch, and the node lists
// and flags are read after that. The helpers build tracks and groups outside any project, and
// their nodes come with the insertion. Some tests skip the model and call the nodes directly,
// among them the death tests and the lookahead test, whose probe children log what
// PrefetchLookahead, state shared by the whole run, offers them in their turn.
SmartPtr<Track> makeTrack()
{
    return test::makeObject<Track>(test::coreModule().trackClass.get());
}

// A group with its master track, one main track and one effect track.
SmartPtr<TrackGroup> makeFilledGroup()
{
    SmartPtr<TrackGroup> group = test::makeObject<TrackGroup>(test::coreModule().trackGroupClass.get());
    group->setActive(true);
    // The temporary pointer lives to the end of the statement, when the group already owns the
    // track. The tracks keep their default active flag, so a test that needs them active sets it
    // itself.
    group->insertIntoOwnedMainTracks(makeTrack().get(), 0);
    group->insertIntoOwnedEffectTracks(makeTrack().get(), 0);
    return group;
}

// The project's main group holds three active tracks.
void threeTracks(TamsoDocument& document)
{
    TrackGroup* main = document.getTrackGroup();
    // This runs on the document as the project is set up, so the nodes are built from a model that
    // already holds the tracks and no edit is involved.
    main->setActive(true);
    for (uint64_t i = 0; i < 3; ++i) {
        SmartPtr<Track> track = makeTrack();
        track->setActive(true);
        main->insertIntoOwnedMainTracks(track.get(), i);
    }
}

// Flattens what lies under a group, without the group itself: the master, then the main children
// with each nested group followed at once by its own content, then the effect tracks. A filled
// group with a second filled group inside gives 7 nodes: master, track, inner group, the inner
// group's three, effect track.
std::vector<TrackOrTrackGroupNode*> tracksBelow(TrackGroupNode& group)
{
    std::vector<TrackOrTrackGroupNode*> below;
    // A group node may have no master, and then the list starts with the main children.
    if (TrackNode* master = group.getMasterTrackNode()) {
        below.push_back(master);
    }
    for (std::size_t i = 0; i < group.getMainTracks().size(); ++i) {
        TrackOrTrackGroupNode* child = group.getMainTracks().get(i);
        below.push_back(child);
        // A nested group is a child like a track and carries the flag too, so it is listed before
        // the search goes down into it.
        if (auto* nested = dynamic_cast<TrackGroupNode*>(child)) {
            for (TrackOrTrackGroupNode* deeper : tracksBelow(*nested)) {
                below.push_back(deeper);
            }
        }
    }
    for (std::size_t i = 0; i < group.getEffectTracks().size(); ++i) {
        below.push_back(group.getEffectTracks().get(i));
    }
    return below;
}

TEST(TrackGroupNode, BuildsTheMainGroupWithItsMasterTrackAttachedToTheRoot)
{
    Project project(64, 8, threeTracks);
    TrackGroupNode* main = project.root().getTrackGroupNode();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isBuilt());
    ASSERT_NE(main->getMasterTrackNode(), nullptr);
    // The flag marks the master of the project's main group; ordinary tracks and the master of a
    // nested group have it false.
    EXPECT_TRUE(main->getMasterTrackNode()->projectMasterTrack);
    EXPECT_EQ(main->getMasterTrackNode()->getDocumentNode(), &project.root());
    EXPECT_EQ(main->getMainTracks().size(), 3u);
    EXPECT_FALSE(static_cast<TrackNode*>(main->getMainTracks().get(0))->projectMasterTrack);
    // Children exist already: nothing more is added.
    main->createChildNodes(false);
    EXPECT_EQ(main->getMainTracks().size(), 3u);
}

TEST(TrackGroupNode, InsertsANestedGroupFilledAtItsIndex)
{
    Project project(64, 8, threeTracks);
    TrackGroupNode* main = project.root().getTrackGroupNode();
    SmartPtr<TrackGroup> nested = makeFilledGroup();
    // Index 2 of three tracks puts the group between the second and the third, so the list grows
    // to 4 and the node must be found at 2, not at the end.
    project.edit([&] { project.document->getTrackGroup()->insertIntoOwnedMainTracks(nested.get(), 2); });
    project.chunk();
    ASSERT_EQ(main->getMainTracks().size(), 4u);
    auto* node = dynamic_cast<TrackGroupNode*>(main->getMainTracks().get(2));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, nested->getNode());
    EXPECT_NE(node->getMasterTrackNode(), nullptr);
    EXPECT_EQ(node->getMainTracks().size(), 1u);
    EXPECT_EQ(node->getEffectTracks().size(), 1u);
    EXPECT_TRUE(node->active);
    EXPECT_FALSE(node->getMasterTrackNode()->projectMasterTrack);
}

TEST(TrackGroupNode, PassesAnInactiveGroupDownToEveryTrackAndBack)
{
    Project project(64, 8, threeTracks);
    TrackGroupNode* main = project.root().getTrackGroupNode();
    SmartPtr<TrackGroup> nested = makeFilledGroup();
    SmartPtr<TrackGroup> inner = makeFilledGroup();
    // The inner group goes in before the outer one joins the document, so the two levels arrive in
    // a single edit and their nodes are built together.
    nested->insertIntoOwnedMainTracks(inner.get(), 1);
    // The braced list needs one element type, hence the casts of the two masters to the base class
    // that getOwnedMainTracksAt already returns.
    for (TrackOrTrackGroup* object : {static_cast<TrackOrTrackGroup*>(nested->getMasterTrack()),
                                      nested->getOwnedMainTracksAt(0), static_cast<TrackOrTrackGroup*>(inner->getMasterTrack()),
                                      inner->getOwnedMainTracksAt(0)}) {
        object->setActive(true);
    }
    // Insertion at 0 moves the project's own three tracks to 1 to 3; the check on index 1 below
    // therefore looks at a track outside the group.
    project.edit([&] { project.document->getTrackGroup()->insertIntoOwnedMainTracks(nested.get(), 0); });
    project.chunk();
    auto* node = static_cast<TrackGroupNode*>(nested->getNode());

    // The group comes in active, so starting with false makes both rounds a real change.
    for (bool active : {false, true}) {
        project.edit([&] { nested->setActive(active); });
        project.chunk();
        EXPECT_EQ(node->isActive(), active);
        for (TrackOrTrackGroupNode* below : tracksBelow(*node)) {
            // This flag tells about the groups above, not the node's own activity. The inner
            // group's tracks must follow although the inner group itself was not edited.
            EXPECT_EQ(below->enclosingGroupsActive, active);
        }
        // The project's own tracks stay as they were.
        EXPECT_TRUE(main->getMainTracks().get(1)->isActive());
    }
}

TEST(TrackGroupNode, StartsATrackUnderAnInactiveGroupInactive)
{
    SmartPtr<TrackGroup> group = makeFilledGroup();
    group->setActive(false);
    SmartPtr<Track> track = makeTrack();
    track->setActive(true);
    group->insertIntoOwnedMainTracks(track.get(), 1);
    // Built straight from the model track with no project and no batch, so the constructor alone
    // has to collect both flags. The track must be in its group by now, or there would be no
    // inactive group to find. isActive needs both flags: true and false give false.
    TrackNode node(track.get());
    EXPECT_TRUE(node.channelActive);
    EXPECT_FALSE(node.enclosingGroupsActive);
    EXPECT_FALSE(node.isActive());
}

TEST(TrackGroupNodeDeathTest, RefusesToLoseItsMasterTrackAndUnknownKinds)
{
    // The threadsafe style starts the test program anew for the dying statement instead of going
    // on from a bare fork, which matters once a process has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each statement builds a Project of its own, so nothing carries over from one stop to the
    // next. Removing the master and clearing its kind are two separate entries, and both must
    // refuse.
    QUONTA_EXPECT_FATAL_STOP(
        {
            Project project;
            TrackGroupNode* main = project.root().getTrackGroupNode();
            main->removeChildNode(TrackGroupNode::masterKind, main->getMasterTrackNode(), 0);
        },
        "Illegal state: verboten");
    QUONTA_EXPECT_FATAL_STOP(
        {
            Project project;
            project.root().getTrackGroupNode()->clearChildNodes(TrackGroupNode::masterKind);
        },
        "Illegal state: verboten");
    // The kind is refused whatever the node is: the track node passed here is a valid one, and 3
    // alone leads to the stop.
    QUONTA_EXPECT_FATAL_STOP(
        {
            Project project;
            SmartPtr<Track> track = makeTrack();
            project.root().getTrackGroupNode()->addChildNode(3, track->createNode<TrackNode>(), 0);
        },
        "Illegal state: Unknown track type");
}

TEST(TrackGroupNode, AnswersNoOutportWithoutAMasterTrack)
{
    SmartPtr<TrackGroup> group = test::makeObject<TrackGroup>(test::coreModule().trackGroupClass.get());
    // The node is used as constructed, with no child nodes made, so there is no master to ask for
    // an outport and the answer has to be null.
    TrackGroupNode node(group.get());
    EXPECT_EQ(node.getOutport(0), nullptr);
}

// A child that logs, when it runs, its name and how many lines the lookahead
// open during its block offers (the next child's plan, when it has one).
class LookaheadProbe : public TrackOrTrackGroupNode {
public:
    using Log = std::vector<std::pair<int, std::size_t>>;

    LookaheadProbe(int name, std::size_t planLines, Log& log)
        : TrackOrTrackGroupNode(nullptr), name(name), bytes(planLines * engine::PrefetchPlan::kLineBytes), log(log)
    {
        // The plan is given addresses inside bytes, so the vector must keep its size from here on.
        // With zero lines the vector is empty, which getPrefetchPlan reads as having no plan.
        plan.addLines(bytes.data(), planLines);
    }
    void setDocumentNode(TamsoDocumentNode*) override {}
    void processRecorders(const engine::Context*) override {}
    const engine::PrefetchPlan* getPrefetchPlan() const noexcept override
    {
        // A child without a plan answers null rather than an empty plan; the group has to cope
        // with that between two children that do have one.
        return bytes.empty() ? nullptr : &plan;
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &LookaheadProbe::process);
    }
    // Asks for far more lines at once than the tests expect of one plan, so a single call returns
    // everything the open plan offers: a full plan's lines, or 0 when nothing is open.
    void process(const engine::Context*) { log.emplace_back(name, engine::PrefetchLookahead::step(1000)); }

protected:
    void doAddChildNode(uint32_t, EngineObjectNode*, std::size_t) override {}
    void doRemoveChildNode(uint32_t, EngineObjectNode*, std::size_t) override {}
    void doClearChildNodes(uint32_t) override {}

private:
    int name;
    std::vector<char> bytes;
    engine::PrefetchPlan plan;
    Log& log;
};

TEST(TrackGroupNode, RunsItsTracksInOrderEachWhileTheNextOnesPlanIsOpenAheadOnceTheyAreMany)
{
    constexpr std::size_t full = engine::PrefetchPlan::kCapacity;
    // Enough tracks with full plans that their lines leave the caches between blocks, and one fewer.
    const std::size_t many = engine::PrefetchLookahead::kCachedPlanBytes / engine::PrefetchPlan::kLineBytes / full + 1;
    // Both counts below include one child without a plan. many + 1 tracks thus have many plans,
    // where looking ahead pays, and many - 1 tracks have many - 2, where it does not.
    ASSERT_TRUE(engine::PrefetchLookahead::pays(many * full));
    ASSERT_FALSE(engine::PrefetchLookahead::pays((many - 2) * full));
    for (const std::size_t count : {many + 1, many - 1}) {
        SmartPtr<TrackGroup> group = test::makeObject<TrackGroup>(test::coreModule().trackGroupClass.get());
        TrackGroupNode node(group.get());
        LookaheadProbe::Log log;
        LookaheadProbe::Log expected;
        // Child 1 has no plan: child 0 finds nothing open ahead.
        for (std::size_t i = 0; i < count; ++i) {
            // If many were 5, six children would log 0, full, full, full, full, 0: child 0 is
            // followed by the one without a plan, and child 5 by nobody. With four children all
            // log 0.
            node.addChildNode(TrackGroupNode::mainKind, new LookaheadProbe(int(i), i == 1 ? 0 : full, log), i);
            const bool ahead = count > many && i + 1 < count && i != 0;
            expected.emplace_back(int(i), ahead ? full : 0);
        }
        // The call below goes through processFunc, so it is chosen again once all children are in
        // the list.
        node.updateProcessFunc();
        engine::Context context;
        node.processFunc.call(&context);
        EXPECT_EQ(log, expected) << count << " tracks";
        // Nothing stays open after the group's block.
        EXPECT_EQ(engine::PrefetchLookahead::step(1000), 0u);
    }
}

// One user's settings with one preview player, inserted into the project.
struct UserSettings {
    SmartPtr<PerUserEngineSettings> settings =
        test::makeObject<PerUserEngineSettings>(test::coreModule().perUserEngineSettingsClass.get());
    UserSettings()
    {
        // The player is in the settings before these join a document, so one insertion has to
        // bring up the settings node together with its player node.
        settings->insertIntoFilePreviewPlayers(
            test::makeObject<FilePreviewPlayer>(test::coreModule().filePreviewPlayerClass.get()).get(), 0);
    }
};

TEST(PerUserEngineSettingsNode, PutsAPlayerInsertedAtZeroFirstWithTheSameActivation)
{
    Project project;
    UserSettings user;
    project.edit([&] { project.document->insertIntoPerUserEngineSettings(user.settings.get(), 0); });
    project.chunk();
    auto* node = dynamic_cast<PerUserEngineSettingsNode*>(user.settings->getNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getDocumentNode(), &project.root());
    EXPECT_TRUE(node->active);
    ASSERT_EQ(node->getPlayers().size(), 1u);

    SmartPtr<FilePreviewPlayer> player =
        test::makeObject<FilePreviewPlayer>(test::coreModule().filePreviewPlayerClass.get());
    // Index 0 is taken by the first player, so the new node must push it back to 1. It also has to
    // take over the activation and the document that the settings node already has.
    project.edit([&] { user.settings->insertIntoFilePreviewPlayers(player.get(), 0); });
    project.chunk();
    ASSERT_EQ(node->getPlayers().size(), 2u);
    EXPECT_EQ(node->getPlayers().get(0), player->getNode());
    EXPECT_TRUE(node->getPlayers().get(0)->active);
    EXPECT_EQ(node->getPlayers().get(0)->getDocumentNode(), &project.root());

    // Removing an active player deactivates it before it leaves.
    FilePreviewPlayerNode* removed = node->getPlayers().get(0);
    // Called on the node behind the model's back: the list lets go of the player but does not free
    // it, so its flag can still be read. The model object still holds the node, and takeNode below
    // hands it over for deletion.
    node->removeChildNode(PerUserEngineSettingsNode::PLAYER_KIND, removed, 0);
    EXPECT_FALSE(removed->active);
    EXPECT_EQ(node->getPlayers().size(), 1u);
    delete player->takeNode();

    // With assertions off a clear changes nothing.
    base::core::assertionsEnabled.store(false);
    node->clearChildNodes(PerUserEngineSettingsNode::PLAYER_KIND);
    // The switch is shared by the whole process, so it goes back on before anything else is
    // checked.
    base::core::assertionsEnabled.store(true);
    EXPECT_EQ(node->getPlayers().size(), 1u);
}

} // namespace
} // namespace tmo::core
