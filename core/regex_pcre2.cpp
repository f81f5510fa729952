#include "regex_pcre2.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <vector>

namespace reader {
namespace {

bool Lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool Trail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }
bool Digit(unsigned char byte) { return byte >= 0x30 && byte <= 0x39; }
bool AsciiLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

PatternError::Kind KindOf(int code) {
  using Kind = PatternError::Kind;
  switch (code) {
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
      return Kind::kMissingParenthesis;
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS:
      return Kind::kUnmatchedParenthesis;
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET:
      return Kind::kMissingBracket;
    case PCRE2_ERROR_QUANTIFIER_INVALID:
      return Kind::kNothingToRepeat;
    case PCRE2_ERROR_END_BACKSLASH:
      return Kind::kTrailingBackslash;
    case PCRE2_ERROR_CLASS_RANGE_ORDER:
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
      return Kind::kBadRange;
    default:
      return Kind::kOther;
  }
}

// The pattern PCRE2 compiles: the ASCII syntax as it was typed, each wider
// character as an exact group of its bytes. `origin[k]` tells from which
// character of the typed pattern byte k of the result came.
struct Translated {
  std::string pattern;
  std::vector<std::size_t> origin;
};

void AppendWide(Translated& out, std::string_view character, bool match_case, std::size_t index) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string group = match_case ? "(?:" : "(?-i:";
  for (const char c : character) {
    const auto byte = static_cast<unsigned char>(c);
    group += "\\x";
    group += kHex[byte >> 4];
    group += kHex[byte & 15];
  }
  group += ')';
  out.pattern += group;
  out.origin.insert(out.origin.end(), group.size(), index);
}

bool Translate(std::string_view pattern, bool match_case, CharRule rule, Translated& out,
               PatternError* error) {
  bool in_class = false;
  std::size_t index = 0;  // characters of the typed pattern so far
  const auto append = [&](std::string_view bytes) {
    out.pattern.append(bytes);
    out.origin.insert(out.origin.end(), bytes.size(), index);
  };
  for (std::size_t i = 0; i < pattern.size(); ++index) {
    const std::size_t length = CharStep(rule, pattern, i);
    const std::string_view character = pattern.substr(i, length);
    const auto byte = static_cast<unsigned char>(pattern[i]);
    if (length > 1 || byte >= 0x80) {
      if (in_class) {
        if (error != nullptr) *error = {PatternError::Kind::kWideInClass, index};
        return false;
      }
      AppendWide(out, character, match_case, index);
      i += length;
      continue;
    }
    if (byte == '\\' && i + 1 < pattern.size()) {
      // An escaped wide character is that character; an escaped ASCII one
      // keeps its meaning for PCRE2.
      const std::size_t next = CharStep(rule, pattern, i + 1);
      const auto next_byte = static_cast<unsigned char>(pattern[i + 1]);
      if (next > 1 || next_byte >= 0x80) {
        if (in_class) {
          if (error != nullptr) *error = {PatternError::Kind::kWideInClass, index + 1};
          return false;
        }
        ++index;
        AppendWide(out, pattern.substr(i + 1, next), match_case, index);
      } else {
        append(pattern.substr(i, 2));
        ++index;
      }
      i += 1 + next;
      continue;
    }
    if (!in_class && byte == '[') {
      in_class = true;
      append(character);
      ++i;
      // "]" right after "[" or "[^" is a member, not the end.
      if (i < pattern.size() && pattern[i] == '^') {
        append(pattern.substr(i, 1));
        ++i;
        ++index;
      }
      if (i < pattern.size() && pattern[i] == ']') {
        append(pattern.substr(i, 1));
        ++i;
        ++index;
      }
      continue;
    }
    if (in_class && byte == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      // A POSIX class such as [:alpha:] inside the brackets.
      const std::size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        append(pattern.substr(i, end + 2 - i));
        index += end + 1 - i;
        i = end + 2;
        continue;
      }
    }
    if (in_class && byte == ']') in_class = false;
    append(character);
    ++i;
  }
  return true;
}

// The longest run of characters that stand for themselves at the pattern's
// top level and are each required once: see LineRegex::RequiredText.
std::string RequiredRun(std::string_view pattern, CharRule rule) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
  if (pattern.find("(?") != std::string_view::npos) return {};
  std::string best;
  std::string run;
  int depth = 0;
  bool in_class = false;
  const auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t length = CharStep(rule, pattern, i);
    const char c = pattern[i];
    const std::size_t next = i + length;
    const bool quantified = next < pattern.size() &&
                            std::string_view("?*+{").find(pattern[next]) != std::string_view::npos;
    if (length == 1 && c == '\\') {
      end_run();
      i += next < pattern.size() ? 1 + CharStep(rule, pattern, next) : 1;
      continue;
    }
    if (in_class) {
      if (length == 1 && c == ']') in_class = false;
      i = next;
      continue;
    }
    if (length == 1 && kSpecial.find(c) != std::string_view::npos) {
      end_run();
      if (c == '[') {
        in_class = true;
        // "]" right after "[" or "[^" is a member.
        if (next < pattern.size() && pattern[next] == '^') ++i;
        if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if (c == '|' && depth == 0) {
        return {};
      } else if (c == '{') {
        // A count such as {2,3}: its digits stand for no text.
        const std::size_t close = pattern.find('}', i);
        i = close == std::string_view::npos ? pattern.size() : close + 1;
        continue;
      }
      i += 1;
      continue;
    }
    if (depth != 0 || quantified) {
      end_run();
    } else {
      run.append(pattern.substr(i, length));
    }
    i = next;
  }
  end_run();
  return best;
}

}  // namespace

