// The reference for the start-up and memory benchmarks: the smallest widget program that shows
// a Qt Quick scene, an empty QML window in a QQuickWidget, maximised as the main program shows
// its window. With --quit-when-shown it ends itself once the scene has been drawn.

#include <QApplication>
#include <QEvent>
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
    if (QCoreApplication::arguments().contains(QStringLiteral("--quit-when-shown")))
        view.installEventFilter(new QuitAfterPaint(&view));
    view.showMaximized();
    return app.exec();
}
