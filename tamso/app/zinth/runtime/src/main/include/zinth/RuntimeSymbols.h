#pragma once

// The names compiled DSP-language code calls by, and the engine functions
// behind them: a calling contract with the user interface's compiler, so the
// names and argument lists stay exactly as they are.
//
// The table: 120 C math names (for each of 40 functions the double name, the
// "f" name and the "l" name), then 28 engine names with a leading underscore,
// then the same 28 without it, bound to the same functions. Every compile
// context registers the table with its execution engine; nothing else reads it.
//
// The "l" names take and return doubles, as the compiler emits them; on this
// platform long double is wider, so all forty are shims over the double
// functions (binding the C library's would read garbage).

#include <cstddef>
#include <cstdint>
#include <span>

namespace zinth {

struct RuntimeSymbol {
    const char* name;
    void* address;
};

// Any thread. The 176 entries in registration order; fixed for the process.
std::span<const RuntimeSymbol> runtimeSymbols() noexcept;

// Start-up thread, once, before any compiled code runs. With the environment
// variable ZINTH_ASSERTS_FILE set and not empty, failed assertions of
// compiled code go to that file, one tab-separated line each, instead of the
// assertion report and handler. Reports on System::out and, when the file
// cannot be created, on System::err; never throws an IOException.
void initializeAssertionLogging();

} // namespace zinth

// The engine functions of the table, with C linkage. Any thread; they
// allocate (text building) except the FIR lookup, which is real-time safe.
extern "C" {

// Writes (device, file, function, line, condition, message) to the assertion
// log, or reports through the base library's assertion path ("[Device: ...] "
// before the message when device is neither null nor empty); ignoreFlag points
// to a byte that, when non-zero, keeps the handler from running. `unused` is
// part of the calling contract and ignored.
void zinth_assertion_failed(const char* device, const char* file, const char* function, const char* condition,
                            const char* message, int32_t line, int32_t unused, uint8_t* ignoreFlag);

// Reports "Access with index <index> while array size == <size>" when index
// lies outside 0 .. size - 1.
void zinth_dbg_check_bounds_i64(int32_t size, int32_t index, int32_t line, int32_t extra, const char* device,
                                const char* file, const char* function);

// Print on the standard output stream, without a line end; endl ends the line.
void zinth_dbg_print_string(const char* text);
void zinth_dbg_print_int(int32_t value);
void zinth_dbg_print_float(float value);
void zinth_dbg_print_endl();

// 16-tap interpolation with the shared FIR table: phase bits 31..24 pick the
// row, 23..8 blend towards the next one, 7..0 are ignored; reads
// samples[index] ... samples[index + 15]. Real-time safe.
float zinth_fir_lookup_mono(uint32_t phase, const float* samples, int32_t index);
}
