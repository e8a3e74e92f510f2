/*
 * Widget tests for the dialog classes and their helpers: DPI factors and scaled sizes, the title
 * strip and title bar (elision, font shrinking, dragging, close box), the context properties
 * UIBase gives every QML view, and the QMLDialog lifecycle (centring, QML loaded at first show,
 * deferred exec, result store, notifications, Escape, open count). initTestCase must run first: it
 * points the network service at a local listener and checks the temporary directory that writeQml
 * and the title-picture test write into. Data-driven tests pair a _data table with a function that
 * fetches one row at a time. Some tests touch UIBase::instance(), so a signal connection made
 * there is tied to a local object so it ends with that test.
 */
#include "dialog.h"
#include "dialogtitlebar.h"
#include "dpiscale.h"
#include "qmldialog.h"
#include "uibase.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts its runs instead of running a nested event loop.
class CountingDialog : public QMLDialog
{
public:
    using QMLDialog::QMLDialog;
    // Replaces the modal run with a counter, so execLaterTwiceRunsOnce can see how many deferred
    // runs happened; it returns Rejected at once instead of blocking the test in a nested loop.
    int exec() override
    {
        ++runs;
        return QDialog::Rejected;
    }
    // One counter shared by every instance and kept between tests, which is why the test sets it
    // to zero before use.
    static inline int runs = 0;
};

// Reads a property set on the view's root context by name; an unset name gives an invalid
// QVariant, which several tests use to prove a property is absent.
QVariant contextValue(QQuickWidget &view, const char *name)
{
    return view.rootContext()->contextProperty(QString::fromLatin1(name));
}

} // namespace

class TestUiDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dpiFactors_data();
    void dpiFactors();
    void dialogSizes_data();
    void dialogSizes();
    void closeBoxGeometry_data();
    void closeBoxGeometry();

    void dialogWindowFlags();
    void dialogTitleIsElided();
    void longTitleTakesSmallerType();
    void dialogTitleIsText();
    void dialogStripDragMovesWindow();

    void closeBoxPressAndRelease();
    void hiddenCloseBoxAnswersNothing();
    void titleBarDragMovesWindow();
    void titleBarFollowsWindowTitle();

    void contextPropertiesOfEveryView();
    void viewPreparedAfterWindowGetsItsProperties();
    void nullViewIsIgnored();

    void parentlessDialogCentredOnDesktop();
    void dialogCentredOnParentInsideWindow();
    void qmlLoadsOnceAtFirstShow();
    void execLaterTwiceRunsOnce();
    void resultStore();
    void propertyWritesAlwaysNotify();
    void escapeRejects();
    void openDialogCount();

private:
    QString writeQml(const QString &name, const QByteArray &content);

    // Handed to pointServiceAtLoopback in initTestCase; as a member it stays open for every test
    // in the run.
    QTcpServer m_listener;
    // Holds the QML and image files the tests write; the directory is removed with the test
    // object.
    QTemporaryDir m_dir;
};

void TestUiDialogs::initTestCase()
{
    pointServiceAtLoopback(m_listener);
    // An invalid directory fails initTestCase, so no test runs with writeQml returning empty URLs.
    QVERIFY(m_dir.isValid());
}

// Writes content to a file in the temporary directory and returns its file: URL as a string, or an
// empty string when the file can't be opened, which callers check.
QString TestUiDialogs::writeQml(const QString &name, const QByteArray &content)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return QUrl::fromLocalFile(file.fileName()).toString();
}

// Rows expect DPI at or below 96 to give factor 1 and higher DPI to give dpi/96: 120/96 = 1.25 and
// 144/96 = 1.5, while 72 does not scale down.
void TestUiDialogs::dpiFactors_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("factor");
    QTest::newRow("72") << 72.0 << 1.0;
    QTest::newRow("96") << 96.0 << 1.0;
    QTest::newRow("120") << 120.0 << 1.25;
    QTest::newRow("144") << 144.0 << 1.5;
}

