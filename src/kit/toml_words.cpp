// The TOML slips a manifest's author makes, each with what to write instead.
#include "kit/toml_words.hpp"

#include <array>

namespace intro::kit {
namespace {

// Recognises a parser message by phrases in its description and answers with advice, quoting
// either the word at the error's column or the name the message holds in single quotes. The tests
// run from top to bottom and the first match wins, so narrower phrases must stand before the
// broader ones that contain them. A message that matches nothing keeps the parser's wording,
// slightly tidied.
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The word that starts at `column` (1-based) of `line`: up to a space, a
// comma or a bracket.
std::string word_at(std::string_view line, int column) {
  // A column of 0 or less reads from the line's start; one past its end yields an empty word.
  std::size_t at = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
  std::string out;
  // The 40-character cap keeps a long unbroken run from swamping the message.
  for (; at < line.size() && out.size() < 40; ++at) {
    const char c = line[at];
    if (c == ' ' || c == '\t' || c == ',' || c == ']' || c == '}' || c == '#' || c == '\r') break;
    out += c;
  }
  return out;
}

// The name in the first '...' of `text`: "cannot redefine existing table 'scroller1'".
std::string quoted(std::string_view text) {
  const std::size_t open = text.find('\'');
  // A missing opening quote is carried over as npos, so the one test below covers both quotes.
  const std::size_t close = open == std::string_view::npos ? open : text.find('\'', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

}  // namespace

std::string plain_toml_error(std::string_view description, std::string_view line, int column) {
  const std::string seen = word_at(line, column);
  if (has(description, "could not determine value type")) {
    return "'" + seen + "' is no TOML value: text goes in double quotes (file = \"photo.jpg\"), true and false "
           "in lower case, numbers as plain digits";
  }
  if (has(description, "parsing boolean")) return "'" + seen + "': write true or false, in lower case";
  if (has(description, "expected '='")) return "expected '=' between the key and its value (key = value)";
  // A line break inside a string is a control character, while a string open at the end of the
  // file is reported differently; both get the same advice.
  if (has(description, "unescaped control characters") || (has(description, "parsing string") && has(description, "end-of-file"))) {
    return "a string that does not end on its line: close it with the quote it opened with";
  }
  if (has(description, "unknown escape sequence")) {
    return "'" + quoted(description) + "' is no escape TOML knows: write \\\\ for a backslash, or put the text in "
           "single quotes, which take it as it stands";
  }
  if (has(description, "parsing array") && has(description, "end-of-file")) {
    return "an array [ ... ] that is not closed: a ']' is missing";
  }
  // Must precede the next test, whose phrase is a prefix of this one; otherwise a repeated table
  // would be described as a repeated key.
  if (has(description, "cannot redefine existing table")) {
    return "[" + quoted(description) + "] appears twice; write all of its keys under one [" + quoted(description) + "]";
  }
  if (has(description, "cannot redefine existing")) {
    return "'" + quoted(description) + "' is given twice here; keep one of them";
  }
  if (has(description, "parsing table header") || has(description, "parsing array-of-tables header")) {
    return "a table's name must stand alone in brackets on its line, as [scroller1] or [[fonts]]";
  }
  if (has(description, "dangling comma")) return "a comma before the closing bracket: TOML allows none there; remove it";
  // Only a line break or the file's end means the braces were split over lines. Other inline table
  // errors fall to the next test.
  if (has(description, "parsing inline table") && (has(description, "'\\n'") || has(description, "end-of-file"))) {
    return "a table in braces { ... } must stay on one line: join its lines";
  }
  if (has(description, "parsing inline table")) return "expected a comma between the entries of { ... }, or its closing '}'";
  if (has(description, "leading zeroes are prohibited")) return "a number may not start with 0: write 7, not 07";
  if (has(description, "expected a comment or whitespace")) {
    // For name = 'it's' the string ends after "it", and the word left over is s', whose quote
    // gives the slip away.
    if (seen.find_first_of("'\"") != std::string::npos) {
      return "a quote inside a string ends it early: put text with ' in double quotes (\"it's\"), and write \\\" "
             "for a \" inside double quotes";
    }
    return "'" + seen + "' after the value: only a comment (# ...) may follow a value on its line";
  }
  if (has(description, "expected keys, tables, whitespace or comments")) {
    return "'" + seen + "' where a key, a [table] or a comment should begin";
  }
  // Anything else in toml++'s own words, without the name of the parser's part.
  std::string_view words = description;
  // Tests for a prefix. "Error while parsing key: some text" becomes "some text"; without a colon
  // and space the words stay whole.
  if (words.rfind("Error while parsing ", 0) == 0) {
    if (const std::size_t colon = words.find(": "); colon != std::string_view::npos) words.remove_prefix(colon + 2);
  }
  std::string out(words);
  // Replaces the four characters quote, backslash, n, quote, not a real line break. The new text
  // does not contain that sequence, so the loop ends.
  for (std::size_t at = out.find("'\\n'"); at != std::string::npos; at = out.find("'\\n'")) out.replace(at, 4, "the line's end");
  return out;
}

}  // namespace intro::kit
