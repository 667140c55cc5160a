#pragma once

namespace launcher {

// The launcher's job: every process started below it (the engine, plug-in
// hosts, whatever the user interface starts) ends when the launcher ends.
//
// becomeJobRoot makes the launcher the reaper of orphaned descendants, so a
// grandchild whose parent died stays findable, and registers endJob to run at
// exit (System.exit in Java ends the process through exit()). A launcher that
// is itself killed cannot run anything: its descendants then live on.
void becomeJobRoot();

// Kills every descendant still running and reaps them. Safe to call twice.
void endJob();

} // namespace launcher
