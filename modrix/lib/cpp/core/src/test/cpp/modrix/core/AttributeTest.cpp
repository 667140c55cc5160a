/*
 * Exercises attribute definitions and attribute holders against a Gadget model object. A value
 * takes one of two paths: publishing queues a change with the RecordingClient attached to the root
 * of the object tree, while applying stores a value locally and queues nothing. The tests read the
 * client's sent lines to see what was published, the object's `reactions` to see whether an
 * applied value was stored or found equal, and its fields to see what it holds. Further tests
 * cover defaults, resetting, copying, boxed access, a settable pointer and the calls that stop the
 * process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <limits>

#include "support/FatalStop.h"
#include "GadgetSchema.h"
#include "RecordingReductionBuffer.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/PropertyException.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::Gadget;
using test::GadgetModeDefinition;
using test::makeGadget;
using test::RecordingClient;
using Lines = std::vector<std::string>;

// NaN compares unequal to itself in C++, so a stored NaN cannot be checked with EXPECT_EQ. The
// tests use `std::isnan` or the recorded reactions instead.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr double DoubleNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a UUID whose first byte is `first` and whose other 15 bytes are zero. Two calls with the
// same argument give equal values, and the recorded line shows just that byte, as in "UUID
// 1.137=9".
base::core::UUID uuidStartingWith(uint8_t first)
{
    std::array<uint8_t, 16> bytes{};
    bytes[0] = first;
    return base::core::UUID(bytes);
}

// Gives each test a fresh gadget with object id 1 and a client recording what is published for it.
// That id is the number before the dot in recorded lines: "int32 1.132=3" is object 1, member 132,
// value 3.
class AttributeTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        TestModelFixture::SetUp();
        gadgets = test::gadgetClass();
        // The root must exist before the client, which is constructed with a pointer to it.
        root = makeGadget(1);
        client = new RecordingClient(root.get());
    }

    // A plain pointer that the fixture does not release. The two smart pointers below are
    // destroyed in reverse order of declaration, so the client's reference goes before the root's.
    test::GadgetClass* gadgets = nullptr;
    SmartPtr<Gadget> root;
    SmartPtr<RecordingClient> client;
};

TEST_F(AttributeTest, ReducibleChangesMergeAndOthersAppendInCallOrder)
{
    gadgets->enabled->publishValue(root.get(), false);
    gadgets->count->publishValue(root.get(), 3);
    gadgets->gain->publishValue(root.get(), 0.5f);
    gadgets->enabled->publishValue(root.get(), true);
    gadgets->count->publishValue(root.get(), 4);
    // 2 to the power 40 is 1099511627776, which does not fit in 32 bits, so a narrowing anywhere
    // on the way to the buffer would show in the recorded line.
    gadgets->position->publishValue(root.get(), 1LL << 40);
    gadgets->key->publishValue(root.get(), uuidStartingWith(9));
    gadgets->tempo->publishValue(root.get(), 90.0);
    gadgets->title->publishValue(root.get(), String("a"));
    gadgets->gain->publishValue(root.get(), 0.25f);
    gadgets->title->publishValue(root.get(), String("b"));
    // The same key is published a second time on purpose: a change that is not reducible is queued
    // again even when its value repeats.
    gadgets->key->publishValue(root.get(), uuidStartingWith(9));

    // Count and key are not reducible, so both of their changes appear, in call order and ahead of
    // the merged ones. The others keep just their last value: gain went 0.5 then 0.25 and leaves
    // one line. The merged lines stand in member id order here, as position (133) precedes gain
    // (134) although gain was published first.
    Lines expected{
        "int32 1.132=3",       "int32 1.132=4",      "UUID 1.137=9",     "UUID 1.137=9",
        "bool 1.131=true",     "int64 1.133=1099511627776",
        "float 1.134=0.25",    "double 1.135=90",    "string 1.136=b",
    };
    EXPECT_EQ(client->buffer().sent(), expected);
    // Publishing stores at once, without the object's setter.
    EXPECT_TRUE(root->enabled);
    EXPECT_EQ(root->count, 4);
    EXPECT_EQ(root->gain, 0.25f);
    EXPECT_TRUE(root->title.equals(String("b")));
    EXPECT_TRUE(root->reactions.empty());
}

TEST_F(AttributeTest, PublishingTheStoredValueStillQueuesAChange)
{
    // Unlike applying, publishing does not compare with the stored value first: count is already
    // -1 and tempo already 120, yet both are sent.
    gadgets->count->publishValue(root.get(), root->count);
    gadgets->tempo->publishValue(root.get(), root->tempo);
    EXPECT_EQ(client->buffer().sent(), (Lines{"int32 1.132=-1", "double 1.135=120"}));
}

TEST_F(AttributeTest, PublishingBelowTheRootReachesTheRootsClient)
{
    SmartPtr<test::Node> document = test::makeDocument("doc", 10);
    SmartPtr<test::Node> child = test::makeNode("child", 11);
    document->insertIntoChildren(child.get(), 0);
    // This client is attached to the document, not to the child whose value changes. The change
    // must find its way up from child 11 to the root, and the recorded line still carries the
    // child's own id.
    SmartPtr<RecordingClient> documentClient(new RecordingClient(document.get()));

    SmartPtr<base::core::Int32> box(new base::core::Int32(512));
    test::TestModule::instance->nodeClass->size->setValueObject(child.get(), box.get());
    EXPECT_EQ(child->size, 512);
    EXPECT_EQ(documentClient->buffer().sent(), (Lines{"int32 11.101=512"}));
    // The fixture's gadget is the root of a separate tree, so its client must hear nothing of this
    // change.
    EXPECT_TRUE(client->buffer().sent().empty());
}

// Each call leaves one reaction, "equal" when the new value matches the stored one and "stored"
// when it replaces it. Most attributes are first given their initial value and then a different
// one, so both outcomes are seen.
TEST_F(AttributeTest, AppliedValuesAreStoredOnlyWhenTheyDifferAndNeverPublished)
{
    gadgets->enabled->applyValue(root.get(), true);
    gadgets->enabled->applyValue(root.get(), false);
    gadgets->count->applyValue(root.get(), -1);
    gadgets->count->applyValue(root.get(), 15);
    gadgets->position->applyValue(root.get(), 0);
    gadgets->gain->applyValue(root.get(), 1.0f);
    gadgets->tempo->applyValue(root.get(), 121.5);
    gadgets->title->applyValue(root.get(), String("untitled")); // another String object, equal text
    gadgets->title->applyValue(root.get(), String());
    gadgets->key->applyValue(root.get(), base::core::UUID());
    gadgets->key->applyValue(root.get(), uuidStartingWith(1));
    gadgets->mode->applyValue(root.get(), &GadgetModeDefinition::FAST);
    gadgets->mode->applyValue(root.get(), &GadgetModeDefinition::SLOW);
    gadgets->samples->applyValue(root.get(), {});
    // Arrays compare element by element under the same NaN rule as single numbers. The second
    // identical call must therefore report "equal samples", which a plain `==` on the vectors
    // would not give because of the NaN.
    gadgets->samples->applyValue(root.get(), {1.0f, NaN});
    gadgets->samples->applyValue(root.get(), {1.0f, NaN});
    gadgets->tags->applyValue(root.get(), {String("x")});

    Lines expected{
        "equal enabled", "stored enabled", "equal count",   "stored count",  "equal position", "equal gain",
        "stored tempo",  "equal title",    "stored title",  "equal key",     "stored key",     "equal mode",
        "stored mode",   "equal samples",  "stored samples", "equal samples", "stored tags",
    };
    EXPECT_EQ(root->reactions, expected);
    EXPECT_TRUE(client->buffer().sent().empty());
    EXPECT_EQ(root->count, 15);
    EXPECT_EQ(root->mode, &GadgetModeDefinition::SLOW);
    EXPECT_TRUE(root->title.isEmpty());
}

// A value that becomes NaN, or stops being NaN, is a change; NaN to NaN is not.
TEST_F(AttributeTest, NaNDiffersFromEveryNumberButEqualsNaN)
{
    struct Row {
        double left, right;
        bool same;
    };
    // The rows cover NaN on both sides, on either side alone, zeros of opposite sign, which count
    // as the same, and two plain numbers. 2.0 and 2.5 are exact in float too, so the expected
    // result also holds for the narrowed overload.
    for (const Row& row : {Row{DoubleNaN, DoubleNaN, true}, Row{DoubleNaN, 1.0, false}, Row{1.0, DoubleNaN, false},
                           Row{0.0, -0.0, true}, Row{2.0, 2.5, false}}) {
        EXPECT_EQ(NumericAttributeDefinition::isSameValue(row.left, row.right), row.same) << row.left << " " << row.right;
        EXPECT_EQ(NumericAttributeDefinition::isSameValue(static_cast<float>(row.left), static_cast<float>(row.right)),
                  row.same);
    }

    // Gain starts at 1.0, so the sequence 1.0, NaN, NaN, 1.0 gives stored, equal, stored. Were NaN
    // unequal to itself, the second call would be stored again.
    gadgets->gain->applyValue(root.get(), NaN);
    gadgets->gain->applyValue(root.get(), NaN);
    gadgets->gain->applyValue(root.get(), 1.0f);
    gadgets->tempo->applyValue(root.get(), DoubleNaN);
    EXPECT_EQ(root->reactions, (Lines{"stored gain", "equal gain", "stored gain", "stored tempo"}));

    // A NaN is not at a numeric default, so writers that leave defaults out
    // still carry it.
    EXPECT_FALSE(gadgets->tempo->isDefaultValue(root.get()));
    gadgets->tempo->resetToDefault(root.get());
    EXPECT_TRUE(gadgets->tempo->isDefaultValue(root.get()));
}

TEST_F(AttributeTest, ResetStoresDefaultsOrZeroAndDefaultsAreRecognised)
{
    SmartPtr<Gadget> gadget(static_cast<Gadget*>(gadgets->newInstance()));
    // Samples has no default, so the reset must leave this element in place. An empty array here
    // could not tell "left alone" from "cleared".
    gadget->samples = {1.0f};
    for (AttributeDefinition* attribute : gadgets->getAttributes()) {
        attribute->resetToDefault(gadget.get());
    }
    EXPECT_TRUE(gadget->enabled);
    EXPECT_EQ(gadget->count, -1); // narrow storage reads back sign-extended
    EXPECT_EQ(gadgets->count->getValue(gadget.get()), -1);
    EXPECT_EQ(gadget->position, 0);
    EXPECT_EQ(gadget->gain, 1.0f);
    EXPECT_EQ(gadget->tempo, 120.0);
    EXPECT_TRUE(gadget->title.equals(String("untitled")));
    EXPECT_EQ(gadget->mode, &GadgetModeDefinition::FAST);
    EXPECT_EQ(gadget->samples, std::vector<float>{1.0f}); // arrays have no default
    EXPECT_EQ(gadget->scratch, 7);

    struct Row {
        AttributeDefinition* attribute;
        bool hasDefault;
    };
    // One flag drives all three checks. An attribute without a default never reports being at it,
    // even position, which was just reset to 0, and it is required. One with a default is at it
    // after the reset and is not required.
    for (const Row& row : {Row{gadgets->enabled.get(), true}, Row{gadgets->count.get(), true},
                           Row{gadgets->position.get(), false}, Row{gadgets->gain.get(), true},
                           Row{gadgets->tempo.get(), true}, Row{gadgets->title.get(), true},
                           Row{gadgets->key.get(), false}, Row{gadgets->mode.get(), true},
                           Row{gadgets->samples.get(), false}}) {
        SCOPED_TRACE(row.attribute->getName().toStdString());
        EXPECT_EQ(row.attribute->hasDefaultValue(), row.hasDefault);
        EXPECT_EQ(row.attribute->isDefaultValue(gadget.get()), row.hasDefault);
        EXPECT_EQ(row.attribute->isRequired(), !row.hasDefault);
    }
    gadget->mode = &GadgetModeDefinition::SLOW;
    // One character short of "untitled", so a comparison that accepted a matching prefix would
    // wrongly call this the default.
    gadget->title = String("untitle");
    EXPECT_FALSE(gadgets->mode->isDefaultValue(gadget.get()));
    EXPECT_FALSE(gadgets->title->isDefaultValue(gadget.get()));
    EXPECT_FALSE(gadgets->scratch->isRequired()); // transient
}

// A string attribute without default text is at its default exactly when
// empty; an enum without default resets to the first value and is never at
// a default.
TEST_F(AttributeTest, StringAndEnumWithoutDefaults)
{
    // The two local definitions declare no default and read and write the gadget's own fields.
    // They belong to no class and create no holder, so they can only be used directly through the
    // definition, as below.
    class PlainTitle final : public StringAttributeDefinition {
    public:
        PlainTitle() : StringAttributeDefinition(String("plain"), 900, false) {}
        ClassDefinition* getDeclaringClass() const override { return nullptr; }
        SmartPtr<Member> createMember(ModelObject*) override { return nullptr; }
        String getValue(ModelObject* o) override { return static_cast<Gadget*>(o)->title; }
        void storeValue(ModelObject* o, const String& v) override { static_cast<Gadget*>(o)->title = v; }
    };
    class PlainMode final : public EnumAttributeDefinition {
    public:
        PlainMode() : EnumAttributeDefinition(String("plain_mode"), 901, false) {}
        ClassDefinition* getDeclaringClass() const override { return nullptr; }
        SmartPtr<Member> createMember(ModelObject*) override { return nullptr; }
        EnumDefinition* getEnumDefinition() const override { return test::TestModule::instance->gadgetMode.get(); }
        void storeValue(ModelObject* o, EnumValue* v) override { static_cast<Gadget*>(o)->mode = v; }
        EnumValue* getValue(ModelObject* o) override { return static_cast<Gadget*>(o)->mode; }
    };
    SmartPtr<PlainTitle> plain(new PlainTitle());
    // With no length limit declared, the maximum is the largest signed 32-bit value, 2^31 - 1.
    EXPECT_EQ(plain->getMaximumLength(), 2147483647u);
    // A definition without a field of its own lends a copy kept in the scratch.
    String scratch;
    // The addresses are compared, not the texts: the returned reference is the caller's scratch,
    // so it is valid only as long as that String lives and is not overwritten.
    EXPECT_EQ(&plain->getValueReference(root.get(), scratch), &scratch);
    EXPECT_TRUE(scratch.equals(root->title));
    EXPECT_FALSE(plain->isDefaultValue(root.get())); // "untitled"
    plain->resetToDefault(root.get());
    EXPECT_TRUE(root->title.isEmpty());
    EXPECT_TRUE(plain->isDefaultValue(root.get()));

    SmartPtr<PlainMode> plainMode(new PlainMode());
    // The root's mode was FAST, so finding SLOW afterwards shows that the reset really stored
    // something. Even right after it, the definition does not claim to be at a default.
    plainMode->resetToDefault(root.get());
    EXPECT_EQ(root->mode, &GadgetModeDefinition::SLOW);
    EXPECT_FALSE(plainMode->hasDefaultValue());
    EXPECT_FALSE(plainMode->isDefaultValue(root.get()));
}

// Cloning's per-attribute step: transient attributes are reset, the others
// copied; texts are shared, arrays copied element by element.
TEST_F(AttributeTest, CopyingCarriesEveryNonTransientValue)
{
    root->enabled = false;
    root->count = 9;
    root->position = -5;
    root->gain = NaN;
    root->tempo = 33.0;
    root->title = String("song");
    root->key = uuidStartingWith(4);
    root->mode = &GadgetModeDefinition::SLOW;
    root->samples = {1.0f, 2.0f};
    root->tags = {String("a"), String("b")};
    root->scratch = 99;

    SmartPtr<Gadget> copy(static_cast<Gadget*>(gadgets->newInstance()));
    // The target starts with three elements and the source has two, so a copy that appended, or
    // overwrote without shrinking, would leave the wrong length.
    copy->samples = {7.0f, 7.0f, 7.0f};
    for (AttributeDefinition* attribute : gadgets->getAttributes()) {
        if (attribute->isTransient()) {
            attribute->resetToDefault(copy.get());
        } else {
            attribute->copyValue(copy.get(), root.get(), nullptr, root.get());
        }
    }
    EXPECT_EQ(copy->getObjectId(), 0u); // the id attribute is transient
    EXPECT_FALSE(copy->enabled);
    EXPECT_EQ(copy->count, 9);
    EXPECT_EQ(copy->position, -5);
    EXPECT_TRUE(std::isnan(copy->gain));
    EXPECT_EQ(copy->tempo, 33.0);
    // Equal buffer addresses show that the text is shared and not duplicated.
    EXPECT_EQ(copy->title.getBuffer(), root->title.getBuffer());
    EXPECT_EQ(copy->key, root->key);
    EXPECT_EQ(copy->mode, &GadgetModeDefinition::SLOW);
    EXPECT_EQ(copy->samples, root->samples);
    EXPECT_EQ(copy->tags.size(), 2u);
    // The source held 99. Scratch is transient, so the copy has its reset value 7 instead.
    EXPECT_EQ(copy->scratch, 7);

    // Source and target are the same object here. Clearing the target before reading the source
    // would lose both elements.
    gadgets->samples->copyValue(root.get(), root.get(), nullptr, root.get());
    EXPECT_EQ(root->samples, (std::vector<float>{1.0f, 2.0f}));
}

TEST_F(AttributeTest, HoldersBoxValuesAndPublishBoxedOnes)
{
    SmartPtr<Attribute> count = root->getAttribute(String("count"));
    // Holders can be looked up by name or by member id; 132 + 4 is 136, the title.
    SmartPtr<Attribute> title = root->getAttribute(132 + 4);
    ASSERT_TRUE(count && title);
    EXPECT_EQ(count->toString().toStdString(), "modrix::core::Int32Attribute[value=-1]");
    // Each lookup may be compared with another through `isSameMember`, which needs both the same
    // object and the same attribute: title on the same gadget fails, and so does count on gadget
    // 2.
    EXPECT_TRUE(count->isSameMember(root->getAttribute(132).get()));
    EXPECT_FALSE(count->isSameMember(title.get()));
    EXPECT_FALSE(count->isSameMember(makeGadget(2)->getAttribute(132).get()));

    auto* typed = static_cast<Int32Attribute*>(count.get());
    EXPECT_EQ(typed->getMinimum()->getValue(), -1);
    EXPECT_EQ(typed->getMaximum()->getValue(), 15);
    // Applied, not published, so 5 does not appear among the sent lines checked below.
    typed->applyValue(5);
    EXPECT_EQ(typed->getValue(), 5);

    count->setValueObject(SmartPtr<base::core::Int32>(new base::core::Int32(6)).get());
    title->setValueObject(SmartPtr<base::core::Value<String>>(new base::core::Value<String>(String("t"))).get());
    root->getAttribute(String("enabled"))->setValueObject(base::core::BoolObject::FALSE_OBJECT);
    root->getAttribute(String("tags"))
        ->setValueObject(SmartPtr<base::core::Vector<String>>(new base::core::Vector<String>({String("z")})).get());
    // Count and tags come first, in call order, followed by the merged enabled and title, although
    // title was set before enabled.
    EXPECT_EQ(client->buffer().sent(), (Lines{"int32 1.132=6", "string[] 1.140=z", "bool 1.131=false",
                                              "string 1.136=t"}));
    EXPECT_EQ(root->count, 6);
    EXPECT_TRUE(root->tags.empty()); // arrays keep their value until it comes back

    SmartPtr<base::core::Object> boxed = root->getAttribute(String("gain"))->getValueObject();
    EXPECT_EQ(dynamic_cast<base::core::Float*>(boxed.get())->getValue(), 1.0f);
    // An enum value is its own box: the very same object comes back, with no wrapper around it.
    EXPECT_EQ(root->getAttribute(String("mode"))->getValueObject().get(), &GadgetModeDefinition::FAST);

    // A box of the wrong type and a null box are both refused with an exception, unlike the calls
    // in the death test below, which stop the process.
    EXPECT_THROW(count->setValueObject(base::core::BoolObject::TRUE_OBJECT), PropertyException);
    EXPECT_THROW(title->setValueObject(nullptr), PropertyException);
}

// The id attribute is reducible and built in, while count is neither, which is why two count
// changes in a row are both sent. The last two checks ask holders instead of definitions.
TEST_F(AttributeTest, TraitsAnswerReducibleFlagOneAndBuiltIn)
{
    Int32AttributeDefinition* id = gadgets->getIdAttributeDefinition();
    EXPECT_TRUE(id->isReducible());
    EXPECT_TRUE(id->traitFlag1());
    EXPECT_TRUE(id->isBuiltIn());
    EXPECT_FALSE(gadgets->count->isReducible());
    EXPECT_TRUE(gadgets->count->traitFlag1());
    EXPECT_FALSE(gadgets->count->isBuiltIn());
    EXPECT_TRUE(root->getAttribute(14)->isBuiltIn());
    EXPECT_TRUE(root->getAttribute(131)->traitFlag1());
}

TEST_F(AttributeTest, PublishingWithoutAClientOnlyStores)
{
    // This gadget has no client of its own and is not part of the fixture's tree, so the new value
    // is stored and no change is recorded.
    SmartPtr<Gadget> loose = makeGadget(50);
    gadgets->tempo->publishValue(loose.get(), 60.0);
    EXPECT_EQ(loose->tempo, 60.0);
    EXPECT_TRUE(client->buffer().sent().empty());
}

TEST_F(AttributeTest, SettableOneToOnePublishesARequestAndKeepsItsTarget)
{
    SmartPtr<Gadget> other = makeGadget(7);
    // Each request is recorded as object and member, then the target's id or "null". The field
    // does not move on publishing; only the later `applyValue` sets it, whereas a scalar such as
    // count is stored at once.
    gadgets->target->publishValue(root.get(), other.get());
    gadgets->target->publishValue(root.get(), nullptr);
    EXPECT_EQ(client->pointerRequests, (Lines{"1.141=7", "1.141=null"}));
    EXPECT_EQ(root->target, nullptr);
    gadgets->target->applyValue(root.get(), other.get());
    EXPECT_EQ(root->target, other.get());
    EXPECT_TRUE(root->targetMember.isReducible());
    EXPECT_FALSE(root->targetMember.traitFlag1());
}

using AttributeDeathTest = AttributeTest;

// GoogleTest runs suites whose names end in "DeathTest" before the others; the alias above gives
// these checks such a name while keeping the fixture. Mode can still be changed by `applyValue` or
// by writing the field, as earlier tests do, but setting it through a boxed value is fatal.
TEST_F(AttributeDeathTest, ChangesWithoutAGeneratedPathStopTheProcess)
{
    QUONTA_EXPECT_FATAL_STOP(gadgets->mode->setValueObject(root.get(), &GadgetModeDefinition::SLOW),
                             "Illegal state: The value of the mode attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(gadgets->scratch->publishValue(root.get(), 1),
                             "Illegal state: The value of the scratch attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(root->getAttribute(String("gain"))->addListener(nullptr),
                             "Illegal state: attribute gain is not observable");
}

} // namespace
} // namespace modrix::core
