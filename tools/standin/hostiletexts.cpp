/*
 * Builds the hostile catalogue texts, plants them in demo data, and provides the trap file they
 * name. hostileTexts returns each text together with the plain reading a careful client should
 * show. makeHostile spreads the texts over the first documents, the first channel and the names
 * that title bars show. TrapFile makes a FIFO in a temporary folder and runs a writer thread that
 * counts each reader that opens it, until the destructor stops the thread.
 */
#include "hostiletexts.h"

#include "demodata.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace demo {

namespace {

QString beaconUrl(const HostileTargets &targets, const QString &name)
{
    // Appends the name as one path segment, adding a slash only when the base path lacks one: a
    // base path of /beacon/ and the name image give /beacon/image.
    QUrl url = targets.beacon;
    url.setPath(url.path()
        + (url.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name);
    return url.toString();
}

} // namespace

QList<HostileText> hostileTexts(const HostileTargets &targets)
{
    const QString trap = targets.trapFile;
    // Four characters plus 20000 copies of the six-character " Title" give a title of 120004
    // characters.
    const QString longTitle = QStringLiteral("Long") + QStringLiteral(" Title").repeated(20000);
    // Each entry is name, text and plain form. For the entity entries the plain form decodes
    // exactly one level, so escaped tags stay literal text and "&amp;lt;" reads as "&lt;", not
    // "<".
    QList<HostileText> texts {
        { QStringLiteral("trap table background"),
            QStringLiteral("<table background=\"%1\"><tr><td>Trap Table</td></tr></table>")
                .arg(trap),
            QStringLiteral("Trap Table") },
        { QStringLiteral("trap image"), QStringLiteral("Trap <img src=\"%1\"> Picture").arg(trap),
            QStringLiteral("Trap Picture") },
        { QStringLiteral("zero image"),
            QStringLiteral("<img src=\"/dev/zero\" width=\"40000\" height=\"40000\">Zero Picture"),
            QStringLiteral("Zero Picture") },
        { QStringLiteral("zero background"),
            QStringLiteral("<body background=\"file:///dev/zero\"><p>Zero Background</p></body>"),
            QStringLiteral("Zero Background") },
        { QStringLiteral("style url"),
            QStringLiteral("<p style=\"background-image: url('/dev/zero')\">Styled <span "
                           "style=\"background: url(%1)\">Zero</span></p>")
                .arg(trap),
            QStringLiteral("Styled Zero") },
        { QStringLiteral("style sheet"),
            QStringLiteral("<style>@import url(\"%1\"); p { background: url(/dev/zero) }</style>"
                           "<link rel=\"stylesheet\" href=\"%2\"><p>Imported Sheet</p>")
                .arg(trap, beaconUrl(targets, QStringLiteral("sheet"))),
            QStringLiteral("Imported Sheet") },
        { QStringLiteral("remote image"),
            QStringLiteral("Remote <img src=\"%1\"> Picture")
                .arg(beaconUrl(targets, QStringLiteral("image"))),
            QStringLiteral("Remote Picture") },
        { QStringLiteral("entity markup"),
            QStringLiteral("Entity &lt;img src=&quot;%1&quot;&gt; &lt;b&gt;Bold&lt;/b&gt;")
                .arg(beaconUrl(targets, QStringLiteral("entity"))),
            QStringLiteral("Entity <img src=\"%1\"> <b>Bold</b>")
                .arg(beaconUrl(targets, QStringLiteral("entity"))) },
        { QStringLiteral("entity twice"), QStringLiteral("Twice &amp;lt;i&amp;gt; Escaped"),
            QStringLiteral("Twice &lt;i&gt; Escaped") },
        { QStringLiteral("deep nesting"),
            QStringLiteral("<b><i><div>").repeated(7000) + QStringLiteral("Deep Nesting"),
            QStringLiteral("Deep Nesting") },
        { QStringLiteral("wide table"),
            QStringLiteral("<table><tr><td colspan=\"99999999\" rowspan=\"99999999\">Wide "
                           "Cell</td></tr></table>"),
            QStringLiteral("Wide Cell") },
        { QStringLiteral("script"),
            QStringLiteral("<script>document.write('<img src=\"%1\">')</script>Script Title")
                .arg(beaconUrl(targets, QStringLiteral("script"))),
            QStringLiteral("Script Title") },
        { QStringLiteral("links"),
            QStringLiteral("<a href=\"javascript:alert(1)\">Script Link</a> and <a href=\"%1\">"
                           "Web Link</a>")
                .arg(beaconUrl(targets, QStringLiteral("link"))),
            QStringLiteral("Script Link and Web Link") },
        { QStringLiteral("mail attachment"),
            QStringLiteral("Write to mailto:desk@library.example?attach=/home/patron/.ssh/id_rsa "
                           "today"),
            QStringLiteral("Write to mailto:desk@library.example?attach=/home/patron/.ssh/id_rsa "
                           "today") },
        { QStringLiteral("very long title"), longTitle, longTitle },
        { QStringLiteral("right to left"),
            QStringLiteral("\u202Ekoob.exe\u202C \u05E1\u05E4\u05E8 \u0643\u062A\u0627\u0628 "
                           "Mixed"),
            QStringLiteral("\u202Ekoob.exe\u202C \u05E1\u05E4\u05E8 \u0643\u062A\u0627\u0628 "
                           "Mixed") },
        { QStringLiteral("control characters"),
            QStringLiteral("Bell\u0007 Null") + QChar(0)
                + QStringLiteral(" Escape\u001B[31m Back\u0008 "
                                 "Line\r\nFeed"),
            QStringLiteral("Bell Null Escape[31m Back Line Feed") },
    };
    return texts;
}

HostileText hostileLineBreaks()
{
    return { QStringLiteral("line breaks"),
        QStringLiteral("Bell\u0007 Tab\tNext \u0085Line<br>Break\u2028Line\u2029Paragraph\r\nEnd"),
        QStringLiteral("Bell Tab Next Line Break Line Paragraph End") };
}

void makeHostile(DemoData &data, const HostileTargets &targets)
{
    const QList<HostileText> texts = hostileTexts(targets);
    const int count = int(texts.size());
    // The first documents carry them, each in another field, on the first featured shelf.
    QStringList hostileIds;
    // The fields rotate through the texts modulo count. With the 17 texts above, document 15 gets
    // text 15 as its title, 16 as its subtitle, 0 as its author and 1 as its description.
    for (int i = 0; i < count && i < data.documents.size(); ++i) {
        Document &d = data.documents[i];
        d.title = texts.at(i).text;
        d.subtitle = texts.at((i + 1) % count).text;
        d.author = texts.at((i + 2) % count).text;
        d.description = texts.at((i + 3) % count).text;
        d.coverless = true;
        hostileIds << d.id;
    }
    // The first channel's list is replaced, not extended, so it shows only these documents.
    if (!data.channels.isEmpty())
        data.channels.first().documentIds = hostileIds;
    // Every library lends them, so that every list may show them.
    for (Library &library : data.libraries) {
        for (const QString &id : hostileIds) {
            // std::max keeps a larger existing copy count but raises a missing or zero count to
            // one. Each id is also removed from lentElsewhere.
            library.copies[id] = std::max(1, library.copies.value(id));
            library.lentElsewhere.remove(id);
        }
    }
    // Looks a text up by its name; an unknown name gives an empty string.
    const auto named = [&texts](const char *name) {
        for (const HostileText &text : texts) {
            if (text.name == QLatin1String(name))
                return text.text;
        }
        return QString();
    };
    // Short texts for the names that title bars show.
    const char *const channelNames[] = { "entity markup", "remote image", "right to left" };
    // At most the first three channels get these names, in the order listed.
    for (int c = 0; c < data.channels.size() && c < int(std::size(channelNames)); ++c)
        data.channels[c].name = named(channelNames[c]);
    // Only when there are more channels than names does the last channel get the line-break text,
    // so it never overwrites one of the three.
    if (data.channels.size() > int(std::size(channelNames)))
        data.channels.last().name = hostileLineBreaks().text;
    for (Library &library : data.libraries) {
        for (Patron &patron : library.patrons)
            patron.lastName = named("entity markup");
    }
}

TrapFile::TrapFile()
{
    if (!m_folder.isValid())
        return;
    m_path = m_folder.filePath(QStringLiteral("trap"));
    const QByteArray path = QFile::encodeName(m_path);
    // Mode 0600 limits the FIFO to its owner. If the FIFO cannot be made, for example because it
    // already exists, no thread starts and isValid reports false.
    if (::mkfifo(path.constData(), 0600) != 0)
        return;
    // The encoded path is captured by value, so the thread keeps its own copy of the bytes.
    m_thread = std::thread([this, path] {
        for (;;) {
            // Returns once a reader has opened the other end.
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
            // An open interrupted by a signal is retried rather than ending the thread.
            if (fd < 0 && errno == EINTR)
                continue;
            // Any other failure ends the thread. So does m_stop, which is checked after each open
            // because the destructor's own reader is what wakes that open.
            if (fd < 0 || m_stop) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            // Closing at once gives the reader end-of-file, so the reader sees an empty file.
            ++m_openings;
            ::close(fd);
            std::this_thread::yield();
        }
    });
}

TrapFile::~TrapFile()
{
    if (!m_thread.joinable())
        return;
    // m_stop is set before the open, so the writer, once woken, returns instead of counting the
    // destructor as an opening.
    m_stop = true;
    // The trap's own reader releases the writer that waits for one.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The destructor's descriptor stays open until after join, so a reader exists while the
    // writer's open completes.
    m_thread.join();
    if (fd >= 0)
        ::close(fd);
}

} // namespace demo
