#pragma once

#include <gtest/gtest.h>

#include "TestSchema.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"

namespace modrix::core::test {

// A fresh model with the test module registered. A fixture that builds on it
// calls `TestModelFixture::SetUp()` first; its own members, declared after
// `model`, go before the model does.
class TestModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new Model();
        TestModule::ensureRegistered(*model);
    }

    base::core::SmartPtr<Model> model;
};

} // namespace modrix::core::test
