// Where epsconv finds the EPS filter module: beside itself (the build
// folder), or in the private library folder of an installed copy,
// ../lib/epsconv/ from the executable's folder.
#pragma once

// The folder of an installed runtime set, relative to the executable's.
constexpr char INSTALLED_LIBRARY_FOLDER[] = "../lib/epsconv";

// The module's path: the first of the two places that holds it, else the
// place beside the executable (so a message names where it was sought).
const char* epsModulePath();
