// Man page sections and bash completion from a CLI11 command line.
#include "cli_docs.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace intro::cli {
namespace {

// The options a person gives: not the positionals, not the hidden ones.
std::vector<const CLI::Option*> named_options(const CLI::App& app) {
  // CLI11 counts an option as nonpositional when it has a short or long name. An empty group hides
  // an option from --help, and the same test keeps it out of the man page and the completion.
  return app.get_options([](const CLI::Option* o) { return o->nonpositional() && !o->get_group().empty(); });
}

std::vector<const CLI::Option*> positionals(const CLI::App& app) {
  return app.get_options([](const CLI::Option* o) { return !o->nonpositional() && !o->get_group().empty(); });
}

std::vector<const CLI::App*> commands(const CLI::App& app) {
  // The filter is needed in itself: without one, CLI11 returns the subcommands met while parsing,
  // and the documents are made before the parse. A nameless subcommand is an option group, and an
  // empty group hides a command.
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty() && !sub->get_group().empty(); });
}

// CLI11 stores names without their dashes, so they are put back here. Short names come first, so
// front() in usage picks -o for an option declared as -o,--output.
std::vector<std::string> spellings(const CLI::Option& o) {
  std::vector<std::string> out;
  for (const std::string& s : o.get_snames()) out.push_back("-" + s);
  for (const std::string& l : o.get_lnames()) out.push_back("--" + l);
  return out;
}

// The name of what an option takes ("N", "FILE"), without CLI11's validator
// text; empty for a flag.
std::string value_name(const CLI::Option& o) {
  if (o.get_type_size() == 0) return {};
  // CLI11 appends a validator's description after a colon, so the name N with a range check is cut
  // back to N. Without a colon, find returns npos and the whole name stays.
  const std::string t = o.get_type_name();
  return t.substr(0, t.find(':'));
}

// Compares the whole type name, so a new numeric name has to be added to this list; otherwise
// complete_command can fall through to offering file names for it.
bool takes_number(const std::string& value) {
  for (const char* n : {"INT", "UINT", "FLOAT", "NUMBER", "N", "H", "S", "WxH", "MS"}) {
    if (value == n) return true;
  }
  return false;
}

bool is_folder(const std::string& value) { return value.find("DIR") != std::string::npos; }

std::string join(const std::vector<std::string>& words, const char* between = " ") {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : between) + w;
  return s;
}

// --- bash ---------------------------------------------------------------

