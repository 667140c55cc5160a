// Writes the json-tree seeds: trees of the test schema in the form the JSON
// writer gives them.

#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "TestSchemaTrees.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"

namespace {

// Takes a borrowed root, which must stay alive for the call; the options decide which properties
// reach the text.
std::string toJson(modrix::core::ModelObject* root, const modrix::core::WriteOptions* options)
{
    // Declared before the stream, which holds its address, so it is destroyed after the stream and
    // output.
    std::string text;
    base::core::SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&text));
    base::core::SmartPtr<modrix::io::ObjectOutput> output =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    root->write(*output, options);
    // Must come before the return, or text the output still buffers could be missing from the
    // seed.
    output->flush();
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    using namespace quonta::fuzz;
    using modrix::core::WriteOptions;
    // The temporary tree lives until the whole statement ends, so the raw pointer stays valid
    // while toJson runs.
    writeSeed(argv[1], "gadget-tree.json", toJson(makeGadgetTree().get(), WriteOptions::allProperties));
    // A form the fuzzer's own write step, which passes allProperties, does not ask for.
    writeSeed(argv[1], "gadget-tree-non-default.json", toJson(makeGadgetTree().get(), WriteOptions::nonDefaultProperties));
    writeSeed(argv[1], "part.json", toJson(makeObject("gadgets.special_part", 5).get(), WriteOptions::allProperties));
    return 0;
}
