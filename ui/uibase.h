#pragma once

#include <QObject>

class QQuickWidget;

// Prepares every QML view of the program the same way and registers the "com.vellox.ui" types.
class UIBase : public QObject
{
    Q_OBJECT
public:
    static UIBase *instance();

    // Prepares one view before its source is set; a null view is ignored.
    void prepareQMLView(QQuickWidget *view);

signals:
    void prepareQMLViewRequest(QQuickWidget *view);

private:
    UIBase() = default;
};
