#pragma once

// The engine's own side of the reader benchmarks: one warm process of its command-line tool
// running a small script that reads one command a line and answers with one line when the work
// is done. Both sides are then timed by the benchmark's clock, each inside a warm process.

#include "fixturebooks.h"

#include <QProcess>
#include <QStringList>

namespace bench {

// "open i": opens scriptArgs[i], lays it out as the reader does (page size and font size),
// counts its pages and draws the first one; answers the page count.
// "turn n": draws the next n pages of the open book; answers the pages drawn.
// "search word": searches every page of the open book; answers the hits.
inline QByteArray engineScript(int width, int height, int fontSize)
{
    return QByteArrayLiteral(
               "var W = %1, H = %2, EM = %3, doc = null;\n"
               "function draw(i) {\n"
               "  var page = doc.loadPage(i), b = page.bound();\n"
               "  var s = doc.isReflowable() ? 1 : Math.min(W / (b[2] - b[0]), H / (b[3] - b[1]));\n"
               "  page.toPixmap([s, 0, 0, s, 0, 0], DeviceRGB, false);\n"
               "}\n"
               "for (;;) {\n"
               "  var line = readline();\n"
               "  if (line === null || line === undefined || line === 'quit') break;\n"
               "  var w = line.split(' ');\n"
               "  if (w[0] === 'open') {\n"
               "    doc = new Document(scriptArgs[parseInt(w[1])]);\n"
               "    if (doc.isReflowable()) doc.layout(W, H, EM);\n"
               "    var n = doc.countPages();\n"
               "    draw(0);\n"
               "    print(n);\n"
               "  } else if (w[0] === 'turn') {\n"
               "    var k = parseInt(w[1]), n = doc.countPages(), drawn = 0;\n"
               "    for (var i = 1; i <= k && i < n; ++i, ++drawn) draw(i);\n"
               "    print(drawn);\n"
               "  } else if (w[0] === 'search') {\n"
               "    var hits = 0, n = doc.countPages();\n"
               "    for (var i = 0; i < n; ++i) hits += doc.loadPage(i).search(w[1]).length;\n"
               "    print(hits);\n"
               "  } else {\n"
               "    print('?');\n"
               "  }\n"
               "}\n")
        .replace("%1", QByteArray::number(width))
        .replace("%2", QByteArray::number(height))
        .replace("%3", QByteArray::number(fontSize));
}

// The tool running the script over the files; commands go in one by one.
class EngineProcess
{
public:
    bool start(const QString &script, const QStringList &files)
    {
        const QString tool = fixtures::engineTool();
        if (tool.isEmpty())
            return false;
        m_process.start(tool, QStringList { QStringLiteral("run"), script } + files);
        return m_process.waitForStarted(30000);
    }

    ~EngineProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Sends one command and waits for its answer line; an empty text when the tool failed.
    QString ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(120000))
                return QString();
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

} // namespace bench
