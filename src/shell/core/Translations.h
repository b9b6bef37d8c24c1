#pragma once
// The toolkit's own texts (file chooser, standard buttons, context menus) in Russian.

class QCoreApplication;

namespace nortap {

// Loads Qt's Russian catalogue from the toolkit's translations folder into app. Without the
// catalogue installed the toolkit stays in English and nothing else changes; false then.
bool installToolkitTranslations(QCoreApplication &app);

} // namespace nortap
