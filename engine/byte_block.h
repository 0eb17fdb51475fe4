// The engine's working blocks of bytes.
#pragma once

#include <vector>

// A whole file's bytes in memory: a ROM's image, a patch. Growing one throws
// std::bad_alloc when there is no memory; each engine call that grows one
// catches it and returns its own no-memory result, so that no exception
// leaves the engine.
using byte_vector = std::vector<unsigned char>;