// The words a command's options complete to, and a `case $prev` arm for
// each option that takes a value.
void complete_command(const CLI::App& app, const std::string& indent, std::string& out) {
  std::vector<std::string> words;
  std::string values;
  for (const CLI::Option* o : named_options(app)) {
    const std::vector<std::string> names = spellings(*o);
    words.insert(words.end(), names.begin(), names.end());
    const std::string value = value_name(*o);
    if (value.empty()) continue;
    // The arm lists the spellings as one pattern, such as -o|--output), so either matches as the
    // previous word. Each arm returns, because the word being typed is the option's value and the
    // general word list must not replace it.
    values += indent + "  " + join(names, "|") + ") ";
    // Bars in a type name mark fixed choices: red|green is offered as the words red and green.
    // Testing this first keeps choices that contain DIR from being taken for a folder.
    if (value.find('|') != std::string::npos) {
      std::string choices = value;
      std::replace(choices.begin(), choices.end(), '|', ' ');
      values += "COMPREPLY=($(compgen -W \"" + choices + "\" -- \"$cur\")); return ;;\n";
    } else if (takes_number(value)) {
      values += "return ;;\n";
    } else if (is_folder(value)) {
      values += "COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
    } else {
      values += "COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    }
  }
  for (const CLI::App* sub : commands(app)) words.push_back(sub->get_name());
  if (!values.empty()) out += indent + "case $prev in\n" + values + indent + "esac\n";
  out += indent + "words=\"" + join(words) + "\"\n";
  const std::vector<const CLI::Option*> given = positionals(app);
  // all_of is true for an empty range, hence the emptiness test before it. One positional that is
  // not a folder, like SOURCE beside DIR, is enough to go back to file names.
  const bool folders = !given.empty() && std::all_of(given.begin(), given.end(), [](const CLI::Option* p) {
    return is_folder(p->get_name(true));
  });
  if (folders) out += indent + "folders=1\n";
}

// --- roff -----------------------------------------------------------------

std::string roff(const std::string& text) {
  // A backslash becomes \e and a hyphen \-, so --key-at turns into \-\-key\-at and prints
  // literally. The guard for a leading dot or quote, which roff would read as a request, is added
  // after the loop, or its own backslash would be escaped too.
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string bold(const std::string& s) { return "\\fB" + roff(s) + "\\fR"; }
std::string italic(const std::string& s) { return "\\fI" + roff(s) + "\\fR"; }

// "-o, --output OUT" in roff.
std::string option_heading(const CLI::Option& o) {
  std::vector<std::string> names;
  for (const std::string& n : spellings(o)) names.push_back(bold(n));
  std::string s = join(names, ", ");
  if (const std::string v = value_name(o); !v.empty()) s += " " + italic(v);
  return s;
}

// A positional's name as usage lines write it: FILE.
std::string upper_name(const CLI::Option& p) {
  std::string name = p.get_name(true);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

std::string positional_name(const CLI::Option& p) {
  std::string s = italic(upper_name(p));
  if (p.get_expected_max() > 1) s += "...";
  return s;
}

// One command's arguments as a synopsis: what is required as it stands, the
// rest in brackets.
std::string usage(const CLI::App& app) {
  std::string s;
  for (const CLI::Option* o : named_options(app)) {
    if (o == app.get_help_ptr()) continue;
    std::string one = bold(spellings(*o).front());
    if (const std::string v = value_name(*o); !v.empty()) one += " " + italic(v);
    s += " " + (o->get_required() ? one : "[" + one + "]");
  }
  for (const CLI::Option* p : positionals(app)) {
    s += " " + (p->get_required() ? positional_name(*p) : "[" + positional_name(*p) + "]");
  }
  return s;
}

// A command's options (and positionals) as a .TP list.
std::string option_list(const CLI::App& app) {
  std::string out;
  for (const CLI::Option* p : positionals(app)) {
    out += ".TP\n" + positional_name(*p) + "\n" + roff(p->get_description()) + "\n";
  }
  for (const CLI::Option* o : named_options(app)) {
    if (o == app.get_help_ptr()) continue;
    std::string text = o->get_description();
    std::vector<std::string> excluded;
    // CLI11 records an exclusion on both options, so a single excludes call shows at each. With
    // the positional file excluding --block, the text of --block ends in (not with FILE).
    for (const CLI::Option* x : o->get_excludes()) excluded.push_back(x->nonpositional() ? x->get_name() : upper_name(*x));
    if (!excluded.empty()) text += " (not with " + join(excluded, ", ") + ")";
    out += ".TP\n" + option_heading(*o) + "\n" + roff(text) + "\n";
  }
  return out;
}

}  // namespace

std::string exit_codes_help(std::span<const ExitCode> codes) {
  std::string s = "Exit codes:";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Codes 0 done and 2 bad give "Exit codes: 0 done; 2 bad." The meanings must not end in a full
    // stop, since it is added here and in man_section.
    s += (i == 0 ? " " : "; ") + std::to_string(codes[i].code) + " " + codes[i].meaning;
  }
  return s + ".";
}

std::string bash_completion(const CLI::App& app, const std::string& name) {
  const std::string function = "_" + name;
  std::string out = "# bash completion for " + name + ", made by the build from its command line\n";
  out += function + "() {\n";
  // words, folders and command start empty because the lines from complete_command set them just
  // where they apply, while the tests at the end read them in every case.
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words= folders= command=\n";
  const std::vector<const CLI::App*> subs = commands(app);
  if (subs.empty()) {
    complete_command(app, "  ", out);
  } else {
    out += "  if ((COMP_CWORD == 1)); then\n    command=1\n";
    complete_command(app, "    ", out);
    out += "  else\n    case ${COMP_WORDS[1]} in\n";
    for (const CLI::App* sub : subs) {
      out += "      " + sub->get_name() + ")\n";
      complete_command(*sub, "        ", out);
      out += "        ;;\n";
    }
    out += "    esac\n  fi\n";
  }
  // command is set at word 1, so command names are offered before a dash is typed. Elsewhere a
  // word without a dash is an argument and gets folders or files.
  out += "  if [[ $cur == -* || -n $command ]]; then\n";
  out += "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
  out += "  elif [[ -n $folders ]]; then\n";
  out += "    COMPREPLY=($(compgen -d -- \"$cur\"))\n";
  out += "  else\n";
  out += "    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  out += "  fi\n}\n";
  out += "complete -o filenames -F " + function + " " + name + "\n";
  return out;
}

std::string man_section(const CLI::App& app, std::span<const ExitCode> codes, const std::string& name,
                        const std::string& section) {
  std::string out;
  if (section == "synopsis") {
    const std::vector<const CLI::App*> subs = commands(app);
    for (std::size_t i = 0; i < subs.size(); ++i) {
      out += (i == 0 ? "" : ".br\n") + bold(name + " " + subs[i]->get_name()) + usage(*subs[i]) + "\n";
    }
  } else if (section == "commands") {
    for (const CLI::App* sub : commands(app)) {
      out += ".SS " + bold(name + " " + sub->get_name()) + "\n";
      out += roff(sub->get_description()) + "\n";
      out += option_list(*sub);
    }
  } else if (section == "options") {
    out += option_list(app);
  } else if (section == "exit-status") {
    for (const ExitCode& c : codes) out += ".TP\n.B " + std::to_string(c.code) + "\n" + roff(c.meaning) + ".\n";
  }
  return out;
}

bool print_generated_docs(const CLI::App& app, const std::string& name, std::span<const ExitCode> codes, int argc,
                          char** argv) {
  // Neither option is registered with CLI11, so this has to run before app.parse, and after the
  // last option or command is added. The exact argc keeps a longer command line that starts with
  // such a word from being taken for a request.
  if (argc == 2 && std::strcmp(argv[1], "--bash-completion") == 0) {
    std::fputs(bash_completion(app, name).c_str(), stdout);
    return true;
  }
  if (argc == 3 && std::strcmp(argv[1], "--man-section") == 0) {
    std::fputs(man_section(app, codes, name, argv[2]).c_str(), stdout);
    return true;
  }
  return false;
}

}  // namespace intro::cli
