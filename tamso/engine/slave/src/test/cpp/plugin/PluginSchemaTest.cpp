// The plug-in classes as the engine registers and reads them: the contents'
// members and operations checked against their own transcription, the three
// formats' narrowed parameter lists, a plug-in document through the real
// protocol client against the stand-in server written back unchanged, the
// reads the schema refuses, and what a duplicate keeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AutoSuspendMode.h"
#include "tmo/core/ClapPluginDevice.h"
#include "tmo/plugin/ClapPluginDeviceParameterAtom.h"
#include "tmo/plugin/PluginOutputNestedDeviceChain.h"
#include "tmo/plugin/PluginRootGenericModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/UiGrid.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/plugin/Vst2PluginDeviceParameterAtom.h"
#include "tmo/core/Vst3PluginDevice.h"
#include "tmo/plugin/Vst3PluginDeviceParameterAtom.h"
#include "tmo/core/XyUiItem.h"
#include "tmo/core/XyUiItemPoint.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/plugin/ClapPluginDeviceContents.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/plugin/Vst3PluginDeviceContents.h"
#include "tmo/plugin/PluginMultioutDeviceChainContainer.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/JsonText.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;
using test::readJsonText;
using test::writeCompactBytes;
using test::writeJsonText;

// Checks the plug-in classes from two sides: the definitions registered in the core module (names,
// ids, order, traits, transience) and live objects built from them. The tests get the definitions
// through one accessor, which calls engineModel before it reads the module's static instance, so
// no test has to arrange that order itself. Tests that need object trees call fixture(), which
// puts what it makes into a vector owned by the caller and returns the three roots. Those trees
// are then sent through a client session, written as JSON text, or cloned, and the result is
// compared with literals or with the sent form. Values and list positions chosen in the fixture
// come back as literals in the duplicate test, so the two have to change together.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// The members a class declares itself (after those of its superclass), as
// "name id".
std::vector<std::string> ownMembers(modrix::core::ClassDefinition* c)
{
    // Membership is decided by id, not by name. A class that declares an inherited member again
    // under the same id therefore does not show it here: the narrowed "parameters 2950" of the
    // three formats is absent from their own lists. The class must have a superclass, since its
    // pointer is used unchecked.
    std::vector<std::string> out;
    const auto& inherited = c->getSuperclass()->getMembers();
    for (const auto& member : c->getMembers()) {
        bool isInherited = false;
        for (const auto& i : inherited) {
            isInherited = isInherited || i->getMemberId() == member->getMemberId();
        }
        if (!isInherited) {
            out.push_back(member->getName().toStdString() + " " + std::to_string(member->getMemberId()));
        }
    }
    return out;
}

