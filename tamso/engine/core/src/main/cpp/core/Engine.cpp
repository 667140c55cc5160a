#include "engine/core/Engine.h"

#include "engine/core/AlignedClass.h"

#include <new>

namespace engine {

Engine* Engine::instance = nullptr;

Engine::Engine() {
    _context = new (std::nothrow) Context();
    if (!_context)
        throw BadAllocation();
    instance = this;
}

Engine::~Engine() {
    if (instance == this)
        instance = nullptr;
    delete _context;
}

} // namespace engine
