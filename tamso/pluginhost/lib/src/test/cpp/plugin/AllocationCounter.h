#pragma once

// Counts every allocation of this test program (a replaced global operator
// new), so a test can show that a call allocates nothing.

namespace plugintest {

long allocationCount() noexcept;

} // namespace plugintest
