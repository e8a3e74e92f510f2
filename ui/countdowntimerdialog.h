#pragma once

#include "qmldialog.h"

// Tells the reader that its open book goes away: counts down and then closes itself, accepted.
// It offers no close button; besides the count, only Escape or the program closing its windows
// ends it (rejected).
class CountDownTimerDialog : public QMLDialog
{
    Q_OBJECT
public:
    explicit CountDownTimerDialog(QWidget *parent = nullptr);

    // Milliseconds of one step of the count; 1000 unless tests shorten it.
    static int tickInterval();
    static void setTickInterval(int ms);
};
