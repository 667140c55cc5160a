#pragma once

// BufferReaderAtom: names the writer whose buffers its processors read. Every
// call of the "buffer" setter (changed or not) sends node message 0 with the
// writer's buffers for the reader's voices, made here when missing, or with
// none when the reader has no writer: the audio thread then never makes a
// buffer, and never reaches a writer atom that may be gone by the time the
// message applies. Model thread.

#include "tmo/common_atoms/BufferReaderAtomBase.h"

namespace tmo::common_atoms {

class BufferReaderAtom : public BufferReaderAtomBase {
public:
    static constexpr uint32_t BUFFER_MESSAGE = 0;

    BufferReaderAtom() { setClassTraits(4); }

    void setBuffer(BufferWriterAtom* target) override;
};

} // namespace tmo::common_atoms