void TestUiDialogs::dpiFactors()
{
    QFETCH(double, dpi);
    QFETCH(double, factor);
    const DpiScale scale = DpiScale::fromDpi(dpi, dpi);
    QCOMPARE(scale.x, factor);
    QCOMPARE(scale.y, factor);
    // The axes scale independently: y gets 96 and must stay at 1.0 while x follows the row's
    // factor.
    const DpiScale mixed = DpiScale::fromDpi(dpi, 96);
    QCOMPARE(mixed.x, factor);
    QCOMPARE(mixed.y, 1.0);
    // On screen Qt scales by itself.
    QCOMPARE(DpiScale::current().x, 1.0);
    QCOMPARE(DpiScale::current().y, 1.0);
}

// Expected sizes are the 400x420 base times the factor: 120 dpi gives 400*1.25 = 500 by 420*1.25 =
// 525, 144 dpi gives 600x630; the 72 row checks the base is never shrunk.
void TestUiDialogs::dialogSizes_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("96") << 96.0 << QSize(400, 420);
    QTest::newRow("120") << 120.0 << QSize(500, 525);
    QTest::newRow("144") << 144.0 << QSize(600, 630);
    QTest::newRow("72 never smaller") << 72.0 << QSize(400, 420);
}

void TestUiDialogs::dialogSizes()
{
    QFETCH(double, dpi);
    QFETCH(QSize, expected);
    QCOMPARE(DpiScale::dialogSize(QSize(400, 420), dpi, dpi), expected);
}

void TestUiDialogs::closeBoxGeometry_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("radius");
    QTest::newRow("96") << 96.0 << 5 << 3;
    QTest::newRow("120") << 120.0 << 6 << 4;
    QTest::newRow("144") << 144.0 << 8 << 5;
}

void TestUiDialogs::closeBoxGeometry()
{
    QFETCH(double, dpi);
    QFETCH(int, margin);
    QFETCH(int, radius);
    const QSize bar(400, 40);
    const QFont font = QApplication::font();
    // geometryFor is called on a bar size, a font and a scale alone, with no widget shown.
    const auto geometry = DialogTitleBar::geometryFor(bar, font, DpiScale::fromDpi(dpi, dpi));
    QCOMPARE(geometry.cornerRadius, radius);
    // The close box sits against the right edge, inset by the margin; QRect::right() is inclusive,
    // so at 96 dpi a 400 wide bar gives 400 - 1 - 5 = 394.
    QCOMPARE(geometry.closeRect.right(), bar.width() - 1 - margin);
    const QRect text
        = QFontMetrics(font).boundingRect(QString::fromLatin1(DialogTitleBar::closeText));
    // The box is the close glyph's bounding box padded by the margin on every side, centred
    // vertically on the bar.
    QCOMPARE(geometry.closeRect.size(), text.size() + QSize(2 * margin, 2 * margin));
    QCOMPARE(geometry.closeRect.center().y(), QRect(QPoint(), bar).center().y());
    // The title text runs from the left margin to the pixel before the close box and shares its
    // top and height, so both sit on one line.
    QCOMPARE(geometry.textRect.left(), margin);
    QCOMPARE(geometry.textRect.right(), geometry.closeRect.left() - 1);
    QCOMPARE(geometry.textRect.top(), geometry.closeRect.top());
    QCOMPARE(geometry.textRect.height(), geometry.closeRect.height());
}

// The window type depends on the parent: none or a splash screen gives Qt::Dialog, an ordinary
// widget gives Qt::Tool. CustomizeWindowHint without WindowTitleHint turns off the system title
// bar, leaving the dialog's own strip.
void TestUiDialogs::dialogWindowFlags()
{
    Dialog parentless;
    QCOMPARE(parentless.windowType(), Qt::Dialog);
    QVERIFY(parentless.windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(parentless.windowFlags() & Qt::WindowTitleHint));

    QSplashScreen splash;
    Dialog overSplash(&splash);
    QCOMPARE(overSplash.windowType(), Qt::Dialog);

    QWidget window;
    Dialog overWindow(&window);
    QCOMPARE(overWindow.windowType(), Qt::Tool);
    QVERIFY(overWindow.windowFlags() & Qt::CustomizeWindowHint);
}

