// Loading a shared library so that the libraries it needs are looked for in
// its own folder first, as the peripheral runtime library expects.
#pragma once

#include <string>

// Loads, from the folder of the library at `path`, every library it needs
// (by DT_NEEDED name, and what those need in turn) that lies there and is not
// loaded yet, each with its own needs first. The dynamic loader then finds
// them by name when the library itself is opened, however it was linked.
// Returns false with the loader's message when one of them fails to load; a
// file that is not a readable shared object of this machine needs nothing.
bool library_preload_beside(const std::string& path, std::string& error);