TEST(PluginSchemaTest, TheContentsDeclareTheirMembersThenTheirOperationsInThePeersOrder)
{
    TamsoCoreModule& m = module();
    const std::vector<std::string> expected = {
        "plugin_root_generic_module 6539", "device_type 909", "supports_mpe 5813",
        "supports_vst3_note_expressions 6254", "parameters 2950", "selected_program_index 3114",
        "transport_time_alignment_delay 4953", "audio_sidechain_routing_component 4985", "output_chains 4987",
        "output_fx_chain 5371", "midi_note_destination 5073", "auto_suspend 5428", "force_mpe 6152",
        "mpe_pitch_bend_range 10075", "plugin_window_title 7410", "is_hung_while_processing_audio 11536",
        "voice_stack_size 13652",
        "ask_engine_to_load_plugin 3138", "ask_engine_to_unload_plugin 10383", "engine_loading_plugin 12321",
        "engine_loaded_plugin 6947", "engine_failed_to_load_plugin 6948", "engine_unloaded_plugin 10387",
        "engine_failed_to_unload_plugin 10388", "plugin_host_crashed 6949", "ask_engine_to_open_plugin_window 906",
        "ask_engine_to_close_plugin_window 907", "ask_engine_to_show_plugin_window 11269",
        "ask_engine_to_hide_plugin_window 11270", "ask_engine_to_ping_plugin_host 11271",
        "engine_pinged_plugin_host 11272", "ask_engine_to_load_plugin_preset 918",
        "ask_engine_to_save_plugin_state 919", "engine_loaded_preset 4892", "engine_failed_to_load_preset 4893",
        "engine_saved_plugin_state 930", "engine_failed_to_save_plugin_state 931", "begin_define_parameters 2945",
        "end_define_parameters 4956", "define_parameter 2974", "define_audio_input_bus 6206",
        "define_audio_output_bus 6207", "set_parameter_display 2947", "begin_parameter_edit 2959",
        "end_parameter_edit 2960", "begin_define_programs 3110", "end_define_programs 4957",
        "begin_define_io 5350", "end_define_io 5351", "set_program_name 3111",
        "set_current_program_from_engine 3112", "set_key_names 4920", "set_plugin_latency 3018",
        "set_has_editor 4858", "plugin_window_closed 4943", "plugin_window_raised_by_user 11253",
        "plugin_window_moved 7411", "plugin_window_sized 10419", "mark_as_modified 10176",
        "ask_engine_to_update_track_info 10269", "plugin_is_misbehaving 10381",
        "ask_engine_to_update_hardware_channel_mapping 10409", "ask_engine_to_invoke_debug_action 10410",
        "ask_engine_to_restart_processing_after_parameters_updated 10413", "set_remote_controls 10581",
        "set_selected_remote_controls_page_index 10583", "caps_lock_state_changed 11361",
        "plugin_hung_while_processing_audio 11534", "plugin_no_longer_hung_while_processing_audio 11535"};
    // Vector equality compares position by position, so a member that is registered in a different
    // place fails just as a wrong id does. The first 17 entries are properties and the other 52
    // operations.
    EXPECT_EQ(ownMembers(m.pluginDeviceContentsClass.get()), expected);

    // Transient and trait values of the members, and no operation merged.
    std::vector<std::string> transients;
    std::vector<std::string> traits;
    int operations = 0;
    for (const auto& member : m.pluginDeviceContentsClass->getMembers()) {
        // The loop runs over inherited members too. Since the count must come to 52, which is the
        // number of operations in the table above, the inherited part contributes none.
        if (auto* op = dynamic_cast<modrix::core::OperationDefinition*>(member.get())) {
            ++operations;
            EXPECT_EQ(op->getClassTraits(), 0) << op->getName().toStdString();
            continue;
        }
        auto* property = static_cast<modrix::core::PropertyDefinition*>(member.get());
        // The property with id 14 is inherited, as it is not in the table above. Skipping it keeps
        // it out of both lists, which would otherwise have to account for it.
        if (property->getMemberId() == 14) {
            continue;
        }
        if (property->isTransient()) {
            transients.push_back(property->getName().toStdString());
        }
        traits.push_back(std::to_string(property->getClassTraits()));
    }
    EXPECT_EQ(operations, 52);
    // Only names are collected here, in member order: the two inherited port lists come first,
    // then six of the contents' own 17 properties. Making a member transient or persistent changes
    // this list and also what the writing and duplicate tests expect.
    EXPECT_EQ(transients, (std::vector<std::string>{"in_ports", "out_ports", "plugin_root_generic_module",
                                                    "supports_mpe", "supports_vst3_note_expressions", "parameters",
                                                    "transport_time_alignment_delay", "midi_note_destination"}));
    // in_ports, out_ports, settings, then the table's 17.
    EXPECT_EQ(traits, (std::vector<std::string>{"0", "0", "5", "5", "3", "3", "3", "0", "3", "3", "4", "4", "5",
                                                "4", "3", "3", "3", "3", "3", "3"}));
}

