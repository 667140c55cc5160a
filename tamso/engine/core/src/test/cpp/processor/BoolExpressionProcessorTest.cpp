// Boolean expressions over event streams: parsing, evaluation at every event time, and the texts refused.

#include "engine/processor/BoolExpressionProcessor.h"

#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"

#include "support/FatalStop.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace engine::test {
namespace {

using Events = std::vector<std::pair<std::int32_t, bool>>;

// Wires a boolean processor to one event source per input and drives it block by block, so that a
// test sends timed values, runs a block and compares the events made. The constructor connects the
// sources before setParent, and the text, if given, is set last. After a block the last value of
// each input is sent back as its carried-over event, so an input the test leaves alone keeps its
// value. Where no block is needed, results come from the outport or from the processor's
// outputValue.
struct Expression {
    TestEngine engine{48000, 64};
    PortLayout layout;
    std::unique_ptr<BoolExpressionProcessor> processor;
    std::vector<std::unique_ptr<EventSource>> inputs;

    explicit Expression(std::size_t count, const char* text = nullptr) {
        for (std::size_t i = 0; i < count; ++i)
            layout.inportTypes.push_back(26);
        layout.outportTypes.push_back(26);
        layout.oversampling = getOversamplingOneX();
        processor = std::make_unique<BoolExpressionProcessor>(&layout, nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            inputs.push_back(std::make_unique<EventSource>(26));
            // Each input starts with a value in force. The run method relies on this: it reads the
            // event at count - 1, and with an empty buffer that unsigned index would wrap round.
            inputs.back()->send({BoolEvent{kCarriedOver, false}});
            processor->connectInport(uint(i), inputs.back()->port.get());
        }
        processor->setParent(nullptr);
        if (text)
            processor->setExpression(text);
    }
    Events output() const {
        Events events;
        const EventBufferBase& out = *static_cast<EventOutport*>(processor->getOutport(0))->getBuffer();
        for (std::uint32_t i = 0; i < out.count; ++i)
            events.emplace_back(out.timeAt(i), out.event<BoolEvent>(i).value);
        return events;
    }
    // Runs a block; returns the events made in it (the carried-over one left out).
    Events run() {
        processor->processFunc.call(engine.context());
        Events events = output();
        if (!events.empty() && events.front().first == kCarriedOver)
            events.erase(events.begin());
        for (auto& input : inputs) {
            EventBufferBase& e = input->events();
            const bool last = e.event<BoolEvent>(e.count - 1u).value;
            input->send({BoolEvent{kCarriedOver, last}});
        }
        return events;
    }
};

TEST(BoolExpressionProcessorTest, EvaluatesAtEveryEventTimeAndSendsOnlyChanges) {
    Expression and2(2);
    // The fixture just lends its layout, engine and sources here; the processor under test is this
    // separate one, joined to the same ports.
    BoolAndProcessor andProcessor{&and2.layout, nullptr};
    for (std::size_t i = 0; i < 2; ++i)
        andProcessor.connectInport(uint(i), and2.inputs[i]->port.get());
    andProcessor.setParent(nullptr);
    and2.inputs[0]->send({BoolEvent{kCarriedOver, false}, BoolEvent{10, true}});
    and2.inputs[1]->send({BoolEvent{kCarriedOver, false}, BoolEvent{10, true}});
    andProcessor.processFunc.call(and2.engine.context());
    const EventBufferBase& out = *static_cast<EventOutport*>(andProcessor.getOutport(0))->getBuffer();
    ASSERT_EQ(out.count, 2u) << "carried-over false and one event for simultaneous rises";
    EXPECT_EQ(out.timeAt(1), 10);
    EXPECT_TRUE(out.event<BoolEvent>(1).value);

    Expression orSteady(2, "a|b");
    orSteady.inputs[0]->send({BoolEvent{0, true}});
    EXPECT_EQ(orSteady.run(), (Events{{0, true}}));
    // Input a is not sent again: run left its true as the carried-over event, so a|b stays true
    // through b's pulse from 5 to 9.
    orSteady.inputs[1]->send({BoolEvent{kCarriedOver, false}, BoolEvent{5, true}, BoolEvent{9, false}});
    EXPECT_TRUE(orSteady.run().empty()) << "b toggling under a true a changes nothing";

    Expression mixer(3, "!b&(a|c)");
    EXPECT_EQ(mixer.output(), (Events{{0, false}})) << "the initial value at time 0";
    mixer.run();
    mixer.inputs[0]->send({BoolEvent{kCarriedOver, false}, BoolEvent{frameToTime(3), true}});
    mixer.inputs[1]->send({BoolEvent{kCarriedOver, false}, BoolEvent{frameToTime(7), true}});
    // With c false throughout, a rising at frame 3 gives !false&(true|false) = true, and b rising
    // at frame 7 turns !b, and so the whole, false.
    EXPECT_EQ(mixer.run(), (Events{{frameToTime(3), true}, {frameToTime(7), false}}));
    EXPECT_TRUE(mixer.run().empty()) << "no news: nothing evaluated";
}

TEST(BoolExpressionProcessorTest, PrecedenceAndAMissingFinalParenthesis) {
    struct Row {
        const char* text;
        std::vector<bool> inputs;
        bool expected;
    };
    // The first two rows tell the groupings apart: with a true and b and c false, a|(b&c) is true
    // while (a|b)&c is false.
    const Row rows[] = {
        {"a|b&c", {true, false, false}, true},   // & binds tighter than |
        {"(a|b)&c", {true, false, false}, false},
        {"(a|b", {false, true}, true},           // a ")" missing at the end is accepted
        {"!a&b", {false, true}, true},           // ! binds tightest
        {"!(a&b)", {true, true}, false},
        {"(!b|d)&(a|c)", {false, true, true, false}, false},
        {"(!b|d)&(a|c)", {false, true, true, true}, true},
        {" a | !b ", {false, false}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Expression e(row.inputs.size());
        // The values go straight into the processor before the text is set, since setExpression
        // works out outputValue from them at once. Index 0 is a, 1 is b and so on.
        for (std::size_t i = 0; i < row.inputs.size(); ++i)
            e.processor->inputValues[i] = row.inputs[i];
        e.processor->setExpression(row.text);
        EXPECT_EQ(e.processor->outputValue, row.expected);
    }
}

TEST(BoolExpressionProcessorTest, AnUnconnectedInputRunsNothing) {
    PortLayout layout{nullptr, {26, 26}, {26}, getOversamplingOneX()};
    TestEngine engine{48000, 64};
    BoolAndProcessor processor{&layout, nullptr};
    processor.setParent(nullptr);
    EXPECT_TRUE(processor.processFunc.isEmpty());
}

TEST(BoolExpressionProcessorDeathTest, TextsThatFormNoCompleteTreeStopTheEngine) {
    // There are two inputs, so c in the last text names none, though the same letter is valid in a
    // three-input expression. A surplus closing parenthesis is refused even though a missing final
    // one is accepted.
    for (const char* text : {"ab", "a&", "()", "a!b", "a)", "a#b", "a&c"}) {
        SCOPED_TRACE(text);
        Expression e(2);
        QUONTA_EXPECT_FATAL_STOP(e.processor->setExpression(text),
                                 "Illegal state: Parsing error: expected token not found");
    }
}

} // namespace
} // namespace engine::test