std::size_t CharStep(CharRule rule, std::string_view line, std::size_t pos) noexcept {
  const std::size_t left = line.size() - pos;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(line[pos + k]); };
  switch (rule) {
    case CharRule::kDoubleByte:
      return Lead(at(0)) && left >= 2 && Trail(at(1)) ? 2 : 1;
    case CharRule::kGb18030:
      if (!Lead(at(0)) || left < 2) return 1;
      if (Digit(at(1))) return left >= 4 && Lead(at(2)) && Digit(at(3)) ? 4 : 1;
      return Trail(at(1)) ? 2 : 1;
    case CharRule::kUtf8: {
      std::size_t length = 1;
      if (at(0) >= 0xC0) {
        const std::size_t most = at(0) >= 0xF0 ? 4 : at(0) >= 0xE0 ? 3 : 2;
        while (length < most && length < left && (at(length) & 0xC0) == 0x80) ++length;
      }
      return length;
    }
  }
  return 1;
}

bool BoundaryWalk::At(std::size_t pos) noexcept {
  if (pos >= line_.size()) return pos == line_.size();
  if (rule_ == CharRule::kUtf8) {
    const auto byte = static_cast<unsigned char>(line_[pos]);
    return byte < 0x80 || byte > 0xBF;
  }
  while (next_ < pos) next_ += CharStep(rule_, line_, next_);
  return next_ == pos;
}

std::unique_ptr<LineRegex> LineRegex::Compile(std::string_view pattern, bool match_case,
                                              CharRule rule, PatternError* error) {
  Translated translated;
  if (!Translate(pattern, match_case, rule, translated, error)) return nullptr;
  int code = 0;
  PCRE2_SIZE offset = 0;
  const std::uint32_t options = match_case ? 0u : PCRE2_CASELESS;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.pattern.data()),
                                       translated.pattern.size(), options, &code, &offset, nullptr);
  if (compiled == nullptr) {
    if (error != nullptr) {
      const std::size_t typed_characters =
          translated.origin.empty() ? 0 : translated.origin.back() + 1;
      error->kind = KindOf(code);
      error->character =
          offset < translated.origin.size() ? translated.origin[offset] : typed_characters;
    }
    return nullptr;
  }
  // Without the JIT (a system that forbids executable memory) PCRE2 matches
  // with its interpreter: slower, the same results.
  (void)pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  std::unique_ptr<LineRegex> regex(new LineRegex());
  regex->code_ = compiled;
  regex->rule_ = rule;
  regex->match_case_ = match_case;
  regex->required_text_ = RequiredRun(pattern, rule);
  std::uint32_t type = 0;
  std::uint32_t unit = 0;
  if (pcre2_pattern_info(compiled, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1 &&
      pcre2_pattern_info(compiled, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit < 256 &&
      (match_case || !AsciiLetter(static_cast<unsigned char>(unit)))) {
    regex->required_ = static_cast<unsigned char>(unit);
  }
  return regex;
}

LineRegex::~LineRegex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

LineRegex::Matcher::Matcher(const LineRegex& regex) : regex_(regex) {
  auto* code = static_cast<pcre2_code*>(regex.code_);
  match_data_ = pcre2_match_data_create_from_pattern(code, nullptr);
  auto* context = pcre2_match_context_create(nullptr);
  // Room for patterns such as (a|b)* over long lines.
  auto* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
  if (context != nullptr && stack != nullptr) pcre2_jit_stack_assign(context, nullptr, stack);
  context_ = context;
  stack_ = stack;
}

LineRegex::Matcher::~Matcher() {
  pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(stack_));
  pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
  pcre2_match_data_free(static_cast<pcre2_match_data*>(match_data_));
}

LineRegex::MatchResult LineRegex::Matcher::Match(std::string_view line) {
  auto* code = static_cast<const pcre2_code*>(regex_.code_);
  auto* data = static_cast<pcre2_match_data*>(match_data_);
  if (data == nullptr) return MatchResult::kFailed;
  BoundaryWalk walk(regex_.rule_, line);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(line.data());
  for (PCRE2_SIZE from = 0; from <= line.size();) {
    const int rc = pcre2_match(code, subject, line.size(), from, 0, data,
                               static_cast<pcre2_match_context*>(context_));
    if (rc == PCRE2_ERROR_NOMATCH) return MatchResult::kNo;
    if (rc < 0) return MatchResult::kFailed;
    const PCRE2_SIZE start = pcre2_get_ovector_pointer(data)[0];
    if (walk.At(start)) return MatchResult::kYes;
    // Begun inside a character: look again from the next byte on.
    from = start + 1;
  }
  return MatchResult::kNo;
}

}  // namespace reader
