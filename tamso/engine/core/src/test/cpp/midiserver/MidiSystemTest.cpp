#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "midiserver/FakeMidiApi.h"
#include "midiserver/MidiSystem.h"

namespace {

using namespace MidiSystem;
using MidiSystem::test::FakeMidiApi;

std::vector<std::string> names(const PortList& ports)
{
    std::vector<std::string> out;
    for (const auto& p : ports) {
        out.push_back(p->name.toStdString());
    }
    return out;
}

TEST(MidiDeviceLayer, EqualOsNamesAreNumberedAndKeepTheirNumbersAcrossUnplugging)
{
    FakeMidiApi api;
    PortList removed;
    PortList added;
    api.setPorts({{"Synth", true}, {"Synth", true}, {"Synth", false}});
    api.updatePorts(removed, added);
    EXPECT_EQ(names(added), (std::vector<std::string>{"Synth", "Synth #2", "Synth"}));
    EXPECT_EQ(added[1]->toString().toStdString(), "name: Synth #2, osName: Synth, isInput: true");

    // The first unplugged: the remaining one is now first among equal names,
    // so it matches number 1 and number 2 goes.
    removed.clear();
    added.clear();
    api.setPorts({{"Synth", true}, {"Synth", false}});
    api.updatePorts(removed, added);
    EXPECT_EQ(names(removed), std::vector<std::string>{"Synth #2"});
    EXPECT_TRUE(added.empty());

    removed.clear();
    api.setPorts({{"Synth", true}, {"Synth", true}, {"Synth", false}});
    api.updatePorts(removed, added);
    EXPECT_EQ(names(added), std::vector<std::string>{"Synth #2"});

    // Nothing happens until the list is marked changed.
    added.clear();
    api.updatePorts(removed, added);
    EXPECT_TRUE(added.empty() && removed.empty());
}

TEST(MidiDeviceLayer, LostPortIsDroppedAndListedAnewInOneUpdate)
{
    FakeMidiApi api;
    PortList removed;
    PortList added;
    api.setPorts({{"Keys", true}});
    api.updatePorts(removed, added);
    SmartPtr<ConnectedMidiPortInfo> first = api.findPort(String("Keys"), true);
    ASSERT_TRUE(first);
    EXPECT_FALSE(api.findPort(String("Keys"), false));
    first->markLost();
    added.clear();
    api.markPortListChanged();
    api.updatePorts(removed, added);
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(removed[0].get(), first.get());
    EXPECT_NE(added[0].get(), first.get());
    EXPECT_EQ(added[0]->name.toStdString(), "Keys");
}

TEST(MidiDeviceLayer, DummyNamesAreListedOnceAndOnlyRealChangesMarkTheList)
{
    DummyMidiApi api;
    PortList removed;
    PortList added;
    api.addOutput(String("Virtual"));
    api.addOutput(String("Virtual"));
    api.updatePorts(removed, added);
    EXPECT_EQ(names(added), std::vector<std::string>{"Virtual"});
    api.addOutput(String("Virtual"));
    api.removeInput(String("Absent"));
    EXPECT_FALSE(api.hasPortListChanged());
    api.removeOutput(String("Virtual"));
    api.updatePorts(removed, added);
    EXPECT_EQ(names(removed), std::vector<std::string>{"Virtual"});
}

TEST(MidiDeviceLayer, OpeningAnInputWhoseNameIsGoneReportsOncePerAttempt)
{
    FakeMidiApi api;
    std::unique_ptr<MidiInput> input(api.createInput(String("Gone"), 4));
    input->open();
    input->open();
    std::vector<SmartPtr<MidiError>> errors;
    api.takeErrors(errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]->message.toStdString(), "No longer present");
    EXPECT_EQ(errors[0]->portName.toStdString(), "Gone");
    EXPECT_EQ(errors[0]->isInput, 1);
    EXPECT_FALSE(input->isOpen());

    // Errors are taken once.
    errors.clear();
    api.takeErrors(errors);
    EXPECT_TRUE(errors.empty());
}

// The provider opens a port named before its listing again once a listing
// adds ports, if the port is marked as awaiting its listing by then. Such a
// listing can land right after an open looked for the port in vain, before
// that open has ended: here the API lists the port at that moment, as the
// provider's client thread would, and notes whether the port was marked.
TEST(MidiDeviceLayer, AListingThatLandsRightAfterAnOpenLookedInVainFindsThePortAwaitingIt)
{
    struct ListingAfterTheLookup : FakeMidiApi {
        const std::atomic<bool>* mark = nullptr;
        bool isInput = false;
        bool listed = false;
        bool markedWhenListed = false;

        SmartPtr<ConnectedMidiPortInfo> findPort(const String& name, bool input) override
        {
            SmartPtr<ConnectedMidiPortInfo> found = FakeMidiApi::findPort(name, input);
            if (!found && !listed) {
                listed = true;
                setPorts({{name.toStdString(), isInput}});
                PortList removed;
                PortList added;
                updatePorts(removed, added);
                markedWhenListed = mark->load();
            }
            return found;
        }
    };
    for (const bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        ListingAfterTheLookup api;
        api.isInput = isInput;
        std::unique_ptr<MidiInput> input(isInput ? api.createInput(String("Late"), 2) : nullptr);
        std::unique_ptr<MidiOutput> output(isInput ? nullptr : api.createOutput(String("Late"), 2, nullptr));
        const auto open = [&] { isInput ? input->open() : output->open(); };
        const auto isOpen = [&] { return isInput ? input->isOpen() : output->isOpen(); };
        api.mark = isInput ? &input->awaitingListing : &output->awaitingListing;

        open();
        EXPECT_FALSE(isOpen());
        ASSERT_TRUE(api.listed);
        EXPECT_TRUE(api.markedWhenListed);
        EXPECT_TRUE(api.mark->load());
        // The provider's open after the listing.
        open();
        EXPECT_TRUE(isOpen());
        EXPECT_FALSE(api.mark->load());
    }
}

} // namespace
