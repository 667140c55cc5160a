/*
 * Keeps an object's chosen process function current. chooseAndStore stores it and reports a change
 * to the object itself; updateProcessFunc also tells the parent, whose default response is its own
 * update, so a change climbs until some level's choice stays the same.
 */
#include "engine/core/Processable.h"

namespace engine {

Processable::~Processable() = default;

void Processable::connectInport(uint, const Outport*) {}

void Processable::setParent(Processable* newParent) {
    parent = newParent;
    chooseAndStore();
}

void Processable::invalidateProcessFunc(Processable*) { updateProcessFunc(); }

ProcessableAndProcessFunc Processable::chooseProcessFunc(ProcessableOptions*) { return {}; }

void Processable::chooseAndStore() {
    ProcessableAndProcessFunc chosen;
    // While suspended, the empty choice is stored and chooseProcessFunc is not asked.
    if (!suspended) {
        ProcessableOptions options;
        chosen = chooseProcessFunc(&options);
    }
    if (!(chosen == processFunc)) {
        processFunc = chosen;
        processFuncChanged(processFunc);
    }
}

void Processable::updateProcessFunc() {
    ProcessableAndProcessFunc before = processFunc;
    chooseAndStore();
    if (parent && !(processFunc == before))
        parent->invalidateProcessFunc(this);
}

void Processable::refreshProcessFunc() { chooseAndStore(); }

} // namespace engine
