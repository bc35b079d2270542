#include "fx3u_driver.h"
extern "C" int AddrStringToInt(QString, QString) { return -1; }
