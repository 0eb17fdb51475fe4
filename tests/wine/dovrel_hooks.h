// What the Wine driver and its hooks in Dovrel's thread agree on
// (dovrel_hooks.cpp).
#pragma once

#include <cstddef>

// The name of the DLL, beside the driver.
constexpr const wchar_t* HOOKS_DLL = L"dovrel_hooks.dll";

// The message the driver posts to Dovrel's window to have the files in the
// shared block dropped on it.
constexpr const wchar_t* DROP_REQUEST = L"dovrel_wine_driver drop request";

// The shared block: wide names, each ended by a NUL, and one NUL more. The
// hook empties it once it has made the drop.
constexpr const wchar_t* DROP_NAMES = L"dovrel_wine_driver drop names";
constexpr size_t DROP_NAMES_SIZE = 16384;
