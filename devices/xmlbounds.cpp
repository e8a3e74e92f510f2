#include "xmlbounds.h"

#include "fileaccess.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace devices {

namespace {

// Counts the markup of a text in one pass. It needs no more of XML than where markup begins and
// ends: names, quoted values, comments, CDATA sections, processing instructions and the
// document type; the reader that follows judges the rest. Text that breaks off ends the count.
template <typename Unit> class ShapeScan
{
public:
    ShapeScan(const Unit *data, qsizetype size)
        : m_data(data)
        , m_size(size)
    { }

    bool run(QString *error, XmlShape *shape)
    {
        while (m_pos < m_size && m_refusal.isEmpty()) {
            const char16_t c = at(m_pos);
            if (c == u'&')
                reference();
            else if (c == u'<')
                markup();
            else
                ++m_pos;
        }
        if (shape) {
            shape->plain = m_plain;
            shape->declarations = m_declarations;
            shape->nodes = m_nodes;
        }
        if (m_refusal.isEmpty())
            return true;
        if (error) {
            qsizetype line = 1;
            for (qsizetype i = 0; i < m_pos && i < m_size; ++i)
                line += at(i) == u'\n';
            *error = QStringLiteral("line %1: %2").arg(line).arg(m_refusal);
        }
        return false;
    }

private:
    char16_t at(qsizetype i) const
    {
        if constexpr (sizeof(Unit) == 1)
            return static_cast<unsigned char>(m_data[i]);
        else
            return m_data[i];
    }

    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    bool startsWith(qsizetype i, const char *ascii) const
    {
        for (; *ascii; ++ascii, ++i) {
            if (i >= m_size || at(i) != char16_t(*ascii))
                return false;
        }
        return true;
    }

    // Past the next occurrence of the ASCII text from i on; the end when there is none.
    qsizetype after(qsizetype i, const char *ascii) const
    {
        const char16_t first = char16_t(*ascii);
        for (; i < m_size; ++i) {
            if (at(i) == first && startsWith(i, ascii))
                return i + qsizetype(qstrlen(ascii));
        }
        return m_size;
    }

    // Whether one of the five predefined entities is named from i on ("amp;" ...).
    bool predefinedAt(qsizetype i) const
    {
        return startsWith(i, "amp;") || startsWith(i, "lt;") || startsWith(i, "gt;")
            || startsWith(i, "apos;") || startsWith(i, "quot;");
    }

    void attributeDeclared()
    {
        if (++m_attributeDeclarations > XmlBounds::kAttributeDeclarations) {
            m_refusal = QStringLiteral("more than %1 attribute declarations")
                            .arg(XmlBounds::kAttributeDeclarations);
        }
    }

    void node()
    {
        if (++m_nodes > XmlBounds::kNodes) {
            m_refusal = QStringLiteral("more than %1 elements, attributes and other nodes")
                            .arg(XmlBounds::kNodes);
        }
    }

    // "&name;": the five predefined entities and character references are plain text.
    void reference()
    {
        qsizetype i = m_pos + 1;
        if (i < m_size && at(i) == u'#') {
            m_pos = i;
            return;
        }
        const qsizetype start = i;
        m_plain = m_plain && predefinedAt(start);
        if (!predefinedAt(start) && ++m_references > XmlBounds::kEntityReferences) {
            m_refusal = QStringLiteral("more than %1 references to declared entities")
                            .arg(XmlBounds::kEntityReferences);
        }
        m_pos = start;
    }

    void markup()
    {
        if (startsWith(m_pos, "<!--")) {
            // Comments and instructions are written back as they were read: still plain.
            node();
            m_pos = after(m_pos + 4, "-->");
        } else if (startsWith(m_pos, "<![CDATA[")) {
            node();
            m_plain = false;
            m_pos = after(m_pos + 9, "]]>");
        } else if (startsWith(m_pos, "<?")) {
            node();
            m_pos = after(m_pos + 2, "?>");
        } else if (startsWith(m_pos, "<!")) {
            m_plain = false;
            declaration();
        } else if (startsWith(m_pos, "</")) {
            // Stray end tags are the reader's to refuse; they must not make room for more depth.
            m_depth = qMax(0, m_depth - 1);
            m_pos = after(m_pos + 2, ">");
        } else {
            startTag();
        }
    }

    // One more attribute on the element being read.
    void attribute(int *count)
    {
        node();
        if (++*count > XmlBounds::kAttributesPerElement) {
            m_refusal = QStringLiteral("an element with more than %1 attributes")
                            .arg(XmlBounds::kAttributesPerElement);
        }
    }

    // One more namespace declaration on the element being read.
    void namespaceDeclared(int *count)
    {
        if (++*count > XmlBounds::kDeclarationsPerElement
            || ++m_declarations > XmlBounds::kDeclarations) {
            m_refusal = QStringLiteral("more than %1 namespace declarations on an element or %2 "
                                       "in all")
                            .arg(XmlBounds::kDeclarationsPerElement)
                            .arg(XmlBounds::kDeclarations);
        }
    }

    // Whether the attribute name that begins at nameStart and ends at the "=" at m_pos declares
    // a namespace: "xmlns" itself or "xmlns:" and a prefix.
    bool declaresNamespace(qsizetype nameStart) const
    {
        const qsizetype next = nameStart + 5;
        return nameStart >= 0 && startsWith(nameStart, "xmlns")
            && (next == m_pos || at(next) == u':' || isBlank(at(next)));
    }

    // The name of the element whose start tag goes on at m_pos.
    QString elementName() const
    {
        QString name;
        for (qsizetype i = m_pos; i < m_size && !isBlank(at(i)) && at(i) != u'/' && at(i) != u'>';
             ++i)
            name += QChar(at(i));
        return name;
    }

    // Past the value quoted at m_pos: the references in it count like those in text.
    void skipValue()
    {
        const char16_t quote = at(m_pos);
        for (++m_pos; m_pos < m_size && at(m_pos) != quote && m_refusal.isEmpty();) {
            if (at(m_pos) == u'&')
                reference();
            else
                ++m_pos;
        }
        ++m_pos;
    }

    // Past "&#...;" at i; whether the character it stands for is one that lets the text of a
    // declared entity hold markup ("<") or refer to other entities ("&", "%").
    bool markupCharacter(qsizetype *i) const
    {
        qsizetype j = *i + 2;
        const bool hex = j < m_size && at(j) == u'x';
        j += hex;
        uint value = 0;
        for (; j < m_size && at(j) != u';' && value <= 0x10FFFF; ++j) {
            const int digit = QChar(at(j)).digitValue();
            const char16_t lower = at(j) | 0x20;
            if (digit >= 0)
                value = value * (hex ? 16 : 10) + uint(digit);
            else if (hex && lower >= u'a' && lower <= u'f')
                value = value * 16 + uint(lower - u'a' + 10);
            else
                break;
        }
        *i = j < m_size && at(j) == u';' ? j : j - 1;
        return value == u'<' || value == u'&' || value == u'%';
    }

    void startTag()
    {
        node();
        if (++m_depth > XmlBounds::kDepth) {
            m_refusal = QStringLiteral("elements nested deeper than %1").arg(XmlBounds::kDepth);
            return;
        }
        int attributes = 0;
        int declarations = 0;
        char16_t last = 0;
        qsizetype nameStart = -1; // where the name of the attribute being read begins
        ++m_pos;
        // Attributes the document type gives this element count as if written on it, and so
        // does their text: the readers hand it out on every element, as a text of its own.
        if (!m_defaults.isEmpty()) {
            const QString name = elementName();
            const int defaults = m_defaults.value(name);
            for (int i = 0; i < defaults && m_refusal.isEmpty(); ++i)
                attribute(&attributes);
            m_defaultSize += m_defaultBytes.value(name);
            if (m_refusal.isEmpty() && m_size + m_defaultSize > FileAccess::kSmallFileLimit) {
                m_refusal = QStringLiteral("attribute defaults that make it more than %1 bytes")
                                .arg(FileAccess::kSmallFileLimit);
            }
        }
        for (; m_pos < m_size && m_refusal.isEmpty();) {
            const char16_t c = at(m_pos);
            if (c == u'"' || c == u'\'') {
                skipValue();
                last = c;
                continue;
            }
            if (c == u'>') {
                ++m_pos;
                if (last == u'/')
                    --m_depth;
                return;
            }
            if (c == u'<')
                return; // not well-formed: the reader says so
            const bool blank = isBlank(c);
            if (c == u'=') {
                if (declaresNamespace(nameStart))
                    namespaceDeclared(&declarations);
                else
                    attribute(&attributes);
                nameStart = -1;
            } else if (!blank && nameStart < 0
                && (isBlank(at(m_pos - 1)) || last == u'"' || last == u'\'')) {
                nameStart = m_pos;
            }
            if (!blank)
                last = c;
            ++m_pos;
        }
    }

    // "<!DOCTYPE ...>" with its internal subset. A declared entity that holds markup, written
    // as it is or as a character reference, would bring elements the count never sees; one
    // that refers to other entities multiplies the work of every reference. Attribute defaults
    // are counted on the elements they are given to.
    void declaration()
    {
        int brackets = 0;
        QString attlist; // the element whose attributes are being declared
        // Where its declaration goes on, and whether it gives any default: then the whole of
        // it (names and values) counts as the text its elements gain.
        qsizetype attlistStart = 0;
        bool attlistDefaults = false;
        // Literals still to come that name an external resource ("SYSTEM" and "PUBLIC"
        // identifiers): the reader loads none, so what they hold is no text of the document.
        int identifiers = 0;
        for (m_pos += 2; m_pos < m_size && m_refusal.isEmpty();) {
            const char16_t c = at(m_pos);
            if ((c == u'"' || c == u'\'') && identifiers > 0) {
                --identifiers;
                for (++m_pos; m_pos < m_size && at(m_pos) != c; ++m_pos) { }
                ++m_pos;
                continue;
            }
            // The keyword itself, as the reader takes it (white space after it); a name that
            // begins with it ("SYSTEMx") is a name.
            if ((c == u'S' || c == u'P') && attlist.isNull() && isBlank(at(m_pos - 1))
                && (startsWith(m_pos, "SYSTEM") || startsWith(m_pos, "PUBLIC"))
                && m_pos + 6 < m_size && isBlank(at(m_pos + 6))) {
                identifiers = c == u'S' ? 1 : 2;
                m_pos += 6;
                continue;
            }
            if (c == u'<' || c == u'>' || c == u'"' || c == u'\'')
                identifiers = 0;
            if (c == u'"' || c == u'\'') {
                for (++m_pos; m_pos < m_size && at(m_pos) != c; ++m_pos) {
                    if (at(m_pos) == u'<' || at(m_pos) == u'%'
                        || (startsWith(m_pos, "&#") && markupCharacter(&m_pos))) {
                        m_refusal = QStringLiteral("a declared entity that may hold markup");
                        return;
                    }
                    if (at(m_pos) == u'&' && !predefinedAt(m_pos + 1)) {
                        m_refusal
                            = QStringLiteral("a declared entity that refers to other entities");
                        return;
                    }
                }
                ++m_pos;
                if (!attlist.isNull()) {
                    ++m_defaults[attlist];
                    attlistDefaults = true;
                    attributeDeclared();
                }
            } else if (startsWith(m_pos, "<!ATTLIST")) {
                m_pos += 9;
                while (m_pos < m_size && isBlank(at(m_pos)))
                    ++m_pos;
                attlist = QStringLiteral("");
                for (; m_pos < m_size && !isBlank(at(m_pos)) && at(m_pos) != u'>'; ++m_pos)
                    attlist += QChar(at(m_pos));
                attlistStart = m_pos;
                attlistDefaults = false;
            } else if (!attlist.isNull()
                && (startsWith(m_pos, "#IMPLIED") || startsWith(m_pos, "#REQUIRED"))) {
                attributeDeclared();
                ++m_pos;
            } else if (startsWith(m_pos, "<!--")) {
                m_pos = after(m_pos + 4, "-->");
            } else if (startsWith(m_pos, "<?")) {
                m_pos = after(m_pos + 2, "?>");
            } else if (c == u'[') {
                ++brackets;
                ++m_pos;
            } else if (c == u']') {
                --brackets;
                ++m_pos;
            } else if (c == u'>' && brackets <= 0) {
                ++m_pos;
                return;
            } else if (c == u'>') {
                if (!attlist.isNull() && attlistDefaults)
                    m_defaultBytes[attlist] += m_pos - attlistStart;
                attlist = QString();
                ++m_pos;
            } else {
                ++m_pos;
            }
        }
    }

    const Unit *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    int m_depth = 0;
    int m_nodes = 0;
    int m_references = 0;
    int m_declarations = 0;
    int m_attributeDeclarations = 0;
    bool m_plain = true;
    QHash<QString, int> m_defaults; // attribute defaults by the name of their element
    QHash<QString, qsizetype> m_defaultBytes; // the text they add to each such element, at most
    qsizetype m_defaultSize = 0; // the text they added so far
    QString m_refusal;
};

// The encoding the XML reader takes for the text: the one its declaration names, else the one
// its first bytes show (UTF-8 when they show none).
std::optional<QStringDecoder> decoderFor(const QByteArray &text, bool *asBytes)
{
    const QStringConverter::Encoding detected
        = QStringConverter::encodingForData(text, u'<').value_or(QStringConverter::Utf8);
    // The declaration ends at the first ">", however much white space it holds.
    QStringDecoder prefixDecoder(detected);
    QString prefix = prefixDecoder(text);
    prefix.truncate(prefix.indexOf(u'>') + 1);
    static const QRegularExpression declaration(QStringLiteral(
        "^\\x{FEFF}?<\\?xml\\s[^?]*\\bencoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QRegularExpressionMatch match = declaration.match(prefix);
    if (match.hasMatch()) {
        const QByteArray name = match.captured(1).toLatin1();
        const std::optional<QStringConverter::Encoding> known
            = QStringConverter::encodingForName(name.constData());
        *asBytes
            = known && (*known == QStringConverter::Utf8 || *known == QStringConverter::Latin1);
        QStringDecoder named(name.constData());
        if (named.isValid())
            return named;
        // An encoding the reader does not know: it refuses the text itself.
        *asBytes = true;
        return std::nullopt;
    }
    *asBytes = detected == QStringConverter::Utf8;
    return QStringDecoder(detected);
}

} // namespace

bool withinXmlBounds(const QByteArray &text, QString *error, XmlShape *shape)
{
    bool asBytes = true;
    std::optional<QStringDecoder> decoder = decoderFor(text, &asBytes);
    if (asBytes || !decoder)
        return ShapeScan<char>(text.constData(), text.size()).run(error, shape);
    const QString decoded = (*decoder)(text);
    return ShapeScan<char16_t>(reinterpret_cast<const char16_t *>(decoded.utf16()), decoded.size())
        .run(error, shape);
}

QString decodedXmlText(const QByteArray &text)
{
    bool asBytes = true;
    std::optional<QStringDecoder> decoder = decoderFor(text, &asBytes);
    return decoder ? QString((*decoder)(text)) : QString();
}

} // namespace devices
