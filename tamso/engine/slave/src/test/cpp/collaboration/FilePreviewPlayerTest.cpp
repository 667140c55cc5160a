// File previews under a running project: a shown player advances its own
// transport and hands in its group's tasks with the preview's context (or
// the document's), a hidden one neither advances nor runs, and a group
// without a main track gives nothing. A preview group without a master track
// still activates.

#include <gtest/gtest.h>

#include <vector>

#include "document/ProjectFixture.h"
#include "tmo/collaboration/PerUserEngineSettings.h"
#include "tmo/master/PreviewTransport.h"
#include "tmo/master/PreviewTransportNode.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"
#include "tmo/collaboration/FilePreviewPlayer.h"
#include "tmo/collaboration/FilePreviewPlayerNode.h"
#include "tmo/track/PreviewTrackGroup.h"
#include "tmo/track/PreviewTrackGroupNode.h"
#include "tmo/track/Track.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::Project;

SmartPtr<Track> makeTrack()
{
    SmartPtr<Track> track = test::makeObject<Track>(test::coreModule().trackClass.get());
    track->setActive(true);
    return track;
}

// One user's settings holding one preview player, in a running project.
struct Preview {
    explicit Preview(bool withTrack)
    {
        if (withTrack) {
            player->getPreviewTrackGroup()->insertIntoOwnedMainTracks(makeTrack().get(), 0);
        }
        settings->insertIntoFilePreviewPlayers(player.get(), 0);
        project.edit([&] { project.document->insertIntoPerUserEngineSettings(settings.get(), 0); });
        project.chunk();
    }
    FilePreviewPlayerNode& node() { return *static_cast<FilePreviewPlayerNode*>(player->getNode()); }
    TransportNode& clock() { return *node().getTransportNode()->getTransportNode(); }
    // What the player hands in for one chunk of the document.
    std::vector<ComponentTask> collect()
    {
        std::vector<ComponentTask> tasks;
        node().collectTasks(&project.root().getMainContext(), tasks);
        return tasks;
    }

    Project project;
    SmartPtr<PerUserEngineSettings> settings =
        test::makeObject<PerUserEngineSettings>(test::coreModule().perUserEngineSettingsClass.get());
    SmartPtr<FilePreviewPlayer> player =
        test::makeObject<FilePreviewPlayer>(test::coreModule().filePreviewPlayerClass.get());
};

TEST(FilePreviewPlayerNode, BuildsItsPartsAndFollowsItsSettings)
{
    Preview preview(true);
    FilePreviewPlayerNode& node = preview.node();
    ASSERT_NE(node.getTrackGroupNode(), nullptr);
    ASSERT_NE(node.getTransportNode(), nullptr);
    EXPECT_EQ(node.getTrackGroupNode(), preview.player->getPreviewTrackGroup()->getNode());
    EXPECT_EQ(node.getTrackGroupNode()->getMainTracks().size(), 1u) << "the group's tracks are made with the player";
    EXPECT_NE(node.getTrackGroupNode()->getMasterTrackNode(), nullptr);
    EXPECT_TRUE(preview.clock().isPreview) << "a preview's transport reports nothing back";
    EXPECT_TRUE(node.active);
    EXPECT_TRUE(node.getTrackGroupNode()->active);
    EXPECT_TRUE(preview.clock().active);

    preview.project.edit([&] {
        preview.player->setIsShown(true);
        preview.player->getPreviewTransport()->setUseDocumentTransport(true);
    });
    preview.project.chunk();
    EXPECT_TRUE(node.isShown);
    EXPECT_TRUE(node.getTransportNode()->useDocumentTransport);
}

TEST(FilePreviewPlayerNode, AHiddenPlayerNeitherAdvancesNorRunsAndAShownOneResumes)
{
    Preview preview(true);
    Transport* transport = preview.player->getPreviewTransport()->getTransport();
    preview.project.edit([&] {
        transport->setPreviewFlag();
        transport->setIsPlaying(true);
    });
    preview.project.chunk();
    ASSERT_TRUE(preview.clock().playing) << "is_playing of a preview's transport starts its node";

    // Hidden (the default): no tasks, and the preview's time stands still.
    const int64_t start = preview.clock().playPosition;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(preview.collect().empty());
    }
    EXPECT_EQ(preview.clock().playPosition, start);

    // Shown: the document's pass advances the preview from where it stood,
    // and the tracks run with the preview's own context.
    preview.project.edit([&] { preview.player->setIsShown(true); });
    preview.project.chunk();
    EXPECT_EQ(preview.node().getTransportNode()->getContext().blockBeatTime, start);
    EXPECT_GT(preview.clock().playPosition, start);
    std::vector<ComponentTask> tasks = preview.collect();
    ASSERT_FALSE(tasks.empty());
    for (const ComponentTask& task : tasks) {
        EXPECT_EQ(task.argument, &preview.node().getTransportNode()->getContext());
    }
    const int64_t advanced = preview.clock().playPosition;

    // Following the document: the preview's clock stays, the tracks get the
    // document's context.
    preview.project.edit([&] { preview.player->getPreviewTransport()->setUseDocumentTransport(true); });
    preview.project.chunk();
    tasks = preview.collect();
    ASSERT_FALSE(tasks.empty());
    for (const ComponentTask& task : tasks) {
        EXPECT_EQ(task.argument, &preview.project.root().getMainContext());
    }
    EXPECT_EQ(preview.clock().playPosition, advanced);

    // Stopped from the user interface.
    preview.project.edit([&] { transport->setIsPlaying(false); });
    preview.project.chunk();
    EXPECT_FALSE(preview.clock().playing);
}

TEST(FilePreviewPlayerNode, AShownPlayerWithoutMainTracksGivesNothing)
{
    Preview preview(false);
    preview.project.edit([&] { preview.player->setIsShown(true); });
    preview.project.chunk();
    EXPECT_TRUE(preview.collect().empty());
}

TEST(FilePreviewPlayerNode, AGroupWithoutAMasterTrackActivatesItsTracks)
{
    SmartPtr<FilePreviewPlayer> player =
        test::makeObject<FilePreviewPlayer>(test::coreModule().filePreviewPlayerClass.get());
    // The reader refuses such a group; built here without its required members.
    SmartPtr<modrix::core::ModelObject> made(test::coreModule().previewTrackGroupClass->newInstance());
    made->initRelationships();
    auto* group = dynamic_cast<PreviewTrackGroup*>(made.get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->getMasterTrack(), nullptr);
    group->setActive(true);
    group->insertIntoOwnedMainTracks(makeTrack().get(), 0);

    FilePreviewPlayerNode node(player.get());
    node.holdPartsOf(group, player->getPreviewTransport());
    node.refreshSettingsNode();
    ASSERT_NE(node.getTrackGroupNode(), nullptr);
    EXPECT_EQ(node.getTrackGroupNode()->getMasterTrackNode(), nullptr);
    node.activate();
    EXPECT_TRUE(node.getTrackGroupNode()->active);
    EXPECT_TRUE(node.getTrackGroupNode()->getMainTracks().get(0)->active);
    node.deactivate();
    EXPECT_FALSE(node.getTrackGroupNode()->getMainTracks().get(0)->active);
}

} // namespace
} // namespace tmo::core
