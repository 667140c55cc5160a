#pragma once

// Test support: atoms of the common-atoms module made with their required
// targets and their nodes, beside a recording node manager that shows what
// each setter tells the node.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "support/TestEngine.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {

// A recorded message as "<id in hex> <tag>:<value>"; a shared object (tag
// 12) as `object` describes it, when given.
inline std::string messageLine(const test::NodeRecord& record,
                               const std::function<std::string(const void*)>& object = {})
{
    std::ostringstream line;
    line << std::hex << record.kindOrMessageId << std::dec;
    for (const test::RecordedArgument& a : record.arguments) {
        line << " " << a.tag << ":";
        if (a.tag == 4 || a.tag == 5) {
            line << a.number;
        } else if (a.tag == 12 && object) {
            line << object(a.pointer);
        } else {
            line << a.integer;
        }
    }
    return line.str();
}

class AtomMembersFixture : public ::testing::Test {
protected:
    // An atom of `name` with its node, the node manager's records cleared.
    template <class T>
    T* make(const char* name)
    {
        test::engineModel();
        uint32_t nextId = 1;
        auto* c = test::engineModel().findClass(base::core::String((std::string("tamso_common_atoms.") + name).c_str()));
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* atom = dynamic_cast<T*>(held.back().get());
        EXPECT_NE(atom->template createNode<core::EngineObjectNode>(), nullptr) << name;
        manager.records.clear();
        return atom;
    }
    void TearDown() override
    {
        for (auto& object : held) {
            delete static_cast<core::EngineObject*>(object.get())->takeNode();
        }
    }
    // The messages recorded since the last look: "<id in hex> <tag>:<value>";
    // a shared object (tag 12) as `object` describes it, when given.
    std::vector<std::string> sent(const std::function<std::string(const void*)>& object = {})
    {
        std::vector<std::string> lines;
        for (const test::NodeRecord& record : manager.messages()) {
            lines.push_back(messageLine(record, object));
        }
        manager.records.clear();
        return lines;
    }

    engine::test::TestEngine engine;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
};

} // namespace tmo::common_atoms
