#pragma once

// A managed tree of fixture parts whose event thread runs on the test thread,
// a client over it, and a recorder of failed assertions that lets the
// process go on, so that a refused request can be checked afterwards.
//
//   part 1 (root): children [part 2, part 3]; part 2's slot holds part 4.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "FixtureSchema.h"
#include "base/core/Assertions.h"
#include "base/core/Thread.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/Request.h"

namespace modrix::protocol::fixture {

// The fixture's model, built once.
inline core::Model& fixtureModel()
{
    static core::Model* const model = [] {
        auto* made = new core::Model();
        made->incrementRefCount();
        FixtureModule::ensureRegistered(*made);
        return made;
    }();
    return *model;
}

class TreeClient final : public ClientOrServer {
public:
    explicit TreeClient(core::ObjectManager* manager, core::Model* model = &fixtureModel())
        : mManager(manager), mModel(model)
    {
    }
    core::ModelObject* getObjectById(uint32_t id) override
    {
        auto extra = extras.find(id);
        return extra != extras.end() ? extra->second : mManager->getObjectById(id);
    }
    core::Model* getModel() override { return mModel; }
    core::ReadOptions* getReadOptions() override { return core::ReadOptions::allProperties; }

    // Objects known by id outside the tree.
    std::map<uint32_t, core::ModelObject*> extras;

private:
    core::ObjectManager* mManager;
    core::Model* mModel;
};

// A fresh directory, removed with its content: the children of death tests
// enter it so that the dump files of their fatal stops land there.
class DumpDir {
public:
    DumpDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quonta-requests-XXXXXX").string();
        mPath = ::mkdtemp(pattern.data());
    }
    ~DumpDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    void enter() const
    {
        if (::chdir(mPath.c_str()) != 0) {
            std::abort();
        }
    }

private:
    std::string mPath;
};

// Expects `statement` to end the process with a report matching `pattern`,
// its dump file written to a directory of its own.
#define EXPECT_FATAL_REPORT(statement, pattern)                                                                        \
    do {                                                                                                               \
        ::modrix::protocol::fixture::DumpDir dumpDir_;                                                                 \
        EXPECT_DEATH(                                                                                                  \
            {                                                                                                          \
                dumpDir_.enter();                                                                                      \
                statement;                                                                                             \
            },                                                                                                         \
            pattern);                                                                                                  \
    } while (false)

// The messages of the failed assertions since the fixture was set up.
std::vector<std::string>& failedAssertions();

class RequestFixture : public ::testing::Test {
protected:
    RequestFixture();
    ~RequestFixture() override;

    // Applies `request` as one event of the tree's manager.
    void apply(Request* request);
    // The tree's shape and values, for comparing before and after.
    std::string snapshot() const;

    base::core::SmartPtr<Part> root;
    core::EventDrivenThread thread;
    base::core::SmartPtr<core::DefaultObjectManager> manager;
    TreeClient client;
};

} // namespace modrix::protocol::fixture
