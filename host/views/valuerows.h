// SPDX-License-Identifier: MIT
// The values of a variable from the driver's local image, as rows of text:
// one row per bit variable, one per register or counter.
#ifndef FXHOST_VALUEROWS_H
#define FXHOST_VALUEROWS_H

#include "host/exchange/results.h"
#include "host/input/variables.h"

#include <QVector>

namespace fxhost {

struct ValueRow {
    QString name;  // "D100", "M0:16"
    QString decimal;  // signed for registers and counters; "-" for long bit runs
    QString hex;  // "0x04D2"
    QString bits;  // bit variables in address order (first address left),
                   // registers and counters most significant bit left
    QString state;  // "ok", "given-up", "pending", "not-readable", "not current"
    QString label;
    VarState varState = VarState::Pending;
    qint64 readUs = -1;  // the variable's last good read; -1: never
};

// As every output names it, one word for a script: "ok", "given-up",
// "not-current".
QString StateName(VarState state);
// "connected", "retrying", "lost"
QString LinkName(LinkState link);

// Values are shown only for a variable that good replies covered: the image
// cannot tell a value never read, or left by a write that was given up, from
// one that was read. One that is not current shows those of its last good
// read (readUs), if it had one.
bool ShowsValues(VarState state, qint64 readUs = -1);

// The value bytes of a variable, through GetRegisterData.
QByteArray ReadValues(const DriverApi &api, const Variable &v);

// One number per element, as the decimal column shows it: 0 or 1 per bit,
// registers as signed 16-bit and counters as signed 32-bit numbers.
QVector<qint64> ElementValues(const Variable &v, const QByteArray &values);

QVector<ValueRow> RowsOf(const Variable &v, const QByteArray &values, VarState state,
                         qint64 readUs = -1);

// How many rows RowsOf makes of the variable, without making them.
int RowCountOf(const Variable &v);

}  // namespace fxhost

#endif