TEST(PluginSchemaTest, EachFormatNarrowsTheParametersAndKeepsItsOwnIds)
{
    TamsoCoreModule& m = module();
    const struct {
        modrix::core::ClassDefinition* contents;
        modrix::core::ClassDefinition* atoms;
        std::vector<std::string> own;
    } rows[] = {
        {m.vst2PluginDeviceContentsClass.get(), m.pluginDeviceParameterAtomClass.get(),
         {"vst_device_id 923", "device_version 3165"}},
        {m.vst3PluginDeviceContentsClass.get(), m.vst3PluginDeviceParameterAtomClass.get(),
         {"vst_device_id 6546", "device_version 6547"}},
        {m.clapPluginDeviceContentsClass.get(), m.clapPluginDeviceParameterAtomClass.get(),
         {"clap_device_id 11974", "device_version 11975", "define_voice_info 13614"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.contents->getName().toStdString());
        // The lookup by the shared id 2950 has to give the format's own declaration, which the
        // target class check below tells apart from another format's. The cast yields null if the
        // id is missing or is not a relationship, and the assertion then stops the test before the
        // pointer is used.
        auto* parameters = dynamic_cast<modrix::core::RelationshipDefinition*>(row.contents->getMemberById(2950));
        ASSERT_NE(parameters, nullptr);
        EXPECT_EQ(parameters->getName().toStdString(), "parameters");
        // The VST 2 row expects the general parameter atom class as target, although a VST 2 atom
        // class exists as well. The VST 3 and CLAP rows expect the atom class of their own format.
        EXPECT_EQ(parameters->getTargetClass(), row.atoms);
        EXPECT_EQ(parameters->getOwnershipKind()->toStdString(), "weak");
        EXPECT_TRUE(static_cast<modrix::core::PropertyDefinition*>(parameters)->isTransient());
        // The id and version members share names between formats but not ids: vst_device_id is 923
        // for VST 2 and 6546 for VST 3. Code that looks members up by id must use the one of the
        // right format.
        EXPECT_EQ(ownMembers(row.contents), row.own);
    }
    EXPECT_EQ(ownMembers(m.vst3PluginDeviceParameterAtomClass.get()), (std::vector<std::string>{"param_id 10408"}));
    EXPECT_EQ(ownMembers(m.clapPluginDeviceParameterAtomClass.get()),
              (std::vector<std::string>{"param_id 11979", "supports_modulation_events 12155",
                                        "supports_polyphonic_modulation_events 13588"}));
    // Only the number of the general atom's own members is fixed here, so renaming one goes
    // unnoticed while adding or removing one fails.
    EXPECT_EQ(ownMembers(m.pluginDeviceParameterAtomClass.get()).size(), 20u);
}

// The two small-range counts read back what was stored across their ranges.
TEST(PluginSchemaTest, TheSmallCountsHoldEveryValueOfTheirRanges)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> object = test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId);
    auto* contents = static_cast<Vst2PluginDeviceContents*>(object.get());
    for (int32_t v = 1; v <= 96; ++v) {
        // The qualified name calls the base class's setter directly, past any setter of the same
        // name in the derived class and past virtual dispatch. The getter is called in the
        // ordinary way, so the pair shows that both reach the same stored value.
        contents->PluginDeviceContentsBase::setMpePitchBendRange(v);
        ASSERT_EQ(contents->getMpePitchBendRange(), v);
    }
    // Both ends are included: 1 to 5 here and 1 to 96 above. The assertion stops at the first
    // value that does not read back, and values outside the ranges are not tried.
    for (int32_t v = 1; v <= 5; ++v) {
        contents->PluginDeviceContentsBase::setVoiceStackSize(v);
        ASSERT_EQ(contents->getVoiceStackSize(), v);
    }
    // Nothing in this test has written these two members, so the values are the ones a newly made
    // object starts with: the from_plugin mode and a device version of -1.
    EXPECT_EQ(contents->getAutoSuspend(), AutoSuspendMode::from_plugin);
    EXPECT_EQ(contents->getDeviceVersion(), -1);
}

// A chain with one device of each format, the VST 2 one with an output
// chain of outputs 2 and 3 in stereo; a plug-in root module with an atom of
// each format; a grid with an XY item and its points.
struct Fixture {
    // These point at the roots only. The objects below them are also held by the vector given to
    // fixture(), which the tests declare before the fixture so that it outlives it.
    SmartPtr<ModelObject> chain;
    SmartPtr<ModelObject> module;
    SmartPtr<ModelObject> grid;
};

// Makes an object with its required targets, stores the owning pointer in keep and hands out a
// plain one. That plain pointer stays usable while keep grows, because the vector moves its smart
// pointers and not the objects. The cast to T is unchecked, so T has to be the C++ type that
// belongs to c. The id counter is taken by reference, so successive calls share one.
template <class T>
T* make(modrix::core::ClassDefinition* c, uint32_t& nextId, std::vector<SmartPtr<ModelObject>>& keep)
{
    keep.push_back(test::makeWithRequiredTargets(c, nextId));
    return static_cast<T*>(keep.back().get());
}

