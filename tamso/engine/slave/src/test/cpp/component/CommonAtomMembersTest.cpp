// The members of the constant, value, audio and buffer atoms as the engine
// sees them: what each setter tells the atom's node, what object data may
// hold, and the defaults an object gets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/AudioDelayAtom.h"
#include "tmo/common_atoms/BipolarToggleableDecimalValueAtom.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerAddAtom.h"
#include "tmo/common_atoms/ConstantMultiplyAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/InterpolationMode.h"
#include "tmo/common_atoms/LinearToRangedLogAtom.h"
#include "tmo/common_atoms/MultiplexerAtom.h"
#include "tmo/common_atoms/MuteAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "AtomMembersFixture.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// A NaN equals nothing, itself included, so the tests check what stays stored after it and do not
// compare with it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using CommonAtomMembersTest = AtomMembersFixture;

using Lines = std::vector<std::string>;

// Each row makes one change, through a setter or through a member's definition, and the messages
// recorded since the row before are compared with the row's list. The rows run in order on the
// same atoms and build on each other: "the same constant again" and the NaN row both count on the
// 0.25 that the first row stored.
TEST_F(CommonAtomMembersTest, SettersTellTheNodeAsTheMembersSay)
{
    // `expected` holds lines as messageLine writes them: the message id in hex, then a tag and a
    // value for each argument. "0 5:0.25" is message 0 with a tag 5 argument, printed from the
    // record's floating-point number; "4000293d 3:1" has tag 3 and is printed from its integer. An
    // empty list means that the node is told nothing.
    struct Row {
        const char* what;
        std::function<void()> change;
        Lines expected;
    };
    // All atoms are made before the first row runs. make() clears the records when it returns, so
    // what creating the nodes recorded does not show up in the first row.
    auto* value = make<ConstantValueAtom>("constant_value_atom");
    auto* multiply = make<ConstantMultiplyAtom>("constant_multiply_atom");
    auto* integerAdd = make<ConstantIntegerAddAtom>("constant_integer_add_atom");
    auto* boolean = make<ConstantBooleanValueAtom>("constant_boolean_value_atom");
    auto* mute = make<MuteAtom>("mute_atom");
    auto* reader = make<BufferReaderAtom>("buffer_reader_atom");
    auto* writer = make<BufferWriterAtom>("buffer_writer_atom");
    auto* delay = make<AudioDelayAtom>("audio_delay_atom");
    auto* bipolar = make<BipolarToggleableDecimalValueAtom>("bipolar_toggleable_decimal_value_atom");
    auto* log = make<LinearToRangedLogAtom>("linear_to_ranged_log_atom");
    auto* inputs = make<MultiplexerAtom>("multiplexer_atom");
    const Row rows[] = {
        {"a constant", [&] { value->setConstantValue(0.25); }, {"0 5:0.25"}},
        {"the same constant again", [&] { value->setConstantValue(0.25); }, {"0 5:0.25"}},
        // A NaN is no value: the stored one stays and goes out again.
        {"a NaN constant", [&] { value->setConstantValue(NaN); }, {"0 5:0.25"}},
        // The peer's change names the member of the object's own class.
        {"the peer's constant", [&] {
             // The change goes through the definition that the object's class gives for member
             // 750, not through the setter. The node is still told, with the same message 0 and
             // tag 5 as for a constant that is set.
             static_cast<modrix::core::DoubleAttributeDefinition*>(
                 multiply->getClassDefinition()->getMemberById(750))->applyValue(multiply, 1000.5);
         }, {"0 5:1000.5"}},
        {"the lowest integer", [&] {
             // INT32_MIN goes out with its sign and full width, as "0 1:-2147483648".
             static_cast<modrix::core::Int32AttributeDefinition*>(
                 integerAdd->getClassDefinition()->getMemberById(720))->applyValue(integerAdd, INT32_MIN);
         }, {"0 1:-2147483648"}},
        {"an unchanged boolean", [&] { boolean->setConstantValue(false); }, {"0 3:0"}},
        {"an unchanged invert", [&] { mute->setInvert(false); }, {"0 3:0"}},
        {"an inverted mute", [&] { mute->setInvert(true); }, {"0 3:1"}},
        {"the same interpolation", [&] { reader->setInterpolationMode(InterpolationMode::fir); }, {}},
        {"linear interpolation", [&] { reader->setInterpolationMode(InterpolationMode::linear); }, {"40000354 1:1"}},
        {"an oversampling reader", [&] { reader->setOversample(true); }, {"4000293d 3:1"}},
        {"the same oversampling", [&] { reader->setOversample(true); }, {}},
        {"an oversampling writer", [&] { writer->setOversample(true); }, {"4000293e 3:1"}},
        {"a stored-only length", [&] { writer->setBufferLength(2.0); }, {}},
        {"a NaN delay time", [&] { delay->setMaxDelayTime(NaN); }, {}},
        {"a stored-only flag", [&] { bipolar->setBipolar(true); }, {}},
        {"a stored-only range", [&] { log->setRangeInDecibels(20.0); }, {}},
        {"inputs beyond the range", [&] { inputs->setInputs(100); }, {}},
    };
    // sent() empties the records after it reads them, so a row that left a message behind would
    // fail by itself and not spoil the next one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        EXPECT_EQ(sent(), row.expected);
    }
    // The last values show what the messages alone can't: the NaN left 0.25 in place.
    EXPECT_EQ(value->getConstantValue(), 0.25);
    EXPECT_EQ(multiply->getConstantValue(), 1000.5);
    EXPECT_EQ(integerAdd->getConstantValue(), INT32_MIN);
    // For the delay time a NaN changes nothing and sends nothing, unlike the constant, whose
    // stored value went out again.
    EXPECT_EQ(delay->getMaxDelayTime(), 1.0);
    // The setter keeps 100 as it is, neither clamped nor refused; the next test shows that object
    // data with the same value is refused.
    EXPECT_EQ(inputs->getInputs(), 100);
    EXPECT_EQ(writer->getBufferLength(), 2.0);
}

