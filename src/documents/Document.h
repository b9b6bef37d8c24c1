#pragma once
// The point card document of the card's current point: the merge file and the word processor
// ("Документ", by mode), or the card made here as PDF and ODT ("КарточкаPDF").

#include "data/InspectionSheet.h"
#include "data/Inspections.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace nortap::documents {

// Writes the merge file of the card's current point (opening the card when it is not open), then
// starts the word processor on the template: merging for "ДокументФорм", editing otherwise.
void ProduceDocument(const QString &mode);

// The card made without a word processor: written into the user's cards folder as PDF and ODT and
// the PDF opened with the desktop's viewer. Returns the PDF's path (empty when nothing was written).
QString ProduceCardPdf();

// "Ведомость обследования": asks for a period and writes the inspections of the points of `view`
// (the navigator's list) of that period as a PDF into the user's cards folder, opened as the card's
// is. Returns its path (empty when nothing was written).
QString ProduceInspectionSheet(const data::RecordSource &view);
// The sheet's HTML for QTextDocument.
QString InspectionSheetHtml(const data::InspectionSheet &sheet, const QDate &from, const QDate &to);

// The folder of the logged-in program user's cards (in the documents folder): each user of the
// desktop account has his own, and the others' are removed when a card is written.
QString CardsFolder();
// Removes the cards other program users of this desktop account left (at the login, and before a
// card is written).
void RemoveOtherUsersCards();
// Said when no program opens a card written: where it is.
QString NotOpenedText(const QString &path);

// Opens a finished document with the desktop's program for it; replaceable for tests.
using DocumentOpener = std::function<bool(const QString &path)>;
void setDocumentOpener(DocumentOpener opener); // empty: the desktop's

} // namespace nortap::documents
