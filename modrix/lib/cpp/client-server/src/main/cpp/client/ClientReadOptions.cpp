/*
 * Turns the text of an external reference into the model object it names, by reading the text as a
 * decimal object id and asking the client for that id.
 */
#include "modrix/client/ClientReadOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "modrix/client/Client.h"
#include "modrix/core/InvalidExternalReferenceException.h"

namespace modrix::client {

namespace {

bool acceptEveryProperty(core::PropertyDefinition*)
{
    return true;
}

} // namespace

ClientReadOptions::ClientReadOptions(Client* client) : ReadOptions(&acceptEveryProperty), mClient(client) {}

core::ModelObject* ClientReadOptions::resolveExternalReference(core::RelationshipDefinition* relationship,
                                                               const base::core::String& text)
{
    const std::string digits = text.toStdString();
    char* end = nullptr;
    // strtoll reports overflow through errno and leaves it alone on success, so a stale value
    // would reject a good id.
    errno = 0;
    const long long id = digits.empty() ? 0 : std::strtoll(digits.c_str(), &end, 10);
    const bool isNumber = !digits.empty() && end && *end == '\0' && errno == 0 && id >= INT32_MIN && id <= INT32_MAX;
    // The signed id is reinterpreted as unsigned: "-1" looks up 4294967295, while "12x" and
    // "3000000000" never reach the client.
    core::ModelObject* object =
        isNumber ? mClient->getObjectById(static_cast<uint32_t>(static_cast<int32_t>(id))) : nullptr;
    if (!object) {
        throw core::InvalidExternalReferenceException(relationship, text);
    }
    return object;
}

} // namespace modrix::client
