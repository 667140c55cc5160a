// Writes the compact-tree seeds: trees of the test schema in the form the
// writer gives them.

#include <cstdio>

#include "FuzzSupport.h"
#include "TestSchemaTrees.h"
#include "modrix/core/ModelObject.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    using namespace quonta::fuzz;
    writeSeed(argv[1], "gadget-tree", toCompact(makeGadgetTree().get()));
    writeSeed(argv[1], "empty-gadget", toCompact(makeObject("gadgets.gadget", 0).get()));
    writeSeed(argv[1], "part", toCompact(makeObject("gadgets.special_part", 0).get()));
    return 0;
}
