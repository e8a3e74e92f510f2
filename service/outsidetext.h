#pragma once

#include <QString>

// Text from outside the program (service records, tweets, messages, books' metadata) may carry
// markup. It is read here by a reader that only takes text: nothing that the markup names (a
// picture, a background, a style sheet, a file, an address) is ever loaded, and the work grows
// with the length of the text alone, however deep its tags nest.

// The text of the markup: tags dropped, entities resolved, blocks and line breaks as line feeds,
// runs of white space as one blank, control characters dropped. What an entity stands for is
// text from then on: "&lt;b&gt;" gives "<b>", never bold.
QString outsidePlainText(const QString &markup);

// The plain text of the markup on one line, for a title bar: line feeds, line and paragraph
// separators as one blank between words, no control character.
QString outsideTextLine(const QString &markup);

// The markup reduced to what is harmless to show as rich text: paragraphs, headings, line
// breaks, bold, italic, underline, lists, and links whose address opens outside (http, https,
// mailto). Pictures, backgrounds, tables, forms and every other attribute are dropped while
// their text stays; scripts and style sheets go with their content. Tags nest no deeper than a
// few levels, whatever the markup did.
QString sanitizedRichText(const QString &markup);

// Whether a word of outside text is an address that may become a link: an http or https
// address with a host, or a mailto address.
bool isLinkAddress(const QString &word);