// An empty window title falls back to the default text, and a title too wide for 600 pixels is cut
// and ended with an ellipsis (U+2026).
void TestUiDialogs::dialogTitleIsElided()
{
    Dialog dialog;
    dialog.resize(600, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("NimboSkyshelf"));

    dialog.setWindowTitle(QStringLiteral("Short"));
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Short"));

    const QString longTitle = QString(QStringLiteral("A very long title ")).repeated(10);
    dialog.setWindowTitle(longTitle);
    const QString shown = dialog.titleLabel()->text();
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // The shown text minus the ellipsis must be a prefix of the full title, so elision cuts only
    // from the right.
    QVERIFY(longTitle.startsWith(shown.chopped(1)));

    dialog.setWindowTitle(QString());
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("NimboSkyshelf"));
}

// The sign-in dialog's title (the program's name and version) fits its strip whole, in a smaller
// type, while a short title keeps the full size; the strip's height never changes.
void TestUiDialogs::longTitleTakesSmallerType()
{
    Dialog dialog;
    dialog.setDialogSize(QSize(500, 320));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    QLabel *strip = dialog.titleLabel();
    // Height and top margin are taken before the change; the long title must shrink the font
    // without resizing the strip or moving the content below it.
    const int height = strip->height();
    const int top = dialog.contentsMargins().top();
    QCOMPARE(strip->font().pointSize(), 16);

    const QString title = QStringLiteral("Login [Nimbo\u2122 Skyshelf PC App PC-1.51]");
    dialog.setWindowTitle(title);
    QCOMPARE(strip->text(), title);
    QVERIFY(strip->font().pointSize() < 16);
    // The smaller font must fit the whole title within the label's contents width less its margin
    // on both sides.
    QVERIFY(QFontMetrics(strip->font()).horizontalAdvance(title)
        <= strip->contentsRect().width() - 2 * strip->margin());
    QCOMPARE(strip->height(), height);
    QCOMPARE(dialog.contentsMargins().top(), top);

    // A short title brings back the 16-point size, so the fit is worked out again on each title
    // change.
    dialog.setWindowTitle(QStringLiteral("Short"));
    QCOMPARE(strip->text(), QStringLiteral("Short"));
    QCOMPARE(strip->font().pointSize(), 16);
    QCOMPARE(strip->height(), height);
}

// A title may be a book's name: a picture that it names stays text and the strip keeps its height.
void TestUiDialogs::dialogTitleIsText()
{
    // A real image is written so that, were the title taken as rich text, the picture would load
    // and make the strip taller.
    const QString picture = m_dir.filePath(QStringLiteral("title.png"));
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));

    Dialog dialog;
    dialog.resize(1600, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The size hint before the change is the reference; a 300 pixel tall image would raise it if
    // the markup were honoured.
    const int height = dialog.titleLabel()->sizeHint().height();
    const QString title = QStringLiteral("<img src=\"%1\"> &lt;b&gt;").arg(picture);
    dialog.setWindowTitle(title);
    // The label must keep the title verbatim, tag and entities included.
    QCOMPARE(dialog.titleLabel()->text(), title);
    QCOMPARE(dialog.titleLabel()->sizeHint().height(), height);
}

void TestUiDialogs::dialogStripDragMovesWindow()
{
    Dialog dialog;
    dialog.resize(300, 200);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    const QPoint start = dialog.pos();
    QLabel *strip = dialog.titleLabel();
    // The grab point lies inside the strip, 10 pixels in and half its height down.
    const QPoint grab(10, strip->height() / 2);
    QTest::mousePress(strip, Qt::LeftButton, {}, grab);
    QTest::mouseMove(strip, grab + QPoint(40, 30));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, grab + QPoint(40, 30));
    // QTRY_COMPARE keeps processing events until the move shows, since the window position may
    // change only after events are handled.
    QTRY_COMPARE(dialog.pos(), start + QPoint(40, 30));

    // Moves without a pressed button after the release leave it where it is.
    const QPoint moved = dialog.pos();
    QTest::mouseMove(strip, grab + QPoint(80, 80));
    QCOMPARE(dialog.pos(), moved);
}