// Builds each object and sets its values before inserting it into its parent. The insertion
// indexes matter to the callers: the duplicate test takes device 0 as VST 2, device 2 as CLAP,
// atom 0 as VST 2 and atom 2 as CLAP.
Fixture fixture(std::vector<SmartPtr<ModelObject>>& keep)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    Fixture f;
    auto* chain = make<DeviceChain>(m.deviceChainClass.get(), nextId, keep);
    f.chain = chain;

    auto* vst2 = make<Vst2PluginDevice>(m.vst2PluginDeviceClass.get(), nextId, keep);
    auto* vst2Contents = make<Vst2PluginDeviceContents>(m.vst2PluginDeviceContentsClass.get(), nextId, keep);
    // The id is stored through the member's definition, found by name. The definition type must
    // fit the format: the VST 2 id is a 32-bit integer, while the member of the same name in the
    // VST 3 contents below is a string.
    test::member<modrix::core::Int32AttributeDefinition>(vst2Contents, "vst_device_id")
        ->storeValue(vst2Contents, 1447448390);
    // The VST 2 version is an integer, whereas VST 3 and CLAP take a string. The values set from
    // here on differ from one another, so that the duplicate test can tell which member was lost
    // or mixed up.
    vst2Contents->setDeviceVersion(1200);
    vst2Contents->setSelectedProgramIndex(3);
    vst2Contents->setForceMpe(true);
    vst2Contents->PluginDeviceContentsBase::setPluginWindowTitle(String("Reverb"));
    vst2Contents->setAutoSuspend(AutoSuspendMode::off);
    vst2Contents->setMpePitchBendRange(24);
    vst2Contents->setVoiceStackSize(5);
    vst2Contents->setIsHungWhileProcessingAudio(true);
    auto* output = make<PluginOutputNestedDeviceChain>(m.pluginOutputNestedDeviceChainClass.get(), nextId, keep);
    output->setOutputIndices({2, 3});
    output->setBusType(AudioBusType::stereo);
    // No output chains object is made in this function; the contents must already have one from
    // their creation, as the result is used without a check.
    vst2Contents->getOutputChains()->insertIntoNestedDeviceChains(output, 0);
    vst2->setDeviceContents(vst2Contents);
    chain->insertIntoDevices(vst2, 0);

    auto* vst3 = make<Vst3PluginDevice>(m.vst3PluginDeviceClass.get(), nextId, keep);
    auto* vst3Contents = make<Vst3PluginDeviceContents>(m.vst3PluginDeviceContentsClass.get(), nextId, keep);
    test::member<modrix::core::StringAttributeDefinition>(vst3Contents, "vst_device_id")
        ->storeValue(vst3Contents, String("ABCDEF0123456789ABCDEF0123456789"));
    vst3Contents->setDeviceVersion(String("3.7.1"));
    vst3->setDeviceContents(vst3Contents);
    chain->insertIntoDevices(vst3, 1);

    auto* clap = make<ClapPluginDevice>(m.clapPluginDeviceClass.get(), nextId, keep);
    auto* clapContents = make<ClapPluginDeviceContents>(m.clapPluginDeviceContentsClass.get(), nextId, keep);
    clapContents->setClapDeviceId(String("org.example.synth"));
    clapContents->setDeviceVersion(String("1.0"));
    clap->setDeviceContents(clapContents);
    chain->insertIntoDevices(clap, 2);

    auto* root = make<PluginRootGenericModule>(m.pluginRootGenericModuleClass.get(), nextId, keep);
    f.module = root;
    auto* a = make<Vst2PluginDeviceParameterAtom>(m.vst2PluginDeviceParameterAtomClass.get(), nextId, keep);
    a->setPluginParamIndex(0);
    // The obsolete flag is set on this atom only. The duplicate test reads it as "1" both before
    // and after cloning, in contrast to the atom's transient values.
    a->setIsObsolete(true);
    auto* b = make<Vst3PluginDeviceParameterAtom>(m.vst3PluginDeviceParameterAtomClass.get(), nextId, keep);
    test::member<modrix::core::Int32AttributeDefinition>(b, "param_id")->storeValue(b, 700);
    b->setPluginParamIndex(1);
    auto* c = make<ClapPluginDeviceParameterAtom>(m.clapPluginDeviceParameterAtomClass.get(), nextId, keep);
    // A negative id takes the sign through the byte form, the JSON form and the clone; the
    // duplicate test expects it back as "-5".
    test::member<modrix::core::Int32AttributeDefinition>(c, "param_id")->storeValue(c, -5);
    c->setPluginParamIndex(2);
    root->insertIntoChildComponents(a, 0);
    root->insertIntoChildComponents(b, 1);
    root->insertIntoChildComponents(c, 2);

    auto* grid = make<UiGrid>(m.uiGridClass.get(), nextId, keep);
    f.grid = grid;
    grid->setHasItems(true);
    auto* xy = make<XyUiItem>(m.xyUiItemClass.get(), nextId, keep);
    // At step i the list already holds i points, so each insertion goes to the end. The grid case
    // of the duplicate test counts these three.
    for (uint64_t i = 0; i < 3; ++i) {
        xy->insertIntoPoints(make<XyUiItemPoint>(m.xyUiItemPointClass.get(), nextId, keep), i);
    }
    grid->insertIntoItems(xy, 0);
    return f;
}

