/*
 * Shared helpers for the screenshot walk: a stderr stream for failures, an event-processing wait
 * with a two-minute limit, PNG saving into a folder, and capture of a modal message box. boxShot
 * installs a WidgetScreen, polls every 20 ms for a visible modal QMessageBox, saves it through
 * Shots::save and accepts it. It then restores the earlier Screen through a scope guard.
 */
#include "shotsupport.h"

#include "widgetscreen.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWidget>

QTextStream &errorStream()
{
    static QTextStream stream(stderr);
    return stream;
}

bool waitFor(const std::function<bool()> &condition, const char *what)
{
    if (QTest::qWaitFor(condition, 120000))
        return true;
    errorStream() << "screenshots: gave up waiting for " << what << Qt::endl;
    return false;
}

bool Shots::save(QWidget *widget, const QString &name)
{
    // Lets queued paint and layout events run first, so the grab shows the settled widget.
    QTest::qWait(200);
    const QString path = m_folder.filePath(name + m_suffix + QStringLiteral(".png"));
    if (!widget->grab().save(path, "PNG")) {
        errorStream() << "screenshots: cannot write " << path << Qt::endl;
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

bool boxShot(
    Shots &shots, const QString &name, const QString &text, const std::function<void()> &trigger)
{
    Screen *before = Screen::instance();
    WidgetScreen screen;
    Screen::install(&screen);
    // Declared before the timer, so the timer is destroyed first and no poll can fire after the
    // earlier screen is back.
    const auto restore = qScopeGuard([before] { Screen::install(before); });
    bool taken = false;
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        const bool told = text.isEmpty() ? !box->text().isEmpty() : box->text() == text;
        if (!told)
            errorStream() << "screenshots: the box " << name << " says \"" << box->text()
                          << "\", not \"" << text << '"' << Qt::endl;
        saved = shots.save(box, name) && told;
        taken = true;
        box->accept();
    });
    // Started before trigger, because trigger may open the box in a modal loop that only returns
    // once this poll accepts it.
    poll.start(20);
    trigger();
    return waitFor([&] { return taken; }, "a message box") && saved;
}
