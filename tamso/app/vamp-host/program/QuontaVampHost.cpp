// QuontaVampHost: runs one Vamp analysis plug-in over one audio file in a process of its own and writes the
// features of one output to a text file.

#include "vamphost/VampHost.h"

int main(int argc, char** argv) { return vamphost::vampHostMain(argc, argv); }
