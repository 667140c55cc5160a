#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BigWireTree.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "support/Sha256.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using Bytes = std::vector<uint8_t>;

// Another vector stream class: the writer keeps its own walk for the plain
// vector stream only, so this one takes the general walk.
class OtherStream final : public base::core::VectorOutputStream {
public:
    using VectorOutputStream::VectorOutputStream;
};

Bytes writeTree(ModelObject* root, const WriteOptions* options, bool plain)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(plain ? new base::core::VectorOutputStream(&bytes)
                                                          : new OtherStream(&bytes));
    SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    root->write(*output, options);
    return bytes;
}

struct PinnedTree {
    const char* what;
    SmartPtr<wire::Item> (*build)();
    const WriteOptions* writeOptions;
    ReadOptions* readOptions;
    std::size_t size;
    const char* sha256;
};

// The 100,001-item trees of the wire benches, pinned to the bytes the writer
// gave them before it took values straight from the objects and packed texts
// and bool arrays in words: stored documents and the other side of the
// protocol depend on every byte. Both walks must give them, and a read of
// them must write them again unchanged.
TEST(CompactTreeWriterTest, LargeTreesKeepTheirBytes)
{
    const PinnedTree trees[] = {
        {"one name, non-transient", &wirebench::bigTree, WriteOptions::nonTransientProperties,
         ReadOptions::nonTransientProperties, 4934890,
         "9187998abc3597f37d505f83564060706d23079865f0682518d4870f9ca6098a"},
        {"distinct names and two classes, non-transient", &wirebench::realisticTree,
         WriteOptions::nonTransientProperties, ReadOptions::nonTransientProperties, 5315191,
         "252de8d282f8666750a3242ef6752c049c2ff5df10448a7882e508cc9ee0a715"},
        {"distinct names and two classes, every property", &wirebench::realisticTree, WriteOptions::allProperties,
         ReadOptions::allProperties, 6115199, "dcd9427a73c31251948bd1ba063bbe72cb9807ddc0b9ea60df319b181639db34"},
    };
    for (const PinnedTree& tree : trees) {
        SCOPED_TRACE(tree.what);
        const SmartPtr<wire::Item> root = tree.build();
        const Bytes bytes = writeTree(root.get(), tree.writeOptions, true);
        EXPECT_EQ(bytes.size(), tree.size);
        EXPECT_EQ(support::sha256Hex(bytes), tree.sha256);
        EXPECT_TRUE(writeTree(root.get(), tree.writeOptions, false) == bytes) << "the general walk differs";

        const SmartPtr<ModelObject> read = root->getClassDefinition()->readObjectFromData(bytes, tree.readOptions);
        EXPECT_TRUE(writeTree(read.get(), tree.writeOptions, true) == bytes) << "the tree read back writes otherwise";
    }
}

} // namespace
} // namespace modrix::core
