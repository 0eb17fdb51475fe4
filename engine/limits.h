// The bounds every layer shares: what is too large to be a ROM or a patch of
// it, and how many names a run tries for the files it makes.
#pragma once

#include <cstdint>

// A ROM beyond this is no EarthBound image (an IPS patch reaches 16 MiB,
// plus the 6 MiB layout); a patch beyond this is no patch of it.
constexpr uint64_t ROM_SIZE_LIMIT = 32u << 20;
constexpr uint64_t PATCH_SIZE_LIMIT = 64u << 20;

// The names a run's new files take: the base name, then ".1" .. ".99".
constexpr int NEW_FILE_NAME_COUNT = 100;
// The numbered names an earlier backup may be kept aside under:
// "<rom>.bak.1" .. "<rom>.bak.99".
constexpr int NUMBERED_BACKUP_NAME_COUNT = 99;
