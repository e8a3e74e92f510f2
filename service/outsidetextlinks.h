#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QUrl;

// The rules for the link addresses of outside markup.
namespace outsidemarkup {

// Whether a parsed address may become a link: http or https with a host, or mailto.
bool opensOutside(const QUrl &url, const QString &word);

// The addresses a text links to, by number (0: no link), as the rich text writes them.
class LinkAddresses
{
public:
    LinkAddresses() { m_links.append(QString()); }

    // The number of a link's address (trimmed, as written), 0 when it may not become a link.
    // Addresses are parsed once each: the same address is the same number.
    int number(const QString &address);
    const QList<QString> &escaped() const { return m_links; }

private:
    QList<QString> m_links; // by number, as the rich text writes them (escaped)
    QHash<QString, int> m_numberOf; // of an address as the rich text writes it
    QHash<QString, int> m_linkOf; // of an address as the markup wrote it
};

} // namespace outsidemarkup
