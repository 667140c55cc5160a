// The audio file manager's node mirrors the project's list of references in
// order, through every edit of the list, clearing included.

#include <gtest/gtest.h>

#include <vector>

#include "document/ProjectFixture.h"
#include "tmo/resource/EngineAudioFileManager.h"
#include "tmo/resource/EngineAudioFileManagerNode.h"
#include "tmo/resource/EngineAudioFileReference.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::Project;

SmartPtr<EngineAudioFileReference> makeReference()
{
    return test::makeObject<EngineAudioFileReference>(test::coreModule().engineAudioFileReferenceClass.get());
}

// The references the manager's node lists, in order.
std::vector<EngineAudioFileReference*> listed(EngineAudioFileManager& manager)
{
    auto* node = dynamic_cast<EngineAudioFileManagerNode*>(manager.getNode());
    std::vector<EngineAudioFileReference*> references;
    if (node != nullptr) {
        for (std::size_t i = 0; i < node->getReferences().size(); ++i) {
            references.push_back(node->getReferences().get(i)->getReference());
        }
    }
    return references;
}

TEST(EngineAudioFileManagerNode, FollowsTheListOfReferencesThroughEveryEdit)
{
    SmartPtr<EngineAudioFileReference> a = makeReference();
    SmartPtr<EngineAudioFileReference> b = makeReference();
    SmartPtr<EngineAudioFileReference> c = makeReference();
    Project project(64, 8, [&](TamsoDocument& document) {
        document.getEngineAudioFileManager()->insertIntoEngineAudioFileReferences(a.get(), 0);
        document.getEngineAudioFileManager()->insertIntoEngineAudioFileReferences(b.get(), 1);
    });
    EngineAudioFileManager& manager = *project.document->getEngineAudioFileManager();
    ASSERT_NE(dynamic_cast<EngineAudioFileManagerNode*>(manager.getNode()), nullptr);
    EXPECT_EQ(listed(manager), (std::vector<EngineAudioFileReference*>{a.get(), b.get()}))
        << "the references already there are listed when the node is built";

    project.edit([&] { manager.insertIntoEngineAudioFileReferences(c.get(), 0); });
    project.chunk();
    EXPECT_EQ(listed(manager), (std::vector<EngineAudioFileReference*>{c.get(), a.get(), b.get()}));

    project.edit([&] { manager.removeFromEngineAudioFileReferences(a.get(), 1, true); });
    project.chunk();
    EXPECT_EQ(listed(manager), (std::vector<EngineAudioFileReference*>{c.get(), b.get()}));

    // Cleared with the list holding the last counts: the references and their
    // nodes go, and the node must not go on naming them.
    project.edit([&] {
        a = nullptr;
        b = nullptr;
        c = nullptr;
        manager.clearEngineAudioFileReferences();
    });
    project.chunk();
    project.nodeManager().processNodeToComponentQueue();
    EXPECT_TRUE(listed(manager).empty());
    EXPECT_EQ(project.nodeManager().getPendingDeletionCount(), 0);
}

// The engine's graph goes before the model: a reference still listed then
// loses its node with the manager's, and no longer names it.
TEST(EngineAudioFileManagerNode, AReferenceStillListedWhenTheEngineEndsGoesWithItsNode)
{
    SmartPtr<EngineAudioFileReference> kept = makeReference();
    {
        Project project(64, 8, [&](TamsoDocument& document) {
            document.getEngineAudioFileManager()->insertIntoEngineAudioFileReferences(kept.get(), 0);
        });
        ASSERT_NE(kept->getNode(), nullptr);
    }
    EXPECT_EQ(kept->getNode(), nullptr);
}

} // namespace
} // namespace tmo::core
