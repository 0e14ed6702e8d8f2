#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <string>
#include <string_view>

// The pieces of a value element `<Value Name="KEY" Value="VALUE"/>` that the
// reader and the rewriter look for.
namespace kestrune::configxml {

// `<Value Name="KEY" Value` : what the rewriter matches.
inline std::string ElementStart(std::string_view key)
{
    std::string start = "<Value Name=\"";
    start += key;
    start += "\" Value";
    return start;
}

// The value after position from (just past `Value="`): up to the first `"/>`,
// empty when none follows.
inline QByteArrayView ValueFrom(QByteArrayView line, qsizetype from)
{
    const qsizetype end = line.indexOf(QByteArrayView("\"/>"), from);
    return end < 0 ? QByteArrayView() : line.sliced(from, end - from);
}

}  // namespace kestrune::configxml
