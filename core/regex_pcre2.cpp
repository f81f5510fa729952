#include "regex_pcre2.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <vector>

namespace reader {
namespace {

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

// The pattern PCRE2 compiles, which matches bytes: the ASCII syntax as it was
// typed, with everything that stands for "one character" spelt out as the
// encoding's characters. `origin[k]` tells from which character of the typed
// pattern byte k of the result came.
struct Translated {
  std::string pattern;
  std::vector<std::size_t> origin;
};

// One whole character of the encoding, by the one character rule: each
// alternative fits the bytes at a place only where the rule says a character
// of that form starts there, so that from a character boundary the pattern
// steps from boundary to boundary, whatever it backtracks into. A lead byte
// that has no trail after it is a character by itself.
std::string_view MultiByte(CharRule rule) {
  switch (rule) {
    case CharRule::kDoubleByte:
      return "[\\x81-\\xFE][\\x40-\\x7E\\x80-\\xFE]";
    case CharRule::kGb18030:
      return "[\\x81-\\xFE][\\x40-\\x7E\\x80-\\xFF]"
             "|[\\x81-\\xFE][\\x30-\\x39][\\x81-\\xFE][\\x30-\\x39]";
    case CharRule::kUtf8:
      // The well-formed sequences only: no overlong form, no surrogate,
      // nothing past U+10FFFF.
      return "[\\xC2-\\xDF][\\x80-\\xBF]|\\xE0[\\xA0-\\xBF][\\x80-\\xBF]"
             "|[\\xE1-\\xEC\\xEE\\xEF][\\x80-\\xBF]{2}|\\xED[\\x80-\\x9F][\\x80-\\xBF]"
             "|\\xF0[\\x90-\\xBF][\\x80-\\xBF]{2}|[\\xF1-\\xF3][\\x80-\\xBF]{3}"
             "|\\xF4[\\x80-\\x8F][\\x80-\\xBF]{2}";
  }
  return "(*FAIL)";
}

std::string AnyCharacter(CharRule rule) {
  const std::string multi(MultiByte(rule));
  return "(?:[\\x00-\\x7F]|" + multi + "|(?!" + multi + ")[\\x80-\\xFF])";
}

std::string ExactBytes(std::string_view character, CharRule rule) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Never folded, whatever the options around it: a trail byte that reads as
  // a letter is no letter. A byte above 0x7F that is a character by itself
  // (a lead byte with no trail) is one only where no longer character starts.
  std::string group = "(?-i:";
  if (character.size() == 1) group += "(?!" + std::string(MultiByte(rule)) + ")";
  for (const char c : character) {
    const auto byte = static_cast<unsigned char>(c);
    group += "\\x";
    group += kHex[byte >> 4];
    group += kHex[byte & 15];
  }
  group += ')';
  return group;
}

// The members of one bracket class, sorted by what PCRE2 can take as they
// are: the one-byte members (ASCII characters, ranges, escapes such as \d,
// POSIX classes) stay in a class of bytes; each wider character becomes an
// alternative of its own, and a negated escape (\D, \W, [:^alpha:] ...) one
// whole character that its positive form does not fit.
struct ClassParts {
  std::string bytes;
  std::vector<std::size_t> origin;  // of each byte of `bytes`
  void Add(std::string_view more, std::size_t index) {
    bytes.append(more);
    origin.insert(origin.end(), more.size(), index);
  }
  std::vector<std::string> wide;
  std::vector<std::string> negated;  // the positive forms, as class members
};

// Reads the class whose "[" is at pattern[i] up to its "]"; on success `i`
// is past it and `negated` says whether it began "[^".
bool ReadClass(std::string_view pattern, CharRule rule, std::size_t& i, std::size_t& index,
               ClassParts& parts, bool& negated, PatternError* error) {
  const auto fail = [&](PatternError::Kind kind) {
    if (error != nullptr) *error = {kind, index};
    return false;
  };
  ++i;
  ++index;
  negated = i < pattern.size() && pattern[i] == '^';
  if (negated) {
    ++i;
    ++index;
  }
  bool first = true;
  // Whether the last member was a one-byte one, and whether a "-" after one
  // opened a range; whether the last member was a wider character.
  bool after_byte = false;
  bool range_open = false;
  bool after_wide = false;
  while (i < pattern.size()) {
    const std::size_t length = CharStep(rule, pattern, i);
    const char c = pattern[i];
    if (c == ']' && length == 1 && !first) {
      ++i;
      ++index;
      return true;
    }
    first = false;
    if (length > 1 || static_cast<unsigned char>(c) >= 0x80) {
      if (range_open) return fail(PatternError::Kind::kWideInClass);  // a range to one
      parts.wide.emplace_back(pattern.substr(i, length));
      i += length;
      ++index;
      after_wide = true;
      after_byte = false;
      continue;
    }
    if (c == '-' && after_wide && i + 1 < pattern.size() && pattern[i + 1] != ']') {
      return fail(PatternError::Kind::kWideInClass);  // a range from a wider character
    }
    const bool in_range = range_open;
    range_open = c == '-' && after_byte && i + 1 < pattern.size() && pattern[i + 1] != ']';
    after_wide = false;
    if (c == '\\' && i + 1 < pattern.size()) {
      const std::size_t next = CharStep(rule, pattern, i + 1);
      const char e = pattern[i + 1];
      if (next > 1 || static_cast<unsigned char>(e) >= 0x80) {
        if (in_range) return fail(PatternError::Kind::kWideInClass);
        parts.wide.emplace_back(pattern.substr(i + 1, next));
        i += 1 + next;
        index += 2;
        after_wide = true;
        after_byte = false;
        continue;
      }
      if (e == 'D' || e == 'W' || e == 'S' || e == 'H' || e == 'V') {
        parts.negated.push_back(std::string("\\") + static_cast<char>(e - 'A' + 'a'));
        after_byte = false;
      } else {
        parts.Add(pattern.substr(i, 2), index);
        after_byte = true;
      }
      i += 2;
      index += 2;
      continue;
    }
    if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      const std::size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        std::string_view name = pattern.substr(i, end + 2 - i);
        if (name.size() > 3 && name[2] == '^') {
          parts.negated.push_back(std::string("[:") + std::string(name.substr(3)));
        } else {
          parts.Add(name, index);
        }
        index += end + 2 - i;
        i = end + 2;
        after_byte = false;
        continue;
      }
    }
    parts.Add(pattern.substr(i, 1), index);
    after_byte = c != '-';
    ++i;
    ++index;
  }
  return fail(PatternError::Kind::kMissingBracket);
}

