// The stand-in of the generated login and user message classes of
// "modrix_protocol": class objects and member definitions with the ids,
// superclasses and members of the schema.

#include <cstdint>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/LoginMessageSupport.h"
#include "modrix/protocol/LoginRefusedResponse.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/protocol/LoginSucceededResponse.h"
#include "modrix/protocol/UserAddedEvent.h"
#include "modrix/protocol/UserInfo.h"
#include "modrix/protocol/UserRemovedEvent.h"

namespace modrix::protocol {

using base::core::SmartPtr;
using base::core::String;

// These slots stay null until addLoginMessageClasses() creates the class objects, because the
// LoginClass constructor writes itself into its slot. Member definitions read them on each call,
// so their getDeclaringClass() and getTargetClass() give null before that.
core::ClassDefinition* UserInfo::classObject = nullptr;
core::ClassDefinition* LoginRequestBase::classObject = nullptr;
core::ClassDefinition* LoginResponse::classObject = nullptr;
core::ClassDefinition* LoginRefusedResponse::classObject = nullptr;
core::ClassDefinition* LoginSucceededResponse::classObject = nullptr;
core::ClassDefinition* UserAddedEventBase::classObject = nullptr;
core::ClassDefinition* UserRemovedEventBase::classObject = nullptr;

namespace {

constexpr uint8_t REDUCIBLE = 0x01;

// Maps a string member onto one field. The field is a template argument, so each field gets its
// own definition type and needs no lookup at run time.
template <class Owner, auto Field>
class StringMember final : public core::StringAttributeDefinition {
public:
    StringMember(const char* name, int32_t id) : StringAttributeDefinition(String(name), id, false) {}
    uint8_t getClassTraits() const override { return REDUCIBLE; }
    // Names the class that declares the field, even when this definition is a copy held by a
    // subclass's class object.
    core::ClassDefinition* getDeclaringClass() const override { return Owner::classObject; }
    // Makes a new Attribute on each call, owned by the returned smart pointer. The relationship
    // definitions below hand out a member embedded in the object instead.
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    // The cast is unchecked, so the object must be an Owner or derive from it.
    String getValue(core::ModelObject* object) override { return static_cast<Owner*>(object)->*Field; }
    void storeValue(core::ModelObject* object, const String& value) override
    {
        static_cast<Owner*>(object)->*Field = value;
    }
};

template <class Owner, auto Field>
class Int32Member final : public core::Int32AttributeDefinition {
public:
    // The two boxed bounds span the whole int32_t range, so they exclude no value the field can
    // hold.
    Int32Member(const char* name, int32_t id)
        : Int32AttributeDefinition(String(name), id, false, nullptr, new base::core::Int32(INT32_MIN),
                                   new base::core::Int32(INT32_MAX))
    {
    }
    uint8_t getClassTraits() const override { return REDUCIBLE; }
    core::ClassDefinition* getDeclaringClass() const override { return Owner::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    int32_t getValue(core::ModelObject* object) override { return static_cast<Owner*>(object)->*Field; }
    void storeValue(core::ModelObject* object, int32_t value) override { static_cast<Owner*>(object)->*Field = value; }
};

class DocumentDataMember final : public core::ByteArrayAttributeDefinition {
public:
    DocumentDataMember() : ByteArrayAttributeDefinition(String("document_data"), 24, false) {}
    uint8_t getClassTraits() const override { return REDUCIBLE; }
    core::ClassDefinition* getDeclaringClass() const override { return LoginSucceededResponse::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    // Gives direct access to the vector in the response, so a caller that fills the reference
    // changes the object without a separate store call.
    Storage& getValueReference(core::ModelObject* object) override
    {
        return static_cast<LoginSucceededResponse*>(object)->mDocumentData;
    }
};

class UsersMember final : public core::OneToManyRelationshipDefinition {
public:
    UsersMember()
        : OneToManyRelationshipDefinition(String("users"), 27, false, core::OwnershipKind::shared(), String("user"))
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return LoginSucceededResponse::classObject; }
    core::ClassDefinition* getTargetClass() const override { return UserInfo::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        // Points at the member inside the response, which the smart pointer must not delete. That
        // works because initRelationships() has already added a reference of its own; an object
        // made without that call would not have it.
        return SmartPtr<core::Member>(&static_cast<LoginSucceededResponse*>(object)->mUsersMember);
    }
    uint64_t getValueCount(core::ModelObject* owner) override
    {
        return static_cast<LoginSucceededResponse*>(owner)->mUsers.size();
    }
    core::ModelObject* getValueAt(core::ModelObject* owner, uint64_t index) override
    {
        return static_cast<LoginSucceededResponse*>(owner)->mUsers[index].get();
    }
    // Appends, so the list ends up in the order of the calls. With shared ownership no parent link
    // is set here, unlike in UserInfoMember.
    void storeReadValue(core::ModelObject* owner, core::ModelObject* value) override
    {
        static_cast<LoginSucceededResponse*>(owner)->mUsers.push_back(
            SmartPtr<UserInfo>(static_cast<UserInfo*>(value)));
    }
};

class UserInfoMember final : public core::OneToOneRelationshipDefinition {
public:
    UserInfoMember()
        : OneToOneRelationshipDefinition(String("user_info"), 65, false, core::OwnershipKind::strong(), true)
    {
    }
    uint8_t getClassTraits() const override { return TRAIT_ONE_TO_ONE; }
    core::ClassDefinition* getDeclaringClass() const override { return UserAddedEventBase::classObject; }
    core::ClassDefinition* getTargetClass() const override { return UserInfo::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(&static_cast<UserAddedEventBase*>(object)->mUserInfoMember);
    }
    // The index is ignored, since this relationship holds at most one value.
    core::ModelObject* getValueAt(core::ModelObject* owner, uint64_t) override
    {
        return static_cast<UserAddedEventBase*>(owner)->mUserInfo.get();
    }
    void storeReadValue(core::ModelObject* owner, core::ModelObject* value) override
    {
        // A null value leaves the event as it is. Otherwise the event takes the value first and
        // then becomes its parent through the embedded relationship member, in line with the
        // strong ownership given to the constructor.
        if (value) {
            auto* event = static_cast<UserAddedEventBase*>(owner);
            event->mUserInfo = static_cast<UserInfo*>(value);
            value->setParentLink(&event->mUserInfoMember);
        }
    }
};

// A class object driven by constructor arguments: a null factory makes it abstract, and a null
// members function means it adds none of its own. The superclass is given as the address of a
// slot, not as a class object, and is read only at linking, so the order in which classes are
// added does not matter for it.
class LoginClass final : public core::ObjectClassDefinition {
public:
    using Factory = core::ModelObject* (*)();
    using Members = void (*)(core::ObjectClassDefinition&);

