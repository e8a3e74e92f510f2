#include "shotsupport.h"

#include <QPixmap>
#include <QTest>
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
    QTest::qWait(200);
    const QString path = m_folder.filePath(name + m_suffix + QStringLiteral(".png"));
    if (!widget->grab().save(path, "PNG")) {
        errorStream() << "screenshots: cannot write " << path << Qt::endl;
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}
