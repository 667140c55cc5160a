// The grouping rows of the modulation transfer functions and the crossfade, written out again here as data
// (one row per pairing: how the loop and how the one-frame path of compressed operands group their
// products), and checked bit for bit against the operations with random operand values. Different
// groupings round differently on most random inputs, so a row taken from the wrong column shows up.

#include "BufferTestSupport.h"

#include <cmath>
#include <sstream>

namespace engine::test {
namespace {

// z is the addend (this buffer or the base), x the source sample, f the shaped source, a the amount, k the
// scale; fma rounds once in the AVX2 build and twice in the SSE4.1 build.
enum class E {
    // The shaped source f is rounded on its own before this step, so for inv_abs_linear f is the
    // rounded 1 - |x|, unlike the d of the entries below.
    fma_a_f,  // fma(a, f, z)
    fa_z,     // f a + z
    fma_a_fk, // fma(a, f k, z)
    fma_k_fa, // fma(k, f a, z)
    fma_f_ak, // fma(f, a k, z)
    fk_a_z,   // ((f k) a) + z
    ak_f_z,   // ((a k) f) + z
    // Swapping the two factors of one product never changes its rounding, so (a f) k and (f a) k
    // give the same bits. What matters is which pair is multiplied first. With two significant
    // digits, (1.5 x 1.5) x 3 gives 2.2 x 3 = 6.6, while 1.5 x (1.5 x 3) gives 1.5 x 4.5 = 6.8.
    af_k_z,   // ((a f) k) + z
    fa_k_z,   // ((f a) k) + z
    // inv_abs_linear: d = fma(-a, |x|, a), p = a k
    fma_k_d, // fma(k, d, z)
    pp_z,    // fma(-|x|, p, p) + z
    d_z,     // d + z
    // cubic: c = (x x) x
    cub_a_ck,    // fma(a, c k, z)
    cub_k_ca,    // fma(k, c a, z)
    // Here the cube is never formed as such: x x and x k are rounded separately and then
    // multiplied, which can differ in the last bit from c k above.
    cub_a_xx_xk, // fma(a, (x x)(x k), z)
    cub_c_ak,    // fma(c, a k, z)
    cub_ck_a_z,  // ((c k) a) + z
    cub_k_xxa_x, // fma(k, ((x x) a) x, z)
    cub_k_xx_ax, // fma(k, (x x)(a x), z)
    cub_x_xxa,   // fma(x, (x x) a, z)
    cub_xxa_x_z, // (((x x) a) x) + z
};

// These ordinals serve the model and the failure messages. They are not the transfer numbers that
// addModulation takes: inv_abs_linear is 2 here and 3 there.
enum class Tf { linear, absLinear, invAbsLinear, cubic, invCubic, rectifyPos, rectifyNeg };

// One pairing of channel counts with the grouping expected on each path. Counts a form doesn't use
// are stored as 1, so form 1 has c2 = c3 = 1 and forms 2 and 4 have c3 = 1.
struct Row {
    Tf tf;
    int form;          // 1: this + a f, 2: this + a f k, 3: base + a f k, 4: base + a f
    unsigned cs, c2, c3; // source, then scale (form 2) or base (forms 3, 4), then scale (form 3)
    // loop is expected when the operands are expanded, shortcut when all of them are compressed.
    E loop, shortcut;
};

// The model must round as often as the build under test. std::fma rounds the exact x y + z once,
// while the other branch rounds the product and then the sum. Using one of them for both builds
// would give last-bit mismatches that have nothing to do with grouping.
float fusedMulAdd(float x, float y, float z) { return simdFused() ? std::fma(x, y, z) : x * y + z; }

// The transfer function alone, without amount or scale. For x = -0.5 it gives 0.5 for absLinear,
// invAbsLinear and rectifyNeg, -0.125 for cubic, 0 for rectifyPos, and x itself for linear through
// the default.
float shaped(Tf tf, float x) {
    switch (tf) {
    case Tf::absLinear: return std::fabs(x);
    case Tf::invAbsLinear: return 1.0f - std::fabs(x);
    case Tf::cubic: return (x * x) * x;
    // The results are compared bit for bit, so the inv_cubic rows also depend on the buffer
    // operations' cube root agreeing with std::cbrt.
    case Tf::invCubic: return std::cbrt(x);
    case Tf::rectifyPos: return x > 0.0f ? x : 0.0f;
    case Tf::rectifyNeg: return x > 0.0f ? 0.0f : std::fabs(x);
    default: return x;
    }
}

// Computes one output sample in the exact order the grouping names. The parentheses are the data
// under test: regrouping a product here changes the expected bits even though the algebra stays
// the same.
float evaluate(Tf tf, E e, float x, float a, float k, float z) {
    const float f = shaped(tf, x), c = (x * x) * x;
    // d is a (1 - |x|) worked out without rounding 1 - |x| first: for x = -0.25 and a = 2 it is -2
    // x 0.25 + 2 = 1.5. p is the amount already multiplied by the scale, which pp_z uses in the
    // same way in place of a.
    const float d = fusedMulAdd(-a, std::fabs(x), a), p = a * k;
    switch (e) {
    case E::fma_a_f: return fusedMulAdd(a, f, z);
    case E::fa_z: return f * a + z;
    case E::fma_a_fk: return fusedMulAdd(a, f * k, z);
    case E::fma_k_fa: return fusedMulAdd(k, f * a, z);
    case E::fma_f_ak: return fusedMulAdd(f, a * k, z);
    case E::fk_a_z: return (f * k) * a + z;
    case E::ak_f_z: return (a * k) * f + z;
    case E::af_k_z: return (a * f) * k + z;
    case E::fa_k_z: return (f * a) * k + z;
    case E::fma_k_d: return fusedMulAdd(k, d, z);
    // The fused step yields p (1 - |x|) and z is added in a separate rounding. For x = 0.25, a = 1
    // and k = 0.5, p is 0.5 and the result is 0.375 + z.
    case E::pp_z: return fusedMulAdd(-std::fabs(x), p, p) + z;
    case E::d_z: return d + z;
    case E::cub_a_ck: return fusedMulAdd(a, c * k, z);
    case E::cub_k_ca: return fusedMulAdd(k, c * a, z);
    case E::cub_a_xx_xk: return fusedMulAdd(a, (x * x) * (x * k), z);
    case E::cub_c_ak: return fusedMulAdd(c, a * k, z);
    case E::cub_ck_a_z: return (c * k) * a + z;
    case E::cub_k_xxa_x: return fusedMulAdd(k, ((x * x) * a) * x, z);
    case E::cub_k_xx_ax: return fusedMulAdd(k, (x * x) * (a * x), z);
    case E::cub_x_xxa: return fusedMulAdd(x, (x * x) * a, z);
    case E::cub_xxa_x_z: return ((x * x) * a) * x + z;
    }
    // Each enumerator returns from the switch, so this is reached just for a value outside the
    // enumeration.
    return 0.0f;
}

// ---- the rows ----

std::vector<Row> rows;

// Adds one row per (cs, c2[, c3]) combination of the lists given.
void add(Tf tf, int form, std::initializer_list<unsigned> cs, std::initializer_list<unsigned> c2,
         std::initializer_list<unsigned> c3, E loop, E shortcut) {
    // Takes the full cross product, so two lists that both hold wide counts would also produce
    // mixed pairings such as (1, 2, 4). Rows that need equal wide counts in two places therefore
    // go through addSame or are pushed singly.
    for (unsigned s : cs)
        for (unsigned b : c2)
            for (unsigned k : c3)
                rows.push_back({tf, form, s, b, k, loop, shortcut});
}
void add(Tf tf, int form, std::initializer_list<unsigned> cs, std::initializer_list<unsigned> c2, E loop,
         E shortcut) {
    // For the forms without a third operand: c3 becomes 1, which keeps it from multiplying the
    // number of rows.
    add(tf, form, cs, c2, {1}, loop, shortcut);
}
// Rows with the source's own count N in the other places: (N, N) or (N, 1), and the like.
void addSame(Tf tf, int form, std::initializer_list<unsigned> ns, bool sameSecond, bool sameThird, E loop,
             E shortcut) {
    // A false flag puts a mono operand in that place. The counts {2, 4, 8} with true and false
    // give (2, 2, 1), (4, 4, 1) and (8, 8, 1).
    for (unsigned n : ns)
        rows.push_back({tf, form, n, sameSecond ? n : 1u, sameThird ? n : 1u, loop, shortcut});
}

// The array behind the list lives as long as the list itself, here the whole program, because the
// list is initialised directly from the braces.
const std::initializer_list<unsigned> kWide = {2, 4, 8};

void buildRows() {
    // rows is shared by the whole file, so without the clear a repeated run in the same process
    // would append a second set and break the count of 46 per transfer function.
    rows.clear();
    using enum E;
    // Form 1 of every transfer function: fma(a, f, this); inv_abs_linear's mono one-frame path: d + this.
    for (Tf tf : {Tf::linear, Tf::absLinear, Tf::cubic, Tf::invCubic, Tf::rectifyPos, Tf::rectifyNeg})
        add(tf, 1, {1, 2, 4, 8}, {1}, fma_a_f, fma_a_f);
    // The mono row stands apart from the wide ones because its one-frame path adds the finished d,
    // while its loop multiplies a by the rounded 1 - |x|.
    add(Tf::invAbsLinear, 1, {1}, {1}, fma_a_f, d_z);
    add(Tf::invAbsLinear, 1, kWide, {1}, fma_a_f, fma_a_f);

    // "linear"
    add(Tf::linear, 2, {1}, {1}, fma_a_fk, fma_a_fk);
    // Form 2 needs ten rows for each function: (1, 1), then (N, N), (1, N) and (N, 1) for N = 2, 4
    // and 8. Eight channels often group differently from two and four, which is why the lists are
    // split.
    addSame(Tf::linear, 2, {2, 4, 8}, true, false, fma_a_fk, fma_a_fk);
    add(Tf::linear, 2, {1}, {2, 4}, fma_a_fk, fma_k_fa);
    add(Tf::linear, 2, {2, 4}, {1}, fma_a_fk, fma_f_ak);
    add(Tf::linear, 2, {1}, {8}, fma_k_fa, fma_k_fa);
    add(Tf::linear, 2, {8}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::linear, 3, {1}, {1}, {1, 8}, fma_k_fa, fma_k_fa);
    // A mono source with base and scale both N wide. Neither helper can express this: add would
    // mix the widths, and addSame puts N in the source too.
    rows.push_back({Tf::linear, 3, 1, 2, 2, fma_k_fa, fma_k_fa});
    rows.push_back({Tf::linear, 3, 1, 4, 4, fma_k_fa, fma_k_fa});
    rows.push_back({Tf::linear, 3, 1, 8, 8, fma_k_fa, fma_k_fa});
    addSame(Tf::linear, 3, {2, 4, 8}, true, true, fma_k_fa, fma_k_fa);
    addSame(Tf::linear, 3, {2, 4, 8}, false, true, fma_k_fa, fma_k_fa);
    addSame(Tf::linear, 3, {2, 4}, true, false, fma_k_fa, fma_f_ak);
    addSame(Tf::linear, 3, {2, 4}, false, false, fma_k_fa, fma_f_ak);
    addSame(Tf::linear, 3, {8}, true, false, fma_f_ak, fma_f_ak);
    addSame(Tf::linear, 3, {8}, false, false, fma_f_ak, fma_f_ak);
    add(Tf::linear, 3, {1}, {1}, {2, 4}, fma_a_fk, fma_k_fa);
    add(Tf::linear, 3, {1}, {2, 4, 8}, {1}, fma_a_fk, af_k_z);
    add(Tf::linear, 4, {1}, {1}, fma_a_f, fma_a_f);
    add(Tf::linear, 4, {1}, kWide, fma_a_f, fa_z);
    addSame(Tf::linear, 4, {2, 4, 8}, true, false, fma_a_f, fma_a_f);
    addSame(Tf::linear, 4, {2, 4, 8}, false, false, fma_a_f, fma_a_f);

    // "abs_linear"
    add(Tf::absLinear, 2, {1}, {1}, fma_f_ak, fma_a_fk);
    add(Tf::absLinear, 2, {1}, {2, 4}, fma_f_ak, fma_k_fa);
    add(Tf::absLinear, 2, {1}, {8}, fma_k_fa, fma_k_fa);
    // Stereo with a stereo scale has its own one-frame grouping, so it can't be merged with the
    // four- and eight-channel rows that follow.
    add(Tf::absLinear, 2, {2}, {2}, fma_f_ak, fma_a_fk);
    addSame(Tf::absLinear, 2, {4, 8}, true, false, fma_f_ak, fma_f_ak);
    add(Tf::absLinear, 2, kWide, {1}, fma_f_ak, fma_f_ak);
    add(Tf::absLinear, 3, {1}, {1}, {1}, fma_f_ak, fma_a_fk);
    add(Tf::absLinear, 3, {1}, {1}, {2, 4}, fma_f_ak, fma_k_fa);
    add(Tf::absLinear, 3, {1}, {1}, {8}, fma_k_fa, fma_k_fa);
    add(Tf::absLinear, 3, {1}, {2, 4}, {1}, fma_f_ak, fk_a_z);
    rows.push_back({Tf::absLinear, 3, 1, 2, 2, fma_f_ak, fma_k_fa});
    rows.push_back({Tf::absLinear, 3, 1, 4, 4, fma_f_ak, fma_k_fa});
    add(Tf::absLinear, 3, {1}, {8}, {1}, fma_k_fa, ak_f_z);
    add(Tf::absLinear, 3, {1}, {8}, {8}, fma_k_fa, fma_k_fa);
    // The four flag combinations cover mono or N-wide base and scale, giving 4 x 3 = 12 rows. With
    // the ten mono-source rows above they make the 22 of form 3.
    for (bool b : {false, true})
        for (bool k : {false, true})
            addSame(Tf::absLinear, 3, {2, 4, 8}, b, k, fma_f_ak, fma_f_ak);
    add(Tf::absLinear, 4, {1}, {1}, fma_a_f, fma_a_f);
    add(Tf::absLinear, 4, {1}, {2, 4}, fma_a_f, fa_z);
    add(Tf::absLinear, 4, {1}, {8}, fa_z, fa_z);
    for (bool b : {false, true})
        addSame(Tf::absLinear, 4, {2, 4, 8}, b, false, fma_a_f, fma_a_f);

    // "inv_abs_linear"
    add(Tf::invAbsLinear, 2, {1}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::invAbsLinear, 2, {1}, {2, 4}, fma_f_ak, fma_k_d);
    add(Tf::invAbsLinear, 2, {1}, {8}, fma_k_d, fma_k_d);
    for (bool k : {false, true})
        addSame(Tf::invAbsLinear, 2, {2, 4, 8}, k, false, fma_f_ak, fma_f_ak);
    add(Tf::invAbsLinear, 3, {1}, {1}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::invAbsLinear, 3, {1}, {1}, {2, 4}, fma_f_ak, fma_k_d);
    add(Tf::invAbsLinear, 3, {1}, {1}, {8}, fma_k_d, fma_k_d);
    add(Tf::invAbsLinear, 3, {1}, {2, 4}, {1}, fma_f_ak, pp_z);
    rows.push_back({Tf::invAbsLinear, 3, 1, 2, 2, fma_f_ak, fma_k_d});
    rows.push_back({Tf::invAbsLinear, 3, 1, 4, 4, fma_f_ak, fma_k_d});
    add(Tf::invAbsLinear, 3, {1}, {8}, {1}, fma_k_d, pp_z);
    add(Tf::invAbsLinear, 3, {1}, {8}, {8}, fma_k_d, fma_k_d);
    for (bool b : {false, true})
        for (bool k : {false, true})
            addSame(Tf::invAbsLinear, 3, {2, 4, 8}, b, k, fma_f_ak, fma_f_ak);
    add(Tf::invAbsLinear, 4, {1}, {1, 2, 4}, fma_a_f, d_z);
    add(Tf::invAbsLinear, 4, {1}, {8}, d_z, d_z);
    for (bool b : {false, true})
        addSame(Tf::invAbsLinear, 4, {2, 4, 8}, b, false, fma_a_f, fma_a_f);

    // "rectify_pos"
    add(Tf::rectifyPos, 2, {1}, {1}, fma_a_fk, fma_a_fk);
    add(Tf::rectifyPos, 2, {1}, kWide, fma_a_fk, fma_k_fa);
    addSame(Tf::rectifyPos, 2, {2, 4, 8}, true, false, fma_a_fk, fma_a_fk);
    add(Tf::rectifyPos, 2, {2, 4}, {1}, fma_a_fk, fma_f_ak);
    add(Tf::rectifyPos, 2, {8}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::rectifyPos, 3, {1}, {1}, {1}, fma_k_fa, fma_k_fa);
    add(Tf::rectifyPos, 3, {1}, {1}, kWide, fma_a_fk, fma_k_fa);
    add(Tf::rectifyPos, 3, {1}, {2, 4}, {1}, fma_a_fk, fk_a_z);
    rows.push_back({Tf::rectifyPos, 3, 1, 2, 2, fma_a_fk, fma_k_fa});
    rows.push_back({Tf::rectifyPos, 3, 1, 4, 4, fma_a_fk, fma_k_fa});
    // For a mono source and scale with an eight-channel base the two paths differ in both order
    // and rounding: the loop fuses f with a k, the one-frame path multiplies f a by k and then
    // adds.
    add(Tf::rectifyPos, 3, {1}, {8}, {1}, fma_f_ak, fa_k_z);
    add(Tf::rectifyPos, 3, {1}, {8}, {8}, fma_k_fa, fma_k_fa);
    for (bool b : {false, true}) {
        addSame(Tf::rectifyPos, 3, {2, 4, 8}, b, true, fma_k_fa, fma_k_fa);
        addSame(Tf::rectifyPos, 3, {2, 4}, b, false, fma_k_fa, fma_f_ak);
        addSame(Tf::rectifyPos, 3, {8}, b, false, fma_f_ak, fma_f_ak);
    }
    add(Tf::rectifyPos, 4, {1}, {1}, fma_a_f, fma_a_f);
    add(Tf::rectifyPos, 4, {1}, kWide, fma_a_f, fa_z);
    for (bool b : {false, true})
        addSame(Tf::rectifyPos, 4, {2, 4, 8}, b, false, fma_a_f, fma_a_f);

    // "rectify_neg" (the wide-source rows of form 3 group as the loop of the mono-source rows)
    add(Tf::rectifyNeg, 2, {1}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::rectifyNeg, 2, {1}, kWide, fma_f_ak, fma_k_fa);
    for (bool k : {false, true})
        addSame(Tf::rectifyNeg, 2, {2, 4, 8}, k, false, fma_f_ak, fma_f_ak);
    add(Tf::rectifyNeg, 4, {1}, {1}, fma_a_f, fma_a_f);
    add(Tf::rectifyNeg, 4, {1}, kWide, fma_a_f, fa_z);
    for (bool b : {false, true})
        addSame(Tf::rectifyNeg, 4, {2, 4, 8}, b, false, fma_a_f, fma_a_f);
    add(Tf::rectifyNeg, 3, {1}, {1}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::rectifyNeg, 3, {1}, {1}, kWide, fma_f_ak, fma_k_fa);
    rows.push_back({Tf::rectifyNeg, 3, 1, 2, 2, fma_f_ak, fma_k_fa});
    rows.push_back({Tf::rectifyNeg, 3, 1, 4, 4, fma_f_ak, fma_k_fa});
    rows.push_back({Tf::rectifyNeg, 3, 1, 8, 8, fma_f_ak, fma_k_fa});
    add(Tf::rectifyNeg, 3, {1}, kWide, {1}, fma_f_ak, ak_f_z);
    for (bool b : {false, true})
        for (bool k : {false, true})
            addSame(Tf::rectifyNeg, 3, {2, 4, 8}, b, k, fma_f_ak, fma_f_ak);

    // "cubic"
    add(Tf::cubic, 2, {1}, {1}, cub_a_ck, cub_a_ck);
    add(Tf::cubic, 2, {1}, {2, 4}, cub_a_ck, cub_k_ca);
    add(Tf::cubic, 2, {1}, {8}, cub_k_ca, cub_k_ca);
    add(Tf::cubic, 2, {2, 4}, {1}, cub_a_xx_xk, cub_c_ak);
    add(Tf::cubic, 2, {8}, {1}, cub_c_ak, cub_c_ak);
    add(Tf::cubic, 2, {2}, {2}, cub_a_ck, cub_a_xx_xk);
    addSame(Tf::cubic, 2, {4, 8}, true, false, cub_a_ck, cub_a_ck);
    add(Tf::cubic, 3, {1}, {1}, {1}, cub_a_ck, cub_a_ck);
    add(Tf::cubic, 3, {1}, {1}, {2, 4}, cub_a_ck, cub_k_ca);
    rows.push_back({Tf::cubic, 3, 1, 2, 2, cub_a_ck, cub_k_ca});
    rows.push_back({Tf::cubic, 3, 1, 4, 4, cub_a_ck, cub_k_ca});
    add(Tf::cubic, 3, {1}, {1, 8}, {8}, cub_k_ca, cub_k_ca);
    add(Tf::cubic, 3, {1}, {2, 8}, {1}, cub_a_ck, cub_ck_a_z);
    // Four channels leave the list of the previous row because their loop multiplies x x by x k,
    // whereas two and eight channels multiply the finished cube by k.
    add(Tf::cubic, 3, {1}, {4}, {1}, cub_a_xx_xk, cub_ck_a_z);
    for (bool b : {false, true}) {
        addSame(Tf::cubic, 3, {2, 4}, b, false, cub_k_xxa_x, cub_c_ak);
        addSame(Tf::cubic, 3, {8}, b, false, cub_c_ak, cub_c_ak);
        addSame(Tf::cubic, 3, {2, 4, 8}, b, true, cub_k_xxa_x, cub_k_xx_ax);
    }
    add(Tf::cubic, 4, {1}, {1}, cub_x_xxa, cub_x_xxa);
    // With a wide base the loop multiplies a by the finished cube, while the one-frame path brings
    // a in after the square.
    add(Tf::cubic, 4, {1}, kWide, fma_a_f, cub_xxa_x_z);
    for (bool b : {false, true})
        addSame(Tf::cubic, 4, {2, 4, 8}, b, false, cub_x_xxa, cub_x_xxa);

    // "inv_cubic"
    add(Tf::invCubic, 2, {1}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::invCubic, 2, {1}, {2, 4}, fma_f_ak, fma_k_fa);
    add(Tf::invCubic, 2, {1}, {8}, fma_k_fa, fma_k_fa);
    for (bool k : {false, true})
        addSame(Tf::invCubic, 2, {2, 4, 8}, k, false, fma_f_ak, fma_f_ak);
    add(Tf::invCubic, 3, {1}, {1}, {1}, fma_f_ak, fma_f_ak);
    add(Tf::invCubic, 3, {1}, {1}, {2, 4}, fma_f_ak, fma_k_fa);
    rows.push_back({Tf::invCubic, 3, 1, 2, 2, fma_f_ak, fma_k_fa});
    rows.push_back({Tf::invCubic, 3, 1, 4, 4, fma_f_ak, fma_k_fa});
    add(Tf::invCubic, 3, {1}, {2, 4}, {1}, fma_f_ak, ak_f_z);
    add(Tf::invCubic, 3, {1}, {1, 8}, {8}, fma_k_fa, fma_k_fa);
    add(Tf::invCubic, 3, {1}, {8}, {1}, fma_k_fa, ak_f_z);
    for (bool b : {false, true})
        for (bool k : {false, true})
            addSame(Tf::invCubic, 3, {2, 4, 8}, b, k, fma_f_ak, fma_f_ak);
    add(Tf::invCubic, 4, {1}, {1}, fma_a_f, fma_a_f);
    add(Tf::invCubic, 4, {1}, {2, 4}, fma_a_f, fa_z);
    add(Tf::invCubic, 4, {1}, {8}, fa_z, fa_z);
    for (bool b : {false, true})
        addSame(Tf::invCubic, 4, {2, 4, 8}, b, false, fma_a_f, fma_a_f);
}

// Runs the real operation for a single frame on buffers filled with constants and returns one
// sample. allCompressed picks the representation of every operand, the destination included, and
// with it the path that the row's shortcut or loop entry describes.
float run(const Row& r, bool allCompressed, float x, float a, float k, float z) {
    auto fill = [&](unsigned c, float v) {
        return allCompressed ? compressed(c, {v, v, v, v, v, v, v, v}) : expanded(c, {}, 8, v);
    };
    // The destination is as wide as the widest operand that takes part, so mono operands have to
    // be spread over n channels.
    const unsigned n = std::max({r.cs, r.c2, r.form == 3 ? r.c3 : 1u});
    // In forms 1 and 2 the destination is itself the addend and must start at z. In forms 3 and 4
    // z comes from the base buffer, so the destination starts at 0.
    auto d = fill(n, r.form <= 2 ? z : 0.0f);
    auto src = fill(r.cs, x);
    // The second operand is the scale in form 2 and the base in forms 3 and 4. Form 1 builds it
    // but doesn't pass it on.
    auto second = fill(r.c2, r.form == 2 ? k : z);
    auto third = fill(r.c3, k);
    // The scaled and to operations share one pointer type, so passing them in the wrong order
    // would still compile. Keep the order in, scaled, to, scaledTo at each call below.
    auto dispatch = [&](auto in, auto scaled, auto to, auto scaledTo) {
        switch (r.form) {
        case 1: (d.get()->*in)(*src, a, 1); break;
        case 2: (d.get()->*scaled)(*src, a, *second, 1); break;
        case 3: (d.get()->*scaledTo)(*src, a, *second, *third, 1); break;
        default: (d.get()->*to)(*src, a, *second, 1); break;
        }
    };
    using B = AudioBuffer;
    using In = void (B::*)(const B&, float, uint) noexcept;
    using Sc = void (B::*)(const B&, float, const B&, uint) noexcept;
    using ScTo = void (B::*)(const B&, float, const B&, const B&, uint) noexcept;
    switch (r.tf) {
    case Tf::linear:
        dispatch(In(&B::modulateLinear), Sc(&B::modulateLinearScaled), Sc(&B::modulateLinearTo),
                 ScTo(&B::modulateLinearScaledTo));
        break;
    case Tf::absLinear:
        dispatch(In(&B::modulateAbsLinear), Sc(&B::modulateAbsLinearScaled), Sc(&B::modulateAbsLinearTo),
                 ScTo(&B::modulateAbsLinearScaledTo));
        break;
    case Tf::invAbsLinear:
        dispatch(In(&B::modulateInvAbsLinear), Sc(&B::modulateInvAbsLinearScaled), Sc(&B::modulateInvAbsLinearTo),
                 ScTo(&B::modulateInvAbsLinearScaledTo));
        break;
    case Tf::cubic:
        dispatch(In(&B::modulateCubic), Sc(&B::modulateCubicScaled), Sc(&B::modulateCubicTo),
                 ScTo(&B::modulateCubicScaledTo));
        break;
    case Tf::invCubic:
        dispatch(In(&B::modulateInvCubic), Sc(&B::modulateInvCubicScaled), Sc(&B::modulateInvCubicTo),
                 ScTo(&B::modulateInvCubicScaledTo));
        break;
    case Tf::rectifyPos:
        dispatch(In(&B::modulateRectifyPos), Sc(&B::modulateRectifyPosScaled), Sc(&B::modulateRectifyPosTo),
                 ScTo(&B::modulateRectifyPosScaledTo));
        break;
    case Tf::rectifyNeg:
        dispatch(In(&B::modulateRectifyNeg), Sc(&B::modulateRectifyNegScaled), Sc(&B::modulateRectifyNegTo),
                 ScTo(&B::modulateRectifyNegScaledTo));
        break;
    }
    // Compressed operands must leave a compressed result, with layout 0, and expanded ones a
    // layout equal to the channel count. The check is non-fatal because a fatal one can't be used
    // in a function that returns a value.
    EXPECT_EQ(allCompressed ? 0u : n, d->layout);
    // Every channel holds the same inputs, so the last one is as good as the first for rounding
    // and also shows whether mono operands reached the full width.
    return d->samples()[n - 1];
}

TEST(GroupingTable, EveryPairingRoundsAsItsRowSays) {
    // Set before the model or the operations compute anything, so that both round and flush
    // denormals under the same mode.
    ScopedEngineFpMode fpMode;
    buildRows();
    // Every transfer function has 4 + 10 + 22 + 10 rows.
    for (Tf tf : {Tf::linear, Tf::absLinear, Tf::invAbsLinear, Tf::cubic, Tf::invCubic, Tf::rectifyPos,
                  Tf::rectifyNeg})
        EXPECT_EQ(46, std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return r.tf == tf; }))
            << int(tf);
    // The fixed seed makes a failure repeatable, as long as the order of the rows and of the draws
    // stays the same.
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> val(-2.0f, 2.0f);
    for (const Row& r : rows) {
        for (bool allCompressed : {false, true}) {
            for (int trial = 0; trial < 40; ++trial) {
                const float x = val(rng), a = 1.5f * val(rng), k = val(rng), z = 2.0f * val(rng);
                // The model follows the same choice of path as run, so a row whose two groupings
                // are swapped fails on both.
                const float expected = evaluate(r.tf, allCompressed ? r.shortcut : r.loop, x, a, k, z);
                const float got = run(r, allCompressed, x, a, k, z);
                // Comparing bits catches a difference in the last place and also tells 0 from -0,
                // which a comparison of values would not.
                if (bitsOf(expected) != bitsOf(got)) {
                    ADD_FAILURE() << "transfer function " << int(r.tf) << " form " << r.form << " (" << r.cs << ","
                                  << r.c2 << (r.form == 3 ? "," + std::to_string(r.c3) : std::string()) << ") "
                                  << (allCompressed ? "compressed" : "loop") << ": " << got << " expected "
                                  << expected << " for x=" << x << " a=" << a << " k=" << k << " z=" << z;
                    // Leaves the trials of this path after its first mismatch. The other path and
                    // the remaining rows still run, so one run lists all the failing pairings it
                    // finds.
                    break;
                }
            }
        }
    }
}

