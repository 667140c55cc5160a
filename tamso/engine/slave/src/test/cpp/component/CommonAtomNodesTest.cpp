// The nodes of the common atoms: every concrete component class of the
// module gets one, atoms through the processor creator their data names,
// plain components through the panel-only node.

#include <gtest/gtest.h>

#include <string>

#include "base/core/SmartPtr.h"
#include "engine/core/ProcessorCreator.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/ConstantMultiplyAtom.h"
#include "tmo/common_atoms/StringPanelValue.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/Atom.h"
#include "tmo/component/Component.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/component/PanelOnlyComponentDummyNode.h"
#include "tmo/core/DecimalPort.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// Nothing here deletes nodes after a test, so each test takes the nodes it made and deletes them
// itself, while the engine and the node manager still exist.
class CommonAtomNodesTest : public ::testing::Test {
protected:
    // The tests read the module instances directly and don't ask for the model themselves, so it
    // is asked for here, before each of them.
    void SetUp() override { test::engineModel(); }

    // The counter starts at 1 again in each call, so objects from two calls may carry the same
    // ids. That does no harm here, as no test looks an object up by its id.
    SmartPtr<ModelObject> make(modrix::core::ClassDefinition* c)
    {
        uint32_t nextId = 1;
        return test::makeWithRequiredTargets(c, nextId);
    }

    // Members are destroyed in reverse order: `active` goes before the manager it was made from,
    // and the engine goes last.
    engine::test::TestEngine engine;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
};

// The node counts the panel's two in ports, but it has no out ports, no settings node and an empty
// process function, even after it was asked to update that function.
TEST_F(CommonAtomNodesTest, APanelValuesNodeOffersNoPortsAndNoProcessFunction)
{
    SmartPtr<ModelObject> object = make(TamsoCommonAtomsModule::instance->stringPanelValueClass.get());
    auto* panel = static_cast<StringPanelValue*>(object.get());
    // Two ports, so that the count of 2 below must come from the panel and can't be a fixed 0 or
    // 1.
    for (uint64_t i = 0; i < 2; ++i) {
        panel->insertIntoInPorts(static_cast<core::Port*>(make(core::TamsoCoreModule::instance->decimalPortClass.get()).get()), i);
    }
    auto* node = panel->createNode<PanelOnlyComponentDummyNode>();
    ASSERT_NE(node, nullptr);
    node->updateProcessFunc();
    EXPECT_TRUE(node->processFunc.isEmpty());
    EXPECT_EQ(node->getInputPortCount(), 2u);
    EXPECT_EQ(node->getInputPortType(0), 31u);
    // Index 5 lies beyond the two ports and still gives 31, so the type does not depend on the
    // index. Likewise output 0 has type 30 although there are no outputs.
    EXPECT_EQ(node->getInputPortType(5), 31u);
    EXPECT_EQ(node->getOutputPortCount(), 0u);
    EXPECT_EQ(node->getOutputPortType(0), 30u);
    EXPECT_EQ(node->getOutport(0), nullptr);
    EXPECT_EQ(node->getChannelCount(), 1u);
    EXPECT_EQ(node->getSettingsNode(), nullptr);
    // takeNode() hands the node over, and whoever takes it has to delete it.
    delete panel->takeNode();
}

// A settings node that exists before its atom's node (something asked for
// it first) belongs to that node as soon as it is made.
TEST_F(CommonAtomNodesTest, ASettingsNodeMadeFirstBelongsToTheAtomNodeMadeLater)
{
    // The order is the point of this test: settings are attached and their node is made before the
    // atom has a node of its own.
    SmartPtr<ModelObject> object = make(TamsoCommonAtomsModule::instance->constantMultiplyAtomClass.get());
    auto* atom = static_cast<core::Component*>(object.get());
    SmartPtr<ModelObject> made = make(core::TamsoCoreModule::instance->componentSettingsClass.get());
    auto* settings = static_cast<core::ComponentSettings*>(made.get());
    atom->setSettings(settings);
    auto* early = settings->createNode<core::ComponentSettingsNode>();
    ASSERT_NE(early, nullptr);
    auto* node = atom->createNode<core::ComponentNode>();
    ASSERT_NE(node, nullptr);
    // The same pointer must come back: the atom's node takes up the settings node that exists and
    // doesn't make a second one.
    EXPECT_EQ(node->getSettingsNode(), early);
    // The component node owns it now and deletes it with itself.
    settings->takeNode();
    delete atom->takeNode();
}

// Walks the module's classes, skips the abstract ones and those that are not components, and makes
// one object and one node for each of the others. Each node is deleted before the next object is
// made.
TEST_F(CommonAtomNodesTest, EveryConcreteComponentClassMakesANode)
{
    modrix::core::ClassDefinition* component = core::TamsoCoreModule::instance->componentClass.get();
    std::size_t made = 0;
    for (const auto& c : TamsoCommonAtomsModule::instance->getClasses()) {
        if (c->isAbstract() || !c->isSubclassOf(component)) {
            continue;
        }
        SCOPED_TRACE(c->getName().toStdString());
        SmartPtr<ModelObject> object = make(c.get());
        auto* engineObject = dynamic_cast<core::EngineObject*>(object.get());
        ASSERT_NE(engineObject, nullptr);
        EXPECT_NE(engineObject->createNode<core::EngineObjectNode>(), nullptr);
        delete engineObject->takeNode();
        ++made;
    }
    // The exact count keeps the loop from passing when it skips too much. It has to be changed
    // when a concrete component class joins or leaves the module.
    EXPECT_EQ(made, 108u);
    // The creator is the data's: a constant atom's own processor.
    SmartPtr<ModelObject> multiply = make(TamsoCommonAtomsModule::instance->constantMultiplyAtomClass.get());
    // Compares the full type name, template argument included, so a creator for another variant of
    // the same processor would fail.
    EXPECT_EQ(std::string(static_cast<core::Atom*>(multiply.get())->getProcessorCreator()->getTypeName()),
              "tmo::common_atoms::ConstantArithmeticProcessor<true>");
}

} // namespace
} // namespace tmo::common_atoms
