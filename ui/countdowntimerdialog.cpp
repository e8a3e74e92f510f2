/*
 * Builds the book-expired count-down dialog from a QML page. The step length lives in one
 * file-wide value that every instance reads when it is built.
 */
#include "countdowntimerdialog.h"

namespace {
int tickMs = 1000;
} // namespace

CountDownTimerDialog::CountDownTimerDialog(QWidget *parent)
    : QMLDialog(parent)
{
    setObjectName(QStringLiteral("CountDownTimerDialog"));
    setCloseButtonVisible(false);
    setWindowTitle(tr("Book Expired."));
    setContextProperty(QStringLiteral("tickInterval"), tickMs);
    setSource(QStringLiteral("qrc:///QML/CloseEBookTimerDialog.qml"));
    setDialogSize(QSize(400, 120));
}

int CountDownTimerDialog::tickInterval()
{
    return tickMs;
}

void CountDownTimerDialog::setTickInterval(int ms)
{
    // Zero or a negative value restores 1000.
    tickMs = ms > 0 ? ms : 1000;
}