// The class as alternatives of whole characters: a negated class is one
// character that none of its members fit. Appended to `out`, its bytes from
// the typed class's character `at` on.
void AppendClass(const ClassParts& parts, bool negated, CharRule rule, std::size_t at,
                 Translated& out) {
  const auto add = [&](std::string_view bytes, std::size_t from) {
    out.pattern.append(bytes);
    out.origin.insert(out.origin.end(), bytes.size(), from);
  };
  const auto add_bytes = [&] {
    add("[", at);
    out.pattern.append(parts.bytes);
    out.origin.insert(out.origin.end(), parts.origin.begin(), parts.origin.end());
    add("]", parts.origin.empty() ? at : parts.origin.back());
  };
  if (!negated && parts.wide.empty() && parts.negated.empty()) {
    add_bytes();
    return;
  }
  const std::string any = AnyCharacter(rule);
  add(negated ? "(?:(?!" : "(?:", at);
  bool first = true;
  const auto next = [&] {
    if (!first) add("|", at);
    first = false;
  };
  if (!parts.bytes.empty()) {
    next();
    add_bytes();
  }
  for (const std::string& wide : parts.wide) {
    next();
    add(ExactBytes(wide, rule), at);
  }
  for (const std::string& positive : parts.negated) {
    next();
    add("(?![" + positive + "])" + any, at);
  }
  if (first) add("(*FAIL)", at);  // "[^]" with nothing more: PCRE2 is told no member
  add(negated ? ")" + any + ")" : ")", at);
}

