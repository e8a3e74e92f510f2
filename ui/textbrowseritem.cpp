#include "textbrowseritem.h"

#include "externallinks.h"
#include "outsidetext.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>

namespace {

// A document that answers every resource its text names itself. A picture gets a blank one:
// an empty answer would let the picture handler read the named file on its own; a style sheet
// gets an empty one.
class InertDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        Q_UNUSED(name);
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return QString();
    }
};

} // namespace

TextBrowser::TextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setDocument(new InertDocument(this));
}

void TextBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    NativeWidgetItem::popupMenuLater(createStandardContextMenu(event->pos()), event->globalPos());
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
