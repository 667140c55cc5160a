// The domain converter's set-up from its atom. Apart from its routine: the
// generated "numeric_domain" class and the processing core's domain numbers
// share one name in tmo::core.

#include "engine/core/PortLayout.h"
#include "modrix/gen/Reactions.h"
#include "tmo/common_atoms/DomainConverterAtomBase.h"
#include "tmo/math/AtomPortShapes.h"
#include "tmo/math/MathAtomProcessors.h"

namespace tmo::common_atoms {

DomainConverterAtomProcessor::DomainConverterAtomProcessor(const engine::PortLayout* layout,
                                                           const engine::ProcessorCreationArgument*)
    : output(ownOutputFrames(layout), ownOutputChannels(layout))
    , shapesMatch(output.getBuffer() != nullptr && layoutInputFits(layout, 0))
{
    setPorts({&input}, {&output});
    if (auto* atom = dynamic_cast<const DomainConverterAtomBase*>(layout->atom)) {
        sourceDomain = modrix::gen::enumNumber(atom->getSourceDomain());
        destinationDomain = modrix::gen::enumNumber(atom->getDestinationDomain());
    }
}


} // namespace tmo::common_atoms
