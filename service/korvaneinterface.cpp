/*
 * Provides a process-wide helper object for the service layer. Creating it registers the record
 * types with Qt's meta-type system, and destroying it aborts every pending web-service call.
 * instance() creates it on first use and queues destroyInstance() as a post routine, so the abort
 * runs during application shutdown. Besides this lifetime, it turns string lists into variant
 * lists and maps country codes to translated names. The names come from a static table of code and
 * source-text pairs, which countryName() loads into a hash on its first look-up.
 */
#include "korvaneinterface.h"

#include "servicerecords.h"
#include "wsbase.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaType>

namespace {

// Null before the first instance() call and again after destroyInstance(). A later instance() then
// creates a new object and queues another post routine.
KorvaneInterface *theInstance = nullptr;

// One code and its untranslated name. QT_TRANSLATE_NOOP only marks the text for extraction under
// the "KorvaneInterface" context. It is translated later, when countryName() passes it to tr(), so
// that context has to match the one tr() uses.
struct CountryRow
{
    // Upper-case letters, two for every row but "INT". countryName() upper-cases its input so that
    // lower-case codes match too.
    const char *code;
    // Points to a string literal, so every row stays valid for the whole run without any copying.
    const char *name;
};

// The names are short everyday names. The set of codes is that of the platform, which still
// knows AN and not BQ, CW, SX or SS.
const CountryRow countryRows[] = {
    { "AD", QT_TRANSLATE_NOOP("KorvaneInterface", "Andorra") },
    { "AE", QT_TRANSLATE_NOOP("KorvaneInterface", "United Arab Emirates") },
    { "AF", QT_TRANSLATE_NOOP("KorvaneInterface", "Afghanistan") },
    { "AG", QT_TRANSLATE_NOOP("KorvaneInterface", "Antigua and Barbuda") },
    { "AI", QT_TRANSLATE_NOOP("KorvaneInterface", "Anguilla") },
    { "AL", QT_TRANSLATE_NOOP("KorvaneInterface", "Albania") },
    { "AM", QT_TRANSLATE_NOOP("KorvaneInterface", "Armenia") },
    { "AN", QT_TRANSLATE_NOOP("KorvaneInterface", "Netherlands Antilles") },
    { "AO", QT_TRANSLATE_NOOP("KorvaneInterface", "Angola") },
    { "AQ", QT_TRANSLATE_NOOP("KorvaneInterface", "Antarctica") },
    { "AR", QT_TRANSLATE_NOOP("KorvaneInterface", "Argentina") },
    { "AS", QT_TRANSLATE_NOOP("KorvaneInterface", "American Samoa") },
    { "AT", QT_TRANSLATE_NOOP("KorvaneInterface", "Austria") },
    { "AU", QT_TRANSLATE_NOOP("KorvaneInterface", "Australia") },
    { "AW", QT_TRANSLATE_NOOP("KorvaneInterface", "Aruba") },
    { "AX", QT_TRANSLATE_NOOP("KorvaneInterface", "Aland Islands") },
    { "AZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Azerbaijan") },
    { "BA", QT_TRANSLATE_NOOP("KorvaneInterface", "Bosnia and Herzegovina") },
    { "BB", QT_TRANSLATE_NOOP("KorvaneInterface", "Barbados") },
    { "BD", QT_TRANSLATE_NOOP("KorvaneInterface", "Bangladesh") },
    { "BE", QT_TRANSLATE_NOOP("KorvaneInterface", "Belgium") },
    { "BF", QT_TRANSLATE_NOOP("KorvaneInterface", "Burkina Faso") },
    { "BG", QT_TRANSLATE_NOOP("KorvaneInterface", "Bulgaria") },
    { "BH", QT_TRANSLATE_NOOP("KorvaneInterface", "Bahrain") },
    { "BI", QT_TRANSLATE_NOOP("KorvaneInterface", "Burundi") },
    { "BJ", QT_TRANSLATE_NOOP("KorvaneInterface", "Benin") },
    { "BL", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Barthélemy") },
    { "BM", QT_TRANSLATE_NOOP("KorvaneInterface", "Bermuda") },
    { "BN", QT_TRANSLATE_NOOP("KorvaneInterface", "Brunei") },
    { "BO", QT_TRANSLATE_NOOP("KorvaneInterface", "Bolivia") },
    { "BR", QT_TRANSLATE_NOOP("KorvaneInterface", "Brazil") },
    { "BS", QT_TRANSLATE_NOOP("KorvaneInterface", "Bahamas") },
    { "BT", QT_TRANSLATE_NOOP("KorvaneInterface", "Bhutan") },
    { "BV", QT_TRANSLATE_NOOP("KorvaneInterface", "Bouvet Island") },
    { "BW", QT_TRANSLATE_NOOP("KorvaneInterface", "Botswana") },
    { "BY", QT_TRANSLATE_NOOP("KorvaneInterface", "Belarus") },
    { "BZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Belize") },
    { "CA", QT_TRANSLATE_NOOP("KorvaneInterface", "Canada") },
    { "CC", QT_TRANSLATE_NOOP("KorvaneInterface", "Cocos Islands") },
    { "CD", QT_TRANSLATE_NOOP("KorvaneInterface", "Congo - Kinshasa") },
    { "CF", QT_TRANSLATE_NOOP("KorvaneInterface", "Central African Republic") },
    { "CG", QT_TRANSLATE_NOOP("KorvaneInterface", "Congo - Brazzaville") },
    { "CH", QT_TRANSLATE_NOOP("KorvaneInterface", "Switzerland") },
    { "CI", QT_TRANSLATE_NOOP("KorvaneInterface", "Ivory Coast") },
    { "CK", QT_TRANSLATE_NOOP("KorvaneInterface", "Cook Islands") },
    { "CL", QT_TRANSLATE_NOOP("KorvaneInterface", "Chile") },
    { "CM", QT_TRANSLATE_NOOP("KorvaneInterface", "Cameroon") },
    { "CN", QT_TRANSLATE_NOOP("KorvaneInterface", "China") },
    { "CO", QT_TRANSLATE_NOOP("KorvaneInterface", "Colombia") },
    { "CR", QT_TRANSLATE_NOOP("KorvaneInterface", "Costa Rica") },
    { "CU", QT_TRANSLATE_NOOP("KorvaneInterface", "Cuba") },
    { "CV", QT_TRANSLATE_NOOP("KorvaneInterface", "Cape Verde") },
    { "CX", QT_TRANSLATE_NOOP("KorvaneInterface", "Christmas Island") },
    { "CY", QT_TRANSLATE_NOOP("KorvaneInterface", "Cyprus") },
    { "CZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Czech Republic") },
    { "DE", QT_TRANSLATE_NOOP("KorvaneInterface", "Germany") },
    { "DJ", QT_TRANSLATE_NOOP("KorvaneInterface", "Djibouti") },
    { "DK", QT_TRANSLATE_NOOP("KorvaneInterface", "Denmark") },
    { "DM", QT_TRANSLATE_NOOP("KorvaneInterface", "Dominica") },
    { "DO", QT_TRANSLATE_NOOP("KorvaneInterface", "Dominican Republic") },
    { "DZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Algeria") },
    { "EC", QT_TRANSLATE_NOOP("KorvaneInterface", "Ecuador") },
    { "EE", QT_TRANSLATE_NOOP("KorvaneInterface", "Estonia") },
    { "EG", QT_TRANSLATE_NOOP("KorvaneInterface", "Egypt") },
    { "EH", QT_TRANSLATE_NOOP("KorvaneInterface", "Western Sahara") },
    { "ER", QT_TRANSLATE_NOOP("KorvaneInterface", "Eritrea") },
    { "ES", QT_TRANSLATE_NOOP("KorvaneInterface", "Spain") },
    { "ET", QT_TRANSLATE_NOOP("KorvaneInterface", "Ethiopia") },
    { "FI", QT_TRANSLATE_NOOP("KorvaneInterface", "Finland") },
    { "FJ", QT_TRANSLATE_NOOP("KorvaneInterface", "Fiji") },
    { "FK", QT_TRANSLATE_NOOP("KorvaneInterface", "Falkland Islands") },
    { "FM", QT_TRANSLATE_NOOP("KorvaneInterface", "Micronesia") },
    { "FO", QT_TRANSLATE_NOOP("KorvaneInterface", "Faroe Islands") },
    { "FR", QT_TRANSLATE_NOOP("KorvaneInterface", "France") },
    { "GA", QT_TRANSLATE_NOOP("KorvaneInterface", "Gabon") },
    { "GB", QT_TRANSLATE_NOOP("KorvaneInterface", "United Kingdom") },
    { "GD", QT_TRANSLATE_NOOP("KorvaneInterface", "Grenada") },
    { "GE", QT_TRANSLATE_NOOP("KorvaneInterface", "Georgia") },
    { "GF", QT_TRANSLATE_NOOP("KorvaneInterface", "French Guiana") },
    { "GG", QT_TRANSLATE_NOOP("KorvaneInterface", "Guernsey") },
    { "GH", QT_TRANSLATE_NOOP("KorvaneInterface", "Ghana") },
    { "GI", QT_TRANSLATE_NOOP("KorvaneInterface", "Gibraltar") },
    { "GL", QT_TRANSLATE_NOOP("KorvaneInterface", "Greenland") },
    { "GM", QT_TRANSLATE_NOOP("KorvaneInterface", "Gambia") },
    { "GN", QT_TRANSLATE_NOOP("KorvaneInterface", "Guinea") },
    { "GP", QT_TRANSLATE_NOOP("KorvaneInterface", "Guadeloupe") },
    { "GQ", QT_TRANSLATE_NOOP("KorvaneInterface", "Equatorial Guinea") },
    { "GR", QT_TRANSLATE_NOOP("KorvaneInterface", "Greece") },
    { "GS", QT_TRANSLATE_NOOP("KorvaneInterface", "South Georgia and the South Sandwich Islands") },
    { "GT", QT_TRANSLATE_NOOP("KorvaneInterface", "Guatemala") },
    { "GU", QT_TRANSLATE_NOOP("KorvaneInterface", "Guam") },
    { "GW", QT_TRANSLATE_NOOP("KorvaneInterface", "Guinea-Bissau") },
    { "GY", QT_TRANSLATE_NOOP("KorvaneInterface", "Guyana") },
    { "HK", QT_TRANSLATE_NOOP("KorvaneInterface", "Hong Kong SAR China") },
    { "HM", QT_TRANSLATE_NOOP("KorvaneInterface", "Heard Island and McDonald Islands") },
    { "HN", QT_TRANSLATE_NOOP("KorvaneInterface", "Honduras") },
    { "HR", QT_TRANSLATE_NOOP("KorvaneInterface", "Croatia") },
    { "HT", QT_TRANSLATE_NOOP("KorvaneInterface", "Haiti") },
    { "HU", QT_TRANSLATE_NOOP("KorvaneInterface", "Hungary") },
    { "ID", QT_TRANSLATE_NOOP("KorvaneInterface", "Indonesia") },
    { "IE", QT_TRANSLATE_NOOP("KorvaneInterface", "Ireland") },
    { "IL", QT_TRANSLATE_NOOP("KorvaneInterface", "Israel") },
    { "IM", QT_TRANSLATE_NOOP("KorvaneInterface", "Isle of Man") },
    { "IN", QT_TRANSLATE_NOOP("KorvaneInterface", "India") },
    { "IO", QT_TRANSLATE_NOOP("KorvaneInterface", "British Indian Ocean Territory") },
    { "IQ", QT_TRANSLATE_NOOP("KorvaneInterface", "Iraq") },
    { "IR", QT_TRANSLATE_NOOP("KorvaneInterface", "Iran") },
    { "IS", QT_TRANSLATE_NOOP("KorvaneInterface", "Iceland") },
    { "IT", QT_TRANSLATE_NOOP("KorvaneInterface", "Italy") },
    { "JE", QT_TRANSLATE_NOOP("KorvaneInterface", "Jersey") },
    { "JM", QT_TRANSLATE_NOOP("KorvaneInterface", "Jamaica") },
    { "JO", QT_TRANSLATE_NOOP("KorvaneInterface", "Jordan") },
    { "JP", QT_TRANSLATE_NOOP("KorvaneInterface", "Japan") },
    { "KE", QT_TRANSLATE_NOOP("KorvaneInterface", "Kenya") },
    { "KG", QT_TRANSLATE_NOOP("KorvaneInterface", "Kyrgyzstan") },
    { "KH", QT_TRANSLATE_NOOP("KorvaneInterface", "Cambodia") },
    { "KI", QT_TRANSLATE_NOOP("KorvaneInterface", "Kiribati") },
    { "KM", QT_TRANSLATE_NOOP("KorvaneInterface", "Comoros") },
    { "KN", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Kitts and Nevis") },
    { "KP", QT_TRANSLATE_NOOP("KorvaneInterface", "North Korea") },
    { "KR", QT_TRANSLATE_NOOP("KorvaneInterface", "South Korea") },
    { "KW", QT_TRANSLATE_NOOP("KorvaneInterface", "Kuwait") },
    { "KY", QT_TRANSLATE_NOOP("KorvaneInterface", "Cayman Islands") },
    { "KZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Kazakhstan") },
    { "LA", QT_TRANSLATE_NOOP("KorvaneInterface", "Laos") },
    { "LB", QT_TRANSLATE_NOOP("KorvaneInterface", "Lebanon") },
    { "LC", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Lucia") },
    { "LI", QT_TRANSLATE_NOOP("KorvaneInterface", "Liechtenstein") },
    { "LK", QT_TRANSLATE_NOOP("KorvaneInterface", "Sri Lanka") },
    { "LR", QT_TRANSLATE_NOOP("KorvaneInterface", "Liberia") },
    { "LS", QT_TRANSLATE_NOOP("KorvaneInterface", "Lesotho") },
    { "LT", QT_TRANSLATE_NOOP("KorvaneInterface", "Lithuania") },
    { "LU", QT_TRANSLATE_NOOP("KorvaneInterface", "Luxembourg") },
    { "LV", QT_TRANSLATE_NOOP("KorvaneInterface", "Latvia") },
    { "LY", QT_TRANSLATE_NOOP("KorvaneInterface", "Libya") },
    { "MA", QT_TRANSLATE_NOOP("KorvaneInterface", "Morocco") },
    { "MC", QT_TRANSLATE_NOOP("KorvaneInterface", "Monaco") },
    { "MD", QT_TRANSLATE_NOOP("KorvaneInterface", "Moldova") },
    { "ME", QT_TRANSLATE_NOOP("KorvaneInterface", "Montenegro") },
    { "MF", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Martin") },
    { "MG", QT_TRANSLATE_NOOP("KorvaneInterface", "Madagascar") },
    { "MH", QT_TRANSLATE_NOOP("KorvaneInterface", "Marshall Islands") },
    { "MK", QT_TRANSLATE_NOOP("KorvaneInterface", "Macedonia") },
    { "ML", QT_TRANSLATE_NOOP("KorvaneInterface", "Mali") },
    { "MM", QT_TRANSLATE_NOOP("KorvaneInterface", "Myanmar") },
    { "MN", QT_TRANSLATE_NOOP("KorvaneInterface", "Mongolia") },
    { "MO", QT_TRANSLATE_NOOP("KorvaneInterface", "Macau SAR China") },
    { "MP", QT_TRANSLATE_NOOP("KorvaneInterface", "Northern Mariana Islands") },
    { "MQ", QT_TRANSLATE_NOOP("KorvaneInterface", "Martinique") },
    { "MR", QT_TRANSLATE_NOOP("KorvaneInterface", "Mauritania") },
    { "MS", QT_TRANSLATE_NOOP("KorvaneInterface", "Montserrat") },
    { "MT", QT_TRANSLATE_NOOP("KorvaneInterface", "Malta") },
    { "MU", QT_TRANSLATE_NOOP("KorvaneInterface", "Mauritius") },
    { "MV", QT_TRANSLATE_NOOP("KorvaneInterface", "Maldives") },
    { "MW", QT_TRANSLATE_NOOP("KorvaneInterface", "Malawi") },
    { "MX", QT_TRANSLATE_NOOP("KorvaneInterface", "Mexico") },
    { "MY", QT_TRANSLATE_NOOP("KorvaneInterface", "Malaysia") },
    { "MZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Mozambique") },
    { "NA", QT_TRANSLATE_NOOP("KorvaneInterface", "Namibia") },
    { "NC", QT_TRANSLATE_NOOP("KorvaneInterface", "New Caledonia") },
    { "NE", QT_TRANSLATE_NOOP("KorvaneInterface", "Niger") },
    { "NF", QT_TRANSLATE_NOOP("KorvaneInterface", "Norfolk Island") },
    { "NG", QT_TRANSLATE_NOOP("KorvaneInterface", "Nigeria") },
    { "NI", QT_TRANSLATE_NOOP("KorvaneInterface", "Nicaragua") },
    { "NL", QT_TRANSLATE_NOOP("KorvaneInterface", "Netherlands") },
    { "NO", QT_TRANSLATE_NOOP("KorvaneInterface", "Norway") },
    { "NP", QT_TRANSLATE_NOOP("KorvaneInterface", "Nepal") },
    { "NR", QT_TRANSLATE_NOOP("KorvaneInterface", "Nauru") },
    { "NU", QT_TRANSLATE_NOOP("KorvaneInterface", "Niue") },
    { "NZ", QT_TRANSLATE_NOOP("KorvaneInterface", "New Zealand") },
    { "OM", QT_TRANSLATE_NOOP("KorvaneInterface", "Oman") },
    { "PA", QT_TRANSLATE_NOOP("KorvaneInterface", "Panama") },
    { "PE", QT_TRANSLATE_NOOP("KorvaneInterface", "Peru") },
    { "PF", QT_TRANSLATE_NOOP("KorvaneInterface", "French Polynesia") },
    { "PG", QT_TRANSLATE_NOOP("KorvaneInterface", "Papua New Guinea") },
    { "PH", QT_TRANSLATE_NOOP("KorvaneInterface", "Philippines") },
    { "PK", QT_TRANSLATE_NOOP("KorvaneInterface", "Pakistan") },
    { "PL", QT_TRANSLATE_NOOP("KorvaneInterface", "Poland") },
    { "PM", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Pierre and Miquelon") },
    { "PN", QT_TRANSLATE_NOOP("KorvaneInterface", "Pitcairn") },
    { "PR", QT_TRANSLATE_NOOP("KorvaneInterface", "Puerto Rico") },
    { "PS", QT_TRANSLATE_NOOP("KorvaneInterface", "Palestinian Territory") },
    { "PT", QT_TRANSLATE_NOOP("KorvaneInterface", "Portugal") },
    { "PW", QT_TRANSLATE_NOOP("KorvaneInterface", "Palau") },
    { "PY", QT_TRANSLATE_NOOP("KorvaneInterface", "Paraguay") },
    { "QA", QT_TRANSLATE_NOOP("KorvaneInterface", "Qatar") },
    { "RE", QT_TRANSLATE_NOOP("KorvaneInterface", "Reunion") },
    { "RO", QT_TRANSLATE_NOOP("KorvaneInterface", "Romania") },
    { "RS", QT_TRANSLATE_NOOP("KorvaneInterface", "Serbia") },
    { "RU", QT_TRANSLATE_NOOP("KorvaneInterface", "Russia") },
    { "RW", QT_TRANSLATE_NOOP("KorvaneInterface", "Rwanda") },
    { "SA", QT_TRANSLATE_NOOP("KorvaneInterface", "Saudi Arabia") },
    { "SB", QT_TRANSLATE_NOOP("KorvaneInterface", "Solomon Islands") },
    { "SC", QT_TRANSLATE_NOOP("KorvaneInterface", "Seychelles") },
    { "SD", QT_TRANSLATE_NOOP("KorvaneInterface", "Sudan") },
    { "SE", QT_TRANSLATE_NOOP("KorvaneInterface", "Sweden") },
    { "SG", QT_TRANSLATE_NOOP("KorvaneInterface", "Singapore") },
    { "SH", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Helena") },
    { "SI", QT_TRANSLATE_NOOP("KorvaneInterface", "Slovenia") },
    { "SJ", QT_TRANSLATE_NOOP("KorvaneInterface", "Svalbard and Jan Mayen") },
    { "SK", QT_TRANSLATE_NOOP("KorvaneInterface", "Slovakia") },
    { "SL", QT_TRANSLATE_NOOP("KorvaneInterface", "Sierra Leone") },
    { "SM", QT_TRANSLATE_NOOP("KorvaneInterface", "San Marino") },
    { "SN", QT_TRANSLATE_NOOP("KorvaneInterface", "Senegal") },
    { "SO", QT_TRANSLATE_NOOP("KorvaneInterface", "Somalia") },
    { "SR", QT_TRANSLATE_NOOP("KorvaneInterface", "Suriname") },
    { "ST", QT_TRANSLATE_NOOP("KorvaneInterface", "Sao Tome and Principe") },
    { "SV", QT_TRANSLATE_NOOP("KorvaneInterface", "El Salvador") },
    { "SY", QT_TRANSLATE_NOOP("KorvaneInterface", "Syria") },
    { "SZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Swaziland") },
    { "TC", QT_TRANSLATE_NOOP("KorvaneInterface", "Turks and Caicos Islands") },
    { "TD", QT_TRANSLATE_NOOP("KorvaneInterface", "Chad") },
    { "TF", QT_TRANSLATE_NOOP("KorvaneInterface", "French Southern Territories") },
    { "TG", QT_TRANSLATE_NOOP("KorvaneInterface", "Togo") },
    { "TH", QT_TRANSLATE_NOOP("KorvaneInterface", "Thailand") },
    { "TJ", QT_TRANSLATE_NOOP("KorvaneInterface", "Tajikistan") },
    { "TK", QT_TRANSLATE_NOOP("KorvaneInterface", "Tokelau") },
    { "TL", QT_TRANSLATE_NOOP("KorvaneInterface", "East Timor") },
    { "TM", QT_TRANSLATE_NOOP("KorvaneInterface", "Turkmenistan") },
    { "TN", QT_TRANSLATE_NOOP("KorvaneInterface", "Tunisia") },
    { "TO", QT_TRANSLATE_NOOP("KorvaneInterface", "Tonga") },
    { "TR", QT_TRANSLATE_NOOP("KorvaneInterface", "Turkey") },
    { "TT", QT_TRANSLATE_NOOP("KorvaneInterface", "Trinidad and Tobago") },
    { "TV", QT_TRANSLATE_NOOP("KorvaneInterface", "Tuvalu") },
    { "TW", QT_TRANSLATE_NOOP("KorvaneInterface", "Taiwan") },
    { "TZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Tanzania") },
    { "UA", QT_TRANSLATE_NOOP("KorvaneInterface", "Ukraine") },
    { "UG", QT_TRANSLATE_NOOP("KorvaneInterface", "Uganda") },
    { "UM", QT_TRANSLATE_NOOP("KorvaneInterface", "United States Minor Outlying Islands") },
    { "US", QT_TRANSLATE_NOOP("KorvaneInterface", "United States") },
    { "UY", QT_TRANSLATE_NOOP("KorvaneInterface", "Uruguay") },
    { "UZ", QT_TRANSLATE_NOOP("KorvaneInterface", "Uzbekistan") },
    { "VA", QT_TRANSLATE_NOOP("KorvaneInterface", "Vatican") },
    { "VC", QT_TRANSLATE_NOOP("KorvaneInterface", "Saint Vincent and the Grenadines") },
    { "VE", QT_TRANSLATE_NOOP("KorvaneInterface", "Venezuela") },
    { "VG", QT_TRANSLATE_NOOP("KorvaneInterface", "British Virgin Islands") },
    { "VI", QT_TRANSLATE_NOOP("KorvaneInterface", "U.S. Virgin Islands") },
    { "VN", QT_TRANSLATE_NOOP("KorvaneInterface", "Vietnam") },
    { "VU", QT_TRANSLATE_NOOP("KorvaneInterface", "Vanuatu") },
    { "WF", QT_TRANSLATE_NOOP("KorvaneInterface", "Wallis and Futuna") },
    { "WO", QT_TRANSLATE_NOOP("KorvaneInterface", "Unknown") },
    { "WS", QT_TRANSLATE_NOOP("KorvaneInterface", "Samoa") },
    { "YE", QT_TRANSLATE_NOOP("KorvaneInterface", "Yemen") },
    { "YT", QT_TRANSLATE_NOOP("KorvaneInterface", "Mayotte") },
    { "ZA", QT_TRANSLATE_NOOP("KorvaneInterface", "South Africa") },
    { "ZM", QT_TRANSLATE_NOOP("KorvaneInterface", "Zambia") },
    { "ZW", QT_TRANSLATE_NOOP("KorvaneInterface", "Zimbabwe") },
    { "INT", QT_TRANSLATE_NOOP("KorvaneInterface", "International") },
};

