// The prototype lowpass filters of the low-latency FIR kernels.
//
// Each table lists h[1] .. h[N/2] of one prototype as the shortest decimals that
// read back as the intended single-precision values; the records mirror them
// (h[N-k] = h[k]) and put the zero tap h[0] in front. There are five distinct
// prototypes; a stage of a given length always uses the one of that length.

#include "dsp/TimeDomainFIR.h"

namespace dsp {

namespace {

// h[1] .. h[8] of the 16-tap prototype.
constexpr float kHalf16[8] = {
    0.00414358f, 0.009058193f, -0.0050717224f, -0.041459624f, -0.035174802f, 0.089797474f, 0.28630984f,
    0.38479412f,
};
// h[1] .. h[16] of the 32-tap prototype.
constexpr float kHalf32[16] = {
    0.011299574f, 0.011576762f, -0.009540454f, -0.0119224945f, 0.003952827f, 0.022626083f, 0.00048202235f,
    -0.030132176f, -0.014708571f, 0.039846998f, 0.03833078f, -0.04684098f, -0.08994732f, 0.05215774f,
    0.3125463f, 0.44630763f,
};
// h[1] .. h[24] of the 48-tap prototype.
constexpr float kHalf48[24] = {
    -0.0029446206f, -0.008119242f, -0.00622208f, 0.0019846207f, 0.007256922f, -0.000105861174f, -0.009253486f,
    -0.0036967297f, 0.010793785f, 0.00928392f, -0.010457f, -0.016570004f, 0.007146042f, 0.024976436f,
    0.0005356033f, -0.033749424f, -0.014564817f, 0.041957714f, 0.039303675f, -0.048663013f, -0.09050206f,
    0.05305345f, 0.31293732f, 0.4454184f,
};
// h[1] .. h[32] of the 64-tap prototype.
constexpr float kHalf64[32] = {
    -0.00042284848f, 0.0008009582f, 0.0033474483f, 0.004153863f, 0.00073595287f, -0.003273217f, -0.001783138f,
    0.003567171f, 0.0037613662f, -0.0031434803f, -0.0061808634f, 0.0016044736f, 0.008639222f, 0.0013416099f,
    -0.010569668f, -0.0058197756f, 0.011271774f, 0.011756395f, -0.009937364f, -0.01886113f, 0.005649f,
    0.026640734f, 0.0027340427f, -0.034446333f, -0.017040478f, 0.041550133f, 0.041557025f, -0.047240846f,
    -0.09207228f, 0.05092128f, 0.31349963f, 0.44780546f,
};
// h[1] .. h[64] of the 128-tap prototype.
constexpr float kHalf128[64] = {
    9.108674e-06f, -9.045347e-05f, -0.00026286315f, -0.000281378f, -5.297135e-06f, 0.0002538622f,
    8.222795e-05f, -0.0002965046f, -0.00021079594f, 0.00031657633f, 0.00038788197f, -0.00027994683f,
    -0.00059932156f, 0.00016022142f, 0.0008209032f, 6.325195e-05f, -0.0010177862f, -0.00040190938f,
    0.0011459343f, 0.0008539798f, -0.00115505f, -0.0014006406f, 0.000993305f, 0.002003239f, -0.0006136141f,
    -0.0026023372f, -1.9222734e-05f, 0.0031188421f, 0.00092094275f, -0.0034576654f, -0.0020807532f,
    0.0035137935f, 0.0034555215f, -0.003180454f, -0.0049658627f, 0.0023588936f, 0.0064947633f,
    -0.00096885336f, -0.007888857f, -0.0010412168f, 0.008962147f, 0.0036853177f, -0.009501303f, -0.006933501f,
    0.009270721f, 0.010708746f, -0.0080143185f, -0.014887749f, 0.0054483693f, 0.019305889f, -0.0012340918f,
    -0.023766188f, -0.00509583f, 0.028051725f, 0.014326131f, -0.031940475f, -0.028088104f, 0.035221417f,
    0.050670367f, -0.03771039f, -0.09807043f, 0.039264373f, 0.31559175f, 0.46020728f,
};

template <int N>
constexpr StageCoefficients<N> makeStage(const float (&half)[N / 2])
{
    StageCoefficients<N> stage{};
    stage.latency = N / 2;
    stage.coefficients[0] = 0.0f;
    for (int k = 1; k <= N / 2; ++k) {
        stage.coefficients[k] = half[k - 1];
        stage.coefficients[N - k] = half[k - 1];
    }
    return stage;
}

}  // namespace

constinit const KernelCoefficients<48, 32, 16> kSKernelCoefficients{
    makeStage<48>(kHalf48), makeStage<32>(kHalf32), makeStage<16>(kHalf16)};
constinit const KernelCoefficients<64, 48, 32> kMKernelCoefficients{
    makeStage<64>(kHalf64), makeStage<48>(kHalf48), makeStage<32>(kHalf32)};
constinit const KernelCoefficients<128, 64, 48> kLKernelCoefficients{
    makeStage<128>(kHalf128), makeStage<64>(kHalf64), makeStage<48>(kHalf48)};
// XL keeps a record of its own with the values of L.
constinit const KernelCoefficients<128, 64, 48> kXLKernelCoefficients{
    makeStage<128>(kHalf128), makeStage<64>(kHalf64), makeStage<48>(kHalf48)};

}  // namespace dsp
