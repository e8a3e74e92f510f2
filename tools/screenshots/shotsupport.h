#pragma once

// What every part of the screenshot walk uses: waiting for what a shot needs, and saving a
// widget as a PNG into the shots folder.

#include <QDir>
#include <QString>
#include <QTextStream>

#include <functional>

class QWidget;

// Where the walk tells why it stopped.
QTextStream &errorStream();

// Processes events until the condition holds, for two minutes at most; says what it gave up
// waiting for.
bool waitFor(const std::function<bool()> &condition, const char *what);

class Shots
{
public:
    explicit Shots(const QDir &folder)
        : m_folder(folder)
    { }

    // Appended to every name, e.g. the window size the shots are taken at.
    void setSuffix(const QString &suffix) { m_suffix = suffix; }

    // Writes the widget as name + suffix + ".png" once pending paints are done, and prints the
    // path.
    bool save(QWidget *widget, const QString &name);

private:
    QDir m_folder;
    QString m_suffix;
};

// Pictures the next message box once it is up, as name, and closes it; false when it does not
// say text (any text when text is empty). trigger opens it, at once or through the events that
// follow. The boxes are real ones for the time of the shot; before and after, the screen in use
// stays as it was.
bool boxShot(
    Shots &shots, const QString &name, const QString &text, const std::function<void()> &trigger);
