/*
 * Maps each row of the document-attribute table to three forms of text: its GUID, its key path
 * inside a document record, and its QML context property name. Two parallel arrays are indexed by
 * the same row number as the DocumentAttribute enum. The GUID array has 102 entries and the name
 * array 101, so row 101 has a GUID but no name. Each lookup checks the row against the bound of
 * the array it reads and gives an empty QString outside it. documentAttributeContextProperties
 * pairs the two arrays row by row, so both arrays must stay in enum order.
 */
#include "documentattributes.h"

// The trailing comment of each entry gives its row number and enum name, and the row must equal
// that enum value, because callers index by the enum. The declared bound makes the compiler reject
// a surplus entry. A missing entry would instead leave a null pointer in the last slot, by the
// language's rules for short initializer lists.
const char *const documentAttributeGuids[documentAttributeCount] = {
    "b9f15a07-a417-49aa-bbda-f3d49148a408", // 0 DefaultAttributes
    "f447f47f-0367-45a2-82cf-e3c72fb60954", // 1 BookAttributes
    "204678db-98f1-45af-a863-29f2243b86ee", // 2 ArticalAttributes
    "be2f3611-d34e-4aa7-b264-78c02a58d6e5", // 3 ChapterProceedingAttributes
    "689bb6f5-ccd6-49a1-bf19-334d83f8b332", // 4 BrandedDocuments
    "af76ddd2-05c0-476e-a9fc-721ea90ded83", // 5 ImportedDocumentAttributes
    "58d05216-b8db-4d76-b88e-3065f5f4d676", // 6 SynctoolAttributes
    "ceec2887-d231-41cf-b9c5-7882ec441f55", // 7 FeedAttributes
    "9fcf494c-64ba-47ad-948c-656a03733e76", // 8 TaxonomyAttributes
    "69eaaf31-8e80-4096-ad4c-4e9941777721", // 9 PromotionalMeterialAttributes
    "c204ef5d-baf0-41e9-bd15-572b28c2be34", // 10 AdobeAttributes
    "f7dfcc1a-02ab-465b-ae83-b7c9586b52ca", // 11 CommercialAttributes
    "5c623967-f4d7-48f7-a749-25445214f875", // 12 Price
    "88a312b0-bc45-4c03-848b-ea6abde92ad2", // 13 Currency
    "9f21c7da-7df8-43f7-8203-bc809aeb9c38", // 14 TaxGroup
    "aaea0c2d-d55a-4896-be3b-6ba10f89e7d4", // 15 Price_Br
    "fc83c6ed-06d9-4ef7-bf03-e18a5ef04029", // 16 CommercialAttributes_Br
    "88549106-ab82-4b42-bb9a-944c67d4c1e5", // 17 Currency_Br
    "fb446495-5e31-40bc-88b1-9f60f1774d94", // 18 TaxGroup_Br
    "62aaa6bb-e339-4f6c-8b35-6c452a533e51", // 19 Price_De
    "bbb1a0c7-3ab4-42e4-bee3-0d56e7e01ec4", // 20 CommercialAttributes_De
    "39c55cc1-d877-4865-ac68-d22c5656dcb4", // 21 Currency_De
    "8107da15-34aa-41b1-8815-01f1782694b5", // 22 TaxGroup_De
    "b9359126-7fc6-43f7-8ddc-f6a349fcb191", // 23 Price_Hu
    "76871f96-6460-45d6-8e9a-4352b642b459", // 24 CommercialAttributes_Hu
    "9f17e4f9-97a0-4d0e-9e6a-66f1419e6029", // 25 Currency_Hu
    "ea0a7fbc-ebbe-4022-9898-6951ed7a481a", // 26 TaxGroup_Hu
    "20514d7d-7591-49a4-a62d-f5c02a8f5edd", // 27 Author
    "65534960-94f7-4cb8-b473-d2ce34740f44", // 28 Title
    "a95ae1a4-23d6-4f99-a306-4c64c0d8b1ea", // 29 Subtitle
    "d968f428-fa66-47fc-8d40-9092cdd35c4b", // 30 Note
    "0bc56cdc-1bee-4b0d-a4a5-00b79831a1ed", // 31 Date
    "2ada5e59-e695-4ba8-8e26-2dffaee88f55", // 32 Abstract
    "108907b5-7bd5-4510-8e2f-8e14d6b52e3b", // 33 Status
    "abb2f161-35f6-405b-99e0-a6c908715f6d", // 34 Url
    "c4e9e520-8103-4d92-a18b-0cd77abcb886", // 35 TexType
    "8252c9f4-97be-4299-a76b-792d98875d32", // 36 Key
    "45675fa2-bc70-4e47-bd71-2b321982e4ae", // 37 Natures
    "d562fc92-308f-44c5-8e17-fd024d13d0ce", // 38 Editor
    "8af805fc-27c2-4753-af4e-24f8e680bfff", // 39 Publisher
    "76c43cd3-66f8-44af-a543-8075e926d028", // 40 Location
    "264a88e1-62df-4291-95bd-e1c8ae3ed544", // 41 Year
    "86bd46fb-33b9-44e7-8887-c083d8f73699", // 42 Isbn
    "f369cb47-e696-4437-9add-d585e6a1acb1", // 43 Translator
    "c5c0941e-dfe6-4ee4-a6e4-525d0aa6154b", // 44 Language
    "1419e84c-d24d-4c9f-b568-0278a06df527", // 45 Binding
    "c9f0c626-009e-47cf-ba06-7158186ec6af", // 46 Edition
    "5d4f2c37-5ecb-4afe-84fd-96de6567e61e", // 47 Series
    "89ecd706-8427-4451-b882-854bd215adeb", // 48 Organization
    "3cb93a1d-7191-4db1-82dd-84e7eef02989", // 49 Genre
    "fffcae65-2196-4661-8e40-b5ac350a9dd3", // 50 Volume
    "24293836-2f0e-4362-a38d-0f9a2f9f80f7", // 51 Number
    "99af1207-9f83-4491-a45e-9b07cecab2f6", // 52 Imprint
    "809a865b-7202-4215-9ee3-b70157725e0e", // 53 Tradetype
    "fc0747ae-3a6e-4f14-b1f7-fed5a982a40f", // 54 Journal
    "36aad0d0-a829-4bae-98ee-534d4ce953a8", // 55 Pages
    "05e537b3-b72c-4e78-a2fa-f27c22998663", // 56 Chapter
    "afac2cff-61ef-47ce-8aab-1d1139674bcf", // 57 BookConference
    "52d3e4fa-37fb-43e5-bd0b-b43f2f78eafd", // 58 Provider
    "9d555d05-b668-48b0-bc1b-90c524837279", // 59 ProviderLogoUrl
    "1654dcfd-40a7-4746-b3b0-387e70dfcb90", // 60 ProviderLogoLinkUrl
    "913e8249-5bbd-4d2f-9705-8beb0e51dce2", // 61 ProviderLinkUrl
    "e1675548-0e27-411d-be59-1a9b00e34290", // 62 ProviderAnnouncement
    "d24af6ea-402e-47b7-9bb5-f64c237ce775", // 63 ProviderFlags
    "8686c091-366b-4dad-ae3c-8fedc6bed741", // 64 ImporterOrganization
    "1980a6e8-8868-4081-99e3-3c7d52dd6095", // 65 Importer
    "343dd4ed-cb29-4d10-abd5-0e119d4d0944", // 66 ImporterVersion
    "3b91b5dd-9b7c-4542-a0e8-666a1b73a595", // 67 ImporterData
    "84ec958f-a84f-46fd-85a7-046c26257225", // 68 SyncID
    "0e73de16-2e13-4112-b297-2969f1003645", // 69 FeedUrl
    "d24e2c74-e1ff-4c36-a570-62837852965a", // 70 Guid
    "9829f56e-8f5d-4d37-b1b4-77d3b5ccbcd4", // 71 Comments
    "857c5576-b54f-46ea-b389-25f11a13dfe2", // 72 Summary
    "836a2044-aaba-4299-aab1-b35f6a0b40fd", // 73 Rfc
    "cdc93ba7-9461-41fa-b3e5-7f5d3e14e354", // 74 PrimaryCategoryId
    "33abea90-9979-4744-b4ae-cc7f7743fb0f", // 75 PrimaryCategoryDiscoveredId
    "c635ce65-3480-4ac0-a542-1edba1e8b613", // 76 SecondaryCategoryId
    "ac175e55-b146-4268-889e-a5d6fb096274", // 77 SecondaryCategoryDiscoveredId
    "3949e8bf-bc3a-4ceb-9409-3558a60b5a64", // 78 TertiaryCategoryId
    "4ded0639-8e4f-4a80-bb1f-6005f116307d", // 79 TertiaryCategoryDiscoveredId
    "f312e645-a3c9-46a9-b7ca-fce072a1cd65", // 80 Description
    "698cc249-d052-4b0b-ae96-df0bd7967c2f", // 81 Extract
    "48f6feee-9f39-4ecb-8f57-bc82678fb31d", // 82 AuthorBiography
    "5afe4b15-3a9e-4d7a-ba73-843be933e606", // 83 Review
    "658400da-3092-49d2-a8fd-1a1ba1b9e23f", // 84 Video
    "3e098a6e-9fc0-44fd-b28f-56a66a25869a", // 85 Audio
    "dd68c7a1-11a2-4c21-a811-408c06a92cf0", // 86 WebSite
    "5f254a1a-4c36-4dbf-9afe-6ae6b1f53466", // 87 Size
    "44cc1c3a-2313-44ce-924f-4a486e2e8d8f", // 88 NumberOfPages
    "223eb465-4cd9-4ae4-8253-8d03f14f47d4", // 89 AvailableAsPdf
    "08e63728-7013-416e-9ab0-6d6a31a06300", // 90 AvailableAsPdfMobile
    "9ce2d40f-d0b8-42e9-a564-7f7c61a6daba", // 91 AvailableAsEpub
    "1203e8e3-f439-49cd-ab02-6286d2592eb3", // 92 AvailableWithoutDrm
    "24849f04-cf5b-4167-93cb-dac57eb80959", // 93 AvailableWithAdobeDrm
    "8c89648d-ed73-4a9d-becb-38d1c098aac7", // 94 UserDiscount
    "e79289cf-4105-411d-bfb4-85bea29c667a", // 95 FulfillmentTokenId
    "2f02429a-4102-4990-a6a4-1eb96b8a2a48", // 96 BookStatus
    "23f1ae57-76af-4bbf-ad11-74f058124fa1", // 97 AvailableAsMp3
    "1d5a57aa-4c18-402e-9dbf-0dad6db5ad2d", // 98 Narrator
    "ac225e8c-acdd-4979-b4e3-c3cfd22ccf51", // 99 Duration
    "a0c1acf5-49b2-4231-ab0b-28f8470a9eb7", // 100 AgeRestricted
    "f0349cc1-4e2b-466c-a713-e241096cc214", // 101 (unnamed)
};