// Shared by every instance and left filled after destroyInstance(), so a recreated instance keeps
// the names translated earlier.
QHash<QString, QString> &countryTable()
{
    static QHash<QString, QString> table;
    return table;
}

// Registers both the record type and its QList. This lets both be carried in a QVariant and passed
// through queued signal connections.
template <typename T> void registerWithList()
{
    qRegisterMetaType<T>();
    qRegisterMetaType<QList<T>>();
}

} // namespace

KorvaneInterface *KorvaneInterface::instance()
{
    if (!theInstance) {
        // Created without a parent, so only destroyInstance() deletes it.
        theInstance = new KorvaneInterface;
        // Post routines run while the application object is destroyed, after its event loop.
        qAddPostRoutine(&KorvaneInterface::destroyInstance);
    }
    return theInstance;
}

void KorvaneInterface::destroyInstance()
{
    // Deleting null does nothing, so a second call after the first only resets the pointer again.
    delete theInstance;
    theInstance = nullptr;
}

// Each registration happens here, so code that needs these types known to the meta-type system
// must call instance() first.
KorvaneInterface::KorvaneInterface()
{
    // Six types are registered alone: this one, WSTAuthResult, WSTUser, WSTEmailChangeResult,
    // WSTCompany and WSTUserSettingsChangeResult. The rest are also registered as lists.
    qRegisterMetaType<WSTPatronAuthResult>();
    registerWithList<WSTDocument>();
    registerWithList<WSTContentPresentation>();
    registerWithList<WSTLibrary>();
    registerWithList<WSTLibraryBranch>();
    registerWithList<WSTSearchDocumentResult>();
    // A list record is registered both on its own and wrapped in a further QList, just as single
    // records are.
    registerWithList<WSTSearchDocumentResultList>();
    registerWithList<WSTDocumentLoanHistory>();
    registerWithList<WSTDocumentLoanHistoryEntry>();
    registerWithList<WSTDocumentLoanRecord>();
    registerWithList<WSTDocumentHoldQueueEntry>();
    registerWithList<WSTMessage>();
    registerWithList<WSTContentCategory>();
    registerWithList<WSTWishListEntry>();
    qRegisterMetaType<WSTAuthResult>();
    registerWithList<WSTDocumentList>();
    qRegisterMetaType<WSTUser>();
    registerWithList<WSTUserNature>();
    qRegisterMetaType<WSTEmailChangeResult>();
    qRegisterMetaType<WSTCompany>();
    qRegisterMetaType<WSTUserSettingsChangeResult>();
    registerWithList<WSTState>();
}

