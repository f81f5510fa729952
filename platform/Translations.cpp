/*
 * Installs Qt's translation for a locale on the application, keeping hold of the translator so
 * that the next call can replace it.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace reader::platform {

bool LoadQtTranslations(const QLocale& locale) {
  static QPointer<QTranslator> loaded;
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  // The old translator goes before the new one is loaded, so a failed load leaves none of these
  // installed.
  if (loaded) {
    QCoreApplication::removeTranslator(loaded);
    delete loaded;
  }
  // Owned by the application, so it goes with it.
  auto* translator = new QTranslator(application);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  loaded = translator;
  return true;
}

}  // namespace reader::platform
