#pragma once

#include "nativewidgetitem.h"

#include <QTextBrowser>

// A text browser whose context menu opens as a queued popup and which loads nothing that its
// text names: no picture, style sheet or file.
class TextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit TextBrowser(QWidget *parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// A read-only rich-text view as a QML item. Its own scroll bars are off; QML scrolls it through
// a NativeScrollBar bound to verticalScrollBar. Links open through the program's link opener.
// The HTML it is given comes from outside (book descriptions): it shows only what the rich-text
// sanitiser keeps of it.
class TextBrowserItem : public NativeWidgetItem
{
    Q_OBJECT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(bool openUrlsExternally READ openUrlsExternally WRITE setOpenUrlsExternally NOTIFY
            openUrlsExternallyChanged)
    Q_PROPERTY(QObject *verticalScrollBar READ verticalScrollBar CONSTANT)

public:
    explicit TextBrowserItem(QQuickItem *parent = nullptr);
    ~TextBrowserItem() override;

    QString html() const;
    void setHtml(const QString &html);
    bool openUrlsExternally() const;
    void setOpenUrlsExternally(bool external);
    QObject *verticalScrollBar() const;

    TextBrowser *browser() const { return m_browser; }

signals:
    void htmlChanged();
    void openUrlsExternallyChanged();

protected:
    QWidget *inputTarget() const override;

private:
    TextBrowser *m_browser = nullptr;
    bool m_openUrlsExternally = false;
};
