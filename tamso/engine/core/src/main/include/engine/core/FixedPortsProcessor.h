#pragma once
// engine::FixedPortsProcessor — a processor whose ports are members of the concrete class T.
//
// The concrete class derives from FixedPortsProcessor<T, inports, outports> and registers the addresses of its
// member ports in its constructor with setPorts; getInport/getOutport answer index i with the i-th of them and
// null for any other index. It stays ready at all times.

#include "engine/core/Processor.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace engine {

class Inport;

template <class T, std::size_t NumInports, std::size_t NumOutports>
class FixedPortsProcessor : public Processor {
public:
    Inport* getInport(uint index) override { return index < NumInports ? inportTable[index] : nullptr; }
    Outport* getOutport(uint index) override { return index < NumOutports ? outportTable[index] : nullptr; }
    uint getNumInports() override { return uint(NumInports); }
    uint getNumOutports() override { return uint(NumOutports); }

protected:
    // Construction only: the member ports, in port order.
    void setPorts(std::initializer_list<Inport*> in, std::initializer_list<Outport*> out) noexcept {
        std::size_t i = 0;
        for (Inport* port : in)
            if (i < NumInports)
                inportTable[i++] = port;
        i = 0;
        for (Outport* port : out)
            if (i < NumOutports)
                outportTable[i++] = port;
    }

private:
    std::array<Inport*, NumInports> inportTable{};
    std::array<Outport*, NumOutports> outportTable{};
};

} // namespace engine
