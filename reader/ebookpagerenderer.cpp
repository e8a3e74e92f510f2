#include "ebookpagerenderer.h"

#include "dpqt.h"
#include "ebook.h"
#include "externallinks.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSizeF>
#include <QTextBoundaryFinder>
#include <QTimerEvent>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRepaintDelay = 200;
constexpr double kMinFontSize = 7.0;
constexpr double kMaxFontSize = 50.0;
constexpr int kSnippetLength = 80;

QString bookmarkOf(const dp::ref<dpdoc::Location> &l)
{
    return l ? dpStringToQString(l->getBookmark()) : QString();
}

bool startsWithLetterOrDigit(const QString &text, qsizetype at)
{
    if (at < 0 || at >= text.size())
        return false;
    char32_t c = text.at(at).unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        c = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return QChar::isLetterOrNumber(c);
}

} // namespace

void *RenderSurface::getOptionalInterface(const char *name)
{
    return name && std::strcmp(name, "dpdoc::Surface") == 0 ? this : nullptr;
}

unsigned char *RenderSurface::checkOut(int x, int y, int width, int height, int *stride)
{
    if (size.width() < 1 || size.height() < 1)
        return nullptr;
    if (image.size() != size) {
        image = QImage(size, QImage::Format_RGB888);
        if (image.isNull())
            return nullptr;
        image.fill(Qt::white);
    }
    // The band must lie inside the image, or the kit would write past it.
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > size.width()
        || y + height > size.height())
        return nullptr;
    if (stride)
        *stride = int(image.bytesPerLine());
    return image.bits() + qsizetype(y) * image.bytesPerLine() + qsizetype(x) * 3;
}

EBookPageRenderer::EBookPageRenderer(EBook *book)
    : m_book(book)
{
    if (dpdoc::Document *doc = document())
        m_renderer = doc->createRenderer(this);
    if (m_renderer)
        m_renderer->setLinkFrames(false);
    resize(0, 0);
}

EBookPageRenderer::~EBookPageRenderer()
{
    if (m_renderer)
        m_renderer->release();
    m_renderer = nullptr;
    m_repaintTimer.stop();
}

void *EBookPageRenderer::getOptionalInterface(const char *name)
{
    return name && std::strcmp(name, "dpdoc::RendererClient") == 0
        ? static_cast<dpdoc::RendererClient *>(this)
        : nullptr;
}

dpdoc::Document *EBookPageRenderer::document() const
{
    return m_book ? m_book->document() : nullptr;
}

bool EBookPageRenderer::isPdf() const
{
    return m_book && m_book->format() == EBook::PDFFormat;
}

void EBookPageRenderer::resize(double w, double h)
{
    if (!std::isfinite(w) || !std::isfinite(h)) {
        w = 0;
        h = 0;
    }
    // Bound the surface, keeping the shape.
    if (w > 0 && h > 0) {
        double k = std::min({ 1.0, kMaxSurfaceSide / w, kMaxSurfaceSide / h,
            std::sqrt(double(kMaxSurfacePixels) / (w * h)) });
        if (k < 1.0) {
            w = std::floor(w * k);
            h = std::floor(h * k);
        }
    }
    if (m_renderer && (m_renderer->getLayoutFlags() & dpdoc::LF_FIXED_LAYOUT)) {
        dpdoc::Rectangle natural;
        m_renderer->getNaturalSize(&natural);
        const QSizeF naturalSize(natural.xMax, natural.yMax);
        if (naturalSize.width() > 0 && naturalSize.height() > 0 && w > 0 && h > 0) {
            const QSizeF fitted = naturalSize.scaled(QSizeF(w, h), Qt::KeepAspectRatio);
            const double k = fitted.width() / naturalSize.width();
            dpdoc::Matrix env;
            env.a = k;
            env.d = k;
            m_renderer->setEnvironmentMatrix(env);
            if (isPdf()) {
                w = fitted.width();
                h = fitted.height();
            }
        }
    }
    if (m_renderer) {
        m_renderer->setViewport(w, h, true);
        m_renderer->setNavigationMatrix(dpdoc::Matrix());
    }
    m_surface.size = QSizeF(w, h).toSize();
    m_width = w;
    m_height = h;
    m_repaintTimer.start(kRepaintDelay, this);
}

void EBookPageRenderer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_repaintTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_repaintTimer.stop();
    // A receiver of the image signal may close the book, which deletes this renderer.
    const QPointer<EBookPageRenderer> self(this);
    repaint(Current);
    // A new size lays the book out again: the page count and the position move with it.
    if (self && m_book)
        emitPositionSignals();
}

