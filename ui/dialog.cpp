/*
 * Implements the frameless base dialog. The constructor builds a title label and a Close button
 * and reserves the strip's height as the top contents margin. resizeEvent places both and refits
 * the title, and paintEvent fills the white body and the black strip behind them. DialogPrivate
 * keeps the child widgets, the fixed size, the blur state and a WindowDrag, which gets the title
 * label's mouse events through eventFilter. event() refits the title when it changes and gives
 * focus on show; on activation and exposure it takes the window system's real position, unless a
 * drag is running.
 */
#include "dialog.h"

#include "dpiscale.h"
#include "windowdrag.h"
#include "windowsystemposition.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplashScreen>
#include <QWindow>

namespace {

// The opener's window was blurred behind a dialog on one old desktop system only, and Qt 6 runs
// on none of its kind; the code stays in place behind this switch.
constexpr bool blurBehindDialogs = false;

// The title's type; a title too long for the strip goes down to the smallest before it loses its
// end.
constexpr int titlePointSize = 16;
constexpr int smallestTitlePointSize = 11;

} // namespace

class DialogPrivate
{
public:
    Dialog *owner = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    // QPointer turns null if the window or the effect is deleted elsewhere, so removeBlur does not
    // reach a freed object.
    QPointer<QWidget> blurTarget;
    QPointer<QGraphicsBlurEffect> blurEffect;
    QSize dialogSize { -1, -1 };
    int stripHeight = 0; // set by the full-size title font, whatever size a long title takes
    WindowDrag drag;

    void removeBlur()
    {
        // Setting no effect makes Qt delete the installed blur effect; both pointers are then
        // cleared, so a later Show starts from nothing.
        if (blurTarget)
            blurTarget->setGraphicsEffect(nullptr);
        blurEffect = nullptr;
        blurTarget = nullptr;
    }
};

Dialog::Dialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<DialogPrivate>())
{
    d->owner = this;
    // A dialog whose parent is anything but a splash screen becomes a tool window;
    // CustomizeWindowHint without any title hints drops the system title bar.
    const bool toolWindow = parent && !qobject_cast<QSplashScreen *>(parent);
    setWindowFlags((toolWindow ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint);
    if (!parent)
        setAttribute(Qt::WA_Moved); // a parentless dialog stays where its opener puts it

    QFont titleFont = QApplication::font();
    titleFont.setPointSize(titlePointSize);
    QFont buttonFont = QApplication::font();
    buttonFont.setPointSize(10);
    buttonFont.setWeight(QFont::Bold);

    d->titleLabel = new QLabel(this);
    d->titleLabel->setObjectName(QStringLiteral("titleLabel"));
    d->titleLabel->setStyleSheet(
        QStringLiteral("background: rgba(0,0,0,255); color: rgba(255,255,255,255);"));
    // showTitle subtracts this margin on both sides when it measures the room for the title.
    d->titleLabel->setMargin(14);
    // Titles may come from outside (a book's name): they show as text, never as markup.
    d->titleLabel->setTextFormat(Qt::PlainText);
    d->titleLabel->setFont(titleFont);
    d->titleLabel->setText(tr("NimboSkyshelf"));
    d->titleLabel->installEventFilter(this);
    // Measured once at the full title size, so the later shrinking in showTitle never changes the
    // strip.
    d->stripHeight = d->titleLabel->sizeHint().height();

    d->closeButton = new QPushButton(tr("Close"), this);
    d->closeButton->setObjectName(QStringLiteral("closeButton"));
    d->closeButton->setStyleSheet(
        QStringLiteral("QPushButton {color: black;background-color: white;border-color: #999999;"
                       "border-style: outset;border-width: 1px;border-radius:3px;padding-left:10px;"
                       "padding-right:10px;min-height: 25px;min-width: 80px; }"));
    d->closeButton->setFont(buttonFont);
    d->closeButton->setCursor(Qt::PointingHandCursor);
    connect(d->closeButton, &QPushButton::clicked, this, &QDialog::close);

    // Child layouts start below the painted strip, because its height is the top contents margin.
    setContentsMargins(0, d->stripHeight, 0, 0);
}

Dialog::~Dialog()
{
    d->removeBlur();
}

void Dialog::setDialogSize(const QSize &size)
{
    const DpiScale scale = DpiScale::current();
    // DpiScale::current() is 1 on both axes, so this passes 96 DPI and the size stays as given:
    // 400 by 120 stays 400 by 120.
    d->dialogSize = DpiScale::dialogSize(size, 96.0 * scale.x, 96.0 * scale.y);
    setFixedSize(d->dialogSize);
}

QSize Dialog::dialogSize() const
{
    return d->dialogSize;
}

QLabel *Dialog::titleLabel() const
{
    return d->titleLabel;
}

QPushButton *Dialog::closeButton() const
{
    return d->closeButton;
}

void Dialog::showTitle()
{
    // A title too long for the strip (the sign-in dialog's, with the program's name and version)
    // takes a smaller type before it loses its end; the strip keeps its height.
    const QString title = windowTitle().isEmpty() ? tr("NimboSkyshelf") : windowTitle();
    const int room = d->titleLabel->contentsRect().width() - 2 * d->titleLabel->margin();
    QFont font = d->titleLabel->font();
    font.setPointSize(titlePointSize);
    // Steps down one point at a time, at most five steps from 16 to 11, and stops at 11 even if
    // the title still overflows.
    while (font.pointSize() > smallestTitlePointSize
        && QFontMetrics(font).horizontalAdvance(title) > room)
        font.setPointSize(font.pointSize() - 1);
    d->titleLabel->setFont(font);
    // If even the smallest size overflows, the end of the title is replaced by an ellipsis.
    d->titleLabel->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, room));
}

