// The RIFF chunk walk as a WAV reader does it: every chunk's body read in
// pieces or skipped, then the next header, until the reader's exception.
// Besides the sanitizers it checks that a chunk never delivers more than its
// size and that each header is read exactly where the previous chunk ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/RIFFInputStream.h"
#include "base/core/SmartPtr.h"

using namespace base::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        SmartPtr<RIFFInputStream> riff(new RIFFInputStream(new MemoryInputStream(data, size)));
        for (unsigned chunk = 0;; ++chunk) {
            const std::uint64_t bodyStart = riff->getPosition();
            if (bodyStart > size) {
                std::abort();
            }
            // The chunk index picks the way through the body, so both ways get exercised.
            std::uint64_t delivered = 0;
            if (chunk % 2 == 0) {
                std::uint8_t buffer[7];
                while (const std::size_t n = riff->read(buffer, sizeof(buffer))) {
                    delivered += n;
                }
            } else if (riff->chunkSize >= 3) {
                riff->skip(3);
            }
            if (delivered > riff->chunkSize) {
                std::abort();
            }
            const std::uint64_t expectedNext = bodyStart + riff->paddedChunkSize + 8;
            riff->skipRestOfChunk();
            if (riff->getPosition() != expectedNext) {
                std::abort();
            }
        }
    } catch (const IOException&) {
        // The end of the chunk list, a truncated file or a skip refused: all end the walk.
    }
    return 0;
}
