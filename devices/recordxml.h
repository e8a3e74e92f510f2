#pragma once

// What the record files share inside this folder: the namespaces as strings, the Dublin Core
// names, and the character rules of XML.

#include <QByteArray>
#include <QString>

namespace devices {

const QString &libNs();
const QString &dcNs();
// "DC.title" ... -> "title"; empty for any other name.
QString dublinCoreElement(const QString &name);
bool isXmlCharacter(char32_t c);
// The text of a record file (UTF-8 or a one-byte encoding) without the characters XML cannot
// hold, whether written as they are or as character references. Empty when there were none.
QByteArray mendedRecordText(const QByteArray &text);

} // namespace devices
