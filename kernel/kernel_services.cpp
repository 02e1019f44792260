// The kernel is imported; this file keeps the folder a unit of its own.
#include "kernel/kernel_io.h"
