// The shared-resource atom processor, built by its creator from port layouts.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "support/TestEngine.h"
#include "tmo/component/SharedResourceAtom.h"
#include "tmo/component/SharedResourceAtomProcessor.h"

namespace tmo::core {
namespace {

// Builds the smallest layout that create needs here: the atom's creator, the port types of both
// sides, and an oversampling setting of one.
engine::PortLayout layoutOf(engine::PortTypeList inports, engine::PortTypeList outports)
{
    engine::PortLayout layout;
    // The temporary atom is gone once this statement ends, so the layout relies on the creator
    // outliving the atom that handed it out.
    layout.creator = SharedResourceAtom().getProcessorCreator();
    layout.inportTypes = inports;
    layout.outportTypes = outports;
    layout.oversampling = engine::getOversamplingOneX();
    return layout;
}

TEST(SharedResourceAtomProcessorTest, IsReadyAtOnceOnlyWithoutInportsWhateverTheVoicePosition)
{
    engine::test::TestEngine engine;
    struct Row {
        const char* what;
        engine::PortTypeList inports;
        bool ready;
    };
    const Row rows[] = {
        {"no inports", {}, true},
        {"two inports", {9, 26}, false},
    };
    for (const Row& row : rows) {
        // Two different voice positions run against each row with the same expectation, so
        // readiness can follow only from the inport list.
        for (engine::ProcessorCreationArgument position : {engine::ProcessorCreationArgument{1, 0},
                                                           engine::ProcessorCreationArgument{8, 5}}) {
            SCOPED_TRACE(std::string(row.what) + ", voice " + std::to_string(position.voiceIndex));
            engine::PortLayout layout = layoutOf(row.inports, {12, 1});
            // The creator gets the layout and the position by address, and the unique_ptr takes
            // over the returned raw pointer.
            std::unique_ptr<engine::Processor> processor(layout.creator->create(&layout, &position));
            auto* made = dynamic_cast<SharedResourceAtomProcessor*>(processor.get());
            // Ends the test on a wrong type, because the checks below dereference the cast result.
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->getNumInports(), row.inports.size());
            EXPECT_EQ(made->getNumOutports(), 2u);
            EXPECT_EQ(made->isReady(), row.ready);
            // The record must name this very processor as the object to run, even though a null
            // argument is passed.
            const engine::ProcessableAndProcessFunc record = made->chooseProcessFunc(nullptr);
            EXPECT_EQ(record.processable, processor.get());
            EXPECT_FALSE(record.isEmpty());
        }
    }
    EXPECT_STREQ(SharedResourceAtom().getProcessorCreator()->getTypeName(), "tmo::core::SharedResourceAtomProcessor");
}

// An outport that cannot be sized (a 44.1/48 kHz family rate on an engine at
// neither) throws once the inports exist; create frees what it made.
TEST(SharedResourceAtomProcessorTest, CreateFreesItsStorageWhenAPortThrows)
{
    engine::test::TestEngine engine(50000);
    engine::PortLayout layout = layoutOf({9, 26}, {1});
    // Replaces the one-times setting from layoutOf before create reads the layout.
    layout.oversampling = engine::getOversampling(5);
    // A throw returns no pointer, so whatever was built before it can be released only inside
    // create.
    EXPECT_THROW(layout.creator->create(&layout, nullptr), std::runtime_error);
}

} // namespace
} // namespace tmo::core
