// Telling whether the patron's books are on an e-reader, as a look at the reader does for every
// loan: a folder of books copied to a "device" (a temporary folder), each asked about in turn. The
// first round reads what each copy says it is (a few of its bytes); the rounds after it come while
// nothing changed. Prints the time and the bytes read per round, the bytes being what a slow USB
// volume would have to deliver. Never fails. Options: --books N, --megabytes M (each book),
// --rounds R.

#include "benchtiming.h"
#include "booktransfer.h"
#include "fileaccess.h"
#include "readcounting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int books = bench::option(args, QStringLiteral("--books"), 30);
    const int megabytes = bench::option(args, QStringLiteral("--megabytes"), 4);
    const int rounds = bench::option(args, QStringLiteral("--rounds"), 10);
    QTextStream out(stdout);
    bench::pinToOneCpu();

    QTemporaryDir pc;
    QTemporaryDir device;
    const QString folder = device.path() + QStringLiteral("/Books");
    QDir().mkpath(folder);
    ReadCount reads;
    ReadCountingAccess access(device.path(), &reads);
    std::vector<std::pair<QString, QString>> pairs; // local file, its copy
    for (int i = 0; i < books; ++i) {
        QByteArray bytes(megabytes * 1024 * 1024, char('a' + i % 26));
        bytes.replace(0, 8, QByteArray::number(100000000 + i));
        const QString local = pc.filePath(QStringLiteral("%1.epub").arg(i));
        const QString copy = folder + QStringLiteral("/Book %1.epub").arg(i);
        for (const QString &path : { local, copy }) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                out << "cannot write " << path << Qt::endl;
                return 1;
            }
        }
        pairs.emplace_back(local, copy);
    }

    out << books << " books of " << megabytes << " MB on the device\n";
    std::vector<double> later;
    for (int round = 0; round <= rounds; ++round) {
        reads.forget();
        int found = 0;
        const double start = bench::nowMs();
        QList<devices::FileAccess::Entry> entries;
        for (const auto &[local, copy] : pairs) {
            entries.clear();
            access.listFolder(folder, &entries);
            found += BookTransfer::holdsBook(&access, copy, local) ? 1 : 0;
        }
        const double ms = bench::nowMs() - start;
        if (round == 0)
            out << "first round (copies looked at): " << QString::number(ms, 'f', 2) << " ms, "
                << reads.bytes / 1024 << " KB read, " << found << " found\n";
        else
            later.push_back(ms);
        if (round == rounds)
            out << "each later round: " << reads.bytes / 1024 << " KB read, " << found
                << " found\n";
    }
    const bench::Figure f = bench::summarise(later);
    out << "later rounds: median " << QString::number(f.median, 'f', 3) << " ms (low "
        << QString::number(f.low, 'f', 3) << ", high " << QString::number(f.high, 'f', 3)
        << ") over " << rounds << " rounds" << Qt::endl;
    return 0;
}