void EBookPageRenderer::paintInto(QImage *target)
{
    // The whole surface: a fractional page size rounds up to one more column or row.
    m_renderer->paint(0, 0, m_surface.size.width(), m_surface.size.height(), &m_surface);
    // The image goes to its holder whole; the next paint draws into a new one.
    *target = std::move(m_surface.image);
    m_surface.image = QImage();
}

void EBookPageRenderer::repaint(int flags)
{
    if (m_width <= 0 || m_height <= 0)
        return;
    if (flags & DropNeighbours) {
        m_previous = QImage();
        m_next = QImage();
    }
    if (m_renderer && (flags & Previous)) {
        dp::ref<dpdoc::Location> here = m_renderer->getCurrentLocation();
        if (m_renderer->previousPage()) {
            paintInto(&m_previous);
            m_renderer->navigateToLocation(here.get());
        }
    }
    if (m_renderer && (flags & Next)) {
        dp::ref<dpdoc::Location> here = m_renderer->getCurrentLocation();
        if (m_renderer->nextPage()) {
            paintInto(&m_next);
            m_renderer->navigateToLocation(here.get());
        }
    }
    if (m_renderer && (flags & Current))
        paintInto(&m_current);
    if (m_book)
        emit m_book->pageImageChanged();
}

void EBookPageRenderer::emitPositionSignals()
{
    // The book outlives a close that a receiver makes; this renderer does not.
    EBook *book = m_book;
    emit book->positionChanged();
    emit book->locationChanged();
    emit book->readingPositionChanged();
}

void EBookPageRenderer::moveSteps()
{
    m_previous = QImage();
    m_next = QImage();
    // A receiver of the size or image signals may close the book, which deletes this renderer.
    const QPointer<EBookPageRenderer> self(this);
    EBook *book = m_book;
    book->refitPdfPage();
    if (self)
        repaint(Current);
    if (self)
        emitPositionSignals();
}

bool EBookPageRenderer::nextPage()
{
    if (!m_renderer || !m_renderer->nextPage())
        return false;
    m_current = QImage();
    moveSteps();
    return true;
}

bool EBookPageRenderer::previousPage()
{
    if (!m_renderer || !m_renderer->previousPage())
        return false;
    m_current = QImage();
    moveSteps();
    return true;
}

bool EBookPageRenderer::firstPage()
{
    dpdoc::Document *doc = document();
    if (m_renderer && doc)
        m_renderer->navigateToLocation(doc->getBeginning().get());
    moveSteps();
    return true;
}

bool EBookPageRenderer::lastPage()
{
    dpdoc::Document *doc = document();
    if (m_renderer && doc)
        m_renderer->navigateToLocation(doc->getEnd().get());
    moveSteps();
    return true;
}

void EBookPageRenderer::setPosition(double position)
{
    dpdoc::Document *doc = document();
    if (!m_renderer || !doc)
        return;
    dp::ref<dpdoc::Location> l = doc->getLocationFromPagePosition(position);
    if (!l)
        return;
    m_renderer->navigateToLocation(l.get());
    moveSteps();
}

void EBookPageRenderer::setLocation(const QString &bookmark)
{
    dpdoc::Document *doc = document();
    if (!m_renderer || !doc)
        return;
    dp::ref<dpdoc::Location> l = doc->getLocationFromBookmark(qStringToDpString(bookmark));
    if (!l)
        return;
    m_renderer->navigateToLocation(l.get());
    moveSteps();
}

void EBookPageRenderer::setReadingPosition(double x)
{
    dpdoc::Document *doc = document();
    if (!m_renderer || !doc || std::isnan(x))
        return;
    if (x <= 0) {
        firstPage();
        return;
    }
    if (x >= 1) {
        lastPage();
        return;
    }
    dp::ref<dpdoc::Location> b = doc->getBeginning(), e = doc->getEnd();
    if (!b || !e)
        return;
    const double pb = b->getPagePosition(), pe = e->getPagePosition();
    setPosition(pb + (pe - pb) * x);
}

double EBookPageRenderer::position() const
{
    if (!m_renderer)
        return 0;
    dp::ref<dpdoc::Location> l = m_renderer->getCurrentLocation();
    return l ? l->getPagePosition() : 0;
}

QString EBookPageRenderer::location() const
{
    return m_renderer ? bookmarkOf(m_renderer->getCurrentLocation()) : QString();
}

