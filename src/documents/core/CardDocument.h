#pragma once
// The point card as this program lays it out: the HTML of the card the program prints itself (PDF
// and ODT), the same card with a field in place of every value (the installation's template), and
// the filling of an ODT template's fields into a new document.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nortap::documents {

// How a field stands in a template: «Имя», «Марка/тип», ...: a name of CardNames() in guillemets.
QString CardField(const QString &name);

// The card's HTML for QTextDocument. `values` are CardValues(); `pictures` give, for the sketch
// and the mark drawing, an image's resource name ("picture:4"), a field's text (kept as text), or
// nothing (the picture and its heading left out).
QString CardHtml(const QStringList &values, const QString &sketch, const QString &markDrawing);
// The installation's template: the same card as an ODT text document, a field in place of every
// value (built at build time; empty when it cannot be made).
QByteArray CardTemplateOdt();

// The file of the template in the installation, and the folder it is looked for in (beside the
// program in the build tree, share/nortap/templates when installed); replaceable for tests.
inline const QString CardTemplateName = QStringLiteral("Карточка нортапа.odt");
QString ShippedTemplatePath();                 // empty when there is none
void setTemplateFolder(const QString &folder); // empty: the installation's

struct FilledDocument {
    QByteArray bytes; // the new document; empty on failure
    QString error;    // why, in Russian
};
// Fills an ODT (or OTT) template: every field of `names` in the document's text, headers and
// footers becomes its value (line breaks and tabs as the word processor's own); a field of a
// picture (`pictures`: the columns whose value is a picture file) becomes the picture, embedded,
// or nothing when it cannot be read. A template is made a text document. The template's bytes
// are not changed; a field split by formatting inside is left as it stands.
FilledDocument FillOdt(const QByteArray &templateBytes, const QStringList &names, const QStringList &values,
                       const QList<int> &pictures);

} // namespace nortap::documents
