// SPDX-License-Identifier: MIT
// A host variable as fxhost's tag parser would make it: an area, a number
// and a count, for the tests of the read states and the views.
#ifndef FXTEST_VARIABLE_OF_H
#define FXTEST_VARIABLE_OF_H

#include "host/input/areas.h"
#include "host/input/variables.h"

namespace fxtest {

inline fxhost::Variable VariableOf(const char *area, int number, int count)
{
    fxhost::Variable v;
    v.device.area = QLatin1String(area);
    v.device.shape = fxhost::FindAreaShape(v.device.area)->shape;
    v.device.address = QString::number(number);
    v.device.count = count;
    v.number = number;
    return v;
}

}  // namespace fxtest

#endif
