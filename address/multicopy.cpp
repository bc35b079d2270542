#include "fx3u_driver.h"
extern "C" QString AddrMutilCopy(QString, int, int, int, QList<QString> &, QVector<int> &, int) { return QString(""); }