// The first half reads members that nothing has set since make(). The second half stores a value
// through the setter, writes the object to compact bytes and reads it back, so the range is tested
// on the way through the data.
TEST_F(CommonAtomMembersTest, ObjectsStartAtTheirDefaultsAndDataOutsideTheRangesIsRefused)
{
    EXPECT_EQ(make<BufferWriterAtom>("buffer_writer_atom")->getName().toStdString(), "Unnamed Buffer");
    auto* reader = make<BufferReaderAtom>("buffer_reader_atom");
    EXPECT_TRUE(reader->getTimeIsScalar());
    EXPECT_EQ(reader->getInterpolationMode(), InterpolationMode::fir);
    EXPECT_FALSE(make<BipolarToggleableDecimalValueAtom>("bipolar_toggleable_decimal_value_atom")->getBipolar());
    EXPECT_EQ(make<LinearToRangedLogAtom>("linear_to_ranged_log_atom")->getRangeInDecibels(), 60.0);
    EXPECT_EQ(make<MultiplexerAtom>("multiplexer_atom")->getInputs(), 2);

    // What a setter stores, object data may not hold.
    auto* constant = make<ConstantValueAtom>("constant_value_atom");
    // The setter takes 1000.5 without complaint, so the exception below comes from the trip
    // through the bytes.
    constant->setConstantValue(1000.5);
    EXPECT_THROW(test::readCompactBytes(constant->getClassDefinition(), test::writeCompactBytes(constant)),
                 modrix::core::ValueOutOfRangeException);
    // -1000.0 comes back unchanged, so this value lies inside the range, while 1000.5 lies
    // outside.
    constant->setConstantValue(-1000.0);
    // The object read back is held only by the temporary pointer, which lives to the end of this
    // expression; the raw pointer from get() must not be kept beyond it.
    EXPECT_EQ(static_cast<ConstantValueAtom*>(
                  test::readCompactBytes(constant->getClassDefinition(), test::writeCompactBytes(constant)).get())
                  ->getConstantValue(),
              -1000.0);
    auto* multiplexer = make<MultiplexerAtom>("multiplexer_atom");
    // 100 is the value that the setter row stored without a message; as object data it is refused.
    multiplexer->setInputs(100);
    EXPECT_THROW(test::readCompactBytes(multiplexer->getClassDefinition(), test::writeCompactBytes(multiplexer)),
                 modrix::core::ValueOutOfRangeException);
}

} // namespace
} // namespace tmo::common_atoms
