#pragma once

// The document side of the kit: documents, their renderers, locations, contents entries, input
// events and the drawing surface a host lends the renderer.
//
// Calls run synchronously on the GUI thread; the kit calls the host's DocumentClient and
// RendererClient from inside the document and renderer operations (above all inside setURL).
//
// Locations are stable texts of the kit's own: "m1:p:<page>" for fixed-layout documents (an
// optional ":<character>" narrows it to a character of the page) and "m1:e:<chapter>:<offset>"
// for reflowable ones, where the offset counts the chapter's non-blank characters, so a
// relayout for another size or font keeps it. Locations compare in document order.
//
// Error reports are texts that begin with a code word ("E_..." errors, "W_..." warnings), then
// optionally a space and details.

#include "dpcore.h"

namespace dpio {
class Stream;
}

namespace dpdoc {

class Document;
class Renderer;

// Load states as reported through DocumentClient::reportLoadingState.
enum LoadingState { LS_INITIAL = 0, LS_INCOMPLETE = 1, LS_COMPLETE = 2, LS_ERROR = 3 };

// Renderer::getLayoutFlags bits.
enum LayoutFlags { LF_FIXED_LAYOUT = 1 };

// Kinds passed to DocumentClient::canContinueProcessing.
enum ProcessingKind { PK_SEARCH = 1, PK_LAYOUT = 2 };

// Cursor kinds of MouseLocationInfo (the host maps them to its own shapes).
enum CursorKind {
    CURSOR_NONE = 0,
    CURSOR_ARROW = 1,
    CURSOR_CROSS = 2,
    CURSOR_HAND = 4,
    CURSOR_TEXT = 20
};

// Pixel layouts a Surface may answer from getPixelLayout.
enum PixelLayout { PL_RGB = 1, PL_BGR = 2 };

struct Matrix
{
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct Rectangle
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct Color
{
    unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

// A place in a document. Counted: hold it in a dp::ref.
class Location : public dp::Unknown
{
public:
    virtual dp::String getBookmark() = 0;
    // Negative, 0 or positive as this location lies before, at or after the other one.
    virtual int compare(Location *other) = 0;
    // The page index of the location plus its fraction through the page; the end of the
    // document has the page count.
    virtual double getPagePosition() = 0;
};

struct Range
{
    dp::ref<Location> beginning;
    dp::ref<Location> end;
};

// One entry of a document's contents; the root has no title. Counted.
class TOCItem : public dp::Unknown
{
public:
    virtual dp::String getTitle() = 0;
    virtual dp::ref<Location> getLocation() = 0; // null for an entry without a target
    virtual int getChildCount() = 0;
    virtual dp::ref<TOCItem> getChild(int index) = 0;
};

// The document's accumulated error reports.
class ErrorList : public dp::Unknown
{
public:
    virtual int count() = 0;
    virtual dp::String item(int index) = 0;
};

enum EventType { EV_MOUSE = 1, EV_KEYBOARD = 2 };

class Event : public dp::Unknown
{
public:
    virtual int getEventType() = 0;
    virtual bool isRejected() = 0;
    virtual void reject() = 0;
};

enum MouseEventKind {
    MOUSE_MOVE = 1,
    MOUSE_DOWN = 2,
    MOUSE_UP = 3,
    MOUSE_CLICK = 4,
    MOUSE_LEAVE = 5
};

class MouseEvent : public Event
{
public:
    static constexpr int INTERFACE_ID = dp::IID_MouseEvent;
    virtual int getKind() = 0;
    virtual int getButton() = 0;
    // In viewport pixels.
    virtual double getX() = 0;
    virtual double getY() = 0;
};

enum KeyboardEventKind { KEY_DOWN = 1, KEY_UP = 2 };

class KeyboardEvent : public Event
{
public:
    static constexpr int INTERFACE_ID = dp::IID_KeyboardEvent;
    virtual int getKind() = 0;
    virtual dp::String getKeyIdentifier() = 0; // "PageDown", "Right", "Home" ...
    virtual int getModifiers() = 0;
};

// What lies under the mouse, reported to RendererClient::reportMouseLocationInfo.
struct MouseLocationInfo
{
    int cursor = CURSOR_ARROW;
    dp::String linkURL; // null when not over a link
    dp::String tooltip; // null or empty when none
};

// Drawing surface lent by the host. The renderer writes 3-byte pixels into the memory answered
// by checkOut and hands it back with checkIn.
class Surface : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_Surface;
    virtual int getSurfaceKind() = 0; // 0: plain memory
    virtual int getPixelLayout() = 0; // a PixelLayout
    virtual unsigned char *getTransferMap(int channel) = 0; // null: identity
    virtual unsigned char *getDitheringClipMap(int channel) = 0; // null: none
    virtual int getDitheringDepth(int channel) = 0; // 0: none
    // Address of pixel (x, y) for a band of width by height; *stride gets bytes per line.
    // Null when the surface has nothing to draw into.
    virtual unsigned char *checkOut(int x, int y, int width, int height, int *stride) = 0;
    virtual void checkIn(unsigned char *pixels) = 0;
};

class DocumentClient : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_DocumentClient;
    virtual int getInterfaceVersion() = 0;
    // The bytes of a URL that belongs to the document (its own file first of all).
    virtual dpio::Stream *getResourceStream(const dp::String &url, unsigned int capabilities) = 0;
    virtual bool canContinueProcessing(int kind) = 0;
    virtual void reportLoadingState(int state) = 0;
    virtual void reportDocumentError(const dp::String &error) = 0;
    virtual void reportErrorListChange() = 0;
    virtual void requestDocumentPassword() = 0;
    virtual void documentSerialized() = 0;
};

class RendererClient : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_RendererClient;
    virtual int getInterfaceVersion() = 0;
    virtual double getScreenResolution() = 0; // dots per inch
    virtual void reportContentArea(double xMin, double yMin, double xMax, double yMax) = 0;
    virtual void navigateToURL(const dp::String &url) = 0; // a link out of the document
    virtual void reportMouseLocationInfo(const MouseLocationInfo &info) = 0;
    virtual void requestRepaint(int xMin, int yMin, int xMax, int yMax) = 0;
    virtual void reportAppearanceChange() = 0;
    virtual void reportDocumentSizeChange(int what) = 0;
    virtual void reportRendererError(const dp::String &error) = 0;
    virtual void finishedPainting() = 0;
};

