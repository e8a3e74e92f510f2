#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

class QQmlContext;
class QQuickWidget;

// Prepares every QML view of the program the same way (sizing, the shared context properties)
// and registers the program's item types in the module "com.vellox.ui" 1.0.
//
// More "com.vellox.ui" types: a type of this library joins UIBase::registerTypes() in its
// place; a type that belongs to a higher library registers itself with
// UIBase::registerType<T>("Name") before the first view that uses it loads.
class UIBase : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *moduleUri = "com.vellox.ui";
    static constexpr int moduleMajor = 1;
    static constexpr int moduleMinor = 0;

    // The process-wide object; the first call registers the item types.
    static UIBase *instance();

    ~UIBase() override;

    // Prepares one view before its source is set; a null view is ignored. Emits
    // prepareQMLViewRequest at the end, so receivers add their own properties before it returns.
    void prepareQMLView(QQuickWidget *view);

    // The context properties that every view gets, set on one context.
    static void setCommonContextProperties(QQmlContext *context);

    template <typename T> static void registerType(const char *qmlName)
    {
        qmlRegisterType<T>(moduleUri, moduleMajor, moduleMinor, qmlName);
    }

    // The document attributes that QML reads by name, in the order they are set: each becomes
    // the context property "attr_" + name holding the attribute's GUID text.
    static const QStringList &attributePropertyNames();

    // Names of Windows fonts used in style sheets and HTML, mapped to fonts Debian ships.
    static void installFontSubstitutions();

signals:
    void prepareQMLViewRequest(QQuickWidget *view);

private:
    UIBase();
    static void registerTypes();
};