// Every named row, in row order. The QML views get a chosen part of these as context
// properties, in an order of their own: UIBase::attributePropertyNames() in ui/uibase.cpp.
const char *const documentAttributeNames[namedDocumentAttributeCount] = {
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
    "AvailableWithAdobeDrm",
    "UserDiscount",
    "FulfillmentTokenId",
    "BookStatus",
    "AvailableAsMp3",
    "Narrator",
    "Duration",
    "AgeRestricted",
};

// Converts one GUID entry into a QString. Row 28 (AttrTitle) gives the Title GUID, and row 101
// gives the unnamed row's GUID. Rows -1 or 102 give a null, empty QString.
QString documentAttributeGuid(int row)
{
    // Both ends are checked because the row is a plain int that callers may compute. The array has
    // no sentinel, so reading outside it would be undefined behaviour.
    if (row < 0 || row >= documentAttributeCount)
        return QString();
    // The GUID texts hold only ASCII hex digits and dashes, so the Latin-1 conversion gives
    // exactly those characters. A new QString is built on every call.
    return QString::fromLatin1(documentAttributeGuids[row]);
}

// Callers use this path to reach a row's value in a parsed document record. For example, row 27
// gives "attributes." followed by the Author GUID.
QString documentAttributeKeyPath(int row)
{
    // Repeats the range check so that an out-of-range row gives an empty text rather than the bare
    // prefix "attributes.". The bare prefix would still look like a usable key path.
    if (row < 0 || row >= documentAttributeCount)
        return QString();
    // The %1 placeholder is replaced with the row's GUID text from documentAttributeGuid.
    return QStringLiteral("attributes.%1").arg(documentAttributeGuid(row));
}

