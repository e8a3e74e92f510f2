#pragma once

// Process-wide host of the document kit: brings the kit and the device layer up on first use,
// lends the kit its timers and resource files, owns the network access manager of all kit
// traffic and turns kit error strings into user texts.

#include "dptimer.h"

#include <QBasicTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;

namespace devices {
enum class UnsavedChanges; // libraryindex.h
}

class TimerProvider;

// One kit timer: a Qt timer of the GUI thread that calls the kit's client every period.
class Timer : public QObject, public dptimer::Timer
{
public:
    Timer(dptimer::TimerClient *client, TimerProvider *provider);
    ~Timer() override;

    int getInterfaceID() override { return dp::IID_Timer; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void release() override;
    void setTimeout(int ms) override;
    void cancel() override;

    dptimer::TimerClient *client() const { return m_client; }
    // -1 until the first setTimeout; a cancel leaves it.
    int requestedInterval() const { return m_interval; }
    bool isActive() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    dptimer::TimerClient *m_client;
    QBasicTimer m_timer;
    int m_interval = -1;
    TimerProvider *m_provider;
    bool m_firing = false;
    bool m_released = false;
};

class TimerProvider : public QObject, public dptimer::TimerProvider
{
public:
    TimerProvider();
    ~TimerProvider() override;

    int getInterfaceID() override { return dp::IID_TimerProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dptimer::Timer *createTimer(dptimer::TimerClient *client) override;

    // Live timers in order of creation.
    QList<Timer *> liveTimers() const { return m_live; }
    bool isLive(Timer *timer) const { return m_live.contains(timer); }

private:
    friend class Timer;
    QList<Timer *> m_live;
};

class EBookSupport : public QObject
{
    Q_OBJECT

public:
    static EBookSupport *instance();
    // Tells the patron that changes to a book's library record are not saved, and why (the
    // libraries call it): they wait, the record having no room for them; they were not kept, the
    // record being one the library could not read; or they are lost, the record's file not
    // written as the program closed.
    static void tellChangesWait(
        const QString &recordUrl, const QString &title, devices::UnsavedChanges why);
    // Closes the libraries at the program's end: they write what waits in them, and what they
    // cannot write is told before this returns, with every box of it not yet shown. Where the
    // patron cannot answer (the end was asked for from another start: patronAnswers false, or
    // Screen::endAsked()), the log has it instead. Called once the application's event
    // loop has returned.
    static void closeLibraries(bool patronAnswers);

    QNetworkAccessManager *networkAccessManager();

    void setNetworkTimeout(int ms);
    int networkTimeout() const;
    void setCurrentNetStreamSize(unsigned int bytes);
    unsigned int currentNetStreamSize() const;

    // Stops every open network stream.
    void abortNetworkStreams();

    // Runs due kit timers at once inside the caller: with zeroOnly, only those whose last
    // request was 0 ms.
    void fireTimers(bool zeroOnly);

    static QMap<QString, QString> errorMessages();
    static QString translateError(const QString &kitError);

    static TimerProvider *timerProvider();

private:
    EBookSupport();
    ~EBookSupport() override;

    // Shows the boxes told and not yet shown, one after the other.
    static void showChangesNotSaved();

    QNetworkAccessManager *m_nam = nullptr;
};
