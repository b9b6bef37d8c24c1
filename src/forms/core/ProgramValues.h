#pragma once
// The program-wide values every window reads and writes, kept here so that a window never needs the
// main window to reach them. The main window puts itself behind ShowStatus when it is created.

#include <QString>
#include <functional>

namespace nortap {

// The text of the message bar's second panel, as the next ShowStatus shows it.
inline QString StatusText;
// Set by an opener of the organisations window before opening it: the owner of the installation.
inline bool OwnerMode = false;

// The definition of the second coordinate system the card shows a point in, as this user picked it
// (empty: none); kept in the user's own settings store, not in the register.
QString CardSecondSystem();
void SetCardSecondSystem(const QString &definition);

// Shows the picture of the key and StatusText in the message bar; nothing without a main window.
void ShowStatus(const QString &pictureKey = QStringLiteral("Krit_coob"));
using StatusShower = std::function<void(const QString &pictureKey, const QString &text)>;
// The main window's way of showing the message bar; empty: ShowStatus shows nothing.
void setStatusShower(StatusShower shower);

} // namespace nortap

namespace nortap::forms {

// The NumericFields list in force (application-wide: the active window's).
inline QString NumericFields;
// Application-wide: false when a list window is created, true when one is closed with "&Принять".
inline bool ListAccepted = false;
// The list-window mark of the windows that handle the list's return themselves.
inline QString ListWindowMark;

} // namespace nortap::forms
