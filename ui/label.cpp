/*
 * Shows a QLabel inside a QML item. Text is shown plain, or with address-like words turned into
 * links when externalLinkOpen is on. The colour comes from a style sheet, and the item reports its
 * implicit size and content height in QML units. An activated link goes to openExternalLink and
 * sets a flag, so the release that follows does not also count as a click. A click needs a left
 * release close to where the press was.
 */
#include "label.h"

#include "dpiscale.h"
#include "externallinks.h"
#include "outsidetext.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyleHints>
#include <QUrl>

Label::Label(QQuickItem *parent)
    : NativeWidgetItem(parent)
    , m_label(new QLabel)
{
    m_label->setObjectName(QStringLiteral("nativeLabel"));
    setFollowsWidgetCursor(false); // the whole label shows the hand once it has links
    m_label->setOpenExternalLinks(false);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel's own link opening is off; links open here in strict URL mode and mark the press as
    // used.
    connect(m_label, &QLabel::linkActivated, this, [this](const QString &link) {
        m_linkOpened = true;
        openExternalLink(QUrl(link, QUrl::StrictMode));
    });
    applyColor();
    setWidget(m_label);
    updateImplicitSize();
}

Label::~Label() = default;

QString Label::convertText(const QString &text, bool withLinks)
{
    QString flat = text;
    // Line breaks become spaces in both modes, so the given text lays out as one paragraph.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!withLinks)
        return flat;

    // Splits the text into runs of whitespace, which are copied as they are, and runs of other
    // characters, which are each escaped: "a < b" becomes "a &lt; b".
    static const QRegularExpression words(QStringLiteral("(\\s+)|(\\S+)"));
    QString html;
    for (auto it = words.globalMatch(flat); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(1) > 0) {
            html += match.captured(1);
            continue;
        }
        const QString word = match.captured(2);
        const QString shown = word.toHtmlEscaped();
        // A word taken for an address gets an anchor; its target is the fully encoded URL, escaped
        // again for the attribute, and its text is the escaped word.
        if (isLinkAddress(word)) {
            const QString target
                = QUrl(word, QUrl::StrictMode).toString(QUrl::FullyEncoded).toHtmlEscaped();
            html += QStringLiteral("<a href=\"%1\">%2</a>").arg(target, shown);
        } else {
            html += shown;
        }
    }
    return html;
}

QString Label::text() const
{
    return m_label->text();
}

void Label::setText(const QString &text)
{
    if (m_externalLinkOpen)
        setCursor(Qt::PointingHandCursor);
    // Outside text is never read as HTML; only the converted text with links is.
    m_givenText = text;
    m_textLinked = m_externalLinkOpen;
    m_label->setTextFormat(m_externalLinkOpen ? Qt::RichText : Qt::PlainText);
    m_label->setText(convertText(text, m_externalLinkOpen));
    emit textChanged();
    const QSize hint = m_label->sizeHint();
    setImplicitSize(hint.width(), hint.height());
    updateContentHeight();
    update();
}

void Label::componentComplete()
{
    NativeWidgetItem::componentComplete();
    // QML sets a declaration's properties in no fixed order: the text given there is shown as
    // the final externalLinkOpen says. Later writes of externalLinkOpen wait for the next text.
    if (m_textLinked != m_externalLinkOpen && !m_givenText.isEmpty())
        setText(m_givenText);
}

QColor Label::color() const
{
    return m_color;
}

void Label::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    applyColor();
    emit colorChanged();
    update();
}

void Label::applyColor()
{
    // The transparent background lets the QML scene show through; name() writes #rrggbb, so the
    // colour's alpha does not reach the style sheet.
    m_label->setStyleSheet(
        QStringLiteral("color: %1; background-color: rgba(0,0,0,0);").arg(m_color.name()));
}

bool Label::wordWrap() const
{
    return m_label->wordWrap();
}

void Label::setWordWrap(bool wrap)
{
    if (wrap == m_label->wordWrap())
        return;
    m_label->setWordWrap(wrap);
    // Wrapped text reads from the top of its box; a single line sits in the middle.
    m_label->setAlignment(Qt::AlignLeft | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
    emit wordWrapChanged();
    updateContentHeight();
    update();
}

qreal Label::fontSize() const
{
    return m_label->font().pixelSize();
}

void Label::setFontSize(qreal size)
{
    // The size is truncated first, so 12.7 sets 12 and 0.9 leaves the font as it was.
    if (int(size) > 0) { // a font has no pixel size of 0 or less
        QFont font = m_label->font();
        font.setPixelSize(int(size));
        m_label->setFont(font);
    }
    updateImplicitSize();
    updateContentHeight();
    emit fontSizeChanged();
    update();
}

bool Label::externalLinkOpen() const
{
    return m_externalLinkOpen;
}

void Label::setExternalLinkOpen(bool open)
{
    if (open == m_externalLinkOpen)
        return;
    m_externalLinkOpen = open;
    emit externalLinkOpenChanged();
}

QSize Label::widgetSize(const QSizeF &itemSize) const
{
    const DpiScale scale = DpiScale::current();
    // One pixel smaller than the item on each axis: a 200 by 30 item holds a 199 by 29 label.
    return QSize(int(itemSize.width() * scale.x) - 1, int(itemSize.height() * scale.y) - 1);
}

void Label::updateImplicitSize()
{
    const DpiScale scale = DpiScale::current();
    const QSize hint = m_label->sizeHint();
    setImplicitSize(int(hint.width() * scale.x), int(hint.height() * scale.y));
}

void Label::updateContentHeight()
{
    const int width = widgetSize(size()).width();
    // Wrapped text with a known width takes the height it needs at that width; otherwise the
    // hint's single-line height is used.
    const int height = m_label->wordWrap() && width > 0 ? m_label->heightForWidth(width)
                                                        : m_label->sizeHint().height();
    const qreal contentHeight = height / DpiScale::current().y;
    if (qFuzzyCompare(contentHeight, m_contentHeight))
        return;
    m_contentHeight = contentHeight;
    emit contentHeightChanged();
}

void Label::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    NativeWidgetItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        updateContentHeight();
}

void Label::mousePressEvent(QMouseEvent *event)
{
    // Reset at each press, so only a link opened during this press suppresses the click.
    m_linkOpened = false;
    m_pressPosition = event->position();
    NativeWidgetItem::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    NativeWidgetItem::mouseReleaseEvent(event);
    // Manhattan distance against the drag threshold: with a threshold of 10, moving 3 right and 4
    // down (7) still counts as a click.
    const bool inPlace = (event->position() - m_pressPosition).manhattanLength()
        < QGuiApplication::styleHints()->startDragDistance();
    if (event->button() == Qt::LeftButton && inPlace && !m_linkOpened)
        emit clicked();
}
