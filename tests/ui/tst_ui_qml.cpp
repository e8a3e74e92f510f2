// The items as QML sees them, with Qt Quick Test.
#include "nativescrollbar.h"
#include "uibase.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        pointServiceAtLoopback(m_listener);
        UIBase::instance();
        NativeScrollBar::registerType();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        UIBase::setCommonContextProperties(engine->rootContext());
    }

private:
    QTcpServer m_listener;
};

int main(int argc, char **argv)
{
    // The items host widgets, so the application must be a widget application.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_ui_qml", UI_QML_TEST_DIR, &setup);
}

#include "tst_ui_qml.moc"
