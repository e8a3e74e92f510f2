#pragma once

// Bounds on the shape of the small XML files that come from outside: library records and tags
// (other programs and e-readers share the library folder), device descriptions and order
// documents. The size cap of small files alone does not bound the work of Qt's XML readers: an
// element's attributes cost the square of their number, every node of a document tree costs
// far more than its text, elements nested deeply make writing recurse, and declared entities
// multiply the text. Each bound lies far above any file a program writes in earnest.

#include <QtGlobal>

class QByteArray;
class QString;

namespace devices {

struct XmlBounds
{
    // Elements nested in one another, the root counting as one.
    static constexpr int kDepth = 64;
    static constexpr int kAttributesPerElement = 256;
    // Elements, attributes, comments, processing instructions and CDATA sections together.
    static constexpr int kNodes = 8192;
    // Namespace declarations count apart: the document tree writes one on every element of a
    // namespace, so a record it wrote holds about as many as it has elements.
    static constexpr int kDeclarationsPerElement = 32;
    static constexpr int kDeclarations = 2 * kNodes;
    // References to entities declared in the document (not the five predefined ones nor
    // character references); the XML reader limits what one of them expands to.
    static constexpr int kEntityReferences = 64;
    // Attributes a document type declares, in all; the defaults among them count on every
    // element they are given to, as if written there, and so does their text, against the size
    // of small files.
    static constexpr int kAttributeDeclarations = kAttributesPerElement;
};

// What the count saw of a text besides elements, attributes, text and character references.
struct XmlShape
{
    // No document type, CDATA section or reference to a declared entity (comments and
    // processing instructions may stand anywhere).
    bool plain = true;
    int declarations = 0; // namespace declarations
    int nodes = 0; // as counted against the bound
};

// Whether the text keeps within the bounds, counted on the text as the XML reader decodes it,
// before any reader sees it. False with the reason ("line 3: ...") otherwise; a document type
// that declares an entity holding markup is refused too, since elements it brings would escape
// the count, and so is one whose entities refer to other entities, since each level multiplies
// the work of a reference. Entities of plain text and characters ("&#169;") are read. Whether
// the text is well-formed is left to the reader.
bool withinXmlBounds(const QByteArray &text, QString *error = nullptr, XmlShape *shape = nullptr);

// The text as the XML reader decodes it (by its declaration or its first bytes); null for an
// encoding it does not know.
QString decodedXmlText(const QByteArray &text);

} // namespace devices