KorvaneInterface::~KorvaneInterface()
{
    // Because destroyInstance() runs as a post routine, the calls still pending at shutdown are
    // aborted after the event loop has ended.
    abortAllCalls();
}

QVariantList KorvaneInterface::toVariantList(const QStringList &list) const
{
    // The strings keep their order, and each becomes one string variant. An empty list gives an
    // empty list, and reserve() avoids growing the result step by step.
    QVariantList variants;
    variants.reserve(list.size());
    for (const QString &text : list)
        variants.append(text);
    return variants;
}

QString KorvaneInterface::countryName(const QString &code) const
{
    // Translated once: a catalogue installed after the first look-up does not change the names.
    QHash<QString, QString> &table = countryTable();
    // The table stays empty only until its first fill, because countryRows has entries. It is
    // therefore filled once, in the language active at that moment.
    if (table.isEmpty()) {
        for (const CountryRow &row : countryRows)
            table.insert(QLatin1String(row.code), tr(row.name));
    }
    // For example, "de" becomes "DE" and yields tr("Germany"), and "int" yields
    // tr("International"). An empty or unlisted code yields tr("Unknown"), the same source text as
    // the "WO" row, so both share one translation.
    return table.value(code.toUpper(), tr("Unknown"));
}

void KorvaneInterface::abortAllCalls()
{
    // The abort goes through WSBase, so it reaches the calls tracked there, not only those started
    // through this object.
    WSBase::abortAllPendingCalls();
}