double EBookPageRenderer::readingPosition() const
{
    const double end = lastPosition();
    // A document without extent has read nothing, rather than a division by zero.
    return end > 0 ? position() / end : 0;
}

double EBookPageRenderer::lastPosition() const
{
    dpdoc::Document *doc = document();
    if (!doc)
        return 0;
    dp::ref<dpdoc::Location> e = doc->getEnd();
    return e ? e->getPagePosition() : 0;
}

double EBookPageRenderer::positionOf(const QString &bookmark) const
{
    dpdoc::Document *doc = document();
    if (!doc)
        return 0;
    dp::ref<dpdoc::Location> l = doc->getLocationFromBookmark(qStringToDpString(bookmark));
    return l ? l->getPagePosition() : 0;
}

QString EBookPageRenderer::bookmarkAt(double position) const
{
    dpdoc::Document *doc = document();
    return doc ? bookmarkOf(doc->getLocationFromPagePosition(position)) : QString();
}

QString EBookPageRenderer::bookmarkLocation() const
{
    dpdoc::Document *doc = document();
    if (!doc || !m_renderer)
        return QString();
    dp::ref<dpdoc::Location> b = m_renderer->getScreenBeginning();
    if (!b)
        return QString();
    if (isPdf())
        return bookmarkOf(b);
    dp::ref<dpdoc::Location> e = m_renderer->getScreenEnd();
    if (!e)
        return QString();
    return bookmarkOf(
        doc->getLocationFromPagePosition((b->getPagePosition() + e->getPagePosition()) * 0.5));
}

bool EBookPageRenderer::isOnScreen(const QString &bookmark) const
{
    dpdoc::Document *doc = document();
    if (!doc || !m_renderer)
        return false;
    dp::ref<dpdoc::Location> l = doc->getLocationFromBookmark(qStringToDpString(bookmark));
    if (!l)
        return false;
    dp::ref<dpdoc::Location> b = m_renderer->getScreenBeginning();
    dp::ref<dpdoc::Location> e = m_renderer->getScreenEnd();
    if (!b || !e)
        return false;
    if (isPdf())
        return b->compare(l.get()) == 0;
    return b->compare(l.get()) <= 0 && l->compare(e.get()) < 0;
}

QString EBookPageRenderer::snippetAt(const QString &bookmark) const
{
    dpdoc::Document *doc = document();
    if (!doc || !m_renderer)
        return QString();
    dp::ref<dpdoc::Location> l = doc->getLocationFromBookmark(qStringToDpString(bookmark));
    if (!l)
        return QString();
    const double p = l->getPagePosition();
    auto textBetween = [doc](double from, double to) {
        dp::ref<dpdoc::Location> a = doc->getLocationFromPagePosition(from);
        dp::ref<dpdoc::Location> z = doc->getLocationFromPagePosition(to);
        if (!a || !z)
            return QString();
        return dpStringToQString(doc->getText(a.get(), z.get()));
    };
    QString text;
    if (isPdf()) {
        text = textBetween(p, p + 1).simplified();
    } else {
        dp::ref<dpdoc::Location> b = m_renderer->getScreenBeginning();
        dp::ref<dpdoc::Location> e = m_renderer->getScreenEnd();
        if (!b || !e)
            return QString();
        const double step = (e->getPagePosition() - b->getPagePosition()) * 0.1;
        dp::ref<dpdoc::Location> z
            = doc->getLocationFromPagePosition(std::min(p + step, lastPosition()));
        if (z && l->compare(z.get()) < 0)
            text = dpStringToQString(doc->getText(l.get(), z.get()));
        // A bookmark marks the middle of a screen, which falls anywhere, often inside a word:
        // the text starts with the first word that begins at or after the location, so a word
        // that begins there (a search hit, a single ideograph) is kept.
        if (!text.isEmpty())
            text = text.mid(firstWordStart(l, z, std::max(p - step, 0.0), text));
        // A partial word at the end goes.
        while (!text.isEmpty() && !text.at(text.size() - 1).isSpace())
            text.chop(1);
        text = text.simplified();
    }
    if (text.size() > kSnippetLength)
        text.truncate(kSnippetLength);
    return text;
}

