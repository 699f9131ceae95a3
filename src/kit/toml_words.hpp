// A TOML syntax error in plain words, for the manifest's reader.
//
// toml++ describes what its parser met ("Error while parsing key-value pair:
// expected '=', saw '\"'"); a person writing a manifest wants to know what to
// write instead. The common slips get a sentence of their own; any other
// error keeps toml++'s words, without the parser's part names.
#pragma once

#include <string>
#include <string_view>

namespace intro::kit {

// `description` (toml++'s) as a sentence for the manifest's author; `line`
// is the text of the line where the parser stopped, `column` (1-based) where.
std::string plain_toml_error(std::string_view description, std::string_view line, int column);

}  // namespace intro::kit
