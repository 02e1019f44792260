// placeholder
#include "psread/load_dispatch.h"
#include "interface/codes.h"
int32_t dispatchLoad(void* loadRequest) { return ERR_FORMAT; }
