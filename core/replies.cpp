#include "core/driver.h"
extern "C" int DataCom(QByteArray *) { return 0; }