bool Translate(std::string_view pattern, CharRule rule, Translated& out, PatternError* error) {
  std::size_t index = 0;  // characters of the typed pattern so far
  const auto append = [&](std::string_view bytes, std::size_t from) {
    out.pattern.append(bytes);
    out.origin.insert(out.origin.end(), bytes.size(), from);
  };
  const std::string any(AnyCharacter(rule));
  bool quoted = false;  // inside \Q ... \E
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t length = CharStep(rule, pattern, i);
    const std::string_view character = pattern.substr(i, length);
    const auto byte = static_cast<unsigned char>(pattern[i]);
    if (length > 1 || byte >= 0x80) {
      append(ExactBytes(character, rule), index);
      i += length;
      ++index;
      continue;
    }
    if (quoted) {
      if (byte == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'E') {
        quoted = false;
        i += 2;
        index += 2;
        continue;
      }
      const char escaped[] = {'\\', static_cast<char>(byte), '\0'};
      append(std::isalnum(byte) != 0 ? character : std::string_view(escaped, 2), index);
      ++i;
      ++index;
      continue;
    }
    if (byte == '\\' && i + 1 < pattern.size()) {
      const std::size_t next = CharStep(rule, pattern, i + 1);
      const auto escaped = static_cast<unsigned char>(pattern[i + 1]);
      if (next > 1 || escaped >= 0x80) {
        // An escaped wide character is that character.
        append(ExactBytes(pattern.substr(i + 1, next), rule), index + 1);
      } else if (escaped == 'Q') {
        quoted = true;
      } else if (escaped == 'C' || escaped == 'X') {
        append(any, index);  // one character, not one byte
      } else if (escaped == 'N' && (i + 2 >= pattern.size() || pattern[i + 2] != '{')) {
        append("(?:(?!\\n)" + any + ")", index);
      } else if (escaped == 'D' || escaped == 'W' || escaped == 'S' || escaped == 'H' ||
                 escaped == 'V') {
        const char positive[] = {'\\', static_cast<char>(escaped - 'A' + 'a'), '\0'};
        append("(?:(?!" + std::string(positive) + ")" + any + ")", index);
      } else {
        append(pattern.substr(i, 2), index);
      }
      i += 1 + next;
      index += 2;
      continue;
    }
    if (byte == '[') {
      const std::size_t at = index;
      ClassParts parts;
      bool negated = false;
      if (!ReadClass(pattern, rule, i, index, parts, negated, error)) return false;
      AppendClass(parts, negated, rule, at, out);
      continue;
    }
    if (byte == '.') {
      append(any, index);
    } else {
      append(character, index);
    }
    ++i;
    ++index;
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
  return CharLength(rule, line, pos);
}

bool BoundaryWalk::At(std::size_t pos) noexcept {
  if (pos >= line_.size()) return pos == line_.size();
  if (rule_ == CharRule::kUtf8) {
    // A byte is inside a character only when a well-formed sequence that
    // starts at most three bytes before it covers it; a lead byte of one is
    // never a continuation byte, so it always starts a character itself.
    const auto* bytes = reinterpret_cast<const unsigned char*>(line_.data());
    for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
      if (bytes[pos - back] >= 0xC2 &&
          chars::Utf8Length(bytes + pos - back, line_.size() - pos + back) > back) {
        return false;
      }
    }
    return true;
  }
  while (next_ < pos) next_ += CharStep(rule_, line_, next_);
  return next_ == pos;
}

