// SPDX-License-Identifier: MIT
// Queueing a write, and the image's side of it: what the host sees at once.
#ifndef FX_CORE_WRITES_H
#define FX_CORE_WRITES_H

#include "address/catalogue.h"
#include "fx3u_driver.h"

class Mitsubishi_FX3U_FX3G;

namespace fx {

// Moves a write's value bytes into the image array of `area` from element
// `start` (count in the record's units), under imageMutex.
void ShowWriteInImage(Mitsubishi_FX3U_FX3G &driver, Area area, int start, const QByteArray &data,
                      int count);

// Appends a write record of `area` to writeVarList, unless the list is full;
// whether it was appended, and `size` the list's size afterwards. The caller
// holds listMutex.
bool AppendWriteRecord(Mitsubishi_FX3U_FX3G &driver, VarInfo &&record, Area area, int &size);
// The same, taking listMutex.
bool AddWriteRecord(Mitsubishi_FX3U_FX3G &driver, VarInfo &&record, Area area, int &size);

}  // namespace fx

#endif
