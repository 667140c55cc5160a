#pragma once

#include "modrix/protocol/ValueChangeRequests.h"