class Renderer
{
public:
    virtual void release() = 0;
    virtual int getLayoutFlags() = 0;
    virtual bool navigateToLocation(Location *location) = 0;
    virtual dp::ref<Location> getCurrentLocation() = 0;
    virtual dp::ref<Location> getScreenBeginning() = 0;
    virtual dp::ref<Location> getScreenEnd() = 0;
    // The page's own size in points (fixed layout) or the viewport (reflowable).
    virtual void getNaturalSize(Rectangle *size) = 0;
    virtual void setViewport(double width, double height, bool relayout) = 0;
    virtual void setEnvironmentMatrix(const Matrix &matrix) = 0;
    virtual void setNavigationMatrix(const Matrix &matrix) = 0;
    virtual void paint(int xMin, int yMin, int xMax, int yMax, Surface *surface) = 0;
    virtual void handleEvent(Event *event) = 0;
    virtual bool nextPage() = 0;
    virtual bool previousPage() = 0;
    virtual double getDefaultFontSize() = 0;
    virtual void setDefaultFontSize(double size) = 0;
    // Frames drawn around links; off unless asked for.
    virtual void setLinkFrames(bool on) = 0;
    // Highlights of a kind (1: search hits, 2: selection), painted over the page.
    virtual int addHighlight(int kind, Location *beginning, Location *end) = 0;
    virtual void setHighlightColor(int kind, int index, const Color &color) = 0;
    virtual Color getHighlightColor(int kind, int index) = 0;
    virtual bool getHighlight(int kind, int index, Range *range) = 0;
    virtual void removeHighlight(int kind, int index) = 0;
    virtual void removeAllHighlights(int kind) = 0;

protected:
    virtual ~Renderer() = default;
};

enum FindFlags { FF_MATCH_CASE = 1, FF_BACKWARD = 2, FF_WHOLE_WORD = 4 };

class Document
{
public:
    // Null when no document type takes the MIME type.
    static Document *createDocument(DocumentClient *client, const dp::String &mimeType);

    virtual void release() = 0;
    // Reads the document's bytes through the client and opens it; the outcome arrives as load
    // states and error reports.
    virtual void setURL(const dp::String &url) = 0;
    // "DC.title", "DC.creator" ...; null when the document has no such item.
    virtual dp::String getMetadata(const dp::String &name, int index) = 0;
    virtual dp::ref<TOCItem> getTOCRoot() = 0;
    virtual dp::ref<Location> getBeginning() = 0;
    virtual dp::ref<Location> getEnd() = 0;
    // Null for a text that is not a location of this document.
    virtual dp::ref<Location> getLocationFromBookmark(const dp::String &bookmark) = 0;
    // Searches from start towards end (or backwards); the match goes to *found.
    virtual bool findText(
        Location *start, Location *end, int flags, const dp::String &pattern, Range *found)
        = 0;
    virtual dp::String getText(Location *start, Location *end) = 0;
    // Null out of range.
    virtual dp::ref<Location> getLocationFromPagePosition(double position) = 0;
    virtual Renderer *createRenderer(RendererClient *client) = 0;
    virtual ErrorList *getErrorList() = 0; // owned by the document
    virtual void setDocumentPassword(const dp::String &password) = 0;

protected:
    virtual ~Document() = default;
};

// Brings up the document modules; each runs once whatever the order of calls.
void initEPUB();
void initPDF();
void initXML();
void initImages();

} // namespace dpdoc
