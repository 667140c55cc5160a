/*
 * Makes atoms that put out a fixed value, and the device that runs them ahead of the atom they
 * feed. A test makes its constants and its atom with one ContentsMaker, then passes them to
 * addFedAtom, which wires them and puts the device on the chain. A wavetable is instead registered
 * with the document that the chain belongs to.
 */
#include "ConstantSources.h"

#include "base/core/String.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPort.h"
#include "tmo/core/EngineWavetableManager.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::test {

using common_atoms::TamsoCommonAtomsModule;

common_atoms::ConstantValueAtom* audioConstant(ContentsMaker& maker, double value)
{
    auto* atom =
        maker.make<common_atoms::ConstantValueAtom>(TamsoCommonAtomsModule::instance->constantValueAtomClass.get());
    // The outport is stereo, so both channels carry the constant.
    atom->insertIntoOutPorts(maker.stereoPort(), 0);
    atom->setConstantValue(value);
    return atom;
}

common_atoms::ConstantIntegerValueAtom* integerConstant(ContentsMaker& maker, std::int32_t value)
{
    auto* atom = maker.make<common_atoms::ConstantIntegerValueAtom>(
        TamsoCommonAtomsModule::instance->constantIntegerValueAtomClass.get());
    atom->insertIntoOutPorts(maker.make<core::Port>(core::TamsoCoreModule::instance->integerPortClass.get()), 0);
    atom->setConstantValue(value);
    return atom;
}

common_atoms::ConstantBooleanValueAtom* booleanConstant(ContentsMaker& maker, bool value)
{
    auto* atom = maker.make<common_atoms::ConstantBooleanValueAtom>(
        TamsoCommonAtomsModule::instance->constantBooleanValueAtomClass.get());
    atom->insertIntoOutPorts(maker.make<core::Port>(core::TamsoCoreModule::instance->booleanPortClass.get()), 0);
    atom->setConstantValue(value);
    return atom;
}

core::EngineWavetable* documentWavetable(ContentsMaker& maker, core::DeviceChain* chain, const std::string& path)
{
    // Climbs the parents to the topmost object. The chain must already be part of a TamsoDocument,
    // because the manager is reached through that root.
    modrix::core::ModelObject* root = chain;
    while (root->getParent() != nullptr) {
        root = root->getParent();
    }
    auto* document = dynamic_cast<core::TamsoDocument*>(root);
    auto* wavetable = maker.make<core::EngineWavetable>(core::TamsoCoreModule::instance->engineWavetableClass.get());
    // The path is stored as given, and before the wavetable joins the manager's list; the file is
    // not opened here.
    member<modrix::core::StringAttributeDefinition>(wavetable, "engine_wavetable_path")
        ->storeValue(wavetable, base::core::String(path.c_str()));
    storeRelationship(document->getEngineWavetableManager(), "engine_wavetables", wavetable);
    return wavetable;
}

void addFedAtom(ContentsMaker& maker, core::DeviceChain* chain, const std::vector<core::Component*>& constants,
                core::Component* atom, const std::vector<core::Component*>& sources)
{
    // Constants go first so that they run before the atom that reads them: {a, b} with atom x runs
    // as a, b, x.
    std::vector<core::Component*> middle = constants;
    middle.push_back(atom);
    maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
        for (core::Component* c : constants) {
            // Settings without connections, as a constant has nothing to read.
            c->setSettings(maker.settingsFrom({}));
        }
        // The sources are listed apart from the constants, so one constant may feed several
        // inports: {a, a, b} gives a to inports 0 and 1 and b to 2.
        atom->setSettings(maker.settingsFrom(sources));
    });
}

} // namespace tmo::test
