/*
 * Hands the command line to launcherMain and returns its result as exit status.
 */
#include "launcher/Launcher.h"

int main(int argc, char** argv) {
    return launcher::launcherMain(argc, argv);
}
