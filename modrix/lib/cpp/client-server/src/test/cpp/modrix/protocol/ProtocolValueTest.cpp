#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/ListProtocolValue.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/VoidProtocolValue.h"

namespace modrix::protocol {
namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using base::core::Vector;

// One enumeration "test_enums.color" (type id 500): red = 3, green = -1.
class Color final : public core::EnumValue {
public:
    using EnumValue::EnumValue;
    String getEnumName() const override { return String("test_enums.color"); }
    int32_t getEnumTypeId() const override { return 500; }
};

Color* red()
{
    static Color* const value = new Color(String("red"), 3);
    return value;
}

Color* green()
{
    static Color* const value = new Color(String("green"), -1);
    return value;
}

// The receiving side: a model with the enumeration and the objects the test
// registers by id.
class FakeClient final : public ClientOrServer {
public:
    FakeClient() : mModel(new core::Model())
    {
        SmartPtr<core::ModuleDefinition> module(new core::ModuleDefinition(String("test_enums")));
        SmartPtr<core::EnumDefinition> color(new core::EnumDefinition(String("color"), 500));
        color->addValue(red());
        color->addValue(green());
        module->addType(color.get());
        mModel->addModule(module.get());
    }

    core::ModelObject* getObjectById(uint32_t id) override
    {
        auto found = mObjects.find(id);
        return found == mObjects.end() ? nullptr : found->second.get();
    }
    core::Model* getModel() override { return mModel.get(); }
    core::ReadOptions* getReadOptions() override { return core::ReadOptions::nonTransientProperties; }

    // A registered model object (any class will do; protocol values are
    // model objects too).
    SmartPtr<core::ModelObject> registerObject(uint32_t id)
    {
        SmartPtr<core::ModelObject> object(NullProtocolValue::classObject->newInstance());
        object->setObjectId(id);
        mObjects[id] = object;
        return object;
    }

private:
    SmartPtr<core::Model> mModel;
    std::map<uint32_t, SmartPtr<core::ModelObject>> mObjects;
};

// Counts failed assertions instead of stopping the process.
class AssertionRecorder {
public:
    AssertionRecorder()
    {
        messages().clear();
        base::core::pushAssertionHandler(&record);
    }
    ~AssertionRecorder() { base::core::popAssertionHandler(); }

    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> list;
        return list;
    }

private:
    static int record(const String& condition, const String& message, const char*, const char*, int, bool*)
    {
        messages().push_back(message.toStdString());
        return 0;
    }
};

class ProtocolValueTest : public ::testing::Test {
protected:
    void SetUp() override { ProtocolModel::getInstance(); }

    SmartPtr<Object> roundTrip(Object* value)
    {
        SmartPtr<ProtocolValue> converted = ProtocolValue::createFromObject(value, &client);
        return converted->getValueAsObject(&client);
    }

    FakeClient client;
};

template <class T>
T* as(const SmartPtr<Object>& object)
{
    return dynamic_cast<T*>(object.get());
}