// Builds the name under which a row's GUID is exposed to the QML views. Row 96 gives
// "attr_BookStatus".
QString documentAttributeContextPropertyName(int row)
{
    // The bound here is namedDocumentAttributeCount, not documentAttributeCount. With it, row 101,
    // which has a GUID, gives an empty text instead of reading one slot past the end of
    // documentAttributeNames.
    if (row < 0 || row >= namedDocumentAttributeCount)
        return QString();
    // Both halves are Latin-1 views of static text. The prefix has no separator of its own, so the
    // name's spelling, including any misspelling kept in the table, becomes the property name
    // verbatim.
    return QLatin1String("attr_") + QLatin1String(documentAttributeNames[row]);
}

// Produces 101 pairs on each call. The first is ("attr_DefaultAttributes", GUID of row 0) and the
// last is ("attr_AgeRestricted", GUID of row 100). Row 101 is never included.
QList<QPair<QString, QString>> documentAttributeContextProperties()
{
    QList<QPair<QString, QString>> properties;
    // The final size is known in advance, so reserving it keeps the list from growing during the
    // loop.
    properties.reserve(namedDocumentAttributeCount);
    // The loop stays below namedDocumentAttributeCount, so both lookups are in range for every row
    // and neither half of a pair is ever empty.
    for (int row = 0; row < namedDocumentAttributeCount; ++row)
        properties.append(
            { documentAttributeContextPropertyName(row), documentAttributeGuid(row) });
    // Returned by value, so each caller gets its own list built fresh from the static arrays.
    return properties;
}
