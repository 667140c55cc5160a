#pragma once

// What generated node reactions need besides their module's node seam.
//
// A schema member may carry a node reaction (schema/README.md, "Node
// reactions"); the generator then writes it into the member's setter, list
// operation or handler. The generated code calls the node seam that the
// module names in its engine_classes.yaml ("reactions": header and
// namespace), which provides:
//
//   class Message {                   // one node message of `object`
//       Message(Owner& object, uint32_t messageId);
//       void addBool(bool); void addInt32(int32_t); void addInt64(int64_t);
//       void addFloat(float); void addDouble(double);
//       void addBeats(double);        // a musical position
//       template <class T> void addNode(T* target, bool make);  // null for none
//       void send();
//   };
//   template <class T> void addChild(Owner& owner, uint32_t kind, T* item, uint64_t index);
//   template <class T> void removeChild(Owner& owner, uint32_t kind, T* item, uint64_t index);
//   void clearChildren(Owner& owner, uint32_t kind);
//   template <class T> void makeNode(Owner& owner, T* item);   // no edit queued
//
// Whether a message or edit is delivered (a node exists, records can be
// queued) is the seam's decision; the generated code decides which one is
// posted, with which arguments, and where around the stored change.

#include <cstdint>

#include "modrix/core/EnumValue.h"

namespace modrix::gen {

// The number an enum attribute's value travels as; a value not yet set
// travels as 0, the number that a reset gives most enumerations.
inline int32_t enumNumber(const core::EnumValue* value) noexcept
{
    return value != nullptr ? value->getNumber() : 0;
}

} // namespace modrix::gen
