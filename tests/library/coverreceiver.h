#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// Stands in for the cover item: keeps what it was answered.
class CoverReceiver : public QObject
{
    Q_OBJECT
public:
    int answers = 0;
    QString bookId;
    int size = -1;
    QImage image;

public slots:
    void onCoverDownloaded(const QString &id, int sizeClass, const QImage &cover)
    {
        ++answers;
        bookId = id;
        size = sizeClass;
        image = cover;
    }
};