std::unique_ptr<LineRegex> LineRegex::Compile(std::string_view pattern, bool match_case,
                                              CharRule rule, PatternError* error) {
  Translated translated;
  if (!Translate(pattern, rule, translated, error)) return nullptr;
  int code = 0;
  PCRE2_SIZE offset = 0;
  std::uint32_t options = match_case ? 0u : PCRE2_CASELESS;
  const auto compile = [&](const std::string& text) {
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &code,
                         &offset, nullptr);
  };
  // The pattern alone first, so that what is wrong with it is told as typed.
  pcre2_code* checked = compile(translated.pattern);
  if (checked == nullptr) {
    if (error != nullptr) {
      const std::size_t typed_characters =
          translated.origin.empty() ? 0 : translated.origin.back() + 1;
      error->kind = KindOf(code);
      error->character =
          offset < translated.origin.size() ? translated.origin[offset] : typed_characters;
    }
    return nullptr;
  }
  // Then with a callout at its end, where every match found is checked: it
  // counts only from a character boundary to one (a byte escape such as
  // \xA1 can still fit a piece of a character). PCRE2 must then try every
  // start and every end the pattern allows, so its shortcuts that skip some
  // (by the first or last byte a match needs, or by making repeats
  // possessive) are off in this form; the pattern alone, with them, tells
  // first whether a line can match at all, and where the first match can
  // start at the earliest.
  options |= PCRE2_NO_START_OPTIMIZE | PCRE2_NO_AUTO_POSSESS;
  pcre2_code* compiled = compile("(?:" + translated.pattern + ")(?C1)");
  if (compiled == nullptr) {
    pcre2_code_free(checked);
    if (error != nullptr) *error = {PatternError::Kind::kOther, 0};
    return nullptr;
  }
  // Without the JIT (a system that forbids executable memory) PCRE2 matches
  // with its interpreter: slower, the same results.
  (void)pcre2_jit_compile(checked, PCRE2_JIT_COMPLETE);
  (void)pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  std::unique_ptr<LineRegex> regex(new LineRegex());
  regex->quick_ = checked;
  regex->code_ = compiled;
  regex->rule_ = rule;
  regex->match_case_ = match_case;
  regex->required_text_ = RequiredRun(pattern, rule);
  std::uint32_t type = 0;
  std::uint32_t unit = 0;
  if (pcre2_pattern_info(checked, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1 &&
      pcre2_pattern_info(checked, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit < 256 &&
      (match_case || !chars::IsAsciiLetter(static_cast<unsigned char>(unit)))) {
    regex->required_ = static_cast<unsigned char>(unit);
  }
  return regex;
}

LineRegex::~LineRegex() {
  pcre2_code_free(static_cast<pcre2_code*>(code_));
  pcre2_code_free(static_cast<pcre2_code*>(quick_));
}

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

namespace {

// What the callout at a pattern's end needs to judge a match: the line's
// boundaries from its start. Lives on the matching thread's stack for one
// pcre2_match call.
struct CalloutState {
  CharRule rule;
  std::string_view line;
  std::size_t base;   // a boundary at or before every start: where the walk begins
  BoundaryWalk walk;  // over the line from `base` on
};

// Called by PCRE2 each time the whole pattern fits, with the match's start
// and end: 0 takes the match, 1 makes PCRE2 backtrack and look further (at
// other ends, then at later starts, which only rise within one call).
int AtBoundaries(pcre2_callout_block* block, void* data) {
  auto& state = *static_cast<CalloutState*>(data);
  const std::size_t start = block->start_match;
  const std::size_t end = block->current_position;
  if (!state.walk.At(start - state.base)) return 1;
  std::size_t at = start;
  while (at < end) at += CharLength(state.rule, state.line, at);
  return at == end ? 0 : 1;
}

}  // namespace

LineRegex::MatchResult LineRegex::Matcher::Find(std::string_view line, std::size_t from,
                                                std::size_t* start, std::size_t* end,
                                                bool line_goes_on) {
  auto* code = static_cast<const pcre2_code*>(regex_.code_);
  auto* data = static_cast<pcre2_match_data*>(match_data_);
  auto* context = static_cast<pcre2_match_context*>(context_);
  if (data == nullptr || context == nullptr || from > line.size()) return MatchResult::kFailed;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(line.data());
  // Matches of the pattern as it is hold every match that counts: none of
  // them, none that counts; else the first that counts starts no earlier.
  const std::uint32_t options = line_goes_on ? PCRE2_NOTEOL : 0u;
  const int quick = pcre2_match(static_cast<const pcre2_code*>(regex_.quick_), subject, line.size(),
                                from, options, data, context);
  if (quick == PCRE2_ERROR_NOMATCH) return MatchResult::kNo;
  if (quick < 0) return MatchResult::kFailed;
  const PCRE2_SIZE earliest = pcre2_get_ovector_pointer(data)[0];
  CalloutState state{regex_.rule_, line, from, BoundaryWalk(regex_.rule_, line.substr(from))};
  pcre2_set_callout(context, AtBoundaries, &state);
  const int rc = pcre2_match(code, subject, line.size(), earliest, options, data, context);
  pcre2_set_callout(context, nullptr, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return MatchResult::kNo;
  if (rc < 0) return MatchResult::kFailed;
  const PCRE2_SIZE* found = pcre2_get_ovector_pointer(data);
  if (start != nullptr) *start = found[0];
  if (end != nullptr) *end = found[1];
  return MatchResult::kYes;
}

LineRegex::MatchResult LineRegex::Matcher::Match(std::string_view line) {
  return Find(line, 0, nullptr, nullptr);
}

}  // namespace reader
