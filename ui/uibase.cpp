/*
 * Keeps one process-wide UIBase. Its first construction registers the program's QML item types and
 * the dialog-font substitutions. After that, prepareQMLView gives each QQuickWidget the same
 * setup: root-sized resizing, a shared set of context properties, and then a signal so other code
 * can add its own. The context properties are cover sizes, the network object, the DPI scale, and
 * one "attr_" property per attribute name. The attribute GUIDs are looked up by name in the schema
 * table once and cached in a static hash.
 */
#include "uibase.h"

#include "bookcoveritem.h"
#include "combobox.h"
#include "documentattributes.h"
#include "dpiscale.h"
#include "filterbox.h"
#include "label.h"
#include "mirroritem.h"
#include "networkaccessmanager.h"
#include "pagemodel.h"
#include "ratingitem.h"
#include "textbrowseritem.h"
#include "uilogging.h"

#include <QFont>
#include <QHash>
#include <QQmlContext>
#include <QQuickWidget>

namespace {

// Walks the schema rows 0 to namedDocumentAttributeCount - 1 and maps each row's name to its GUID.
// If a name appeared on two rows, insert would keep the GUID of the later row.
QHash<QString, QString> attributeGuidsByName()
{
    QHash<QString, QString> guids;
    for (int row = 0; row < namedDocumentAttributeCount; ++row)
        guids.insert(QString::fromLatin1(documentAttributeNames[row]), documentAttributeGuid(row));
    return guids;
}

} // namespace

// Built on the first call. A post routine deletes it when the application object is destroyed and
// resets the pointer to null, so a call after that builds a new one.
UIBase *UIBase::instance()
{
    static UIBase *base = nullptr;
    if (!base) {
        base = new UIBase;
        qAddPostRoutine([] {
            delete base;
            base = nullptr;
        });
    }
    return base;
}

UIBase::UIBase()
{
    // Registers QQuickWidget* as a meta type so the pointer can be carried by
    // prepareQMLViewRequest, including over queued connections.
    qRegisterMetaType<QQuickWidget *>();
    // Font substitutions come before type registration; both happen only once, because this
    // constructor runs once per instance.
    installFontSubstitutions();
    registerTypes();
}

UIBase::~UIBase() = default;

// Each registration goes into moduleUri at version moduleMajor.moduleMinor, so QML imports them
// all under one import line.
void UIBase::registerTypes()
{
    registerType<ComboBox>("ComboBox");
    registerType<Label>("Label");
    registerType<PageModelItem>("PageModelItem");
    registerType<RatingItem>("RatingItem");
    registerType<FilterBox>("FilterBox");
    registerType<BookCoverItem>("BookCoverItem");
    registerType<MirrorItem>("MirrorItem");
    registerType<TextBrowserItem>("TextBrowserItem");
    // NativeScrollBar is registered by the main window (NativeScrollBar::registerType()).
}

void UIBase::installFontSubstitutions()
{
    // The static flag turns repeat calls into no-ops. The method is public and static, so it may
    // run before instance() and then again from the constructor.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString sans = QStringLiteral("DejaVu Sans");
    // Both names of the dialog font are mapped to the same sans family. Text that asks for either
    // one then renders with a font that exists here.
    for (const char *name : { "MS Shell Dlg 2", "MS Shell Dlg" })
        QFont::insertSubstitution(QString::fromLatin1(name), sans);
}

