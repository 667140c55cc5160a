#pragma once

// What the protocol value tests share: a receiving side with one enumeration
// and registered objects, an assertion recorder, and the conversion table.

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
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"

namespace modrix::protocol::test {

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

inline Color* red()
{
    static Color* const value = new Color(String("red"), 3);
    return value;
}

inline Color* green()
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
        ProtocolModel::getInstance();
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
        SmartPtr<core::ModelObject> object(ModrixProtocolModule::instance->nullProtocolValueClass->newInstance());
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

template <class T>
T* as(const SmartPtr<Object>& object)
{
    return dynamic_cast<T*>(object.get());
}

// One row per kind of the conversion table: a model-side value, the class
// of its protocol form, and whether a resolved value equals it. Registers the
// objects 7 and 9 with `client`.
struct ConversionRow {
    const char* name;
    std::function<SmartPtr<Object>()> make;
    const char* protocolClass;
    std::function<bool(const SmartPtr<Object>&)> same;
};

std::vector<ConversionRow> conversionRows(FakeClient& client);

} // namespace modrix::protocol::test
