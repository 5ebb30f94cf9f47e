#pragma once

// Subcommands of productdump. Each takes the arguments after its name
// (argv[0] is the subcommand name) and returns the process exit code.

int runDid(int argc, char** argv);
int runSetup(int argc, char** argv);
int runPreset(int argc, char** argv);
int runSaveHeader(int argc, char** argv);
int runCatalogue(int argc, char** argv);
