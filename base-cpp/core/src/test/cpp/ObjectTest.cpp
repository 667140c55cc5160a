#include "base/core/Object.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

TEST(ObjectTest, Smoke)
{
    SmartPtr<Int32> v(new Int32(5));
    EXPECT_EQ(v->getRefCount(), 1);
    EXPECT_EQ(v->toString().toStdString(), "5");
    EXPECT_EQ(BoolObject::TRUE_OBJECT->toString().toStdString(), "true");
}

} // namespace
} // namespace base::core