// The close box behaves like a button: a press inside arms it, a release outside neither clicks
// nor disarms, and only a release back inside emits closeButtonClicked and clears the pressed
// state.
void TestUiDialogs::closeBoxPressAndRelease()
{
    QMLDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    DialogTitleBar *bar = dialog.titleBar();
    QSignalSpy clicked(bar, &DialogTitleBar::closeButtonClicked);
    const QPoint inside = bar->closeRect().center();
    const QPoint outside = bar->textRect().center();
    // Precondition: the text centre must lie outside the box, or the first release would count as
    // inside.
    QVERIFY(!bar->closeRect().contains(outside));

    QTest::mousePress(bar, Qt::LeftButton, {}, inside);
    QVERIFY(bar->isPressed());
    QTest::mouseMove(bar, outside);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, outside);
    QCOMPARE(clicked.count(), 0);
    // Still armed after the release outside, so the next release inside completes the click.
    QVERIFY(bar->isPressed());

    QTest::mouseRelease(bar, Qt::LeftButton, {}, inside);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!bar->isPressed());

    // A click inside the box rejects the dialog.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(bar, Qt::LeftButton, {}, inside);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(rejected.count(), 1);
}

// With the close button hidden, a click where the box would be emits nothing and leaves the dialog
// open.
void TestUiDialogs::hiddenCloseBoxAnswersNothing()
{
    QMLDialog dialog;
    dialog.setCloseButtonVisible(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    DialogTitleBar *bar = dialog.titleBar();
    QSignalSpy clicked(bar, &DialogTitleBar::closeButtonClicked);
    const QPoint where = bar->closeRect().center();
    QTest::mouseClick(bar, Qt::LeftButton, {}, where);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(dialog.isVisible());
}

// Dragging from the title text, away from the close box, must move the window by the same offset,
// negative x included.
void TestUiDialogs::titleBarDragMovesWindow()
{
    QMLDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    DialogTitleBar *bar = dialog.titleBar();
    const QPoint start = dialog.pos();
    const QPoint grab = bar->textRect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(bar, grab + QPoint(-25, 15));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grab + QPoint(-25, 15));
    QTRY_COMPARE(dialog.pos(), start + QPoint(-25, 15));
}

// The bar's title follows setWindowTitle without the dialog being shown; before any title it reads
// Dialog.
void TestUiDialogs::titleBarFollowsWindowTitle()
{
    QMLDialog dialog;
    QCOMPARE(dialog.titleBar()->title(), QStringLiteral("Dialog"));
    dialog.setWindowTitle(QStringLiteral("Book Details"));
    QCOMPARE(dialog.titleBar()->title(), QStringLiteral("Book Details"));
}

