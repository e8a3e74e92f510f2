#pragma once

#include <QDialog>
#include <QVariant>

#include <memory>

class QMLDialogPrivate;
class DialogTitleBar;
class QQuickWidget;

// A modal dialog that shows the program's own title bar above one QML view. The QML file is
// loaded at the first show; the QML sees the dialog as "dialog" and hands results back through
// setResult.
class QMLDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool closeButtonVisible READ closeButtonVisible WRITE setCloseButtonVisible NOTIFY
            closeButtonVisibleChanged)
    Q_PROPERTY(bool titleBarVisible READ titleBarVisible WRITE setTitleBarVisible NOTIFY
            titleBarVisibleChanged)

public:
    explicit QMLDialog(QWidget *parent = nullptr);
    ~QMLDialog() override;

    static int openDialogCount();

    void setSource(const QString &url);
    QString source() const;
    // Fixes the dialog's size, given for a 96-DPI screen.
    void setDialogSize(const QSize &size);
    QSize dialogSize() const;

    void setContextProperty(const QString &name, QObject *value);
    void setContextProperty(const QString &name, const QVariant &value);

    bool closeButtonVisible() const;
    void setCloseButtonVisible(bool visible);
    bool titleBarVisible() const;
    void setTitleBarVisible(bool visible);

    // How many times a show loaded the QML file (at most once).
    int loadCount() const;

    QQuickWidget *view() const;
    DialogTitleBar *titleBar() const;

    Q_INVOKABLE void showMessage(const QString &title, const QString &message);
    Q_INVOKABLE void setResult(const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant getResult(const QString &key) const;
    // Runs the dialog modally from the event loop a moment later and deletes it once it has
    // closed. Only for dialogs made with new.
    Q_INVOKABLE void execLater();

signals:
    void closeButtonVisibleChanged();
    void titleBarVisibleChanged();
    void dialogShown(QObject *dialog);
    void dialogHidden(QObject *dialog);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onQmlLoadStatusChanged(int status);
    void fitRootItem();

    std::unique_ptr<QMLDialogPrivate> d;
};
