#pragma once

// The bench as a command: `regbench SUBCOMMAND [OPTIONS]` runs one mode with the
// given settings and exits, for scripts. Returns the exit status: 0 when the run
// completed, 1 when it could not, 2 for a usage error.
int RunCommandLine(int argc, char** argv);
