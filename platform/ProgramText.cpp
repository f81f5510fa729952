/*
 * Converts UTF-8 text through one codec, keeping no state.
 */
#include "ProgramText.h"

#include <QCoreApplication>

#include "Codec.h"

namespace reader::platform {

// Decodes the very bytes ProgramBytes returns, so both share any conversion loss.
QString ProgramText(std::string_view utf8) { return codec::ToUnicode(codec::FromUtf8(utf8)); }

std::string ProgramBytes(std::string_view utf8) { return codec::FromUtf8(utf8); }

QString TitleText() { return QCoreApplication::applicationName(); }

}  // namespace reader::platform