// Every prepared view must get fixed cover sizes (big 160x224, medium 86x131, small 50x69), the
// shared network manager, a DPI scale of 1 on screen and one attr_ property per attribute name.
void TestUiDialogs::contextPropertiesOfEveryView()
{
    QQuickWidget view;
    UIBase::instance()->prepareQMLView(&view);
    QCOMPARE(view.resizeMode(), QQuickWidget::SizeRootObjectToView);
    QCOMPARE(contextValue(view, "bigBookCoverWidth").toInt(), 160);
    QCOMPARE(contextValue(view, "bigBookCoverHeight").toInt(), 224);
    QCOMPARE(contextValue(view, "mediumBookCoverWidth").toInt(), 86);
    QCOMPARE(contextValue(view, "mediumBookCoverHeight").toInt(), 131);
    QCOMPARE(contextValue(view, "smallBookCoverWidth").toInt(), 50);
    QCOMPARE(contextValue(view, "smallBookCoverHeight").toInt(), 69);
    QCOMPARE(contextValue(view, "network").value<QObject *>(), NetworkAccessManager::instance());
    QCOMPARE(contextValue(view, "hasHighDpiSupport").toBool(), true);
    QCOMPARE(contextValue(view, "dpiScaleX").toDouble(), 1.0);
    QCOMPARE(contextValue(view, "dpiScaleY").toDouble(), 1.0);

    // Each of the 99 names must appear as an attr_ property holding a 36-character string, the
    // length of the values listed below.
    QCOMPARE(UIBase::attributePropertyNames().size(), 99);
    // A sample with exact expected values; the loop after it checks only the length for every
    // other name.
    const QList<QPair<const char *, const char *>> read = {
        { "attr_Title", "65534960-94f7-4cb8-b473-d2ce34740f44" },
        { "attr_Author", "20514d7d-7591-49a4-a62d-f5c02a8f5edd" },
        { "attr_Year", "264a88e1-62df-4291-95bd-e1c8ae3ed544" },
        { "attr_Publisher", "8af805fc-27c2-4753-af4e-24f8e680bfff" },
        { "attr_Isbn", "86bd46fb-33b9-44e7-8887-c083d8f73699" },
        { "attr_Description", "f312e645-a3c9-46a9-b7ca-fce072a1cd65" },
        { "attr_Size", "5f254a1a-4c36-4dbf-9afe-6ae6b1f53466" },
        { "attr_BookStatus", "2f02429a-4102-4990-a6a4-1eb96b8a2a48" },
        { "attr_AgeRestricted", "a0c1acf5-49b2-4231-ab0b-28f8470a9eb7" },
        { "attr_Narrator", "1d5a57aa-4c18-402e-9dbf-0dad6db5ad2d" },
        { "attr_Duration", "ac225e8c-acdd-4979-b4e3-c3cfd22ccf51" },
    };
    for (const auto &[name, guid] : read)
        QCOMPARE(contextValue(view, name).toString(), QString::fromLatin1(guid));
    for (const QString &name : UIBase::attributePropertyNames()) {
        // The list holds bare names; the attr_ prefix is added here.
        const QString value = view.rootContext()->contextProperty("attr_" + name).toString();
        QVERIFY2(value.size() == 36, qPrintable(name));
    }
    // Rows outside the QML table are no context properties.
    QVERIFY(!contextValue(view, "attr_AvailableWithAdobeDrm").isValid());
    QVERIFY(!contextValue(view, "attr_FulfillmentTokenId").isValid());
}

// prepareQMLView emits prepareQMLViewRequest so a listener can add properties; a view prepared
// before anyone listens keeps only UIBase's own properties, while a QMLDialog's view goes through
// the same path and also gets dialog, pointing at the dialog.
void TestUiDialogs::viewPreparedAfterWindowGetsItsProperties()
{
    QQuickWidget before;
    UIBase::instance()->prepareQMLView(&before);

    // What the main window does while it exists.
    QObject window;
    // window is the connection's context object, so the connection ends when window is destroyed
    // at the end of this test and does not reach later tests.
    connect(UIBase::instance(), &UIBase::prepareQMLViewRequest, &window, [&](QQuickWidget *view) {
        view->rootContext()->setContextProperty(QStringLiteral("ui"), &window);
        view->rootContext()->setContextProperty(QStringLiteral("normalFontSize"), 13);
    });
    // Created after the connection, so the preparation of its view reaches the slot.
    QMLDialog dialog;
    QQuickWidget after;
    UIBase::instance()->prepareQMLView(&after);

    for (QQuickWidget *view : { dialog.view(), &after }) {
        QCOMPARE(contextValue(*view, "ui").value<QObject *>(), &window);
        QCOMPARE(contextValue(*view, "normalFontSize").toInt(), 13);
        QCOMPARE(contextValue(*view, "smallBookCoverWidth").toInt(), 50);
        QVERIFY(contextValue(*view, "attr_Title").isValid());
    }
    QCOMPARE(contextValue(*dialog.view(), "dialog").value<QObject *>(), &dialog);
    // before was prepared with no listener, so it has the attr_ properties but not ui or
    // normalFontSize.
    QVERIFY(!contextValue(before, "ui").isValid());
    QVERIFY(!contextValue(before, "normalFontSize").isValid());
    QVERIFY(contextValue(before, "attr_Title").isValid());
}