bool Dialog::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        showTitle();
        break;
    case QEvent::Show:
        if (blurBehindDialogs && !d->blurEffect) {
            if (!d->blurTarget && parentWidget()) {
                QWidget *target = parentWidget()->window();
                d->blurTarget = target ? target : parentWidget();
                d->blurEffect = new QGraphicsBlurEffect(d->blurTarget);
            }
            if (d->blurTarget && d->blurEffect)
                d->blurTarget->setGraphicsEffect(d->blurEffect);
        }
        // The native window may not exist before the first show; from here on its Expose events
        // reach eventFilter.
        if (QWindow *window = windowHandle())
            window->installEventFilter(this);
        activateWindow();
        setFocus(Qt::OtherFocusReason);
        // After the dialog takes focus, the first line edit found among its children takes it
        // over, so a form is ready for typing.
        if (auto *edit = findChild<QLineEdit *>())
            edit->setFocus(Qt::OtherFocusReason);
        break;
    case QEvent::WindowActivate:
        followWindowSystemPosition();
        break;
    case QEvent::Hide:
    case QEvent::Close:
        // Hide and Close can both arrive; this check makes the second one do nothing.
        if (d->blurTarget)
            d->removeBlur();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only an Expose that leaves the native window visible updates the position.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        followWindowSystemPosition();
    if (watched == d->titleLabel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The return value from WindowDrag decides whether the event is consumed here or
            // passed on to the label.
            return d->drag.press(d->titleLabel, static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
            return d->drag.move(d->titleLabel, static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            return d->drag.release(static_cast<QMouseEvent *>(event));
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog::followWindowSystemPosition()
{
    // Skipped while a drag is running, so the position the window system reports does not fight
    // the drag.
    if (!d->drag.isDragging())
        ::followWindowSystemPosition(this);
}

void Dialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The strip is painted under the label and the button, so black also fills the gap between
    // them and the space at the right edge.
    painter.fillRect(QRect(0, 0, width(), d->stripHeight), Qt::black);
}

void Dialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int stripHeight = d->stripHeight;
    const QSize buttonSize = d->closeButton->sizeHint();
    d->closeButton->resize(buttonSize);
    // The button sits 20 px from the right edge, centred in the strip, and the label ends 5 px
    // before it: with a width of 400 and a 100 px button, the button starts at 280 and the label
    // is 275 wide.
    const int buttonX = width() - buttonSize.width() - 20;
    d->closeButton->move(buttonX, (stripHeight - buttonSize.height()) / 2);
    d->titleLabel->setGeometry(0, 0, buttonX - 5, stripHeight);
    d->titleLabel->show();
    // Refit after the label has its new width, since the room for the title depends on it.
    showTitle();
}

void Dialog::showEvent(QShowEvent *event)
{
    // Raised before the base show, so the dialog comes up above its sibling windows.
    raise();
    QDialog::showEvent(event);
}
