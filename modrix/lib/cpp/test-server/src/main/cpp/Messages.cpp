#include "modrix/testserver/Messages.h"

#include <string>

#include "base/core/Exception.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/ProtocolModel.h"

namespace modrix::testserver {

using base::core::SmartPtr;
using base::core::String;

namespace {

template <class Definition>
Definition* member(core::ModelObject* object, int32_t memberId)
{
    auto* definition = dynamic_cast<Definition*>(object->getClassDefinition()->getMemberById(memberId));
    if (!definition) {
        throw base::core::IOException(String(("No member " + std::to_string(memberId) + " of that kind in " +
                                              object->getClassDefinition()->getName().toStdString())
                                                 .c_str()));
    }
    return definition;
}

} // namespace

SmartPtr<core::ModelObject> newMessage(const char* schemaName)
{
    core::ClassDefinition* c =
        protocol::ProtocolModel::getInstance()->findClass(String(("modrix_protocol." + std::string(schemaName)).c_str()));
    if (!c || c->isAbstract()) {
        throw base::core::IOException(String(("No concrete protocol class " + std::string(schemaName)).c_str()));
    }
    return SmartPtr<core::ModelObject>(c->newInstance());
}

void setString(core::ModelObject* object, int32_t memberId, const String& value)
{
    member<core::StringAttributeDefinition>(object, memberId)->storeValue(object, value);
}

void setInt32(core::ModelObject* object, int32_t memberId, int32_t value)
{
    member<core::Int32AttributeDefinition>(object, memberId)->storeValue(object, value);
}

void setBytes(core::ModelObject* object, int32_t memberId, const std::vector<uint8_t>& value)
{
    auto& stored = member<core::ByteArrayAttributeDefinition>(object, memberId)->getValueReference(object);
    stored.assign(value.begin(), value.end());
}

void addTarget(core::ModelObject* object, int32_t memberId, core::ModelObject* value)
{
    member<core::RelationshipDefinition>(object, memberId)->storeReadValue(object, value);
}

SmartPtr<core::ModelObject> makeUserInfo(const String& name, int32_t userId)
{
    SmartPtr<core::ModelObject> info = newMessage("user_info");
    setString(info.get(), 16, name);
    setInt32(info.get(), 17, userId);
    return info;
}

SmartPtr<core::ModelObject> makeUserAddedEvent(const String& name, int32_t userId)
{
    SmartPtr<core::ModelObject> event = newMessage("user_added_event");
    addTarget(event.get(), 65, makeUserInfo(name, userId).get());
    return event;
}

SmartPtr<core::ModelObject> makeUserRemovedEvent(int32_t userId)
{
    SmartPtr<core::ModelObject> event = newMessage("user_removed_event");
    setInt32(event.get(), 69, userId);
    return event;
}

SmartPtr<core::ModelObject> makeInt32Value(int32_t value)
{
    SmartPtr<core::ModelObject> message = newMessage("int32_protocol_value");
    setInt32(message.get(), 75, value);
    return message;
}

} // namespace modrix::testserver
