// placeholder
#include "epswrite/eps_writer.h"
#include "interface/codes.h"
int32_t writeEps(void* saveRequest) { return ERR_FILE_CREATE; }
