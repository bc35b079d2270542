// SPDX-License-Identifier: MIT
// The address texts of the configuration editor: conversion, validation and
// multi-copy, as the three address exports give them (core/addressexports.cpp
// puts them behind the library's boundary).
#ifndef FX_ADDRESS_TEXTS_H
#define FX_ADDRESS_TEXTS_H

#include <QList>
#include <QString>
#include <QVector>

namespace fx {

int AddressNumber(const QString &area, const QString &address);
QString CheckAddress(const QString &area, const QString &address, int *value, int length,
                     int language, int kind);
QString CopyAddresses(const QString &area, int start, int count, int step, QList<QString> &texts,
                      QVector<int> &numbers, int language);

}  // namespace fx

#endif
