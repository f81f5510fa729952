/*
 * Turns a refused pattern's error into one line of Chinese: the place, then the reason picked by
 * the error's kind. The error counts characters from 0 and the reader from 1, so character 4 is
 * shown as 5.
 */
#include "PatternMessage.h"

#include "ProgramText.h"

namespace reader::tools {

using platform::ProgramText;

QString PatternMessage(const PatternError& error) {
  using Kind = PatternError::Kind;
  // Kept for kOther, whose case sets nothing.
  const char* what = "无法识别的写法";
  switch (error.kind) {
    case Kind::kMissingParenthesis:
      what = "缺少右括号 )";
      break;
    case Kind::kUnmatchedParenthesis:
      what = "多余的右括号 )";
      break;
    case Kind::kMissingBracket:
      what = "缺少右方括号 ]";
      break;
    case Kind::kNothingToRepeat:
      what = "重复符号前没有内容";
      break;
    case Kind::kTrailingBackslash:
      what = "末尾的 \\ 后没有字符";
      break;
    case Kind::kBadRange:
      what = "范围的顺序不对";
      break;
    case Kind::kWideInClass:
      what = "方括号内的范围不能以多字节字符为端点";
      break;
    case Kind::kOther:
      break;
  }
  return ProgramText("正则表达式有误（第 ") + QString::number(error.character + 1) +
         ProgramText(" 个字符）：") + ProgramText(what);
}

}  // namespace reader::tools
