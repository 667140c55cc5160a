/*
 * Turns recorded node traffic into lines of text that tests can compare. Each record gives one
 * line, in the order of the records, and node addresses are replaced by the names the objects were
 * added under, so the text does not change from run to run.
 */
#include "tmo/test/NamedObjects.h"

#include "engine/core/Arguments.h"

namespace tmo::test {

std::string NamedObjects::nameOfNode(const void* node) const
{
    // Handled before the search because an object added without a node would match a null pointer
    // and lend it its name.
    if (node == nullptr) {
        return "null";
    }
    for (const auto& [object, name] : mNames) {
        // Compares with the node the object has now, not the one it had when the record was taken:
        // describe records before their nodes are deleted or replaced.
        if (object->getNode() == node) {
            return name;
        }
    }
    return "?";
}

std::vector<std::string> NamedObjects::describe(const std::vector<NodeRecord>& records) const
{
    std::vector<std::string> out;
    for (const NodeRecord& r : records) {
        std::string line;
        switch (r.type) {
        case NodeRecord::message:
            line = "message " + nameOfNode(r.target) + " " + std::to_string(r.kindOrMessageId);
            for (const RecordedArgument& a : r.arguments) {
                line += " " + std::to_string(a.tag) + ":";
                if (a.tag == engine::Arguments::senderPointer) {
                    line += nameOfNode(a.pointer);
                } else if (a.tag == engine::Arguments::float32 || a.tag == engine::Arguments::float64) {
                    // Six decimals, as std::to_string gives them: 0.5 is written as 0.500000.
                    line += std::to_string(a.number);
                } else {
                    // Integers, booleans and times end here. So do pointers other than the sender,
                    // which print as 0 because only their `pointer` field was filled.
                    line += std::to_string(a.integer);
                }
            }
            break;
        case NodeRecord::addChild:
        case NodeRecord::removeChild:
            line = std::string(r.type == NodeRecord::addChild ? "add " : "remove ") + nameOfNode(r.target) + " " +
                   std::to_string(r.kindOrMessageId) + " " + nameOfNode(r.child) + " " + std::to_string(r.index);
            break;
        case NodeRecord::clearChildren:
            line = "clear " + nameOfNode(r.target) + " " + std::to_string(r.kindOrMessageId);
            break;
        case NodeRecord::freeArguments:
            line = "free";
            break;
        }
        out.push_back(line);
    }
    return out;
}

} // namespace tmo::test