TEST(PluginSchemaTest, PluginTreesArriveThroughTheClientAndWriteBackUnchanged)
{
    std::vector<SmartPtr<ModelObject>> keep;
    Fixture f = fixture(keep);
    for (ModelObject* sent : {f.chain.get(), f.module.get(), f.grid.get()}) {
        SCOPED_TRACE(sent->getClassDefinition()->getName().toStdString());
        const Bytes sentBytes = writeCompactBytes(sent);
        // Each tree gets a session of its own, because it is sent as the root of the login answer
        // and a session is given one root here. The session is told to use the same engine model
        // that the sent objects were built from.
        modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                                  modrix::testserver::AddressFamily::ipv4, &test::engineModel());
        session.acceptLogin(modrix::testserver::LoginAnswer(), sent);
        Bytes received;
        // The received tree is read on the manager thread, and only its bytes leave the lambda.
        // The lambda writes to a local by reference, so the comparison below counts on this call
        // returning after the lambda has run.
        onManagerThread(*session.client,
                        [&] { received = writeCompactBytes(session.client->getObjectManager()->getRoot()); });
        // Comparing the encoded bytes covers whatever the compact form writes, without a list of
        // members to maintain when the schema grows.
        EXPECT_EQ(received, sentBytes);
        // And through the JSON form.
        const std::string text = writeJsonText(sent);
        // This second round trip does not use the client. Text is read into a new object and
        // written again, and the two texts must be identical, so member order and number
        // formatting count too.
        EXPECT_EQ(writeJsonText(readJsonText(sent->getClassDefinition(), text).get()), text);
    }
}

// A plug-in parameter atom read from the user interface gives its
// shared-memory helper the setting 20; other value atoms leave it at -1.
TEST(PluginSchemaTest, AParameterAtomReadThroughTheClientGivesItsHelperItsSetting)
{
    std::vector<SmartPtr<ModelObject>> keep;
    Fixture f = fixture(keep);
    // The fixture numbers its objects from its own counter starting at 1; this separate object
    // starts far above it.
    uint32_t nextId = 1000;
    SmartPtr<ModelObject> plain = test::makeWithRequiredTargets(module().continuousValueAtomClass.get(), nextId);
    for (ModelObject* sent : {f.module.get(), plain.get()}) {
        SCOPED_TRACE(sent->getClassDefinition()->getName().toStdString());
        modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                                  modrix::testserver::AddressFamily::ipv4, &test::engineModel());
        session.acceptLogin(modrix::testserver::LoginAnswer(), sent);
        std::vector<int32_t> settings;
        onManagerThread(*session.client, [&] {
            ModelObject* root = session.client->getObjectManager()->getRoot();
            std::vector<ValueAtom*> atoms;
            // The two sent roots differ in shape. A module contributes its child components, three
            // in the fixture, while the plain atom is itself the root and goes in alone.
            if (auto* module = dynamic_cast<GenericModule*>(root)) {
                for (uint64_t i = 0; i < module->getChildComponentsCount(); ++i) {
                    atoms.push_back(dynamic_cast<ValueAtom*>(module->getChildComponentsAt(i)));
                }
            } else {
                atoms.push_back(dynamic_cast<ValueAtom*>(root));
            }
            for (ValueAtom* atom : atoms) {
                // Within the lambda a failed assertion only leaves the lambda. The settings
                // collected so far are then fewer than expected, and the comparison after the call
                // fails as well.
                ASSERT_NE(atom, nullptr);
                ASSERT_NE(atom->getEngineSharedMemoryHelper(), nullptr);
                settings.push_back(atom->getEngineSharedMemoryHelper()->getHolderSetting());
            }
        });
        // One entry per atom: the module carries an atom of each of the three formats, hence 20
        // three times, and the plain continuous atom gives a single -1.
        const std::vector<int32_t> expected =
            sent == plain.get() ? std::vector<int32_t>{-1} : std::vector<int32_t>{20, 20, 20};
        EXPECT_EQ(settings, expected);
    }
}

