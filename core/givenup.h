// SPDX-License-Identifier: MIT
// The host variables of the write and one-shot lists that had a record given
// up while later records of theirs still waited: the variable's one callback
// must then say "given up", even when its last record succeeds.
#ifndef FX_CORE_GIVENUP_H
#define FX_CORE_GIVENUP_H

#include "fx3u_driver.h"

#include <QVector>
#include <cstdint>

namespace fx {

// A host variable is known by the first two words of its records.
struct HostVariable {
    int32_t hostCode;
    int32_t hostId;
    bool operator==(const HostVariable &o) const
    {
        return hostCode == o.hostCode && hostId == o.hostId;
    }
};

inline HostVariable HostVariableOf(const VarInfo &v)
{
    return {v.hostCode, v.hostId};
}

class GivenUpParts {
public:
    void mark(HostVariable v)
    {
        if (!marked.contains(v))
            marked.append(v);
    }
    // Whether v was marked; the mark is gone afterwards.
    bool take(HostVariable v) { return marked.removeOne(v); }
    void clear() { marked.clear(); }
    int size() const { return marked.size(); }

private:
    QVector<HostVariable> marked;
};

}  // namespace fx

#endif
