// The process-wide state the patch command owns: the two file choices and
// the module handle its closing sound is played from.
#pragma once

#include <string>

// Full paths as the pickers return them; empty means nothing is chosen.
extern std::string rom_path;
extern std::string patch_path;

// The program's module instance (an HINSTANCE on Windows), set once by the
// entry point before any window exists.
extern void* app_instance;
