// The long prologue of the probe benchmark and of bench/compare's
// prologue.eps: the same text, so both measure the same scan.
#pragma once

#include <string>

// The first line of an EPS file, then 1 MiB of prologue lines as drawing
// programs write them: comments and painting operators, no definitions (so
// the probe's table plays no part).
std::string drawingPrologue();

// The first line of an EPS file, then 1 MiB of definitions as prologues
// write them, one "/name value def" a line: numbers, strings, arrays,
// procedures and "bind def" aliases, every name a new one (so the probe's
// table holds them all).
std::string definitionPrologue();