TEST_F(ProtocolValueTest, EachKindTurnsIntoItsClassAndBackIntoAnEqualValue)
{
    base::core::UUID uuid = base::core::UUID::random();
    struct Row {
        const char* name;
        std::function<SmartPtr<Object>()> make;
        const char* protocolClass;
        std::function<bool(const SmartPtr<Object>&)> same;
    };
    const std::vector<Row> rows = {
        {"bool", [] { return SmartPtr<Object>(base::core::BoolObject::valueOf(true)); }, "bool_protocol_value",
         [](auto& o) { return o.get() == base::core::BoolObject::valueOf(true); }},
        {"byte", [] { return SmartPtr<Object>(new base::core::Int8(-1)); }, "byte_protocol_value",
         [](auto& o) { return as<base::core::Int8>(o) && as<base::core::Int8>(o)->getValue() == -1; }},
        {"int16", [] { return SmartPtr<Object>(new base::core::Int16(-32768)); }, "int16_protocol_value",
         [](auto& o) { return as<base::core::Int16>(o) && as<base::core::Int16>(o)->getValue() == -32768; }},
        {"int32", [] { return SmartPtr<Object>(new base::core::Int32(INT32_MIN)); }, "int32_protocol_value",
         [](auto& o) { return as<base::core::Int32>(o) && as<base::core::Int32>(o)->getValue() == INT32_MIN; }},
        {"int64", [] { return SmartPtr<Object>(new base::core::Int64(INT64_MAX)); }, "int64_protocol_value",
         [](auto& o) { return as<base::core::Int64>(o) && as<base::core::Int64>(o)->getValue() == INT64_MAX; }},
        {"float", [] { return SmartPtr<Object>(new base::core::Float(0.1f)); }, "float_protocol_value",
         [](auto& o) { return as<base::core::Float>(o) && as<base::core::Float>(o)->getValue() == 0.1f; }},
        {"double", [] { return SmartPtr<Object>(new base::core::Double(-2.5e300)); }, "double_protocol_value",
         [](auto& o) { return as<base::core::Double>(o) && as<base::core::Double>(o)->getValue() == -2.5e300; }},
        {"string", [] { return SmartPtr<Object>(new base::core::Value<String>(String("Grüße"))); },
         "string_protocol_value",
         [](auto& o) {
             auto* v = as<base::core::Value<String>>(o);
             return v && v->getValue() == String("Grüße");
         }},
        {"UUID", [uuid] { return SmartPtr<Object>(new base::core::Value<base::core::UUID>(uuid)); },
         "UUID_protocol_value",
         [uuid](auto& o) {
             auto* v = as<base::core::Value<base::core::UUID>>(o);
             return v && v->getValue() == uuid;
         }},
        {"byte array", [] { return SmartPtr<Object>(new Vector<unsigned char>({0, 255, 7})); },
         "byte_array_protocol_value",
         [](auto& o) {
             auto* v = as<Vector<unsigned char>>(o);
             return v && v->getElements() == std::vector<unsigned char>{0, 255, 7};
         }},
        {"int16 array", [] { return SmartPtr<Object>(new Vector<short>({-2, 300})); }, "int16_array_protocol_value",
         [](auto& o) {
             auto* v = as<Vector<short>>(o);
             return v && v->getElements() == std::vector<short>{-2, 300};
         }},
        {"empty int32 array", [] { return SmartPtr<Object>(new Vector<int>()); }, "int32_array_protocol_value",
         [](auto& o) { return as<Vector<int>>(o) && as<Vector<int>>(o)->isEmpty(); }},
        {"int64 array", [] { return SmartPtr<Object>(new Vector<long long>({INT64_MIN, 1})); },
         "int64_array_protocol_value",
         [](auto& o) {
             auto* v = as<Vector<long long>>(o);
             return v && v->getElements() == std::vector<long long>{INT64_MIN, 1};
         }},
        {"string array", [] { return SmartPtr<Object>(new Vector<String>({String("a"), String()})); },
         "string_array_protocol_value",
         [](auto& o) {
             auto* v = as<Vector<String>>(o);
             return v && v->size() == 2 && v->get(0) == String("a") && v->get(1).length() == 0;
         }},
        {"float array", [] { return SmartPtr<Object>(new Vector<float>({1.5f})); }, "float_array_protocol_value",
         [](auto& o) {
             auto* v = as<Vector<float>>(o);
             return v && v->getElements() == std::vector<float>{1.5f};
         }},
        {"double array", [] { return SmartPtr<Object>(new Vector<double>({-0.0, 1e-300})); },
         "double_array_protocol_value",
         [](auto& o) {
             auto* v = as<Vector<double>>(o);
             return v && v->getElements() == std::vector<double>{-0.0, 1e-300};
         }},
        {"enum", [] { return SmartPtr<Object>(green()); }, "enum_value_protocol_value",
         [](auto& o) { return o.get() == green(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPtr<Object> original = row.make();
        SmartPtr<ProtocolValue> converted = ProtocolValue::createFromObject(original.get(), &client);
        EXPECT_EQ(converted->getClassDefinition()->getName().toStdString(), row.protocolClass);
        SmartPtr<Object> back = converted->getValueAsObject(&client);
        EXPECT_TRUE(row.same(back));
        if (original.get() != base::core::BoolObject::valueOf(true) && original.get() != green()) {
            EXPECT_NE(back.get(), original.get()) << "a new object, not the original";
        }
    }
}

TEST_F(ProtocolValueTest, NullAndVoidResolveToNull)
{
    SmartPtr<ProtocolValue> null = ProtocolValue::createFromObject(nullptr, &client);
    EXPECT_NE(dynamic_cast<NullProtocolValue*>(null.get()), nullptr);
    EXPECT_EQ(null->getValueAsObject(&client).get(), nullptr);
    SmartPtr<core::ModelObject> voidValue(VoidProtocolValue::classObject->newInstance());
    EXPECT_EQ(static_cast<ProtocolValue*>(voidValue.get())->getValueAsObject(&client).get(), nullptr);
}

TEST_F(ProtocolValueTest, ModelObjectsTravelByIdAndListsKeepNullsAndNesting)
{
    SmartPtr<core::ModelObject> a = client.registerObject(7);
    SmartPtr<core::ModelObject> b = client.registerObject(9);
    SmartPtr<Vector<SmartPtr<core::ModelObject>>> objects(new Vector<SmartPtr<core::ModelObject>>({a, nullptr, b}));

    SmartPtr<Object> back = roundTrip(objects.get());
    auto* resolved = as<Vector<SmartPtr<Object>>>(back);
    ASSERT_NE(resolved, nullptr);
    ASSERT_EQ(resolved->size(), 3);
    EXPECT_EQ(resolved->get(0).get(), a.get());
    EXPECT_EQ(resolved->get(1).get(), nullptr);
    EXPECT_EQ(resolved->get(2).get(), b.get());

    // A list inside a list comes back as a vector inside a vector.
    SmartPtr<ProtocolValue> inner = ProtocolValue::createFromObject(objects.get(), &client);
    SmartPtr<ListProtocolValue> outer = ListProtocolValue::create();
    outer->insertIntoValues(inner.get(), 0);
    SmartPtr<Object> nested = outer->getValueAsObject(&client);
    auto* outerVector = as<Vector<SmartPtr<Object>>>(nested);
    ASSERT_NE(outerVector, nullptr);
    ASSERT_EQ(outerVector->size(), 1);
    auto* innerVector = dynamic_cast<Vector<SmartPtr<Object>>*>(outerVector->get(0).get());
    ASSERT_NE(innerVector, nullptr);
    EXPECT_EQ(innerVector->size(), 3);
}

TEST_F(ProtocolValueTest, TwoTrueValuesResolveToTheSameSharedObject)
{
    SmartPtr<Object> first = roundTrip(base::core::BoolObject::valueOf(true));
    SmartPtr<Object> second = BoolProtocolValue::create(true)->getValueAsObject(&client);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(roundTrip(base::core::BoolObject::valueOf(false)).get(), base::core::BoolObject::valueOf(false));
}

// What the peer sends is checked: a pointer, an enum name or an enum value id
// that the receiver lacks, and an enum name that names something other than
// an enumeration, resolve to null after a failed-assertion report.
TEST_F(ProtocolValueTest, UnresolvablePeerValuesAreReportedAndResolveToNull)
{
    AssertionRecorder recorder;
    struct Row {
        const char* name;
        std::function<SmartPtr<ProtocolValue>()> make;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"unknown object id",
         [this] {
             SmartPtr<core::ModelObject> unregistered(NullProtocolValue::classObject->newInstance());
             unregistered->setObjectId(42);
             return ProtocolValue::createFromObject(unregistered.get(), &client);
         },
         "No object found with id 42"},
        {"unknown enumeration", [] { return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(String("test_enums.size"), 3)); },
         "Unsupported operation: No enumeration named test_enums.size"},
        {"unknown value id", [] { return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(String("test_enums.color"), 4)); },
         "Unsupported operation: No value with id 4 in enumeration test_enums.color"},
        {"a class, not an enumeration", [] { return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(String("core.object"), 3)); },
         "Unsupported operation: No enumeration named core.object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AssertionRecorder::messages().clear();
        SmartPtr<ProtocolValue> value = row.make();
        EXPECT_EQ(value->getValueAsObject(&client).get(), nullptr);
        ASSERT_EQ(AssertionRecorder::messages().size(), 1u);
        EXPECT_EQ(AssertionRecorder::messages()[0], row.message);
    }
}

TEST_F(ProtocolValueTest, AnEnumNameAndNumberResolveToTheIdenticalEnumValue)
{
    SmartPtr<Object> back = EnumValueProtocolValue::create(String("test_enums.color"), 3)->getValueAsObject(&client);
    EXPECT_EQ(back.get(), red());
}

using ProtocolValueDeathTest = ProtocolValueTest;

TEST_F(ProtocolValueDeathTest, ValuesWithoutAProtocolFormStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class Counter final : public base::core::Int32 {
    public:
        Counter() : Int32(1) {}
    };
    SmartPtr<Object> subclass(new Counter());
    EXPECT_DEATH(ProtocolValue::createFromObject(subclass.get(), &client),
                 "Illegal state: Cannot create a value object for an object of type .*Counter");
    SmartPtr<Object> bools(new Vector<bool>({true}));
    EXPECT_DEATH(ProtocolValue::createFromObject(bools.get(), &client),
                 "Cannot create a value object for an object of type base::core::Vector<bool>");
}

} // namespace
} // namespace modrix::protocol
