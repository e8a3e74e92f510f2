// Figures for reading outside markup (outsidePlainText and sanitizedRichText), shape by shape:
//  - time per MB of each shape, as a ratio to plain text of the same size read the same way;
//  - peak memory while one shape is read, as a multiple of the markup's own size (UTF-16), each
//    measured in a child run of this program that resets its peak before reading.
// The shapes are those that a reader which looks back, looks ahead or keeps too much pays for:
// long link addresses, deep nesting, tags and comments left open, runs of entities, many small
// blocks.
//
//   bench_outside_text [--mb SIZE] [--memory-mb SIZE] [--rounds N] [--shapes a,b,...]
#include "benchtiming.h"
#include "outsidetext.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

namespace {

// Every timed read and the child's read store a result size here, so the calls' results are used
// and the calls are not dropped as dead code.
volatile qsizetype g_sink = 0;

// A shape's name is what --shapes and the child's first argument match; make builds its markup and
// description is printed beside its figures.
struct Shape
{
    const char *name;
    const char *description;
    std::function<QString(qsizetype)> make; // markup of about that many characters
};

// Repeats a piece up to about size characters.
QString repeated(const QString &piece, qsizetype size)
{
    // Takes size / piece.size() copies, rounded down but at least one. For example, a 45-character
    // piece with a size of 100 gives 2 copies (90 characters), and a size below 45 still gives one
    // copy, so the result can exceed the size asked for.
    return piece.repeated(std::max<qsizetype>(1, size / piece.size()));
}

// Built once, on the first call. Pointers that shapeNamed hands out stay valid for the whole run.
// The order matters because main takes the front shape, plain, as the baseline for every other
// shape.
const std::vector<Shape> &shapes()
{
    static const std::vector<Shape> all {
        { "plain", "plain text: words and blanks",
            [](qsizetype n) {
                return repeated(QStringLiteral("The quick brown fox jumps over the lazy dog. "), n);
            } },
        { "link-twice", "two links with one long address, then words",
            [](qsizetype n) {
                // The address takes a quarter of n, and the tag appears twice, so about half of
                // the markup is address. If the two tags already exceed n, repeated still adds one
                // "words ".
                const QString address
                    = QStringLiteral("https://e.org/") + QStringLiteral("x").repeated(n / 4);
                const QString tag = QStringLiteral("<a href=\"%1\">").arg(address);
                return tag + QStringLiteral("a</a>") + tag
                    + repeated(QStringLiteral("words "), n - 2 * tag.size());
            } },
        { "links", "many short links between words",
            [](qsizetype n) {
                return repeated(QStringLiteral("<a href=https://e.org/>w</a> "), n);
            } },
        { "link-looks", "one long address over words of changing looks",
            [](qsizetype n) {
                // One address of half of n characters comes first, and everything after it lies
                // inside that link.
                const QString tag = QStringLiteral("<a href=\"https://e.org/%1\">")
                                        .arg(QStringLiteral("x").repeated(n / 2));
                return tag + repeated(QStringLiteral("<b>w</b> w "), n - tag.size());
            } },
        { "nesting", "deep nesting of inline, block and list tags, then a word",
            [](qsizetype n) {
                // Each copy opens eight tags and none is ever closed, so nesting deepens with
                // every copy until the single word at the end.
                return repeated(QStringLiteral("<b><i><u><div><ul><li><h2><pre>"), n)
                    + QStringLiteral("x");
            } },
        { "end-tags", "stray end tags between words",
            [](qsizetype n) {
                return repeated(QStringLiteral("w</b></ul></li></a></p></h1> "), n);
            } },
        { "open-tags", "start tags never ended, words between",
            [](qsizetype n) { return repeated(QStringLiteral("<b><i>bold <u>and more "), n); } },
        { "open-markup", "tags, comments and declarations left open",
            [](qsizetype n) {
                // Half of n goes to unfinished tags, comments and declarations. Then an attribute
                // quote opens and never closes, and the remaining words sit inside it.
                return repeated(QStringLiteral("a <b x <!-- <! <?"), n / 2)
                    + QStringLiteral("<a href='") + repeated(QStringLiteral("w "), n / 2);
            } },
        { "entities", "runs of named, numbered and unknown entities",
            [](qsizetype n) {
                // The piece ends with "&amp" and no semicolon, so in the repeated text that entity
                // runs straight into the next copy's "&lt;".
                return repeated(QStringLiteral("&lt;&#x1F600;&amp;&nosuch;&#65;&eacute;&amp"), n);
            } },
        { "paragraphs", "many small paragraphs",
            [](qsizetype n) { return repeated(QStringLiteral("<p>x"), n); } },
        { "items", "many list items in nested lists",
            [](qsizetype n) { return repeated(QStringLiteral("<ul><li>x<li>y</ul>"), n); } },
        { "breaks", "words and line breaks",
            [](qsizetype n) { return repeated(QStringLiteral("x<br>"), n); } },
        { "escapes", "characters that rich text escapes",
            [](qsizetype n) { return repeated(QStringLiteral("\"<'> & "), n); } },
        { "addresses", "links to thousands of different addresses",
            [](qsizetype n) {
                // Pieces are appended until the size reaches n, so the result can overshoot by one
                // piece. Each piece carries its own number, which makes every address different.
                QString markup;
                for (int i = 0; markup.size() < n; ++i)
                    markup += QStringLiteral("<a href=https://e.org/%1>w</a> <b>w</b> ").arg(i);
                return markup;
            } },
        { "cjk-addresses", "links to thousands of different addresses of CJK letters",
            [](qsizetype n) {
                // Five CJK characters repeated 20 times, so each address starts with the same 100
                // letters before its number.
                const QString letters
                    = QStringLiteral("\u66f8\u5e97\u56f3\u66f8\u9928").repeated(20);
                QString markup;
                for (int i = 0; markup.size() < n; ++i)
                    markup += QStringLiteral("<a href=https://e.org/%1%2>w</a> <b>w</b> ")
                                  .arg(letters)
                                  .arg(i);
                return markup;
            } },
        { "odd-addresses", "links to thousands of different addresses the parser rewrites",
            [](qsizetype n) {
                QString markup;
                for (int i = 0; markup.size() < n; ++i)
                    markup += QStringLiteral("<a href=HTTPS://E.ORG/%1>w</a> <b>w</b> ").arg(i);
                return markup;
            } },
        { "wide-address", "one long address of letters that are percent-encoded, over words",
            [](qsizetype n) {
                // U+20AC, the euro sign, repeated n / 2 times, giving one address of non-ASCII
                // letters.
                const QString tag = QStringLiteral("<a href=\"https://e.org/%1\">")
                                        .arg(QString(QChar(0x20AC)).repeated(n / 2));
                return tag + repeated(QStringLiteral("<b>w</b> w "), n - tag.size());
            } },
        { "attributes", "very long attribute values on tags that keep none",
            [](qsizetype n) {
                // The 4,096-character value appears three times in each piece, so one piece is
                // over 12,000 characters and even a small n yields at least that much.
                const QString value = QStringLiteral("v").repeated(4096);
                return repeated(
                    QStringLiteral("<b title=\"%1\" style='%1'>w</b> <p x=%1>w ").arg(value), n);
            } },
        { "open-link", "a link's start tag never closed, then words",
            [](qsizetype n) {
                return QStringLiteral("w <a href=https://e.org/ ")
                    + repeated(QStringLiteral("w "), n);
            } },
        { "deep-lists", "lists nested 10,000 deep, again and again",
            [](qsizetype n) {
                // One nest is 10,000 × 9 opening characters plus 10,000 × 10 closing characters,
                // 190,000 in all. For 1 MB (1,048,576 characters) this gives 5 nests.
                const QString nest = QStringLiteral("<ul><li>x").repeated(10000)
                    + QStringLiteral("</li></ul>").repeated(10000);
                return repeated(nest, n);
            } },
        { "skipped", "a script never ended, full of other end tags",
            [](qsizetype n) {
                // "</scrip" is one letter short of the script end tag, so nothing after the script
                // start tag ends it.
                return QStringLiteral("w <script>") + repeated(QStringLiteral("</b></scrip w "), n);
            } },
    };
    return all;
}

// A linear search by name that returns nullptr for an unknown name. The child turns that nullptr
// into exit code 2.
const Shape *shapeNamed(const QString &name)
{
    for (const Shape &shape : shapes()) {
        if (name == QLatin1String(shape.name))
            return &shape;
    }
    return nullptr;
}

using Reader = QString (*)(const QString &);

// Every name other than "rich" selects outsidePlainText.
Reader readerNamed(const QString &name)
{
    return name == QLatin1String("rich") ? &sanitizedRichText : &outsidePlainText;
}

// Finds the line of /proc/self/status that starts with the field and returns the first word after
// it, the figure in kilobytes; "VmHWM:   5120 kB" gives 5120. Returns -1 if the file cannot be
// opened or the field is absent.
qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The child run: builds the markup, resets the peak, reads it, prints the peak's growth in bytes.
int memoryChild(const QString &shapeName, const QString &function, double mb)
{
    const Shape *shape = shapeNamed(shapeName);
    if (!shape)
        return 2;
    // The size is in characters: 10 MB gives 10,485,760 characters.
    QString markup = shape->make(qsizetype(mb * (1 << 20)));
    // Drops spare capacity so that the reported markup size, size × 2 bytes of UTF-16, matches
    // what the string holds.
    markup.squeeze();
    // On Linux, writing "5" here resets the peak resident size (VmHWM) to the current one. If that
    // fails, the child exits with 3 and the parent prints "not measured".
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 3;
    clear.close();
    // Taken after the reset and before the read, so peak minus before is the growth during the
    // read alone, converted from kilobytes to bytes when printed.
    const qint64 before = statusKilobytes("VmRSS:");
    const QString result = readerNamed(function)(markup);
    const qint64 peak = statusKilobytes("VmHWM:");
    g_sink = result.size();
    QTextStream(stdout) << (peak - before) * 1024 << ' ' << markup.size() * 2 << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // The child is recognised only by exactly four arguments after the program name: shape, reader
    // and size in MB.
    if (args.size() == 5 && args.at(1) == QLatin1String("--memory-child"))
        return memoryChild(args.at(2), args.at(3), args.at(4).toDouble());

    double mb = 1;
    double memoryMb = 10;
    int rounds = 5;
    QStringList chosen;
    // Arguments are read as flag and value pairs. An unknown flag skips its value, a trailing flag
    // with no value is ignored, and a number that does not parse becomes 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--mb"))
            mb = args.at(i + 1).toDouble();
        else if (args.at(i) == QLatin1String("--memory-mb"))
            memoryMb = args.at(i + 1).toDouble();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--shapes"))
            chosen = args.at(i + 1).split(QLatin1Char(','));
    }

