// Start-up registration of a schema the size of the engine's: about 650
// classes in a class tree, 1,600 declared members and 113 enums, registered
// the way schema modules do it (construct, addModule, link, define members).
// Every class defines its inherited members anew, as generated class objects
// do. The goal: well under 50 ms for the whole schema.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace modrix::core;

// Builds one synthetic table of classes and enums, then times registering it in a fresh model.
// makeLayouts produces the rows, BenchModule's constructor turns them into definitions, and the
// timed loop links every superclass before it defines any members. Each BenchClass refers to its
// module and to the layouts instead of copying them, so both must outlive it. The enum values are
// made once and shared by the modules of all iterations.
constexpr int classCount = 650;
constexpr int declaredMemberCount = 1600;
constexpr int enumCount = 113;
constexpr int valuesPerEnum = 8;

struct ClassLayout {
    std::string name;
    int superclass; // index, -1 for a root
    std::vector<std::pair<std::string, int32_t>> members;
};

class BenchAttribute final : public Int32AttributeDefinition {
public:
    using Int32AttributeDefinition::Int32AttributeDefinition;
    ClassDefinition* getDeclaringClass() const override { return getOwnerClass(); }
    SmartPtr<Member> createMember(ModelObject*) override { return nullptr; }
    int32_t getValue(ModelObject*) override { return 0; }
    void storeValue(ModelObject*, int32_t) override {}
};

class BenchValue final : public EnumValue {
public:
    using EnumValue::EnumValue;
    String getEnumName() const override { return String("bench.enum"); }
    int32_t getEnumTypeId() const override { return 0; }
};

class BenchModule;

class BenchClass final : public ObjectClassDefinition {
public:
    // Reads row index at once and keeps only a reference to the table, so index must be valid.
    // Class ids are 16 + index, here 16 to 665.
    BenchClass(BenchModule& module, const std::vector<ClassLayout>& layouts, int index)
        : ObjectClassDefinition(String(layouts[index].name.c_str()), 16 + index), mModule(module), mLayouts(layouts),
          mIndex(index)
    {
    }
    bool isAbstract() const override { return false; }
    void linkSuperclass() override;
    void defineProperties() override { defineFor(mIndex); }

private:
    // Adds the members of row index to this class, ancestors first: the recursion climbs to a root
    // row, and every addMember on the way back still acts on this object. It ends because a row's
    // superclass is -1 or an index below its own.
    void defineFor(int index)
    {
        if (mLayouts[index].superclass < 0) {
            ObjectClassDefinition::defineProperties();
        } else {
            defineFor(mLayouts[index].superclass);
        }
        for (const auto& [name, id] : mLayouts[index].members) {
            addMember(new BenchAttribute(String(name.c_str()), id, false));
        }
    }

    BenchModule& mModule;
    const std::vector<ClassLayout>& mLayouts;
    int mIndex;
};

class BenchModule final : public ModuleDefinition {
public:
    // values must hold at least 113 * 8 = 904 entries. Enum e takes the eight from e * 8 on, so
    // enum 2 gets values 16 to 23.
    BenchModule(const std::vector<ClassLayout>& layouts, std::vector<std::unique_ptr<BenchValue>>& values)
        : ModuleDefinition(String("bench"))
    {
        for (int i = 0; i < static_cast<int>(layouts.size()); ++i) {
            // classes[i] has to match layouts[i], because linkSuperclass applies the row's
            // superclass index to this vector.
            classes.emplace_back(new BenchClass(*this, layouts, i));
            addClass(classes.back().get());
        }
        for (int e = 0; e < enumCount; ++e) {
            std::string name = "enum_" + std::to_string(e);
            SmartPtr<EnumDefinition> definition(new EnumDefinition(String(name.c_str()), 3000 + e));
            for (int v = 0; v < valuesPerEnum; ++v) {
                definition->addValue(values[e * valuesPerEnum + v].get());
            }
            addType(definition.get());
        }
    }

    std::vector<SmartPtr<BenchClass>> classes;
};

// Defined down here because it needs the complete BenchModule. It goes through getModel(), so the
// benchmark adds the module to the model before linking.
void BenchClass::linkSuperclass()
{
    int superclass = mLayouts[mIndex].superclass;
    setSuperclass(superclass < 0 ? getModel()->getCoreModule()->getObjectClass()
                                 : mModule.classes[superclass].get());
}

std::vector<ClassLayout> makeLayouts()
{
    std::vector<ClassLayout> layouts(classCount);
    int member = 0;
    for (int i = 0; i < classCount; ++i) {
        layouts[i].name = "class_" + std::to_string(i);
        // A tree of moderate depth: 58 roots, the others below an earlier class.
        layouts[i].superclass = i < 58 ? -1 : (i * 7919) % i;
    }
    for (int m = 0; m < declaredMemberCount; ++m) {
        // 104729 leaves 79 modulo 650 and shares no divisor with it, so owners run 0, 79, 158 and
        // so on through every class before repeating. 1600 members make two rounds plus 300: 300
        // classes get three members, the rest two.
        int owner = (m * 104729) % classCount;
        layouts[owner].members.emplace_back("member_" + std::to_string(member), 100 + member);
        ++member;
    }
    return layouts;
}

void BM_RegisterSchema(benchmark::State& state)
{
    std::vector<ClassLayout> layouts = makeLayouts();
    std::vector<std::unique_ptr<BenchValue>> values;
    for (int i = 0; i < enumCount * valuesPerEnum; ++i) {
        values.push_back(std::make_unique<BenchValue>(String(("value_" + std::to_string(i)).c_str()), i));
    }
    std::size_t members = 0;
    for (auto _ : state) {
        SmartPtr<Model> model(new Model());
        SmartPtr<BenchModule> module(new BenchModule(layouts, values));
        model->addModule(module.get());
        module->addRequiredModule(model->getCoreModule());
        for (const SmartPtr<BenchClass>& c : module->classes) {
            c->linkSuperclass();
        }
        for (const SmartPtr<BenchClass>& c : module->classes) {
            c->defineProperties();
        }
        members = 0;
        for (const SmartPtr<BenchClass>& c : module->classes) {
            members += c->getMembers().size();
        }
        // Looks up the last class, so the name has to follow classCount when that changes.
        benchmark::DoNotOptimize(model->findClass(String("bench.class_649")));
        // Dropping both pointers here keeps the release out of the measurement; left to the end of
        // the loop body, it would fall after ResumeTiming.
        state.PauseTiming();
        module = nullptr;
        model = nullptr;
        state.ResumeTiming();
    }
    state.counters["member_definitions"] = static_cast<double>(members);
    // The values are static in real code: never deleted through a count.
    for (auto& value : values) {
        value.release();
    }
}

BENCHMARK(BM_RegisterSchema)->Unit(benchmark::kMillisecond);

} // namespace
