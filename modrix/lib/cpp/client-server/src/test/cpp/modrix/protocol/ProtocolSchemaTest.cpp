// The registered protocol classes against the schema's canonical text: ids,
// kinds, superclasses and the member lists that the hand-written message code
// relies on (member ids, kinds, bounds and traits).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/StringBuilder.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/io/ClassIdentifier.h"
#include "modrix/protocol/ProtocolModel.h"

namespace modrix::protocol {
namespace {

using base::core::String;

// The canonical text's lines per class, without the subclass line (the
// registered module may hold only part of the schema's classes).
std::map<std::string, std::vector<std::string>> goldenClasses()
{
    std::ifstream file(QUONTA_SCHEMA_DIR "/golden/canonical-schema-protocol.txt");
    std::map<std::string, std::vector<std::string>> classes;
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("class ", 0) == 0) {
            std::string name = line.substr(6, line.find(' ', 6) - 6);
            current = &classes[name];
            current->push_back(line);
        } else if (line.rfind("  ", 0) == 0 && current) {
            if (line.rfind("  subclasses ", 0) != 0) {
                current->push_back(line);
            }
        } else {
            current = nullptr;
        }
    }
    return classes;
}

template <class Box>
std::string bounds(Box* minimum, Box* maximum)
{
    std::string text;
    if (minimum) {
        text += " min=" + std::to_string(minimum->getValue());
    }
    if (maximum) {
        text += " max=" + std::to_string(maximum->getValue());
    }
    return text;
}

std::string attributeType(core::MemberDefinition* member, std::string& extra)
{
    if (auto* a = dynamic_cast<core::Int32AttributeDefinition*>(member)) {
        extra = bounds(a->getMinimum(), a->getMaximum());
        return "int32";
    }
    if (auto* a = dynamic_cast<core::Int64AttributeDefinition*>(member)) {
        extra = bounds(a->getMinimum(), a->getMaximum());
        return "int64";
    }
    struct Kind {
        bool (*is)(core::MemberDefinition*);
        const char* name;
    };
#define KIND(Definition, name)                                                                                         \
    Kind { [](core::MemberDefinition* m) { return dynamic_cast<core::Definition*>(m) != nullptr; }, name }
    static const Kind kinds[] = {
        KIND(BoolAttributeDefinition, "bool"),
        KIND(FloatAttributeDefinition, "float"),
        KIND(DoubleAttributeDefinition, "double"),
        KIND(StringAttributeDefinition, "string"),
        KIND(UUIDAttributeDefinition, "uuid"),
        KIND(ByteArrayAttributeDefinition, "byte_array"),
        KIND(BoolArrayAttributeDefinition, "bool_array"),
        KIND(Int16ArrayAttributeDefinition, "int16_array"),
        KIND(Int32ArrayAttributeDefinition, "int32_array"),
        KIND(Int64ArrayAttributeDefinition, "int64_array"),
        KIND(FloatArrayAttributeDefinition, "float_array"),
        KIND(DoubleArrayAttributeDefinition, "double_array"),
        KIND(StringArrayAttributeDefinition, "string_array"),
    };
#undef KIND
    for (const Kind& kind : kinds) {
        if (kind.is(member)) {
            return kind.name;
        }
    }
    return "?";
}

// The class in the canonical form, member by member.
std::vector<std::string> describe(core::ClassDefinition* c)
{
    std::vector<std::string> lines;
    std::ostringstream head;
    head << "class " << c->getQualifiedName().toStdString() << " id " << c->getClassId()
         << (c->isAbstract() ? " abstract" : " concrete") << " super "
         << (c->getSuperclass() ? c->getSuperclass()->getQualifiedName().toStdString() : "-")
         << (c->hasDefaultConstructor() ? " default_constructor" : "");
    lines.push_back(head.str());
    for (const auto& held : c->getMembers()) {
        core::MemberDefinition* member = held.get();
        std::ostringstream line;
        int traits = member->getClassTraits();
        if (auto* many = dynamic_cast<core::OneToManyRelationshipDefinition*>(member)) {
            line << "  to_many " << member->getMemberId() << " " << member->getName().toStdString() << " "
                 << many->getOwnershipKind()->toStdString()
                 << " target=" << many->getTargetClass()->getQualifiedName().toStdString()
                 << " item=" << many->getSingularName().toStdString() << " traits=" << traits;
        } else if (auto* one = dynamic_cast<core::OneToOneRelationshipDefinition*>(member)) {
            line << "  to_one " << member->getMemberId() << " " << member->getName().toStdString() << " "
                 << one->getOwnershipKind()->toStdString()
                 << " target=" << one->getTargetClass()->getQualifiedName().toStdString()
                 << (one->isNullAllowed() ? " nullable" : " required") << " traits=" << traits;
        } else {
            std::string extra;
            std::string type = attributeType(member, extra);
            bool transient = static_cast<core::PropertyDefinition*>(member)->isTransient();
            line << "  attribute " << member->getMemberId() << " " << member->getName().toStdString() << " " << type
                 << extra << (transient ? " transient" : "") << " traits=" << traits;
        }
        lines.push_back(line.str());
    }
    return lines;
}

// The framework's id attribute is the framework's: its traits byte is pinned
// by the framework's own tests, not by this module's.
std::vector<std::string> withoutIdTraits(std::vector<std::string> lines)
{
    for (std::string& line : lines) {
        if (line.rfind("  attribute 14 managed_object_ID ", 0) == 0) {
            line.erase(line.rfind(" traits="));
        }
    }
    return lines;
}

TEST(ProtocolSchemaTest, RegisteredClassesMatchTheSchemaText)
{
    core::Model* model = ProtocolModel::getInstance();
    core::ModuleDefinition* module = model->getModule(String("modrix_protocol"));
    ASSERT_NE(module, nullptr);
    std::map<std::string, std::vector<std::string>> golden = goldenClasses();
    ASSERT_FALSE(golden.empty());
    for (const auto& c : module->getClasses()) {
        std::string name = c->getQualifiedName().toStdString();
        SCOPED_TRACE(name);
        ASSERT_TRUE(golden.count(name));
        EXPECT_EQ(withoutIdTraits(describe(c.get())), withoutIdTraits(golden[name]));
        // Found again by id and by qualified name.
        EXPECT_EQ(model->findClass(c->getClassId()), c.get());
        EXPECT_EQ(model->findClass(c->getQualifiedName()), c.get());
    }
}

TEST(ProtocolSchemaTest, IdsOutsideTheTableAreUnknown)
{
    core::Model* model = ProtocolModel::getInstance();
    EXPECT_EQ(model->findClass(10)->getName(), String("object"));
    EXPECT_EQ(model->findClass(11)->getName(), String("unique_object"));
    for (int32_t id : {1, 9, 45, 110, 122}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(model->getClass(modrix::io::ClassIdentifier{id, String()}),
                     core::UnknownClassIDException);
    }
}

TEST(ProtocolSchemaTest, TheModelIsBuiltOnce)
{
    EXPECT_EQ(ProtocolModel::getInstance(), ProtocolModel::getInstance());
    EXPECT_EQ(ProtocolModel::getInstance()->getModuleCount(), 2u);
}

} // namespace
} // namespace modrix::protocol
