#include "uibase.h"

#include "networkaccessmanager.h"

#include <QQmlContext>
#include <QQuickWidget>

UIBase *UIBase::instance()
{
    static UIBase base;
    return &base;
}

void UIBase::prepareQMLView(QQuickWidget *view)
{
    if (!view)
        return;
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    QQmlContext *context = view->rootContext();
    context->setContextProperty(QStringLiteral("network"), NetworkAccessManager::instance());
    emit prepareQMLViewRequest(view);
}
