/*
 * Decodes the icon anew on each call, giving a null QImage if loading fails.
 */
#include "icon_probe.h"

#include <QString>

#include "MainIcon.h"

namespace reader::icon_probe {

QImage LoadMainIcon() { return QImage(QString::fromLatin1(icon::MainIconPath())); }

}  // namespace reader::icon_probe
