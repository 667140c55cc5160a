/*
 * Configures a bank of spectral partials and selects the kernel that renders it. Two tables are
 * computed at compile time: the partial weights of 13 banks, and the kernels by sine, count, phase
 * interpolation, scaling and quality. Messages overwrite one setting at a time, and those that
 * change a kernel index then call updateProcessFunc. Each of them except the sine choice also
 * restarts the phases, which must happen after a new count is stored.
 */
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/core/Arguments.h"
#include "tmo/oscillator/SpectralBankKernel.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtomProcessor.h"

namespace tmo::common_atoms {

namespace {

constexpr int kBankTables = 13;
constexpr int kBankEntries = SpectralWavetableOscillatorAtomProcessor::kMaxPartials;

// Bank 1 (1.0) where the bit is set; digit i holds entries 4i .. 4i + 3, its
// most significant bit first.
constexpr const char* kRandomBanks[4] = {
    "e85acef0ca3aa728b76c28e216785d93c7d533ec98a5daa6b4c6ac1ace7c334e"
    "3368168778edad2b110058b73d5a24639136293a8acc545495b3bedd3a9244c3",
    "f419a5eef12090a398adcee927420f7c1f113eec43f1338a82a52e81f4481199"
    "5c3176d50b13e312cf3c690c68de80835b087d5a6bd19ef8dfc542667cc112ff",
    "ce39fb17d4be8c667f752e4b6c1cd40aab2f8a180327f41c116ce9a24f6e920f"
    "b62e4df7f9489bb4b1a1dadcab6779c872b495e7bbf2b1716db6cc3d0e613b18",
    "db82d48626cf955cbb3359743f2b1af36d9c0b37d9f62bb4d88b2fd2938089f0"
    "72c6c130f8bca58f6299bb46b886ae9cbd3b9abf3f13d8e7cde72593cbcfee42",
};

// Trial division up to the square root is enough here, as it runs at compile time on small
// numbers.
constexpr bool isPrime(int p)
{
    if (p < 2) {
        return false;
    }
    for (int d = 2; d * d <= p; ++d) {
        if (p % d == 0) {
            return false;
        }
    }
    return true;
}

constexpr int hexDigit(char c)
{
    // Handles decimal digits and lower-case letters; the bank strings must keep to these.
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// Tables 0 to 7 start with two ones and then alternate runs of table + 1 entries, zeros first.
// Table 0 gives 1 1 0 1 0 1, and table 1 gives 1 1 0 0 1 1.
constexpr float weightOf(int table, int p)
{
    if (table < 8) {
        const int n = table + 1;
        return p < 2 || ((p - 2) / n) % 2 == 1 ? 1.0f : 0.0f;
    }
    // Silences the prime entries; 0 and 1 do not count as primes and keep their weight.
    if (table == 8) {
        return isPrime(p) ? 0.0f : 1.0f;
    }
    // Entry 6 reads digit 1 and shifts it right by 3 - 2 = 1. A string too short for kBankEntries
    // would stop the build, as a constant expression may not read past the end.
    const int digit = hexDigit(kRandomBanks[table - 9][p / 4]);
    return (digit >> (3 - p % 4)) & 1 ? 1.0f : 0.0f;
}

// The array starts on a 32-byte border. Further rows do so too as long as kBankEntries is a
// multiple of 8.
struct BankTables {
    alignas(32) float weights[kBankTables][kBankEntries];
};

constexpr BankTables makeBankTables()
{
    BankTables t{};
    for (int table = 0; table < kBankTables; ++table) {
        for (int p = 0; p < kBankEntries; ++p) {
            t.weights[table][p] = weightOf(table, p);
        }
    }
    return t;
}

constexpr BankTables kBankTablesData = makeBankTables();

// The count the phases and the chooser go by: a count outside 0 .. 5 plays
// (and clears) 128 partials.
constexpr std::int32_t effectiveCount(std::int32_t ordinal)
{
    // The cast turns a negative ordinal into a huge number, so one comparison rejects both ends.
    return std::uint32_t(ordinal) <= 5u ? ordinal : 3;
}

// A truth value by its byte: any nonzero byte is true (a bool read from
// another byte would not be 0 or 1).
bool boolArgument(const engine::Arguments* arguments) noexcept
{
    unsigned char byte = 0;
    std::memcpy(&byte, &arguments->values[0].value, 1);
    return byte != 0;
}

} // namespace

// Modes outside 1 to 12 get table 0, so the result is not null. It points into static storage, and
// callers can keep it without owning it.
const float* spectralBankWeights(std::int32_t bankMode) noexcept
{
    return kBankTablesData.weights[bankMode >= 1 && bankMode <= 12 ? bankMode : 0];
}

namespace {

// Maps the template choices to a member function pointer. The parabola has an entry point of its
// own that takes no sine type; other sines go through renderBank.
template <int Count, bool PhaseInterpolation, bool PartialScaling, int Quality, class Sine>
constexpr SpectralWavetableOscillatorAtomProcessor::Kernel kernel()
{
    if constexpr (std::is_same_v<Sine, spectral::ParabolaSine>) {
        return &SpectralWavetableOscillatorAtomProcessor::processFastSine<Count, PhaseInterpolation, PartialScaling,
                                                                          Quality>;
    } else {
        return &SpectralWavetableOscillatorAtomProcessor::renderBank<Count, PhaseInterpolation, PartialScaling,
                                                                     Quality, Sine>;
    }
}

using KernelTable = SpectralWavetableOscillatorAtomProcessor::KernelTable;

// Fills the twelve kernels of one count. The indices stand for phase interpolation, partial
// scaling and quality, in the order chooseProcessFunc uses to look them up.
template <class Sine, int Count>
constexpr void fillCount(KernelTable& table, int family)
{
    auto& row = table[std::size_t(family)][Count];
    row[0][0] = {kernel<Count, false, false, 0, Sine>(), kernel<Count, false, false, 1, Sine>(),
                 kernel<Count, false, false, 2, Sine>()};
    row[0][1] = {kernel<Count, false, true, 0, Sine>(), kernel<Count, false, true, 1, Sine>(),
                 kernel<Count, false, true, 2, Sine>()};
    row[1][0] = {kernel<Count, true, false, 0, Sine>(), kernel<Count, true, false, 1, Sine>(),
                 kernel<Count, true, false, 2, Sine>()};
    row[1][1] = {kernel<Count, true, true, 0, Sine>(), kernel<Count, true, true, 1, Sine>(),
                 kernel<Count, true, true, 2, Sine>()};
}

// The count is a template argument, so each one is written out; a new count needs a line here and
// a wider range in effectiveCount.
template <class Sine>
constexpr void fillFamily(KernelTable& table, int family)
{
    fillCount<Sine, 0>(table, family);
    fillCount<Sine, 1>(table, family);
    fillCount<Sine, 2>(table, family);
    fillCount<Sine, 3>(table, family);
    fillCount<Sine, 4>(table, family);
    fillCount<Sine, 5>(table, family);
}

// Family 0 is the polynomial sine and family 1 the parabola; chooseProcessFunc relies on these
// numbers.
constexpr KernelTable makeKernels()
{
    KernelTable table{};
    fillFamily<spectral::PolynomialSine>(table, 0);
    fillFamily<spectral::ParabolaSine>(table, 1);
    return table;
}

} // namespace

const SpectralWavetableOscillatorAtomProcessor::KernelTable SpectralWavetableOscillatorAtomProcessor::kKernels =
    makeKernels();

SpectralWavetableOscillatorAtomProcessor::SpectralWavetableOscillatorAtomProcessor(
    const engine::PortLayout* layout, SpectralOscillatorSettings settings)
{
    construct(layout, std::move(settings));
}

void SpectralWavetableOscillatorAtomProcessor::construct(const engine::PortLayout* layout,
                                                         SpectralOscillatorSettings settings)
{
    configurePorts(layout, nullptr);
    // An external interface: one line per processor built.
    std::fprintf(stdout, "NUM ports: %u\n", unsigned(layout != nullptr ? layout->inportTypes.size() : 0));
    std::fflush(stdout);
    _spectralData = std::move(settings.spectralData);
    _moduleOversampling = settings.moduleOversampling;
    _highQualitySine = settings.highQualitySine;
    _phaseInterpolation = settings.phaseInterpolation;
    _pmIndexMode = settings.pmIndexMode;
    _numOscillators = settings.numOscillators;
    _bankMode = settings.bankMode;
    _qualityMode = settings.qualityMode;
    _bankWeights = spectralBankWeights(_bankMode);
    // Has to follow the assignment of _numOscillators, which decides how many phases are cleared.
    clearPhases();
}

SpectralWavetableOscillatorAtomProcessor::~SpectralWavetableOscillatorAtomProcessor() = default;

void SpectralWavetableOscillatorAtomProcessor::clearPhases() noexcept
{
    // Clears just the partials in use, from 16 for ordinal 0 to 512 for ordinal 5, in both phase
    // arrays. Clearing before a larger count is stored would leave old phases in the added
    // partials.
    const int count = 16 << effectiveCount(_numOscillators);
    std::fill_n(_phases[0], count, 0.0f);
    std::fill_n(_phases[1], count, 0.0f);
}

void SpectralWavetableOscillatorAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    switch (id) {
    case 0: {
        auto* data = arguments->getTag(0) == engine::Arguments::object
                         ? dynamic_cast<core::SpectralWavetableData*>(arguments->getObject(0))
                         : nullptr;
        // An object of another type, or none, becomes null here and releases the current data. The
        // phases restart even when the same object arrives again.
        if (data != _spectralData.get()) {
            _spectralData = data;
        }
        clearPhases();
        break;
    }
    case 1:
        // The one setting that leaves the phases running, so the sine can be switched without
        // restarting the partials.
        _highQualitySine = boolArgument(arguments);
        updateProcessFunc();
        break;
    case 2:
        _numOscillators = arguments->getInt(0);
        clearPhases();
        updateProcessFunc();
        break;
    case 3:
        _phaseInterpolation = boolArgument(arguments);
        clearPhases();
        updateProcessFunc();
        break;
    case 4:
        _pmIndexMode = arguments->getInt(0);
        clearPhases();
        updateProcessFunc();
        break;
    case 5:
        _bankMode = arguments->getInt(0);
        // The bank is no kernel index, so exchanging the weight pointer is enough and the process
        // function stays.
        _bankWeights = spectralBankWeights(_bankMode);
        clearPhases();
        break;
    case 6:
        _qualityMode = arguments->getInt(0);
        clearPhases();
        updateProcessFunc();
        break;
    default:
        break;
    }
}

engine::ProcessableAndProcessFunc SpectralWavetableOscillatorAtomProcessor::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    // Unknown quality modes fall back to 0, and below any nonzero index mode counts as 1, so
    // message values cannot lead outside the kernel table.
    const int quality = _qualityMode == 1 ? 1 : _qualityMode == 2 ? 2 : 0;
    const Kernel chosen = kKernels[_highQualitySine ? 0 : 1][effectiveCount(_numOscillators)]
                                  [_phaseInterpolation ? 1 : 0][_pmIndexMode != 0 ? 1 : 0][quality];
    return engine::ProcessableAndProcessFunc::of(this, chosen);
}

} // namespace tmo::common_atoms
