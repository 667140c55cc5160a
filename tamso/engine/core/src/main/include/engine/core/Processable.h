#pragma once
// engine::Processable — everything the engine runs once per block.
//
// Aims: one indirect call per processable per block, and no test of configuration inside it. A processable
// has no virtual process operation; it publishes in `processFunc` the object and member function to call,
// chosen by chooseProcessFunc from its current configuration. Its parent stores nothing of it but calls the
// published record; a record with a null function means "nothing to do" and costs the parent one test.
//
// Invariants: `processFunc` is the empty record while `suspended` is set. Whenever something that influences
// the choice changes, the processable calls updateProcessFunc; when the stored record really changed, the
// parent's invalidateProcessFunc runs, which by default re-chooses the parent's record and so on up to the
// root. A record may forward: a processable whose block work is one child's call publishes that child's
// record.
//
// Life cycle: construct (empty record, no parent, not suspended, not active) -> the owner calls setParent
// (the child's record is chosen, the parent is not told) -> per block the parent calls the record ->
// activate / deactivate as the owner starts or stops sounding -> destroyed through the virtual destructor.
//
// Threads: every operation on a processable reachable from the running graph runs on the audio thread
// (between blocks or inside the parent's block routine); none of them locks. Process functions never throw.

#include "engine/core/AlignedClass.h"
#include "base/core/Object.h"

#include <cstdint>

namespace engine {

using uint = std::uint32_t;

struct Context;
class Arguments;
class Outport;
class Processable;

// The member function a parent calls per block with the block's context.
using ProcessFunc = void (Processable::*)(const Context*);

// The published record: object and member function; the empty record has both null.
struct ProcessableAndProcessFunc {
    Processable* processable = nullptr;
    ProcessFunc func = nullptr;

    // The record of `object`'s member `function` (a member of any class derived from Processable, including
    // classes with several bases).
    template <class T>
    static ProcessableAndProcessFunc of(T* object, void (T::*function)(const Context*)) noexcept {
        return {static_cast<Processable*>(object), static_cast<ProcessFunc>(function)};
    }

    // Calls the function on the object when the function is set. Audio thread.
    void call(const Context* context) const noexcept;

    bool isEmpty() const noexcept { return func == nullptr; }

    // Equal objects and equal functions; two null functions are equal whatever their representation holds.
    friend bool operator==(const ProcessableAndProcessFunc& a, const ProcessableAndProcessFunc& b) noexcept {
        return a.processable == b.processable && a.func == b.func;
    }
};

// Options handed to chooseProcessFunc; no choice depends on them.
struct ProcessableOptions {};

class Processable : public AlignedClass<64>, private base::core::NonCopyable, private base::core::NonMovable {
public:
    ProcessableAndProcessFunc processFunc; // the record the parent calls each block
    Processable* parent = nullptr;         // not owned; told when processFunc changes
    bool suspended = false;                // publish the empty record whatever would be chosen
    bool active = false;

    Processable() = default;
    virtual ~Processable();

    // The outport at `index`, or null.
    virtual Outport* getOutport(uint index) = 0;
    // Connects the inport at `index` to `outport` (not null). Processors connect their own inport and call
    // inportConnected on a change; other processables do nothing here.
    virtual void connectInport(uint index, const Outport* outport);
    // Called once by the node layer right after a node is created; processors do nothing.
    virtual void build() {}
    // A message from the model; the ids are the receiving class's own. Audio thread, between blocks.
    virtual void processMessage(uint id, const Arguments* arguments) {}
    // Stores the parent, then chooses and stores this processable's record without telling the parent.
    virtual void setParent(Processable* newParent);
    // Told after a new record was stored.
    virtual void processFuncChanged(const ProcessableAndProcessFunc& record) {}
    virtual void activate() { active = true; }
    // Stateful processables also reset their state here.
    virtual void deactivate() { active = false; }
    virtual void activateVoice(uint voice) {}
    virtual void deactivateVoice(uint voice) {}
    // A child's record changed; by default re-chooses this processable's record (updateProcessFunc).
    virtual void invalidateProcessFunc(Processable* changedChild);
    // The record to publish for the current configuration; the empty record by default.
    virtual ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options);

    // Re-chooses and stores the record (the empty one while suspended); when the stored record changed,
    // processFuncChanged runs and the parent's invalidateProcessFunc is called. Audio thread.
    void updateProcessFunc();
    // The same without telling the parent, for a container that re-reads its children itself.
    void refreshProcessFunc();

private:
    void chooseAndStore();
};

// GCC's vptr check tests the object a member-pointer call reaches after the pointer's own adjustment (the
// object of the class that declares the function) against the pointer's class, Processable; for a class
// whose Processable base is not at its start that is another base's address, and the check reports a call
// that is well-defined (the object's dynamic type has the member). Clang checks this call correctly, so
// only GCC leaves it out.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
inline void ProcessableAndProcessFunc::call(const Context* context) const noexcept {
    if (func)
        (processable->*func)(context);
}

} // namespace engine
