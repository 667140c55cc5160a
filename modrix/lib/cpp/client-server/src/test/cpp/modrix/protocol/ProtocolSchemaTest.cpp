// The protocol model as the connections use it: every class of the module
// found by id and by qualified name, nothing else. The classes' members are
// compared with the schema's canonical text by the schema-dump test.

#include <gtest/gtest.h>

#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/io/ClassIdentifier.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/protocol/ProtocolModel.h"

namespace modrix::protocol {
namespace {

using base::core::String;

TEST(ProtocolSchemaTest, EveryClassIsFoundByIdAndByQualifiedName)
{
    core::Model* model = ProtocolModel::getInstance();
    core::ModuleDefinition* module = model->getModule(String("modrix_protocol"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getClasses().size(), 89u);
    for (const auto& c : module->getClasses()) {
        SCOPED_TRACE(c->getQualifiedName().toStdString());
        EXPECT_EQ(model->getClass(modrix::io::ClassIdentifier{c->getClassId(), String()}), c.get());
        EXPECT_EQ(model->findClass(c->getQualifiedName()), c.get());
    }
    EXPECT_EQ(model->findClass(String("modrix_protocol.login_request"))->getClassId(), 79);
}

TEST(ProtocolSchemaTest, IdsOutsideTheTableAreUnknown)
{
    core::Model* model = ProtocolModel::getInstance();
    EXPECT_EQ(model->findClass(10)->getName(), String("object"));
    EXPECT_EQ(model->findClass(11)->getName(), String("unique_object"));
    for (int32_t id : {1, 9, 45, 46, 60, 99, 110, 117, 122}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(model->getClass(modrix::io::ClassIdentifier{id, String()}), core::UnknownClassIDException);
    }
}

TEST(ProtocolSchemaTest, TheModelHoldsTheFrameworkModuleAndTheProtocolModuleOnly)
{
    core::Model* model = ProtocolModel::getInstance();
    EXPECT_EQ(ProtocolModel::getInstance(), model);
    ASSERT_EQ(model->getModuleCount(), 2u);
    EXPECT_EQ(model->getModules()[0]->getName(), String("core"));
    EXPECT_EQ(model->getModules()[1].get(), ModrixProtocolModule::instance);
}

} // namespace
} // namespace modrix::protocol
