#include "modrix/protocol/InvokeOperationRequest.h"

#include "base/core/Assertions.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ClassType.h"
#include "modrix/core/ParameterDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/SyncInvokeOperationRequest.h"

namespace modrix::protocol {

namespace {

template <class Call>
base::core::SmartPtr<InvokeOperationRequest> makeCall(core::ModelObject* target, core::OperationDefinition* operation,
                                       const core::ObjectList& arguments, ClientOrServer* context)
{
    base::core::SmartPtr<InvokeOperationRequest> request(new Call());
    request->initRelationships();
    request->setTargetObjectId(static_cast<int32_t>(target->getObjectId()));
    request->setOperationId(operation->getMemberId());
    request->replaceArguments(arguments, context);
    return request;
}

} // namespace

base::core::SmartPtr<InvokeOperationRequest> InvokeOperationRequest::create(core::ModelObject* target,
                                                                            core::OperationDefinition* operation,
                                                                            const core::ObjectList& arguments,
                                                                            ClientOrServer* context)
{
    return makeCall<InvokeOperationRequest>(target, operation, arguments, context);
}

base::core::SmartPtr<InvokeOperationRequest> InvokeOperationRequest::createSync(core::ModelObject* target,
                                                                                core::OperationDefinition* operation,
                                                                                const core::ObjectList& arguments,
                                                                                ClientOrServer* context)
{
    return makeCall<SyncInvokeOperationRequest>(target, operation, arguments, context);
}

void InvokeOperationRequest::replaceArguments(const core::ObjectList& arguments, ClientOrServer* context)
{
    clearArguments();
    appendArguments(arguments, context);
}

void InvokeOperationRequest::appendArguments(const core::ObjectList& arguments, ClientOrServer* context)
{
    if (mArguments.capacity() < arguments.size()) {
        mArguments.reserve(arguments.size());
    }
    for (const base::core::SmartPtr<base::core::Object>& argument : arguments) {
        base::core::SmartPtr<ProtocolValue> value = ProtocolValue::createFromObject(argument.get(), context);
        insertIntoArguments(value.get(), getArgumentsCount());
    }
}

void InvokeOperationRequest::applyToClientObject(ClientOrServer* client, core::ModelObject* object)
{
    core::ClassDefinition* classDefinition = object->getClassDefinition();
    // Attributes and relationships share the id index with operations: an id
    // naming one of them is as unknown here as an id naming nothing.
    auto* operation = dynamic_cast<core::OperationDefinition*>(classDefinition->getMemberById(mOperationId));
    base::core::SmartPtr<core::Member> binding;
    if (operation) {
        binding = operation->createMember(object);
    }
    if (!binding) {
        base::core::StringBuilder text;
        text << "Operation with id " << static_cast<int>(mOperationId) << " not found for an object of type "
             << classDefinition->getQualifiedName();
        base::core::abortWithMessage(text.toString(), __FILE__, __LINE__);
    }
    if (getArgumentsCount() != operation->getParameterCount()) {
        // The invocation unboxes one argument per parameter; a short or long
        // list would be read past its end or mistaken for other parameters.
        base::core::StringBuilder problem;
        problem << "Operation " << operation->getName() << " of an object of type "
                << classDefinition->getQualifiedName() << " takes "
                << static_cast<uint64_t>(operation->getParameterCount()) << " arguments, not " << getArgumentsCount();
        reportUnsupported(problem.toString());
        return;
    }
    for (uint64_t i = 0; i < getArgumentsCount(); ++i) {
        if (getArgumentsAt(i) == nullptr) {
            // An empty slot is no value at all (a null reference travels as
            // a null value): a wrong argument, like one of another class.
            base::core::StringBuilder problem;
            problem << "Argument " << static_cast<int>(i) << " of operation " << operation->getName()
                    << " is missing";
            reportUnsupported(problem.toString());
            return;
        }
    }
    core::ObjectList values(getArgumentsCount());
    for (uint64_t i = 0; i < getArgumentsCount(); ++i) {
        values[i] = getArgumentsAt(i)->getValueAsObject(client);
        // An object parameter is handed to the operation as its class: an
        // object of another class must not reach it.
        auto* object = dynamic_cast<core::ModelObject*>(values[i].get());
        base::core::SmartPtr<core::Type> wanted = operation->getParameterAt(i)->getType();
        auto* wantedClass = dynamic_cast<core::ClassType*>(wanted.get());
        if (object && wantedClass && !object->getClassDefinition()->isSubclassOf(wantedClass->getClassDefinition())) {
            base::core::StringBuilder problem;
            problem << "Argument " << static_cast<int>(i) << " of operation " << operation->getName()
                    << " is an object of type " << object->getClassDefinition()->getQualifiedName() << ", not of type "
                    << wantedClass->getClassDefinition()->getQualifiedName();
            reportUnsupported(problem.toString());
            return;
        }
    }
    // A received call is never answered: the result is dropped.
    try {
        operation->invoke(object, values);
    } catch (const core::WrongArgumentException& wrong) {
        base::core::StringBuilder problem;
        problem << wrong.getMessage() << " of operation " << operation->getName();
        reportUnsupported(problem.toString());
    }
}

void* InvokeOperationRequest::operator new(std::size_t size)
{
    return base::core::allocateSmallObject(size);
}

void InvokeOperationRequest::operator delete(void* pointer, std::size_t size)
{
    base::core::freeSmallObject(size, pointer);
}

} // namespace modrix::protocol
