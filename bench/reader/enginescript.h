#pragma once

// The engine's own side of the reader benchmarks: one warm process of its command-line tool
// running a small script that reads one command a line and answers with one line when the work
// is done. Both sides are then timed by the benchmark's clock, each inside a warm process.

#include "fixturebooks.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace bench {

// "open i": opens scriptArgs[i], lays it out as the reader does (page size and font size),
// counts its pages and draws the first one; answers the page count.
// "turn n": draws the next n pages of the open book; answers the pages drawn.
// "search word": searches every page of the open book; answers the hits.
inline QByteArray engineScript(int width, int height, int fontSize)
{
    return QByteArrayLiteral(
               "var W = %1, H = %2, EM = %3, doc = null, pixmaps = {};\n"
               // One pixmap per size, drawn into again and again: the script engine frees
               // nothing until it collects garbage, and a fresh pixmap for every page would
               // time the allocator instead of the drawing.
               "function draw(i) {\n"
               "  var page = doc.loadPage(i), b = page.bound();\n"
               "  var s = doc.isReflowable() ? 1 : Math.min(W / (b[2] - b[0]), H / (b[3] - b[1]));\n"
               "  var w = Math.round((b[2] - b[0]) * s), h = Math.round((b[3] - b[1]) * s);\n"
               "  var key = w + 'x' + h;\n"
               "  if (!pixmaps[key]) pixmaps[key] = new Pixmap(DeviceRGB, [0, 0, w, h], false);\n"
               "  var pix = pixmaps[key];\n"
               "  pix.clear(255);\n"
               "  var m = [s, 0, 0, s, -b[0] * s, -b[1] * s];\n"
               "  var dev = new DrawDevice([1, 0, 0, 1, 0, 0], pix);\n"
               "  page.run(dev, m);\n"
               "  dev.close();\n"
               "}\n"
               "for (;;) {\n"
               "  var line = readline();\n"
               "  if (line === null || line === undefined || line === 'quit') break;\n"
               "  var words = line.split(' ');\n"
               "  if (words[0] === 'open') {\n"
               "    doc = new Document(scriptArgs[parseInt(words[1])]);\n"
               "    if (doc.isReflowable()) doc.layout(W, H, EM);\n"
               "    var n = doc.countPages();\n"
               "    draw(0);\n"
               "    print(n);\n"
               "  } else if (words[0] === 'turn') {\n"
               "    var k = parseInt(words[1]), n = doc.countPages(), drawn = 0;\n"
               "    for (var i = 1; i <= k && i < n; ++i, ++drawn) draw(i);\n"
               "    print(drawn);\n"
               "  } else if (words[0] === 'search') {\n"
               "    var hits = 0, n = doc.countPages();\n"
               "    for (var i = 0; i < n; ++i) hits += doc.loadPage(i).search(words[1]).length;\n"
               "    print(hits);\n"
               "  } else {\n"
               "    print('?');\n"
               "  }\n"
               "}\n")
        .replace("%1", QByteArray::number(width))
        .replace("%2", QByteArray::number(height))
        .replace("%3", QByteArray::number(fontSize));
}

// One process of the tool running the script over the files.
class ToolProcess
{
public:
    bool start(const QString &script, const QStringList &files)
    {
        const QString tool = fixtures::engineTool();
        const QString lineBuffered = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
        if (tool.isEmpty() || lineBuffered.isEmpty())
            return false;
        // The tool writes its answers through a stdio buffer: line buffering lets each answer
        // out as it is printed.
        m_process.start(lineBuffered,
            QStringList { QStringLiteral("-oL"), tool, QStringLiteral("run"), script } + files);
        return m_process.waitForStarted(30000);
    }

    ~ToolProcess()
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
            if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(120000))
                return QString();
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

// The tool running the script over the files; commands go in one by one. The script engine
// frees no document before it collects garbage, and the heap grows crowded round by round: each
// round takes a fresh process, warmed up by the same command first (untimed), and the process of
// the round before ends.
class EngineProcess
{
public:
    EngineProcess(const QString &script, const QStringList &files)
        : m_script(script)
        , m_files(files)
    { }

    bool available() const
    {
        return !fixtures::engineTool().isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("stdbuf")).isEmpty();
    }

    // A fresh process that has run the command once; false when the tool failed.
    bool restart(const QString &warmUp)
    {
        m_process.reset();
        m_process = std::make_unique<ToolProcess>();
        return m_process->start(m_script, m_files) && !m_process->ask(warmUp).isEmpty();
    }

    // Sends one command and waits for its answer line; an empty text when the tool failed.
    QString ask(const QString &command) { return m_process ? m_process->ask(command) : QString(); }

private:
    QString m_script;
    QStringList m_files;
    std::unique_ptr<ToolProcess> m_process;
};

} // namespace bench