// The JSON text of `object` without the line of member `name`.
std::string withoutMember(ModelObject* object, const std::string& name)
{
    // An empty text is reported under the member's name but still returned, since the expectation
    // does not stop the caller.
    std::string text = test::writeJsonTextWithout(object, name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

TEST(PluginSchemaTest, IdsWithoutADefaultAreRequiredAndTransientsAreNotWritten)
{
    TamsoCoreModule& m = module();
    const struct {
        modrix::core::ClassDefinition* c;
        const char* member;
    } rows[] = {
        {m.vst2PluginDeviceContentsClass.get(), "vst_device_id"},
        {m.clapPluginDeviceContentsClass.get(), "clap_device_id"},
        {m.vst3PluginDeviceParameterAtomClass.get(), "param_id"},
        {m.clapPluginDeviceParameterAtomClass.get(), "param_id"},
    };
    for (const auto& row : rows) {
        const std::string c = row.c->getQualifiedName().toStdString();
        SCOPED_TRACE(c + " " + row.member);
        uint32_t nextId = 1;
        SmartPtr<ModelObject> object = test::makeWithRequiredTargets(row.c, nextId);
        try {
            // Reading has to throw; reaching the next line is the failure. An exception of another
            // type is not caught here and so fails the test too.
            readJsonText(row.c, withoutMember(object.get(), row.member));
            ADD_FAILURE() << "read";
        } catch (const modrix::core::MissingPropertyException& e) {
            // The whole message is compared, including the class's qualified name. For the second
            // row it starts with "Required property clap_device_id in class".
            EXPECT_EQ(e.getMessage().toStdString(),
                      std::string("Required property ") + row.member + " in class " + c + " not found.");
        }
    }

    // What the protocol client writes of an object leaves every transient member out.
    std::vector<SmartPtr<ModelObject>> keep;
    Fixture f = fixture(keep);
    auto* devices = static_cast<DeviceChain*>(f.chain.get());
    std::string chain;
    // The contents of all three devices go into one string. A transient name found in any of them
    // fails the search below, while a kept name needs to occur in just one.
    for (uint64_t i = 0; i < devices->getDevicesCount(); ++i) {
        chain += writeJsonText(devices->getDevicesAt(i)->getDeviceContents(),
                               modrix::core::WriteOptions::nonTransientProperties);
    }
    const std::string atoms = writeJsonText(f.module.get(), modrix::core::WriteOptions::nonTransientProperties);
    // Keys are searched as a name followed by an opening bracket, so supports_mpe does not match a
    // longer name that merely begins with it. The extra quote before parameters pins the start as
    // well, as a longer key ending in that word would otherwise match.
    for (const char* name : {"plugin_root_generic_module", "supports_mpe", "supports_vst3_note_expressions",
                             "\"parameters", "transport_time_alignment_delay", "midi_note_destination"}) {
        EXPECT_EQ(chain.find(std::string(name) + "("), std::string::npos) << name;
    }
    for (const char* name : {"gui_value", "is_hidden", "supports_modulation_events",
                             "supports_polyphonic_modulation_events"}) {
        EXPECT_EQ(atoms.find(std::string(name) + "("), std::string::npos) << name;
    }
    // The value type holds a "default_value" of its own and the module its own settings.
    for (const char* name : {"default_value", "settings"}) {
        // A text search could not tell whose default_value or settings it had found, so for these
        // two the definition itself is asked.
        auto* definition = static_cast<modrix::core::PropertyDefinition*>(
            module().vst2PluginDeviceParameterAtomClass->getMember(String(name)));
        EXPECT_TRUE(definition->isTransient()) << name;
    }
    // These searches must succeed, which shows that the absences above do not come from an empty
    // or cut-off text.
    for (const char* kept : {"vst_device_id(", "voice_stack_size(", "output_chains(", "clap_device_id("}) {
        EXPECT_NE(chain.find(kept), std::string::npos) << kept;
    }
    EXPECT_NE(atoms.find("plugin_param_index("), std::string::npos);
    EXPECT_NE(atoms.find("param_id("), std::string::npos);
}

// What a duplicate keeps: copied members as they were, transient ones reset.
TEST(PluginSchemaTest, ADuplicateKeepsTheCopiedMembersAndResetsTheTransientOnes)
{
    std::vector<SmartPtr<ModelObject>> keep;
    Fixture f = fixture(keep);
    auto* chain = static_cast<DeviceChain*>(f.chain.get());
    auto* root = static_cast<PluginRootGenericModule*>(f.module.get());
    auto* vst2 = static_cast<Vst2PluginDeviceContents*>(chain->getDevicesAt(0)->getDeviceContents());
    auto* clap = static_cast<ClapPluginDeviceContents*>(chain->getDevicesAt(2)->getDeviceContents());
    auto* atom = static_cast<ClapPluginDeviceParameterAtom*>(root->getChildComponentsAt(2));
    auto* vstAtom = static_cast<Vst2PluginDeviceParameterAtom*>(root->getChildComponentsAt(0));
    // From here to the settings, transient members get values that differ from their reset state.
    // Without that, a clone that wrongly copied them would look the same as one that reset them.
    vst2->setSupportsMpe(true);
    vst2->setSupportsVst3NoteExpressions(true);
    vst2->setTransportTimeAlignmentDelay(64);
    // The atom goes into the weak parameter list while it remains a child of the root module. The
    // list has to be filled for the drop from "parameters 1" to "parameters 0" to mean something.
    vst2->PluginDeviceContentsBase::insertIntoParameters(vstAtom, 0);
    clap->PluginDeviceContentsBase::insertIntoParameters(atom, 0);
    vst2->setPluginRootGenericModule(root);
    atom->setSupportsModulationEvents(true);
    atom->setSupportsPolyphonicModulationEvents(true);
    vstAtom->setGuiValue(0.25);
    vstAtom->setDefaultValue(0.5);
    vstAtom->setIsHidden(true);
    uint32_t nextId = 500;
    vstAtom->setSettings(make<ComponentSettings>(module().componentSettingsClass.get(), nextId, keep));

    struct Case {
        const char* what;
        ModelObject* original;
        // Turns an object into strings. The same function is applied to the original and to its
        // clone, so that a difference comes from the objects and not from the way they are read.
        std::function<std::vector<std::string>(ModelObject*)> look;
        // Holds what the original must show before it is cloned; duplicated holds what the clone
        // must show.
        std::vector<std::string> copied;
        std::vector<std::string> duplicated;
    };
    auto contentsLook = [](ModelObject* o) {
        auto* c = static_cast<Vst2PluginDeviceContents*>(o);
        // Two flags are joined into one string, so "mpe 11" means both are set and "mpe 00" that
        // both were reset. The last entry reads the count through the output chains object, which
        // the clone must therefore have even when it holds no chains.
        return std::vector<std::string>{
            "root " + std::string(c->getPluginRootGenericModule() ? "set" : "none"),
            "parameters " + std::to_string(c->getParametersCount()),
            "mpe " + std::to_string(c->getSupportsMpe()) + std::to_string(c->getSupportsVst3NoteExpressions()),
            "delay " + std::to_string(c->getTransportTimeAlignmentDelay()),
            "id " + std::to_string(c->getVstDeviceId()) + " " + std::to_string(c->getDeviceVersion()),
            "program " + std::to_string(c->getSelectedProgramIndex()),
            "title " + c->getPluginWindowTitle().toStdString(),
            "counts " + std::to_string(c->getMpePitchBendRange()) + " " + std::to_string(c->getVoiceStackSize()),
            "outputs " + std::to_string(c->getOutputChains()->getNestedDeviceChainsCount()),
        };
    };
    // Contents do not take their output chains along: the first case goes from "outputs 1" to
    // "outputs 0". An output chain cloned by itself keeps its indices and bus type, and a cloned
    // grid keeps its item with all three points.
    const Case cases[] = {
        {"vst 2 contents", vst2, contentsLook,
         {"root set", "parameters 1", "mpe 11", "delay 64", "id 1447448390 1200", "program 3", "title Reverb",
          "counts 24 5", "outputs 1"},
         {"root none", "parameters 0", "mpe 00", "delay 0", "id 1447448390 1200", "program 3", "title Reverb",
          "counts 24 5", "outputs 0"}},
        {"clap contents", clap,
         [](ModelObject* o) {
             auto* c = static_cast<ClapPluginDeviceContents*>(o);
             // The last entry is the transient parameter list, which falls from 1 to 0, while the
             // device id and version beside it stay.
             return std::vector<std::string>{c->getClapDeviceId().toStdString(), c->getDeviceVersion().toStdString(),
                                             std::to_string(c->getParametersCount())};
         },
         {"org.example.synth", "1.0", "1"}, {"org.example.synth", "1.0", "0"}},
        {"clap atom", atom,
         [](ModelObject* o) {
             auto* a = static_cast<ClapPluginDeviceParameterAtom*>(o);
             return std::vector<std::string>{std::to_string(a->getParamId()), std::to_string(a->getPluginParamIndex()),
                                             std::to_string(a->getSupportsModulationEvents()) +
                                                 std::to_string(a->getSupportsPolyphonicModulationEvents())};
         },
         {"-5", "2", "11"}, {"-5", "2", "00"}},
        {"vst 2 atom", vstAtom,
         [](ModelObject* o) {
             auto* a = static_cast<Vst2PluginDeviceParameterAtom*>(o);
             // std::to_string prints floating-point values with six decimals, so 0.25 reads
             // "0.250000" and the reset value "0.000000". The obsolete flag comes first and is the
             // one entry here that survives.
             return std::vector<std::string>{
                 std::to_string(a->getIsObsolete()), std::to_string(a->getGuiValue()),
                 std::to_string(a->getDefaultValue()), std::to_string(a->getIsHidden()),
                 a->getSettings() ? "settings" : "no settings"};
         },
         {"1", "0.250000", "0.500000", "1", "settings"}, {"1", "0.000000", "0.000000", "0", "no settings"}},
        {"output chain", chain->getDevicesAt(0)->getDeviceContents()
                             ? static_cast<Vst2PluginDeviceContents*>(chain->getDevicesAt(0)->getDeviceContents())
                                   ->getOutputChains()
                                   ->getNestedDeviceChainsAt(0)
                             : nullptr,
         [](ModelObject* o) {
             auto* c = static_cast<PluginOutputNestedDeviceChain*>(o);
             std::string indices;
             for (int i : c->getOutputIndices()) {
                 // The comma follows each index, the last one included, so outputs 2 and 3 read
                 // "2,3,".
                 indices += std::to_string(i) + ",";
             }
             // A missing bus type is shown as "-", so that a clone that lost it fails by
             // comparison and not by using a null pointer.
             return std::vector<std::string>{indices, c->getBusType() ? c->getBusType()->getName().toStdString() : "-"};
         },
         {"2,3,", "stereo"}, {"2,3,", "stereo"}},
        {"grid", f.grid.get(),
         [](ModelObject* o) {
             auto* g = static_cast<UiGrid*>(o);
             auto* xy = static_cast<XyUiItem*>(g->getItemsAt(0));
             return std::vector<std::string>{std::to_string(g->getHasItems()), std::to_string(g->getItemsCount()),
                                             std::to_string(xy->getPointsCount())};
         },
         {"1", "1", "3"}, {"1", "1", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output chain case yields null if the first device has no contents. Stopping here
        // keeps look from being called on it.
        ASSERT_NE(c.original, nullptr);
        // Checking the original first separates a fixture that was set up differently from a clone
        // that copied wrongly.
        EXPECT_EQ(c.look(c.original), c.copied);
        SmartPtr<ModelObject> copy = c.original->clone();
        ASSERT_NE(copy.get(), nullptr);
        // The look functions cast without a check, so the clone has to be of exactly the
        // original's class for the next comparison to make sense.
        EXPECT_EQ(copy->getClassDefinition(), c.original->getClassDefinition());
        EXPECT_EQ(c.look(copy.get()), c.duplicated);
    }
}

} // namespace
} // namespace tmo::core
