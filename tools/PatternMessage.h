// The words for a regular expression the program refused: what is wrong and
// at which character, as the filter bar and the find box show it.
#pragma once

#include <QString>

#include "regex_pcre2.h"

namespace reader::tools {

QString PatternMessage(const PatternError& error);

}  // namespace reader::tools
