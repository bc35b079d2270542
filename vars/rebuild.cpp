#include "core/driver.h"
extern "C" int ReCreatReadVarList(QList<ReadVarItem> &) { return 0; }