void TestUiDialogs::nullViewIsIgnored()
{
    QSignalSpy prepared(UIBase::instance(), &UIBase::prepareQMLViewRequest);
    // A null view is dropped before the request signal, so listeners never receive nullptr.
    UIBase::instance()->prepareQMLView(nullptr);
    QCOMPARE(prepared.count(), 0);
}

void TestUiDialogs::parentlessDialogCentredOnDesktop()
{
    // Waits until no window is active, so the check below compares against the primary screen
    // alone.
    QTRY_VERIFY(!QApplication::activeWindow());
    QMLDialog dialog;
    QVERIFY(!dialog.parentWidget());
    dialog.setDialogSize(QSize(300, 200));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    const QPoint desktopCentre = QGuiApplication::primaryScreen()->geometry().center();
    // Frame geometry includes the window frame, so the whole window is centred, not just its
    // client area.
    QCOMPARE(dialog.frameGeometry().center(), desktopCentre);

    // A later show does not centre it again.
    dialog.hide();
    dialog.move(5, 5);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    // Centring happens only at the first show; a position set between shows is kept.
    QCOMPARE(dialog.pos(), QPoint(5, 5));
}

// Centring uses the direct parent widget, not its top-level window: the 120x60 dialog's frame
// centre must equal the global centre of the 200x100 inner widget.
void TestUiDialogs::dialogCentredOnParentInsideWindow()
{
    QWidget window;
    window.setGeometry(100, 80, 600, 400);
    auto *inner = new QWidget(&window);
    inner->setGeometry(300, 200, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, EventWaitMs));

    QMLDialog dialog(inner);
    dialog.setDialogSize(QSize(120, 60));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    const QRect onScreen(inner->mapToGlobal(QPoint(0, 0)), inner->size());
    QCOMPARE(dialog.frameGeometry().center(), onScreen.center());
}

