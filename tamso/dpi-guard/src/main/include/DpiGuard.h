#pragma once

// dpi-guard: per-monitor DPI awareness for the threads that own plug-in
// windows, and the DPI queries of those windows.
//
// Aims: the engine and the plug-in host ask one small shared library whether
// plug-in windows may scale per monitor, switch the window-owning thread (and
// every thread created after it) over, and convert points between physical
// and logical coordinates. The importing programs bind these six functions by
// their decorated names: the signatures are the interface.
//
// This system has no per-thread DPI awareness: it behaves as a system without
// it. Nothing is supported, switching changes no thread, every window has 96
// dpi and no point is converted.
//
// Threads: any; the state is process-wide and needs no lock.

#define DPI_GUARD_EXPORT __attribute__((visibility("default")))

// Whether threads can be made DPI-aware: false here.
DPI_GUARD_EXPORT bool supportsDpiAware();
// Makes the calling thread and later threads DPI-aware where supported; here
// it only clears the create-thread trap.
DPI_GUARD_EXPORT void setThreadToDpiAwareAndInstallCreateThreadTrap();
// Undoes the above where supported; here it does nothing.
DPI_GUARD_EXPORT void setThreadToDpiUnawareAndUninstallCreateThreadTrap();
// The window's DPI: 96 without per-monitor DPI.
DPI_GUARD_EXPORT int getDPIForWindow(void* window);
// Convert (x, y) of `window` in place; false, and the point unchanged, when no
// conversion is available (always here).
DPI_GUARD_EXPORT bool physicalToLogical(void* window, int& x, int& y);
DPI_GUARD_EXPORT bool logicalToPhysical(void* window, int& x, int& y);
