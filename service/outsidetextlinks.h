#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <vector>

class QUrl;

// The rules for the link addresses of outside markup.
namespace outsidemarkup {

// Whether a parsed address may become a link: http or https with a host, or mailto.
bool opensOutside(const QUrl &url, const QString &word);

// Whether an address is one whose fully encoded form is known without the URL parser, which
// would let it open outside: http or https to a host name in small letters without a port, or a
// mail address, of characters that need no encoding and letters beyond ASCII (of the first
// plane) that are encoded as their UTF-8 bytes. Anything else is left to the parser.
bool isPlainLinkAddress(QStringView address);

// The addresses that the text of one block links to, by number (0: no link), as the rich text
// writes them: fully encoded and escaped, held as Latin-1 one after another. The reader compares
// looks by their numbers, only ever with the look of the block's last text and the open link, so
// an address that is the same as theirs gets their number; any other gets a new one.
class LinkAddresses
{
public:
    LinkAddresses() { m_ends.push_back(0); }

    // The number of a link's address (trimmed, as written), 0 when it may not become a link.
    // open and last are the numbers that looks will be compared with.
    int number(QStringView address, int open, int last);
    QLatin1String escaped(int number) const
    {
        return QLatin1String(
            m_text.constData() + m_ends[number - 1], m_ends[number] - m_ends[number - 1]);
    }
    // Forgets every address: no number given so far is compared again.
    void clear();
    // Forgets every address but that of number, which is then number 1 (0 stays 0).
    int keepOnly(int number);

private:
    bool escape(QStringView address);

    QByteArray m_text;
    std::vector<qsizetype> m_ends; // where the address of each number ends in m_text
    // The address asked for last, and what it gave: the same address again is not parsed again.
    QString m_lastAddress;
    QByteArray m_lastEscaped;
    bool m_lastOpens = false;
};

} // namespace outsidemarkup