// QML is loaded lazily: setSource only stores the URL, and the first show sets the view's source,
// loads once under a wait cursor and sizes the root to the view; later shows reuse it. The QML
// counts its own creations through the dialog's result store.
void TestUiDialogs::qmlLoadsOnceAtFirstShow()
{
    // Component.onCompleted adds one to loads each time the root is created; an unset result reads
    // as undefined, so || 0 starts the count at 1.
    const QString url = writeQml(QStringLiteral("Counted.qml"),
        "import QtQuick 2.0\nRectangle { objectName: \"root\"; color: \"white\"\n"
        "  Component.onCompleted: dialog.setResult(\"loads\", "
        "(dialog.getResult(\"loads\") || 0) + 1) }\n");
    QVERIFY(!url.isEmpty());

    QMLDialog dialog;
    QSignalSpy shown(&dialog, &QMLDialog::dialogShown);
    QSignalSpy hidden(&dialog, &QMLDialog::dialogHidden);
    QList<int> cursorsDuringLoad;
    // Records the override cursor at the moment the view becomes Ready; -1 stands for no override
    // cursor.
    connect(dialog.view(), &QQuickWidget::statusChanged, this, [&](QQuickWidget::Status status) {
        if (status == QQuickWidget::Ready) {
            const QCursor *cursor = QApplication::overrideCursor();
            cursorsDuringLoad.append(cursor ? cursor->shape() : -1);
        }
    });
    dialog.setDialogSize(QSize(400, 420));
    dialog.setSource(url);
    QCOMPARE(dialog.loadCount(), 0);
    QVERIFY(dialog.view()->source().isEmpty());

    dialog.show();
    QCOMPARE(shown.count(), 0); // queued: arrives from the event loop once the dialog is up
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    QCOMPARE(dialog.loadCount(), 1);
    QCOMPARE(dialog.view()->source(), QUrl(url));
    QCOMPARE(dialog.getResult(QStringLiteral("loads")).toInt(), 1);
    // Exactly one Ready status came while the wait cursor was set, and the override is gone once
    // loading ends.
    QCOMPARE(cursorsDuringLoad, QList<int> { Qt::WaitCursor });
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(dialog.size(), QSize(400, 420));
    QQuickItem *root = dialog.view()->rootObject();
    QVERIFY(root);
    QCOMPARE(root->width(), qreal(dialog.view()->width()));
    QCOMPARE(root->height(), qreal(dialog.view()->height()));
    QTRY_COMPARE(shown.count(), 1);

    dialog.hide();
    // dialogHidden arrives at once on hide, unlike the queued dialogShown.
    QCOMPARE(hidden.count(), 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    // Lets a queued dialogShown arrive if one had been posted, so the count of 1 shows the second
    // show emits none.
    QCoreApplication::processEvents();
    QCOMPARE(dialog.loadCount(), 1);
    QCOMPARE(dialog.getResult(QStringLiteral("loads")).toInt(), 1);
    QCOMPARE(shown.count(), 1);
}

// execLater defers exec to the event loop and folds repeated calls into one run; afterwards the
// dialog is deleted, which the QPointer sees as null.
void TestUiDialogs::execLaterTwiceRunsOnce()
{
    CountingDialog::runs = 0;
    QPointer<CountingDialog> dialog = new CountingDialog;
    dialog->execLater();
    dialog->execLater();
    QCOMPARE(CountingDialog::runs, 0);
    QTRY_VERIFY(!dialog); // run, then deleted
    QCOMPARE(CountingDialog::runs, 1);
}

// The store keeps one value per key, a later write replacing the earlier one and other keys
// untouched; an unset key reads as an invalid QVariant.
void TestUiDialogs::resultStore()
{
    QMLDialog dialog;
    QVERIFY(!dialog.getResult(QStringLiteral("rating")).isValid());
    dialog.setResult(QStringLiteral("rating"), 1);
    dialog.setResult(QStringLiteral("rating"), 2);
    QCOMPARE(dialog.getResult(QStringLiteral("rating")), QVariant(2));
    dialog.setResult(QStringLiteral("text"), QStringLiteral("x"));
    QCOMPARE(dialog.getResult(QStringLiteral("rating")), QVariant(2));
    QCOMPARE(dialog.getResult(QStringLiteral("text")), QVariant(QStringLiteral("x")));
}

// setCloseButtonVisible notifies even when the value is unchanged, so two writes of true give two
// signals. titleBarVisible reads false until the dialog is shown, and false again after it is
// switched off.
void TestUiDialogs::propertyWritesAlwaysNotify()
{
    QMLDialog dialog;
    QSignalSpy closeButton(&dialog, &QMLDialog::closeButtonVisibleChanged);
    QSignalSpy titleBar(&dialog, &QMLDialog::titleBarVisibleChanged);
    QVERIFY(dialog.closeButtonVisible());
    dialog.setCloseButtonVisible(true);
    dialog.setCloseButtonVisible(true);
    QCOMPARE(closeButton.count(), 2);
    dialog.setTitleBarVisible(true);
    QCOMPARE(titleBar.count(), 1);

    QVERIFY(!dialog.titleBarVisible()); // not shown yet
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    QVERIFY(dialog.titleBarVisible());
    dialog.setTitleBarVisible(false);
    QVERIFY(!dialog.titleBarVisible());
}

// Escape must reject the dialog exactly once and hide it.
void TestUiDialogs::escapeRejects()
{
    QMLDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestUiDialogs::openDialogCount()
{
    // Counts are taken relative to the start, since dialogs from earlier tests may still be alive;
    // each construction adds one and each destruction removes one, the parented dialog included.
    const int before = QMLDialog::openDialogCount();
    {
        QMLDialog first;
        auto *second = new QMLDialog(&first);
        QCOMPARE(QMLDialog::openDialogCount(), before + 2);
        delete second;
        QCOMPARE(QMLDialog::openDialogCount(), before + 1);
    }
    QCOMPARE(QMLDialog::openDialogCount(), before);
}

QTEST_MAIN(TestUiDialogs)
#include "tst_ui_dialogs.moc"
