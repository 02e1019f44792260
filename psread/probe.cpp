// placeholder
#include "psread/probe.h"
#include "interface/codes.h"
int32_t probeFile(void* probeRequest) { return RES_NOT_RECOGNIZED; }
