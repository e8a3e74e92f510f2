#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <thread>

namespace demo {

struct DemoData;

// Where the hostile texts point: a file that a reader must never open (a FIFO blocks whoever
// opens it) and an address that must never be fetched (a listener that notes every visit).
struct HostileTargets
{
    QString trapFile;
    QUrl beacon; // a base address; each text that names it adds a path of its own
};

// A catalogue text that a careless client reads as a document: markup that names the trap
// file, /dev/zero, style sheets and remote pictures, entities that decode to markup, a very
// long title, right-to-left and control characters. `plain` is what the text reads as plain
// text: tags dropped, entities resolved, white space collapsed.
struct HostileText
{
    QString name;
    QString text;
    QString plain;
};

QList<HostileText> hostileTexts(const HostileTargets &targets);

// A name that asks for line breaks every way: markup, line feeds, a tab, a next-line, line and
// paragraph separators and control characters. `plain` is the one line a title bar shows.
HostileText hostileLineBreaks();

// Puts the hostile texts where the program shows service text: document i of the first ones
// (as many as there are texts) has text i as its title, i + 1 as its subtitle, i + 2 as its
// author and i + 3 as its description, and no cover; the first featured channel holds these
// documents; the channels' and the patrons' names are short hostile texts, the last channel's
// the line breaks. The libraries, categories and the rest of the catalogue keep their texts, so
// that a patron can still sign in and find a way around.
void makeHostile(DemoData &data, const HostileTargets &targets);

// A FIFO in a folder of its own, as the file that hostile texts name. Whoever opens it would
// wait for good for a writer; a thread of the trap is that writer: it notes each opening and
// lets the reader go at once with an empty file.
class TrapFile
{
public:
    TrapFile();
    ~TrapFile();
    TrapFile(const TrapFile &) = delete;
    TrapFile &operator=(const TrapFile &) = delete;

    bool isValid() const { return m_thread.joinable(); }
    QString path() const { return m_path; }
    // How often the file was opened since the trap was set.
    int openings() const { return m_openings; }

private:
    QTemporaryDir m_folder;
    QString m_path;
    std::atomic<int> m_openings { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace demo