// The crossfade's three evaluation orders, by pairing and path.
TEST(GroupingTable, CrossfadeOrders) {
    ScopedEngineFpMode fpMode;
    // All three orders compute ((m - 1) a - m t)(m m - m - 1). At m = 0 this is a, at m = 1 it is
    // t, and at m = 0.5 it is 0.625 (a + t).
    auto plain = [](float t, float a, float m) {
        float p = m + 1.0f, q = m - 1.0f;
        float g = fusedMulAdd(m, m, -p);
        float d = fusedMulAdd(q, a, -(m * t));
        return d * g;
    };
    // Avoids the separate factor g: h is m m - m, and h d - d equals d (h - 1). With t = a = 1 and
    // m = 0.5, h is -0.25, d is -1 and the result is 0.25 + 1 = 1.25.
    auto monoLoop = [](float t, float a, float m) {
        float h = fusedMulAdd(m, m, -m);
        float d = fusedMulAdd(m - 1.0f, a, -(m * t));
        return fusedMulAdd(h, d, -d);
    };
    // Derives both weights from m before touching a sample: v for a and -u for t. At m = 0.5, k is
    // -1.25, u is -0.625 and v is 0.625.
    auto monoShortcut = [](float t, float a, float m) {
        float h = fusedMulAdd(m, m, -m);
        float k = h + -1.0f;
        float u = k * m;
        float v = fusedMulAdd(m, k, -k);
        return fusedMulAdd(v, a, -(u * t));
    };
    const unsigned pairs[][2] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}, {2, 2}, {2, 1}, {4, 4}, {4, 1}, {8, 8}, {8, 1}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> val(-1.5f, 1.5f);
    for (const auto& p : pairs) {
        // The first count belongs to the source and the second to the position m. Mono with mono
        // doesn't count as this case and keeps the plain order on both paths.
        const bool monoPosition = p[1] == 1 && p[0] > 1;
        const unsigned n = std::max(p[0], p[1]);
        for (bool allCompressed : {false, true}) {
            for (int trial = 0; trial < 40; ++trial) {
                const float t = val(rng), a = val(rng), m = val(rng);
                auto fill = [&](unsigned c, float v) {
                    return allCompressed ? compressed(c, {v, v, v, v, v, v, v, v}) : expanded(c, {}, 8, v);
                };
                auto d = fill(n, t);
                // The two temporary operand buffers live until the end of this full expression, so
                // the references stay valid during the call.
                d->crossfadeFrom(*fill(p[0], a), *fill(p[1], m), 1);
                const float expected = !monoPosition ? plain(t, a, m)
                                       : allCompressed ? monoShortcut(t, a, m)
                                                       : monoLoop(t, a, m);
                // Unlike the table test above, the first mismatch ends the whole test. Channel 0
                // alone is compared.
                ASSERT_EQ(bitsOf(expected), bitsOf(d->samples()[0]))
                    << "(" << p[0] << "," << p[1] << ") " << (allCompressed ? "compressed" : "loop") << " t=" << t
                    << " a=" << a << " m=" << m;
            }
        }
    }
}

} // namespace
} // namespace engine::test
