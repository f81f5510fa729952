// The toolkit's own texts (the file dialog, the boxes' buttons) in the user's
// language: Qt's translations for a locale, from where Qt keeps them. The
// program's own texts are not translated.
#pragma once

#include <QLocale>

namespace reader::platform {

// Loads qtbase_*.qm for `locale` (the system's by default) from Qt's
// translations folder, in place of any loaded before. False when there is none
// for that locale; the toolkit's texts are then in English.
bool LoadQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace reader::platform
