/*
 * Records kit callbacks in plain lists, so a test can check what a stream, a partition operation
 * or a device listener reported, and in what order. RecordingStreamClient turns property, length
 * and end-of-properties calls into lines of `events`, keeps every delivered chunk with its offset
 * and end flag, and can run a test's hook after bytes or an error. RecordingPartitionClient keeps
 * progress fractions, errors and the last result with its URL. RecordingListener writes each
 * device and partition change as one line holding the numbers it was given.
 */
#pragma once

// Recording kit clients for the device tests.

#include "dpqt.h"
#include "dpdev.h"
#include "dpio.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One bytesReady call as delivered; the offset is kept as given and not checked against earlier
// chunks.
struct Chunk
{
    std::size_t offset;
    QByteArray bytes;
    bool eof;
};

class RecordingStreamClient : public dpio::StreamClient
{
public:
    int getInterfaceID() override { return dp::IID_StreamClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void propertyReady(const dp::String &name, const dp::String &value) override
    {
        events << QStringLiteral("property %1=%2")
                      .arg(dpStringToQString(name), dpStringToQString(value));
    }
    void totalLengthReady(std::size_t length) override
    {
        events << QStringLiteral("length %1").arg(length);
    }
    void propertiesReady() override { events << QStringLiteral("end"); }
    void bytesReady(std::size_t offset, const dp::Data &bytes, bool eof) override
    {
        chunks.append(Chunk { offset, dpDataToQByteArray(bytes), eof });
        // The hook runs after the chunk is appended, so it already sees that chunk in `chunks`.
        if (onBytes)
            onBytes();
    }
    void reportError(const dp::String &error) override
    {
        errors << dpStringToQString(error);
        if (onError)
            onError();
    }

    // Joins the chunks in arrival order and ignores their offsets, so it equals the stream's
    // content only when chunks came in order, without gaps or overlaps.
    QByteArray allBytes() const
    {
        QByteArray all;
        for (const Chunk &c : chunks)
            all += c.bytes;
        return all;
    }

    QStringList events;
    QStringList errors;
    QList<Chunk> chunks;
    std::function<void()> onBytes;
    std::function<void()> onError;
};

class RecordingPartitionClient : public dpio::PartitionClient
{
public:
    int getInterfaceID() override { return dp::IID_PartitionClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportProgress(double fraction) override { progress << fraction; }
    void reportError(const dp::String &error) override { errors << dpStringToQString(error); }
    // Each call bumps the count; the URL is cleared first, so a null result, or one without the
    // property interface, leaves it empty instead of keeping the previous result's URL.
    void finished(dp::Unknown *result) override
    {
        ++finishedCount;
        lastResult = result;
        resultUrl.clear();
        if (result) {
            // The cast relies on getOptionalInterface answering that name with a pointer of that
            // type.
            if (auto *props = static_cast<dp::PropertyObject *>(
                    result->getOptionalInterface("dp::PropertyObject")))
                resultUrl = dpStringToQString(props->getProperty("URL"));
        }
    }

    QList<double> progress;
    QStringList errors;
    int finishedCount = 0;
    // Kept as given; the client neither retains nor releases it.
    dp::Unknown *lastResult = nullptr;
    QString resultUrl;
};

class RecordingListener : public dpdev::DeviceListener
{
public:
    int getInterfaceID() override { return dp::IID_DeviceListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportError(int p, int d, const dp::String &e) override
    {
        events << QStringLiteral("error %1 %2 %3").arg(p).arg(d).arg(dpStringToQString(e));
    }
    void deviceChanged(int p, int d) override
    {
        events << QStringLiteral("changed %1 %2").arg(p).arg(d);
    }
    void deviceAdded(int p, int d, dpdev::Device *) override
    {
        events << QStringLiteral("device+ %1 %2").arg(p).arg(d);
    }
    void deviceRemoved(int p, int d, dpdev::Device *) override
    {
        events << QStringLiteral("device- %1 %2").arg(p).arg(d);
    }
    void partitionAdded(int p, int d, int i, dpio::Partition *partition) override
    {
        events << QStringLiteral("partition+ %1 %2 %3 %4")
                      .arg(p)
                      .arg(d)
                      .arg(i)
                      .arg(dpStringToQString(partition->getRootURL()));
    }
    void partitionRemoved(int p, int d, int i, dpio::Partition *partition) override
    {
        events << QStringLiteral("partition- %1 %2 %3 %4")
                      .arg(p)
                      .arg(d)
                      .arg(i)
                      .arg(dpStringToQString(partition->getRootURL()));
    }

    QStringList events;
};
