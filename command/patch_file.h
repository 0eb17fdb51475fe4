// The file side of "Make a patch": the files it is made from read whole, and
// the made patch written as the ROM is, by a synced new file moved into
// place, never over a file that exists unless asked.
#pragma once

#include <string>

#include "engine/byte_block.h"

// Writes patch to a new file beside path, synced, then moves it to path:
// only to a free name unless replace. Empty on success, else why not (shown
// is path as the texts show it). A move the system could not confirm on the
// disk sets unconfirmed to what the system said.
std::string save_patch_file(const std::string& path, const std::string& shown,
                            bool replace, const byte_vector& patch,
                            std::string& unconfirmed);

// Why the patch can't go to path, before anything is read or made: it exists
// and replace is off, or it is ORIGINAL or MODIFIED itself. Empty when it
// can.
std::string patch_path_refusal(const std::string& path,
                               const std::string& shown, bool replace,
                               const std::string& original,
                               const std::string& modified);
// Reads one of the files a patch is made from, whole and within the patch
// size limit. False with the reason when it can't.
bool read_for_making(const std::string& path, byte_vector& out,
                     std::string& reason);
