#include "textbrowseritem.h"

#include "externallinks.h"
#include "outsidetext.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

void TextBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    NativeWidgetItem::popupMenuLater(createStandardContextMenu(event->pos()), event->globalPos());
}

QVariant TextBrowser::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return QVariant();
}

TextBrowserItem::TextBrowserItem(QQuickItem *parent)
    : NativeWidgetItem(parent)
    , m_browser(new TextBrowser)
{
    m_browser->setObjectName(QStringLiteral("nativeTextBrowser"));
    m_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Links never load into the browser; they go out through the link opener, or nowhere.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (m_openUrlsExternally)
            openExternalLink(url);
    });
    connect(m_browser->document(), &QTextDocument::contentsChanged, this, [this] { update(); });
    connect(m_browser, &QTextEdit::selectionChanged, this, [this] { update(); });
    connect(m_browser->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    const QSize hint = m_browser->sizeHint();
    setImplicitSize(hint.width(), hint.height());
    setWidget(m_browser);
}

TextBrowserItem::~TextBrowserItem() = default;

QWidget *TextBrowserItem::inputTarget() const
{
    return m_browser->viewport();
}

QString TextBrowserItem::html() const
{
    return m_browser->toHtml();
}

void TextBrowserItem::setHtml(const QString &html)
{
    m_browser->setHtml(sanitizedRichText(html));
    emit htmlChanged();
    update();
}

bool TextBrowserItem::openUrlsExternally() const
{
    return m_openUrlsExternally;
}

void TextBrowserItem::setOpenUrlsExternally(bool external)
{
    m_openUrlsExternally = external;
    emit openUrlsExternallyChanged();
}

QObject *TextBrowserItem::verticalScrollBar() const
{
    return m_browser->verticalScrollBar();
}
