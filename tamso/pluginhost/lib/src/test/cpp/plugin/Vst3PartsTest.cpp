// The host's VST 3 helper objects on their own: parameter-change lists and
// queues, the processor-to-editor update queues, attribute lists and
// messages.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "plugin/vst3/Vst3Message.h"
#include "plugin/vst3/Vst3ParameterChanges.h"

namespace {

using namespace plugin::vst3;

TEST(Vst3PartsTest, QueuesKeepSixteenPointsInTheOrderAddedAndReplaceOnlyTheLast)
{
    auto* list = new Vst3ParameterChanges();
    int32 index = -1;
    IParamValueQueue* queue = list->addParameterData(5, index);
    EXPECT_EQ(index, 0);
    int32 point = -1;
    queue->addPoint(0, 0.1, point);
    queue->addPoint(0, 0.2, point);
    EXPECT_EQ(point, 0);
    queue->addPoint(5, 0.3, point);
    queue->addPoint(2, 0.4, point); // not sorted
    EXPECT_EQ(queue->getPointCount(), 3);
    int32 offset = 0;
    ParamValue value = 0;
    queue->getPoint(0, offset, value);
    EXPECT_EQ(value, 0.2);
    queue->getPoint(2, offset, value);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(queue->getPoint(-1, offset, value), kInvalidArgument);
    EXPECT_EQ(queue->getPoint(3, offset, value), kInvalidArgument);
    for (int i = 3; i < 16; ++i) {
        EXPECT_EQ(queue->addPoint(10 + i, 0.5, point), kResultOk);
    }
    EXPECT_EQ(queue->addPoint(99, 0.5, point), kOutOfMemory);
    EXPECT_EQ(queue->getPointCount(), 16);

    EXPECT_EQ(list->addParameterData(5, index), queue);
    EXPECT_EQ(list->getParameterCount(), 1);
    IParamValueQueue* second = list->addParameterData(6, index);
    IParamValueQueue* third = list->addParameterData(7, index);
    EXPECT_EQ(list->getParameterData(2), third);
    EXPECT_EQ(list->getParameterData(1), second);
    EXPECT_EQ(list->getParameterData(2), third);
    EXPECT_EQ(list->getParameterData(3), nullptr);
    EXPECT_EQ(list->getParameterData(-1), nullptr);
    list->clear();
    EXPECT_EQ(list->getParameterCount(), 0);
    EXPECT_EQ(list->getParameterData(0), nullptr);
    // Beyond the pool the heap serves.
    for (ParamID id = 0; id < 5000; ++id) {
        list->addParameterData(id, index);
    }
    EXPECT_EQ(list->getParameterCount(), 5000);
    list->release();
}

TEST(Vst3PartsTest, UpdateQueuesPickTheirVariantAndDeliverTheLatestValue)
{
    struct Case {
        std::uint32_t count;
        std::uint64_t capacity;
    };
    for (const Case& c : {Case{63, 64}, Case{64, 4096}, Case{4095, 4096}, Case{4096, ~std::uint64_t{0}}}) {
        EXPECT_EQ(createParamUpdateQueue(c.count)->capacity(), c.capacity) << c.count;
    }
    EXPECT_EQ(createParamUpdateQueue(262144), nullptr);
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue = createParamUpdateQueue(10);
    ProcessorToEditorParamUpdateQueue* small = queue.get();
    ensureParamUpdateQueue(queue, 40);
    EXPECT_EQ(queue.get(), small);
    ensureParamUpdateQueue(queue, 100);
    EXPECT_EQ(queue->capacity(), 4096u);
    ensureParamUpdateQueue(queue, 50);
    EXPECT_EQ(queue->capacity(), 64u);

    for (std::uint32_t count : {10u, 130u, 5000u}) {
        std::unique_ptr<ProcessorToEditorParamUpdateQueue> q = createParamUpdateQueue(count);
        std::vector<std::pair<std::uint32_t, double>> seen;
        auto collect = [](void* context, std::uint32_t index, double value) {
            static_cast<std::vector<std::pair<std::uint32_t, double>>*>(context)->emplace_back(index, value);
        };
        q->set(count - 1, 0.1);
        q->set(3, 0.1);
        q->set(3, 0.7);
        q->publish();
        q->set(1, 0.2);
        q->publish(); // waits: the first publication is not consumed yet
        ASSERT_TRUE(q->isPublished());
        q->consume(&seen, collect);
        const double seven = count < 4096 ? static_cast<double>(0.7f) : 0.7;
        if (count < 4096) {
            EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, double>>{{3, seven}, {count - 1, static_cast<double>(0.1f)}}));
        } else {
            EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, double>>{{count - 1, 0.1}, {3, 0.7}}));
        }
        seen.clear();
        q->publish();
        q->consume(&seen, collect);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, 1u);
    }
}

TEST(Vst3PartsTest, AttributeListsConvertBetweenKindsAndKeepKeysApart)
{
    auto* list = new Vst3AttributeList();
    int64 integer = 0;
    double number = 0;
    list->setFloat("f", 2.5);
    list->getInt("f", integer);
    EXPECT_EQ(integer, 3);
    list->setFloat("f", -2.5);
    list->getInt("f", integer);
    EXPECT_EQ(integer, -3);
    list->setInt("i", 7);
    list->getFloat("i", number);
    EXPECT_EQ(number, 7.0);
    list->setString("s", u"abc");
    char16_t text[8] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(list->getString("s", text, 6), kResultOk);
    EXPECT_EQ(std::u16string(text), u"ab");
    text[0] = u'z';
    EXPECT_EQ(list->getString("s", text, 1), kResultOk);
    EXPECT_EQ(text[0], u'z');
    list->getString("i", text, 16);
    EXPECT_EQ(text[0], 0);
    const void* data = &integer;
    uint32 size = 5;
    EXPECT_EQ(list->getBinary("missing", data, size), kResultFalse);
    EXPECT_EQ(list->getBinary("s", data, size), kResultOk);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    list->setString("s", u"x");
    list->setInt("s", 4);
    list->getInt("s", integer);
    EXPECT_EQ(integer, 4);
    list->setInt("a", 1);
    EXPECT_EQ(list->getInt("A", integer), kResultFalse);
    list->setStringWithLength("name", "name length", base::core::String("Tr\xc3\xa4""ck"));
    list->getInt("name length", integer);
    EXPECT_EQ(integer, 5);
    list->release();

    auto* message = new Vst3Message();
    EXPECT_STREQ(message->getMessageID(), "");
    message->setMessageID("hello");
    EXPECT_STREQ(message->getMessageID(), "hello");
    EXPECT_EQ(message->getAttributes(), message->getAttributes());
    message->release();
}

} // namespace