    LoginClass(const char* name, int32_t id, core::ClassDefinition** slot, core::ClassDefinition** superclass,
               Factory factory, Members members)
        : ObjectClassDefinition(String(name), id), mSuperclass(superclass), mFactory(factory), mMembers(members)
    {
        *slot = this;
    }

    bool isAbstract() const override { return mFactory == nullptr; }
    uint8_t getClassTraits() const override { return isAbstract() ? 1 : 0; }
    core::ModelObject* newInstance() override
    {
        // Abstract classes have no factory and leave the call to the base implementation.
        if (!mFactory) {
            return ObjectClassDefinition::newInstance();
        }
        core::ModelObject* object = mFactory();
        // Has to follow construction: a virtual call made inside a base constructor would not
        // reach the override of the derived class. It also looks up members by id, so the class
        // object's properties must be defined before the first instance is made.
        object->initRelationships();
        return object;
    }
    void linkSuperclass() override
    {
        // A null slot address means the class derives directly from the core module's object
        // class. The module must already belong to a model, or getModel() has nothing to offer
        // here.
        setSuperclass(mSuperclass ? *mSuperclass : getModel()->getCoreModule()->getObjectClass());
    }
    void defineProperties() override
    {
        // Inherited members first; every class object owns its own copies.
        ObjectClassDefinition::defineProperties();
        // For "login_refused_response" the chain is "login_response", then the class itself. The
        // first has no members function and is skipped; the second adds "reason". Each function
        // runs on this class object, not on the one it came from.
        for (LoginClass* c : chain()) {
            if (c->mMembers) {
                c->mMembers(*this);
            }
        }
    }

private:
    // Walks from this class towards the root and inserts each one at the front, so the root comes
    // first. The walk ends at a null slot address, an empty slot or a superclass that is not a
    // LoginClass, such as one that findOrAddAbstract() found in the module.
    std::vector<LoginClass*> chain()
    {
        std::vector<LoginClass*> classes;
        for (LoginClass* c = this; c; c = c->mSuperclass ? dynamic_cast<LoginClass*>(*c->mSuperclass) : nullptr) {
            classes.insert(classes.begin(), c);
        }
        return classes;
    }

