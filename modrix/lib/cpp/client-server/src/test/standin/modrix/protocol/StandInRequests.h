#pragma once

namespace modrix::protocol {

class ModrixProtocolModule;

// Adds the class objects of the request classes to the stand-in module, in
// the module's constructor; the module's link step links and defines them
// with the others.
void addStandInRequestClasses(ModrixProtocolModule& module);

} // namespace modrix::protocol
