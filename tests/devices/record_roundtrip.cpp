// Reads, changes, writes and reads again records of generated shapes, as many as asked for:
//   record_roundtrip [count] [first seed]
// Prints the seed and the reason of every record whose changes would not be written back as
// they were made, and how many records were read at all (nothing is promised for the others);
// ends with 1 when there was one.

#include "recordroundtrip.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const quint32 count = args.size() > 1 ? args.at(1).toUInt() : 10000;
    const quint32 first = args.size() > 2 ? args.at(2).toUInt() : 1;
    quint32 failed = 0;
    quint32 accepted = 0;
    for (quint32 seed = first; seed < first + count; ++seed) {
        bool read = false;
        const QString failure
            = recordroundtrip::roundTripFailure(recordroundtrip::generatedRecord(seed), &read);
        accepted += read;
        if (!failure.isEmpty()) {
            ++failed;
            std::printf("seed %u: %s\n", seed, qPrintable(failure));
            std::fflush(stdout);
        }
    }
    std::printf("%u records, %u read, %u not written back as read\n", count, accepted, failed);
    return failed ? 1 : 0;
}
