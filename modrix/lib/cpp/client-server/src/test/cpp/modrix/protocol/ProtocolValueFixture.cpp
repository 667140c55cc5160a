#include "ProtocolValueFixture.h"

namespace modrix::protocol::test {

std::vector<ConversionRow> conversionRows(FakeClient& client)
{
    base::core::UUID uuid = base::core::UUID::random();
    SmartPtr<core::ModelObject> a = client.registerObject(7);
    SmartPtr<core::ModelObject> b = client.registerObject(9);
    auto isList = [a, b](const SmartPtr<Object>& o) {
        auto* v = as<Vector<SmartPtr<Object>>>(o);
        return v && v->size() == 3 && v->get(0).get() == a.get() && v->get(1).get() == nullptr &&
               v->get(2).get() == b.get();
    };
    return {
        {"null", [] { return SmartPtr<Object>(); }, "null_protocol_value", [](auto& o) { return o.get() == nullptr; }},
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
        {"list of model objects",
         [a, b] { return SmartPtr<Object>(new Vector<SmartPtr<core::ModelObject>>({a, nullptr, b})); },
         "list_protocol_value", isList},
        {"model object", [a] { return SmartPtr<Object>(a); }, "pointer_protocol_value",
         [a](auto& o) { return o.get() == a.get(); }},
        {"enum", [] { return SmartPtr<Object>(green()); }, "enum_value_protocol_value",
         [](auto& o) { return o.get() == green(); }},
    };
}

} // namespace modrix::protocol::test
