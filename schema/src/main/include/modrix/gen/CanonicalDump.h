#pragma once

#include <string>

namespace modrix::core {
class Model;
}

namespace modrix::gen {

// The canonical text of everything `model` has registered: every module in
// registration order with its classes (superclass, subclasses in link order,
// the class object's member list) and its enumerations, in the same form as
// the schema tools' `dump`, so that the two can be compared byte for byte.
// Any thread once registration is over.
std::string canonicalDump(const core::Model& model);

} // namespace modrix::gen
