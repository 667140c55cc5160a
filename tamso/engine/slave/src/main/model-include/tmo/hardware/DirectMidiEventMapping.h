#pragma once

// DirectMidiEventMapping: a mapping that reacts to every message its
// expression matches. The expression is read from "expression_data" once
// the object's values are read; bytes the reader refuses leave no
// expression, and such a mapping matches nothing.

#include "base/core/SmartPtr.h"
#include "midiserver/MidiEventMatcher.h"
#include "tmo/engine_configuration/DirectMidiEventMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiEventMapping : public DirectMidiEventMappingBase {
public:
    DirectMidiEventMapping() { setClassTraits(0); }

    void afterRead(const modrix::core::ReadOptions& options) override;

    // Reads an expression from its stored bytes (little-endian); null for no
    // bytes, and null with one line on the error stream when the reader
    // refuses them. A node code the reader does not know stops the process
    // for the peer's data; read from a file (`options` are not a client's),
    // it throws InvalidMidiEventExpressionException out of the read instead.
    static base::core::SmartPtr<MidiEventExpression> parseExpression(const std::vector<unsigned char>& bytes,
                                                                     const modrix::core::ReadOptions& options);

protected:
    bool matchAndHandle(const uint32_t event[2], bool usedAsNoteInput, int64_t time) override;
    // MIDI input thread. A message matched.
    virtual void handle(int64_t time) = 0;

private:
    base::core::SmartPtr<MidiEventExpression> mExpression;
};

} // namespace tmo::engine_configuration
