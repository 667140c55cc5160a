#include "base/core/Exception.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

std::string message(const Exception& e)
{
    return e.getMessage().toStdString();
}

TEST(ExceptionTest, FixedMessages)
{
    EXPECT_EQ(message(EOSException()), "End of stream");
    EXPECT_EQ(EOSException().getCause(), nullptr);
    EXPECT_EQ(message(EOSException("Broken pipe")), "End of stream: Broken pipe");
    EXPECT_EQ(message(ConnectionClosedException()), "");
    EXPECT_TRUE(ConnectionClosedException().getMessage().isEmpty());
    EXPECT_EQ(message(NumberFormatException("12x")), "Invalid number: 12x");
    EXPECT_EQ(message(InvalidUUIDException("zz")), "Invalid UUID: zz");
    EXPECT_EQ(message(IOException("disk full")), "disk full");
}

TEST(ExceptionTest, CauseIsAnIndependentCopyOfTheCausesClass)
{
    SmartPtr<IOException> outer;
    {
        EOSException cause("Broken pipe");
        outer = new IOException("Could not read", &cause);
    }
    Exception* stored = outer->getCause();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(dynamic_cast<EOSException*>(stored), nullptr);
    EXPECT_EQ(message(*stored), "End of stream: Broken pipe");
    EXPECT_EQ(stored->getRefCount(), 1);
}

TEST(ExceptionTest, ClonesKeepClassMessageCauseAndText)
{
    EOSException root;
    NumberFormatException original("12x");
    IOException withCause("outer", &original);

    SmartPtr<Exception> clone(withCause.clone());
    EXPECT_EQ(clone->getRefCount(), 1);
    EXPECT_NE(dynamic_cast<IOException*>(clone.get()), nullptr);
    EXPECT_EQ(message(*clone), "outer");
    EXPECT_EQ(clone->getCause(), withCause.getCause()); // the cause copy is shared

    auto* numberClone = dynamic_cast<NumberFormatException*>(withCause.getCause());
    ASSERT_NE(numberClone, nullptr);
    EXPECT_EQ(numberClone->getText().toStdString(), "12x");

    SmartPtr<Exception> uuidClone(InvalidUUIDException("not-a-uuid").clone());
    EXPECT_EQ(message(*uuidClone), "Invalid UUID: not-a-uuid");
    EXPECT_EQ(static_cast<InvalidUUIDException*>(uuidClone.get())->getText().toStdString(), "not-a-uuid");
}

TEST(ExceptionTest, CopiesShareTheMessageText)
{
    IOException original("shared");
    IOException copy(original);
    EXPECT_EQ(copy.getMessage().getBuffer(), original.getMessage().getBuffer());
    EXPECT_EQ(copy.getRefCount(), 0);
}

TEST(ExceptionTest, ThrownByValueCaughtByBaseReference)
{
    try {
        throw EOSException();
    } catch (const IOException& e) {
        EXPECT_EQ(message(e), "End of stream");
        EXPECT_NE(dynamic_cast<const EOSException*>(&e), nullptr);
    }
    try {
        throw TextDecodingException("Invalid UTF8 encoding");
    } catch (const Exception& e) {
        EXPECT_EQ(message(e), "Invalid UTF8 encoding");
    }
}

TEST(ExceptionTest, AssertionFailedExceptionCarriesTheReport)
{
    AssertionFailedException e(String("report text"));
    EXPECT_EQ(e.getReport().toStdString(), "report text");
}

} // namespace
} // namespace base::core