    // Address of the superclass's slot, not the superclass itself; null for a direct child of the
    // core object class.
    core::ClassDefinition** mSuperclass;
    Factory mFactory;
    Members mMembers;
};

template <class T>
core::ModelObject* make()
{
    return new T();
}

} // namespace

void LoginSucceededResponse::initRelationships()
{
    // The id must match the one UsersMember passes to its base constructor, 27; a changed id has
    // to be changed in both places.
    mUsersMember.bind(this, getClassDefinition()->getMemberById(27));
    // Stands for the object's own hold on its embedded member, so the count does not fall to zero
    // when the smart pointers from createMember() go away.
    mUsersMember.incrementRefCount();
}

void LoginSucceededResponse::insertIntoUsers(UserInfo* item, uint64_t index)
{
    // Valid positions run from 0 to getUsersCount(); with two users, index 2 appends and index 0
    // puts the new one in front.
    mUsers.insert(mUsers.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<UserInfo>(item));
}

void UserAddedEventBase::initRelationships()
{
    // 65 is the id of UserInfoMember, and the two have to stay equal.
    mUserInfoMember.bind(this, getClassDefinition()->getMemberById(65));
    mUserInfoMember.incrementRefCount();
}

// The stand-in's class objects of "request" and "client_side_request", for
// the user events' superclass chain: the module's own when it has them.
core::ClassDefinition* requestClass = nullptr;
core::ClassDefinition* clientSideRequestClass = nullptr;

// Returns the module's class of that name, or adds an abstract LoginClass without members. When a
// class is found, the id and superclass arguments are ignored and the slot is pointed at the
// existing class, so later users of the slot cannot tell the two cases apart.
core::ClassDefinition* findOrAddAbstract(core::ModuleDefinition& module, const char* name, int32_t id,
                                         core::ClassDefinition** slot, core::ClassDefinition** superclass)
{
    for (const SmartPtr<core::ClassDefinition>& c : module.getClasses()) {
        if (c->getName().toStdString() == name) {
            *slot = c.get();
            return c.get();
        }
    }
    module.addClass(new LoginClass(name, id, slot, superclass, nullptr, nullptr));
    // Already filled: the LoginClass constructor stored the new object in the slot.
    return *slot;
}

// Has to run before the module is linked, since linking goes over the classes present at that time
// to set superclasses and define members. The two request classes are looked up first, so classes
// that the module already has must be added before this call.
void addLoginMessageClasses(core::ModuleDefinition& module)
{
    findOrAddAbstract(module, "request", 28, &requestClass, nullptr);
    findOrAddAbstract(module, "client_side_request", 102, &clientSideRequestClass, &requestClass);
    module.addClass(new LoginClass("login_response", 120, &LoginResponse::classObject, nullptr, nullptr, nullptr));
    // The factory builds LoginRequest, while the slot and the fields belong to LoginRequestBase.
    module.addClass(new LoginClass("login_request", 79, &LoginRequestBase::classObject, nullptr, make<LoginRequest>,
                                   [](core::ObjectClassDefinition& c) {
                                       c.addMember(new StringMember<LoginRequestBase, &LoginRequestBase::mUserName>(
                                           "user_name", 67));
                                       c.addMember(new StringMember<LoginRequestBase, &LoginRequestBase::mPassword>(
                                           "password", 68));
                                       c.addMember(new StringMember<LoginRequestBase,
                                                                    &LoginRequestBase::mResponseQueueCapacitySemaphoreName>(
                                           "response_queue_capacity_semaphore_name", 105));
                                   }));
    module.addClass(new LoginClass(
        "login_succeeded_response", 26, &LoginSucceededResponse::classObject, &LoginResponse::classObject,
        make<LoginSucceededResponse>, [](core::ObjectClassDefinition& c) {
            using R = LoginSucceededResponse;
            c.addMember(new DocumentDataMember());
            c.addMember(new StringMember<R, &R::mActualUserName>("actual_user_name", 25));
            // Member ids and class ids are numbered apart: 26 is both this member and the class
            // "login_succeeded_response". The name "user_id" also occurs in three classes, with
            // the ids 26, 17 and 69, so the name alone does not identify a member.
            c.addMember(new Int32Member<R, &R::mUserId>("user_id", 26));
            c.addMember(new Int32Member<R, &R::mClientIdBitCount>("client_id_bit_count", 85));
            c.addMember(new UsersMember());
            c.addMember(new StringMember<R, &R::mRequestQueueCapacitySemaphoreName>(
                "request_queue_capacity_semaphore_name", 101));
        }));
    module.addClass(new LoginClass("user_info", 16, &UserInfo::classObject, nullptr, make<UserInfo>,
                                   [](core::ObjectClassDefinition& c) {
                                       c.addMember(new StringMember<UserInfo, &UserInfo::mUserName>("user_name", 16));
                                       c.addMember(new Int32Member<UserInfo, &UserInfo::mUserId>("user_id", 17));
                                   }));
    // Passes the slot that findOrAddAbstract() filled, so the event derives from whichever
    // "client_side_request" class object was chosen there.
    module.addClass(new LoginClass("user_added_event", 75, &UserAddedEventBase::classObject, &clientSideRequestClass,
                                   make<UserAddedEvent>,
                                   [](core::ObjectClassDefinition& c) { c.addMember(new UserInfoMember()); }));
    module.addClass(new LoginClass("user_removed_event", 80, &UserRemovedEventBase::classObject, &clientSideRequestClass,
                                   make<UserRemovedEvent>, [](core::ObjectClassDefinition& c) {
                                       c.addMember(new Int32Member<UserRemovedEventBase, &UserRemovedEventBase::mUserId>(
                                           "user_id", 69));
                                   }));
    module.addClass(new LoginClass("login_refused_response", 121, &LoginRefusedResponse::classObject,
                                   &LoginResponse::classObject, make<LoginRefusedResponse>,
                                   [](core::ObjectClassDefinition& c) {
                                       c.addMember(new StringMember<LoginRefusedResponse, &LoginRefusedResponse::mReason>(
                                           "reason", 106));
                                   }));
}

} // namespace modrix::protocol
