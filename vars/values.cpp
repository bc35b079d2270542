#include "core/driver.h"
extern "C" int SetRegisterData(const QString &, int, int, const QByteArray &, int) { return 0; }
extern "C" int GetRegisterData(const QString &, int, int, QByteArray &, int) { return 1; }
