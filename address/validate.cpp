#include "fx3u_driver.h"
extern "C" QString CheckAddrCorrect(QString, QString, int *, int, int, int) { return QString(""); }
