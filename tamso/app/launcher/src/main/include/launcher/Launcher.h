#pragma once

// QuontaStudio: the program the user starts.
//
// In call order: check the processor; read the arguments; claim the single
// instance (or hand the arguments to the running one and end); become the root
// of the launcher's process job; find the installation and the Java runtime;
// create the virtual machine, show the splash, run the user interface's main
// class; end the job. The virtual machine and main run on a thread of their
// own that the main thread joins: the runtime cannot guard the stack of the
// process's first thread.

namespace launcher {

// The process's exit status: 0 after a normal end or a hand-over, -1 after a
// failed start, the child's status after the collector retry.
int launcherMain(int argc, char** argv);

} // namespace launcher