    QTextStream out(stdout);
    const int cpu = bench::pinToOneCpu();
    const qsizetype size = qsizetype(mb * (1 << 20));
    // The plain baseline is built once and timed again beside every shape for both readers.
    const QString plain = shapes().front().make(size);
    QStringList ratios;
    for (const char *function : { "plain", "rich" }) {
        const Reader read = readerNamed(QLatin1String(function));
        out << (read == &outsidePlainText ? "outsidePlainText" : "sanitizedRichText") << ", " << mb
            << " MB of markup (in characters) per shape; ms per MB, then peak memory of a "
            << memoryMb << " MB read\n";
        out.flush();
        for (const Shape &shape : shapes()) {
            if (!chosen.isEmpty() && !chosen.contains(QLatin1String(shape.name)))
                continue;
            const QString markup = shape.make(size);
            const double markupMb = double(markup.size()) / (1 << 20);
            const double plainMb = double(plain.size()) / (1 << 20);
            qsizetype outputSize = 0;
            // figures[0] holds the shape's reads and figures[1] the plain text's, in the order
            // given.
            const std::vector<bench::Figure> figures = bench::compare(
                {
                    { {},
                        [&] {
                            outputSize = read(markup).size();
                            g_sink = outputSize;
                        } },
                    { {}, [&] { g_sink = read(plain).size(); } },
                },
                rounds, 1);
            // Medians are divided by the actual sizes, not the requested one, because shapes
            // overshoot or fall short of it.
            const double perMb = figures[0].median / markupMb;
            const double plainPerMb = figures[1].median / plainMb;

            // Every shape and reader gets a fresh process, so the peak counts no memory from
            // earlier reads. The wait has no timeout.
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--memory-child"), QLatin1String(shape.name),
                    QLatin1String(function), QString::number(memoryMb) });
            QString memory = QStringLiteral("not measured");
            if (child.waitForFinished(-1) && child.exitCode() == 0) {
                // The child prints "peak markupBytes". A missing value parses as 0, and a zero
                // input gives a multiple of 0.
                const QList<QByteArray> figure = child.readAllStandardOutput().trimmed().split(' ');
                const double peak = figure.value(0).toDouble();
                const double input = figure.value(1).toDouble();
                memory = QStringLiteral("%1 MB, %2x the markup")
                             .arg(peak / (1 << 20), 0, 'f', 1)
                             .arg(input > 0 ? peak / input : 0, 0, 'f', 2);
            }
            // A width of -11 pads the name to 11 characters, aligned left. The output figure is
            // output characters per markup character.
            out << QStringLiteral(
                "  %1 %2 ms/MB (plain text %3 ms/MB), output %4x, peak %5 -- %6\n")
                       .arg(QLatin1String(shape.name), -11)
                       .arg(perMb, 8, 'f', 1)
                       .arg(plainPerMb, 0, 'f', 1)
                       .arg(double(outputSize) / markup.size(), 0, 'f', 2)
                       .arg(memory, QLatin1String(shape.description));
            out.flush();
            // Collected across both readers and printed together at the end. A plain time of 0
            // gives a ratio of 0 rather than a division by zero.
            ratios << QStringLiteral("%1, %2 / plain text: %3")
                          .arg(QLatin1String(function), QLatin1String(shape.name))
                          .arg(plainPerMb > 0 ? perMb / plainPerMb : 0, 0, 'f', 2);
        }
    }
    // The method goes after all figures, just above the ratios.
    bench::printMethod(out, cpu, rounds, 1);
    out << "Ratios (of medians, time per MB):\n";
    for (const QString &line : std::as_const(ratios))
        out << "  " << line << '\n';
    return 0;
}
