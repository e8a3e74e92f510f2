#pragma once

// What the record files share inside this folder: the namespaces as strings, the Dublin Core
// names, the "meta" elements, and the character rules of XML.

#include <QByteArray>
#include <QDomElement>
#include <QString>

namespace devices {

const QString &libNs();
const QString &dcNs();
// The first library-namespace "meta" child of the metadata element with that name attribute;
// null when there is none.
QDomElement metaElement(const QDomElement &metadata, const QString &name);
// "DC.title" ... -> "title"; empty for any other name.
QString dublinCoreElement(const QString &name);
bool isXmlCharacter(char32_t c);
// The text of a record file (UTF-8 or a one-byte encoding) without the characters XML cannot
// hold, whether written as they are or as character references. Empty when there were none.
QByteArray mendedRecordText(const QByteArray &text);

} // namespace devices