// A list of its own, not documentAttributeNames (service/documentattributes.cpp): that table is
// the service's schema, every row in row order, and follows the schema. This one is what the
// views may read: the schema's "AvailableWithAdobeDrm" and "FulfillmentTokenId" are no business
// of QML and are never set, and the order is the views' own. The GUIDs still come from the
// schema, by name, so the two never disagree on one.
const QStringList &UIBase::attributePropertyNames()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QStringList names = {
        "DefaultAttributes",
        "BookAttributes",
        "ArticalAttributes",
        "ChapterProceedingAttributes",
        "BrandedDocuments",
        "ImportedDocumentAttributes",
        "SynctoolAttributes",
        "FeedAttributes",
        "TaxonomyAttributes",
        "PromotionalMeterialAttributes",
        "AdobeAttributes",
        "CommercialAttributes",
        "Price",
        "Currency",
        "TaxGroup",
        "Price_Br",
        "CommercialAttributes_Br",
        "Currency_Br",
        "TaxGroup_Br",
        "Price_De",
        "CommercialAttributes_De",
        "Currency_De",
        "TaxGroup_De",
        "Price_Hu",
        "CommercialAttributes_Hu",
        "Currency_Hu",
        "TaxGroup_Hu",
        "Author",
        "Title",
        "Subtitle",
        "Note",
        "Date",
        "Abstract",
        "Status",
        "Url",
        "TexType",
        "Key",
        "Natures",
        "Editor",
        "Publisher",
        "Location",
        "Year",
        "Isbn",
        "Translator",
        "Language",
        "Binding",
        "Edition",
        "Series",
        "Organization",
        "Genre",
        "Volume",
        "Number",
        "Imprint",
        "Tradetype",
        "Journal",
        "Pages",
        "Chapter",
        "BookConference",
        "Provider",
        "ProviderLogoUrl",
        "ProviderLogoLinkUrl",
        "ProviderLinkUrl",
        "ProviderAnnouncement",
        "ProviderFlags",
        "ImporterOrganization",
        "Importer",
        "ImporterVersion",
        "ImporterData",
        "SyncID",
        "FeedUrl",
        "Guid",
        "Comments",
        "Summary",
        "Rfc",
        "PrimaryCategoryId",
        "PrimaryCategoryDiscoveredId",
        "SecondaryCategoryId",
        "SecondaryCategoryDiscoveredId",
        "TertiaryCategoryId",
        "TertiaryCategoryDiscoveredId",
        "Description",
        "Extract",
        "AuthorBiography",
        "Review",
        "Video",
        "Audio",
        "WebSite",
        "Size",
        "NumberOfPages",
        "AvailableAsPdf",
        "AvailableAsPdfMobile",
        "AvailableAsEpub",
        "AvailableWithoutDrm",
        "UserDiscount",
        "BookStatus",
        "AgeRestricted",
        "AvailableAsMp3",
        "Narrator",
        "Duration",
    };
    return names;
}

void UIBase::setCommonContextProperties(QQmlContext *context)
{
    // The scale is read on each call, so a view gets the scale in effect when it is prepared, not
    // when the first view was.
    const DpiScale scale = DpiScale::current();
    context->setContextProperty(QStringLiteral("bigBookCoverWidth"), 160);
    context->setContextProperty(QStringLiteral("bigBookCoverHeight"), 224);
    context->setContextProperty(QStringLiteral("mediumBookCoverWidth"), 86);
    context->setContextProperty(QStringLiteral("mediumBookCoverHeight"), 131);
    context->setContextProperty(QStringLiteral("smallBookCoverWidth"), 50);
    context->setContextProperty(QStringLiteral("smallBookCoverHeight"), 69);
    context->setContextProperty(QStringLiteral("network"), NetworkAccessManager::instance());
    context->setContextProperty(QStringLiteral("hasHighDpiSupport"), true);
    context->setContextProperty(QStringLiteral("dpiScaleX"), scale.x);
    context->setContextProperty(QStringLiteral("dpiScaleY"), scale.y);

    // Built once for all views. A name the schema lacks gets an empty QString from value(), so its
    // context property is an empty string, not undefined.
    static const QHash<QString, QString> guids = attributeGuidsByName();
    for (const QString &name : attributePropertyNames())
        context->setContextProperty(QLatin1String("attr_") + name, guids.value(name));
}

void UIBase::prepareQMLView(QQuickWidget *view)
{
    if (!view)
        return;
    // The root QML object follows the widget's size instead of the widget following the root
    // object.
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);

    setCommonContextProperties(view->rootContext());
    // Emitted after the common properties are set. A receiver can therefore overwrite any of them
    // under the same name, and directly connected receivers finish before this method returns.
    emit prepareQMLViewRequest(view);
}
