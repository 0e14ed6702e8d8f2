// SPDX-License-Identifier: Apache-2.0
#include "AdapterInUse.h"

namespace kestrune {

namespace {

// One string, made on first use and shared by the getter and the setter; it reads as empty until
// first set.
QString& AdapterTextInUse()
{
    static QString text;
    return text;
}

}  // namespace

QString CurrentAdapterText()
{
    return AdapterTextInUse();
}

void SetCurrentAdapterText(const QString& text)
{
    AdapterTextInUse() = text;
}

}  // namespace kestrune
