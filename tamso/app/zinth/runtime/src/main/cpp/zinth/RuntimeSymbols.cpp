/*
 * Builds the table of names and addresses through which compiled code can reach the math library
 * and the engine's own functions. makeTable fills it in a fixed order: math functions, engine
 * functions with a leading underscore, then the same engine functions without it. runtimeSymbols
 * builds the table on first use and hands out a view of it. The row counts are constants, so a
 * function added to a list needs its count changed too.
 */
#include "zinth/RuntimeSymbols.h"

#include <math.h>

#include <array>
#include <cmath>
#include <cstring>

#include "zinth/Exports.h"

namespace zinth {

namespace {

// The 40 math functions in table order, with their shape: D1 double(double),
// D2 double(double, double), D3 double(double, double, double), I1 int(double).
#define ZINTH_FOR_EACH_MATH_FUNCTION(X)                                                                        \
    X(acos, D1) X(acosh, D1) X(asin, D1) X(asinh, D1) X(atan, D1) X(atan2, D2) X(atanh, D1) X(cbrt, D1)         \
    X(ceil, D1) X(copysign, D2) X(cos, D1) X(cosh, D1) X(exp, D1) X(exp2, D1) X(expm1, D1) X(fabs, D1)          \
    X(fdim, D2) X(floor, D1) X(fma, D3) X(fmax, D2) X(fmin, D2) X(fmod, D2) X(hypot, D2) X(ilogb, I1)          \
    X(log, D1) X(log10, D1) X(log2, D1) X(log1p, D1) X(logb, D1) X(nearbyint, D1) X(pow, D2)                    \
    X(remainder, D2) X(rint, D1) X(round, D1) X(sin, D1) X(sinh, D1) X(sqrt, D1) X(tan, D1) X(tanh, D1)        \
    X(trunc, D1)

using D1 = double (*)(double);
using D2 = double (*)(double, double);
using D3 = double (*)(double, double, double);
using I1 = int (*)(double);
using F1 = float (*)(float);
using F2 = float (*)(float, float);
using F3 = float (*)(float, float, float);
using J1 = int (*)(float);

// Has no general definition, so a math function with a new shape fails to compile until its float
// counterpart is added.
template <class> struct FloatShape;
template <> struct FloatShape<D1> { using type = F1; };
template <> struct FloatShape<D2> { using type = F2; };
template <> struct FloatShape<D3> { using type = F3; };
template <> struct FloatShape<I1> { using type = J1; };

// The "l" shims: the double function under the long-double name.
template <auto function> struct DoubleShim;
// The shim takes and returns plain doubles, so code that calls sinl through this table must pass a
// double, not an extended-precision value. Each shape needs its own specialisation.
template <double (*f)(double)> struct DoubleShim<f> {
    static double call(double x) { return f(x); }
};
template <double (*f)(double, double)> struct DoubleShim<f> {
    static double call(double x, double y) { return f(x, y); }
};
template <double (*f)(double, double, double)> struct DoubleShim<f> {
    static double call(double x, double y, double z) { return f(x, y, z); }
};
template <int (*f)(double)> struct DoubleShim<f> {
    static int call(double x) { return f(x); }
};

// fabsf clears the sign bit, so -0.0f gives +0.0f.
float clearSignBit(float x)
{
    // The bits are copied out and back because reading a float through an integer pointer is
    // undefined. For -0.0f, 0x80000000 becomes 0.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

template <class Function>
void* address(Function function)
{
    return reinterpret_cast<void*>(function);
}

// 40 functions with three names each: plain, "f" and "l".
constexpr std::size_t kMathNames = 120;
constexpr std::size_t kEngineNames = 28;
// 120 + 2 * 28 = 176 rows, as each engine function is listed under two names.
constexpr std::size_t kSymbols = kMathNames + 2 * kEngineNames;

// The 28 engine functions in table order, each written with its leading underscore.
#define ZINTH_FFT_ROWS(N) {"_zinth_fft_forward_" #N, address(&zinth_fft_forward_##N)},
#define ZINTH_IFFT_ROWS(N) {"_zinth_fft_backward_" #N, address(&zinth_fft_backward_##N)},
#define ZINTH_WINDOW_ROWS(N) {"_zinth_window_fill_buffer_" #N, address(&zinth_window_fill_buffer_##N)},

const std::array<RuntimeSymbol, kEngineNames> kEngineFunctions = {{
    {"_zinth_assertion_failed", address(&zinth_assertion_failed)},
    ZINTH_FOR_EACH_FFT_SIZE(ZINTH_FFT_ROWS)
    ZINTH_FOR_EACH_FFT_SIZE(ZINTH_IFFT_ROWS)
    ZINTH_FOR_EACH_FFT_SIZE(ZINTH_WINDOW_ROWS)
    {"_zinth_fir_lookup_mono", address(&zinth_fir_lookup_mono)},
    {"_zinth_dbg_check_bounds_i64", address(&zinth_dbg_check_bounds_i64)},
    {"_zinth_dbg_print_string", address(&zinth_dbg_print_string)},
    {"_zinth_dbg_print_int", address(&zinth_dbg_print_int)},
    {"_zinth_dbg_print_float", address(&zinth_dbg_print_float)},
    {"_zinth_dbg_print_endl", address(&zinth_dbg_print_endl)},
}};

#undef ZINTH_FFT_ROWS
#undef ZINTH_IFFT_ROWS
#undef ZINTH_WINDOW_ROWS

std::array<RuntimeSymbol, kSymbols> makeTable()
{
    std::array<RuntimeSymbol, kSymbols> table{};
    std::size_t i = 0;
// Adds three rows per function, for example sin, sinf and sinl. The casts choose one overload
// where the math headers declare several under the same name.
#define ZINTH_MATH_ROWS(name, Shape)                                                                           \
    table[i++] = {#name, address(static_cast<Shape>(&::name))};                                                \
    table[i++] = {#name "f", address(static_cast<typename FloatShape<Shape>::type>(&::name##f))};              \
    table[i++] = {#name "l", address(&DoubleShim<static_cast<Shape>(&::name)>::call)};
    ZINTH_FOR_EACH_MATH_FUNCTION(ZINTH_MATH_ROWS)
#undef ZINTH_MATH_ROWS
    for (RuntimeSymbol& row : table) {
        // The engine rows are not filled yet and still have null names, hence the test before the
        // comparison.
        if (row.name != nullptr && std::strcmp(row.name, "fabsf") == 0) {
            row.address = address(&clearSignBit);
        }
    }
    for (const RuntimeSymbol& row : kEngineFunctions) {
        table[i++] = row;
    }
    for (const RuntimeSymbol& row : kEngineFunctions) {
        // Skips the underscore by pointing one character into the same literal, so
        // "_zinth_dbg_print_int" also appears as "zinth_dbg_print_int" with no second string to
        // keep.
        table[i++] = {row.name + 1, row.address};
    }
    return table;
}

} // namespace

std::span<const RuntimeSymbol> runtimeSymbols() noexcept
{
    // The language guarantees a single initialisation even with concurrent first calls, and static
    // storage keeps the returned span valid after the call.
    static const std::array<RuntimeSymbol, kSymbols> table = makeTable();
    return table;
}

} // namespace zinth
