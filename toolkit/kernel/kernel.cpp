// placeholder: the kernel stand-in is being written
#include "toolkit/kernel/kernel_host.h"
