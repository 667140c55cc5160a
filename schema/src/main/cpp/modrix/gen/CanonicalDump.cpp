#include "modrix/gen/CanonicalDump.h"

#include <cstdio>

#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/gen/GeneratedMembers.h"

namespace modrix::gen {

namespace {

using base::core::String;

std::string utf8(const String& text)
{
    return text.toStdString();
}

std::string quoted(const String& text)
{
    std::string out = "\"";
    for (int i = 0; i < text.length(); ++i) {
        char32_t c = text[i];
        switch (c) {
        case U'\\':
            out += "\\\\";
            break;
        case U'"':
            out += "\\\"";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += utf8(text.substring(i, i + 1));
            }
        }
    }
    return out + "\"";
}

std::string formatDouble(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string formatFloat(float value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

template <class Definition, class Format>
void appendNumbers(std::string& line, Definition* d, Format format)
{
    if (auto* box = d->getDefaultValue()) {
        line += " default=" + format(Definition::limitValue(box));
    }
    if (auto* box = d->getMinimum()) {
        line += " min=" + format(Definition::limitValue(box));
    }
    if (auto* box = d->getMaximum()) {
        line += " max=" + format(Definition::limitValue(box));
    }
}

std::string attributeType(core::AttributeDefinition* a, std::string& values)
{
    auto integer = [](auto v) { return std::to_string(v); };
    if (auto* d = dynamic_cast<fw::BoolAttributeDefinition*>(a)) {
        if (d->getDefaultValue()) {
            values += std::string(" default=") + (d->getDefaultValue()->getValue() ? "true" : "false");
        }
        return "bool";
    }
    if (auto* d = dynamic_cast<core::Int32AttributeDefinition*>(a)) {
        appendNumbers(values, d, integer);
        return "int32";
    }
    if (auto* d = dynamic_cast<fw::Int64AttributeDefinition*>(a)) {
        appendNumbers(values, d, integer);
        return "int64";
    }
    if (auto* d = dynamic_cast<fw::FloatAttributeDefinition*>(a)) {
        appendNumbers(values, d, formatFloat);
        return "float";
    }
    if (auto* d = dynamic_cast<fw::DoubleAttributeDefinition*>(a)) {
        appendNumbers(values, d, formatDouble);
        return "double";
    }
    if (auto* d = dynamic_cast<fw::StringAttributeDefinition*>(a)) {
        if (d->hasDefaultValue()) {
            values += " default=" + quoted(d->getDefaultValue());
        }
        return "string";
    }
    if (auto* d = dynamic_cast<fw::EnumAttributeDefinition*>(a)) {
        values += " enum=" + utf8(d->getEnumDefinition()->getQualifiedName());
        if (core::EnumValueDefinition* wanted = d->getDefaultValue()) {
            values += " default=" + utf8(wanted->getName());
        }
        return "enum";
    }
    if (auto* d = dynamic_cast<core::UUIDAttributeDefinition*>(a)) {
        // The one default a UUID definition holds is zero.
        if (d->hasDefaultValue()) {
            values += " default=00000000-0000-0000-0000-000000000000";
        }
        return "uuid";
    }
    if (dynamic_cast<fw::ByteArrayAttributeDefinition*>(a)) {
        return "byte_array";
    }
    if (dynamic_cast<fw::BoolArrayAttributeDefinition*>(a)) {
        return "bool_array";
    }
    if (dynamic_cast<fw::Int16ArrayAttributeDefinition*>(a)) {
        return "int16_array";
    }
    if (dynamic_cast<fw::Int32ArrayAttributeDefinition*>(a)) {
        return "int32_array";
    }
    if (dynamic_cast<fw::Int64ArrayAttributeDefinition*>(a)) {
        return "int64_array";
    }
    if (dynamic_cast<fw::FloatArrayAttributeDefinition*>(a)) {
        return "float_array";
    }
    if (dynamic_cast<fw::DoubleArrayAttributeDefinition*>(a)) {
        return "double_array";
    }
    if (dynamic_cast<fw::StringArrayAttributeDefinition*>(a)) {
        return "string_array";
    }
    return "unknown";
}

std::string ownership(core::RelationshipDefinition* r)
{
    const String* kind = r->getOwnershipKind();
    if (kind == core::OwnershipKind::strong()) {
        return "strong";
    }
    if (kind == core::OwnershipKind::shared()) {
        return "shared";
    }
    return "weak";
}

std::string parameter(core::ParameterDefinition* p)
{
    std::string out = utf8(p->getName()) + ":";
    auto* param = dynamic_cast<Param*>(p);
    if (!param) {
        return out + "unknown";
    }
    switch (param->getParamType()) {
    case ParamType::boolType:
        return out + "bool";
    case ParamType::int32Type:
        return out + "int32";
    case ParamType::int64Type:
        return out + "int64";
    case ParamType::floatType:
        return out + "float";
    case ParamType::doubleType:
        return out + "double";
    case ParamType::stringType:
        return out + "string";
    case ParamType::enumType: {
        core::EnumDefinition* definition = param->getEnumDefinition();
        return out + "enum(" + (definition ? utf8(definition->getQualifiedName()) : std::string("?")) + ")";
    }
    case ParamType::byteArrayType:
        return out + "byte_array";
    case ParamType::int32ArrayType:
        return out + "int32_array";
    case ParamType::doubleArrayType:
        return out + "double_array";
    case ParamType::objectType:
        break;
    }
    core::ClassDefinition* objectClass = param->getObjectClass();
    return out + "object(" + (objectClass ? utf8(objectClass->getQualifiedName()) : std::string("?")) + ")";
}

std::string memberLine(core::MemberDefinition* member)
{
    std::string head = std::to_string(member->getMemberId()) + " " + utf8(member->getName()) + " ";
    std::string line;
    bool transient = false;
    if (auto* a = dynamic_cast<core::AttributeDefinition*>(member)) {
        std::string values;
        std::string type = attributeType(a, values);
        line = "attribute " + head + type + values;
        transient = a->isTransient();
    } else if (auto* r = dynamic_cast<core::OneToOneRelationshipDefinition*>(member)) {
        line = "to_one " + head + ownership(r) + " target=" + utf8(r->getTargetClass()->getQualifiedName()) +
               (r->isNullAllowed() ? " nullable" : " required");
        transient = r->isTransient();
    } else if (auto* r = dynamic_cast<core::OneToManyRelationshipDefinition*>(member)) {
        line = "to_many " + head + ownership(r) + " target=" + utf8(r->getTargetClass()->getQualifiedName()) +
               " item=" + utf8(r->getSingularName());
        transient = r->isTransient();
    } else if (auto* o = dynamic_cast<core::OperationDefinition*>(member)) {
        std::string params;
        for (const auto& p : o->getParameters()) {
            params += (params.empty() ? "" : ",") + parameter(p.get());
        }
        line = "operation " + head + "params=" + (params.empty() ? "-" : params);
        if (core::OperationDefinition* flushed = o->getSupersededOperation()) {
            line += " flush=" + utf8(flushed->getName());
        }
    }
    if (transient) {
        line += " transient";
    }
    return line + " traits=" + std::to_string(member->getClassTraits());
}

} // namespace

std::string canonicalDump(const core::Model& model)
{
    std::string out = "canonical-schema 1\n";
    for (const auto& module : model.getModules()) {
        out += "module " + utf8(module->getName());
        if (dynamic_cast<core::CoreModuleDefinition*>(module.get())) {
            out += " builtin";
        }
        out += "\n  uses";
        if (module->getRequiredModules().empty()) {
            out += " -";
        }
        for (const auto& used : module->getRequiredModules()) {
            out += " " + utf8(used->getName());
        }
        out += "\n";
        for (const auto& c : module->getClasses()) {
            core::ClassDefinition* super = c->getSuperclass();
            out += "class " + utf8(c->getQualifiedName()) + " id " + std::to_string(c->getClassId()) +
                   (c->isAbstract() ? " abstract" : " concrete") + " super " +
                   (super ? utf8(super->getQualifiedName()) : std::string("-")) +
                   (c->hasDefaultConstructor() ? " default_constructor" : "") + "\n";
            if (!c->getSubclasses().empty()) {
                out += "  subclasses";
                for (core::ClassDefinition* sub : c->getSubclasses()) {
                    out += " " + utf8(sub->getQualifiedName());
                }
                out += "\n";
            }
            for (const auto& member : c->getMembers()) {
                out += "  " + memberLine(member.get()) + "\n";
            }
        }
        for (const auto& type : module->getTypes()) {
            auto* e = dynamic_cast<core::EnumDefinition*>(type.get());
            if (!e) {
                continue;
            }
            out += "enum " + utf8(e->getQualifiedName()) + " id " + std::to_string(e->getTypeId()) + " values " +
                   std::to_string(e->getValueCount()) + "\n";
            for (const auto& value : e->getValues()) {
                out += "  value " + std::to_string(value->getNumber()) + " " + utf8(value->getName()) + "\n";
            }
        }
    }
    return out;
}

} // namespace modrix::gen
