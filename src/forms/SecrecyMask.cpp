#include "SecrecyMask.h"

#include "data/Secrecy.h"
#include "forms/Controls.h"
#include "forms/core/Session.h"

#include <QApplication>
#include <QProxyStyle>

namespace nortap::forms {

namespace {
// Masked boxes show "*", whatever the platform style would draw for a password.
class StarStyle : public BoxStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return BoxStyle::styleHint(hint, option, widget, ret);
    }
};
QStyle *starStyle() {
    static StarStyle *s = [] {
        auto *st = new StarStyle;
        st->setParent(qApp);
        return st;
    }();
    return s;
}
// Where the box's own placeholder waits while the mask stands in for it.
constexpr const char *OwnPlaceholder = "nortapOwnPlaceholder";
} // namespace

const QString MaskShownEmpty = QStringLiteral("*****");

void setMasked(QLineEdit *box, bool masked) {
    if (!box) return;
    if (masked && box->style() != starStyle()) box->setStyle(starStyle());
    box->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // A value the server keeps back arrives as none: the box still shows the mask, so that hidden
    // is not taken for empty.
    if (masked) {
        if (!box->property(OwnPlaceholder).isValid())
            box->setProperty(OwnPlaceholder, box->placeholderText());
        box->setPlaceholderText(MaskShownEmpty);
    } else if (box->property(OwnPlaceholder).isValid()) {
        box->setPlaceholderText(box->property(OwnPlaceholder).toString());
        box->setProperty(OwnPlaceholder, QVariant());
    }
}

bool isMasked(const QLineEdit *box) {
    return box && box->echoMode() == QLineEdit::Password;
}

void ApplySecrecyMask(data::Database &db, const QList<QLineEdit *> &boxes, const QVariant &cls) {
    // Decided before any box changes: a clearance that cannot be read leaves the boxes masked
    // rather than cleared.
    const bool masked = !data::ClearanceCovers(data::CurrentClearance(db, session().userCode()), cls);
    for (QLineEdit *b : boxes)
        setMasked(b, masked);
}

} // namespace nortap::forms
