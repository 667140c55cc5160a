#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "support/Sha256.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// The demo project (every required member, nothing more) and the small
// project of tracks, written with every property as the engine and the user
// interface exchange them, pinned to the bytes the compact writer gave them
// before it took values straight from the objects and packed texts and bool
// arrays in words. A saved project read back must write the same bytes.
TEST(TamsoDocumentBytesTest, ProjectsKeepTheirCompactBytes)
{
    test::engineModel();
    uint32_t nextId = 1;
    struct Pinned {
        const char* what;
        SmartPtr<ModelObject> root;
        std::size_t size;
        const char* sha256;
    } projects[] = {
        {"the demo project",
         test::makeWithRequiredTargets(TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId), 3443,
         "8a7933b61922a6d2cef6c6728dd3ae6454232facb3c4692a7289b31a13feb908"},
        {"the track document", test::makeTrackDocument().root, 7439,
         "006e459966a018b7b4884a862f9cc413e8966d26cc1466459d5c3ab3a4e31aa3"},
    };
    for (const Pinned& project : projects) {
        SCOPED_TRACE(project.what);
        const std::vector<uint8_t> bytes = test::writeCompactBytes(project.root.get());
        EXPECT_EQ(bytes.size(), project.size);
        EXPECT_EQ(support::sha256Hex(bytes), project.sha256);
        const SmartPtr<ModelObject> read =
            test::readCompactBytes(TamsoCoreModule::instance->tamsoDocumentClass.get(), bytes);
        EXPECT_TRUE(test::writeCompactBytes(read.get()) == bytes) << "the project read back writes otherwise";
    }
}

} // namespace
} // namespace tmo::core
