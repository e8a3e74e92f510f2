#pragma once

#include <QString>

class QTranslator;

// The user-interface language, lower case: "VELLOX_LANGUAGE" when set and not empty, else the
// English name of the system locale's language.
QString uiLanguageName();

// The catalogue for the language: "<language>.qm" in the folder named folderName beside the
// program when that folder exists, else in "TS" when that exists; empty when neither exists.
QString translationCataloguePath(
    const QString &programFolder, const QString &folderName, const QString &languageName);

// Loads and installs the catalogue of uiLanguageName() from beside the program (or from
// programFolder). English needs none. Returns the installed translator, owned by the
// application, or null when the program stays in English.
QTranslator *installTranslations(const QString &folderName);
QTranslator *installTranslations(const QString &folderName, const QString &programFolder);
