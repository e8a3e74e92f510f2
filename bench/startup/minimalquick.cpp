// The reference for the start-up and memory benchmarks: the smallest widget program that shows
// a Qt Quick scene, an empty QML window in a QQuickWidget, maximised as the main program shows
// its window. With --quit-when-shown it ends itself once the scene has been drawn, and prints its
// peak resident memory (the "VmHWM" line of /proc/self/status) as it ends.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QQuickWidget>
#include <QTimer>

namespace {

// Ends the program at the next turn of the event loop after the first paint of the view.
class QuitAfterPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QQuickWidget view;
    view.setWindowTitle(QStringLiteral("minimal-quick"));
    view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/minimal/minimalquick.qml")));
    const bool quitWhenShown
        = QCoreApplication::arguments().contains(QStringLiteral("--quit-when-shown"));
    if (quitWhenShown)
        view.installEventFilter(new QuitAfterPaint(&view));
    view.showMaximized();
    const int code = app.exec();
    QFile status(QStringLiteral("/proc/self/status"));
    if (quitWhenShown && status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("VmHWM:"))
                fputs(line.constData(), stdout);
        }
    }
    return code;
}