qsizetype EBookPageRenderer::firstWordStart(const dp::ref<dpdoc::Location> &l,
    const dp::ref<dpdoc::Location> &z, double before, const QString &text) const
{
    // Whether a word begins at the location shows only with what comes before it: the same text
    // from a little earlier on, of which the text is the end. At the start of the book there is
    // nothing before.
    QString whole = text;
    dpdoc::Document *doc = document();
    dp::ref<dpdoc::Location> a;
    if (doc && z)
        a = doc->getLocationFromPagePosition(before);
    if (a && a->compare(l.get()) < 0) {
        const QString earlier = dpStringToQString(doc->getText(a.get(), z.get()));
        if (earlier.endsWith(text))
            whole = earlier;
    }
    const qsizetype at = whole.size() - text.size();
    // A word begins where a letter or digit follows a word boundary: no boundary lies inside
    // "harbour", one lies before each ideograph. Blanks and punctuation are no words.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, whole);
    words.setPosition(at);
    if (words.isAtBoundary() && startsWithLetterOrDigit(whole, at))
        return 0;
    while (words.toNextBoundary() >= 0) {
        if (startsWithLetterOrDigit(whole, words.position()))
            return words.position() - at;
    }
    return text.size();
}

double EBookPageRenderer::fontSize() const
{
    return m_renderer ? m_renderer->getDefaultFontSize() : 0;
}

double EBookPageRenderer::clampFontSize(double size)
{
    if (!(size >= kMinFontSize))
        return kMinFontSize;
    if (size >= kMaxFontSize)
        return kMaxFontSize;
    return size;
}

bool EBookPageRenderer::stepFontSize(double factor)
{
    if (!m_renderer)
        return false;
    const double current = m_renderer->getDefaultFontSize();
    const double size = clampFontSize(current * factor);
    if (size == current)
        return false;
    m_renderer->setDefaultFontSize(size);
    // A receiver of the image signal may close the book, which deletes this renderer.
    const QPointer<EBookPageRenderer> self(this);
    repaint(Current);
    // The new size lays the book out again, as a new page size does: the page number, the page
    // count and the reading position move with it.
    if (self && m_book)
        emitPositionSignals();
    return true;
}

bool EBookPageRenderer::increaseFontSize()
{
    return stepFontSize(1.1);
}

bool EBookPageRenderer::decreaseFontSize()
{
    return stepFontSize(0.9);
}

bool EBookPageRenderer::setFontSize(double size)
{
    if (m_renderer)
        m_renderer->setDefaultFontSize(clampFontSize(size));
    return true;
}

Qt::CursorShape EBookPageRenderer::cursorForKind(int kind)
{
    switch (kind) {
    case 2:
        return Qt::CrossCursor;
    case 4:
        return Qt::PointingHandCursor;
    case 5:
        return Qt::SizeAllCursor;
    case 6:
    case 7:
    case 17:
        return Qt::SizeHorCursor;
    case 8:
    case 9:
    case 15:
        return Qt::SizeBDiagCursor;
    case 10:
    case 11:
    case 14:
        return Qt::SizeFDiagCursor;
    case 12:
    case 13:
    case 16:
        return Qt::SizeVerCursor;
    case 18:
        return Qt::SplitHCursor;
    case 19:
        return Qt::SplitVCursor;
    case 20:
    case 21:
        return Qt::IBeamCursor;
    case 22:
        return Qt::WaitCursor;
    case 23:
        return Qt::WhatsThisCursor;
    case 24:
        return Qt::BusyCursor;
    case 28:
    case 29:
        return Qt::ForbiddenCursor;
    default:
        return Qt::ArrowCursor;
    }
}

double EBookPageRenderer::getScreenResolution()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->physicalDotsPerInchX() : 96.0;
}

void EBookPageRenderer::navigateToURL(const dp::String &url)
{
    openExternalLink(QUrl(dpStringToQString(url)));
}

void EBookPageRenderer::reportMouseLocationInfo(const dpdoc::MouseLocationInfo &info)
{
    // A receiver may close the book, which deletes this renderer.
    EBook *book = m_book;
    const QString tip = dpStringToQString(info.tooltip);
    emit book->cursorRequest(cursorForKind(info.cursor));
    if (!tip.isEmpty())
        emit book->toolTipRequest(tip);
}

void EBookPageRenderer::reportRendererError(const dp::String &error)
{
    // Told once the kit has left its paint: a receiver may close the book, which takes the kit
    // renderer and this surface away.
    EBook *book = m_book;
    const QString text = dpStringToQString(error);
    QMetaObject::invokeMethod(
        book, [book, text] { emit book->renderError(text); }, Qt::QueuedConnection);
}
