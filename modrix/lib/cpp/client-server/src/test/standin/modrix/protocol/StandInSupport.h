#pragma once

// Shared parts of the stand-in for the generated "modrix_protocol" module
// (see the library's CMakeLists.txt). Each stand-in base reaches its class
// object through a static pointer that the stand-in module sets.

#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"

#define MODRIX_PROTOCOL_STANDIN_CLASS()                                                                                \
public:                                                                                                                \
    static modrix::core::ClassDefinition* classObject;                                                                 \
    modrix::core::ClassDefinition* getClassDefinition() const override { return classObject; }
