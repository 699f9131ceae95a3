// The block's broken limits at the manifest's values and the texts' codes.
#include "kit/source_limits.hpp"

#include <array>
#include <string_view>

#include "core/block_limits.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

// tell() chooses its wording by phrases in the limit's own text. A limit reworded in the block's
// checks no longer matches here and falls through to the general message at the end of tell().
bool says(const char* limit, std::string_view part) { return std::string_view(limit).find(part) != std::string_view::npos; }

// The field a violation names.
const Field& field_of(const Violation& v) {
  // The name alone does not settle the field, since both scrollers have fields such as
  // window_left; the scroller number tells them apart.
  for (const Field& f : layout::all) {
    if (std::string_view(f.name) == v.field && f.scroller == v.scroller) return f;
  }
  return layout::all[0];  // every violation names a field of the table
}

std::string code_name(std::uint8_t code) {
  switch (code) {
    case CODE_FASTER: return "{faster}";
    case CODE_SLOWER: return "{slower}";
    case CODE_VERTICAL_FASTER: return "{vfaster}";
    case CODE_VERTICAL_SLOWER: return "{vslower}";
    default: return "a code";
  }
}

// A value the walk of a text reached, which may have gone below 0.
std::int32_t signed_word(std::int32_t v) { return v > 0x7FFF ? v - 0x10000 : v; }

// Turns one violation into the source place to point at and a sentence about it. It keeps
// references to the sources and the manifest's name, so both must outlive it.
class Teller {
 public:
  Teller(ConstIntroData d, const BuildSources& sources, const std::string& manifest)
      : d_(d), sources_(sources), manifest_(manifest) {}

  std::pair<SourcePlace, std::string> tell(const Violation& v) const {
    const Field& f = field_of(v);
    // Violations of shared fields also get the first scroller here; for those, first_written()
    // goes by the field's own scroller number and does not use it.
    const Scroller n = kScrollers[v.scroller == 2 ? 1 : 0];
    // Tested first, because by_code() and per_pass() concern the text's codes, while the cases
    // below concern values set by keys.
    if (v.text_at >= 0) return by_code(v, f, n);
    if (says(v.limit, "within one pass")) return per_pass(v, f, n);
    if (says(v.limit, "window_left + window_width + window_right")) {
      const Field& left = ConstIntroData::pick(layout::window_left, n);
      const Field& width = ConstIntroData::pick(layout::window_width, n);
      const Field& right = ConstIntroData::pick(layout::window_right, n);
      // The order is a priority: the error points at the width if the manifest sets it, else at
      // the left edge, else at the right.
      return {first_written({&width, &left, &right}, n),
              "scroller" + std::to_string(n.number()) + "'s window: " + part(left) + " + " + part(width) + " + " +
                  part(right) + " = " + std::to_string(v.value) + "; the three must add up to 320, the screen's width"};
    }
    // The first index counts palette entries of three bytes, the length counts bytes: 200 x 3 +
    // 168 = 768 just fits, and a length of 171 would end one entry too far.
    if (says(v.limit, "cycle_first_index x 3 + cycle_length")) {
      return {first_written({&layout::cycle_first_index, &layout::cycle_length}, n),
              part(layout::cycle_first_index) + " x 3 + " + part(layout::cycle_length) + " = " + std::to_string(v.value) +
                  "; at most 768, the palette's bytes: the cycled colours must end within the palette"};
    }
    // Both numbers are bytes here, so the offset is not multiplied by 3 as the first index is
    // above.
    if (says(v.limit, "cycle_source_offset + cycle_length")) {
      return {first_written({&layout::cycle_source_offset, &layout::cycle_length}, n),
              part(layout::cycle_source_offset) + " + " + part(layout::cycle_length) + " = " + std::to_string(v.value) +
                  "; at most 768, the palette's bytes: the colours to cycle must lie within it"};
    }
    if (says(v.limit, "speed_table entry + 2 x words_table entry")) {
      // The violation carries the offset of the words_table entry; its distance from the table's
      // start also picks the speed_table entry it is paired with.
      const std::uint32_t i = v.offset - layout::words_table.offset;
      const std::string index = "[" + std::to_string(i) + "]";
      const std::uint32_t speed = d_.speed_table()[i];
      const std::uint32_t words = d_.words_table()[i];
      // Points at the words_table entry if that was written, else at its partner in speed_table,
      // as either one can be changed to mend the sum.
      const SourcePlace at = written(v.offset) ? place_of(v.offset, n) : place_of(layout::speed_table.offset + i, n);
      // A word is two bytes, hence the doubling: a speed of 8 needs 160 words, 8 + 2 x 160 = 328.
      return {at,
              "speed_table" + index + " " + std::to_string(speed) + where(layout::speed_table.offset + i) +
                  " + 2 x words_table" + index + " " + std::to_string(words) + where(v.offset) + " = " +
                  std::to_string(speed + 2 * words) + "; expected 328, the bytes of a strip's row, for each speed"};
    }
    std::string key = f.name;
    // Fields of one or two bytes are single values; longer ones are tables, named with the byte's
    // index, so offset f.offset + 5 gives "[5]".
    if (f.bytes > 2 && v.offset >= f.offset) key += "[" + std::to_string(v.offset - f.offset) + "]";
    // A written value needs no note, since the place returned with the message already leads to
    // it; a default has no line of its own and is marked as such.
    const std::string left_out = written(v.offset) ? "" : where(v.offset);
    return {place_of(v.offset, n), key + " = " + std::to_string(v.value) + left_out + ": expected " + v.limit};
  }

 private:
  const FieldPlace* written(std::uint32_t offset) const {
    // Places are keyed by offset in the block, and the match is exact: an offset inside a table is
    // found only if that very entry was recorded.
    const auto it = sources_.fields.find(offset);
    return it == sources_.fields.end() ? nullptr : &it->second;
  }

  // Where a value came from, after it: " (line 12)", " (texts/a.bin)" or
  // " (not written: the default)".
  std::string where(std::uint32_t offset) const {
    const FieldPlace* w = written(offset);
    if (w == nullptr) return " (not written: the default)";
    if (w->place.file == manifest_ && w->place.line > 0) return " (line " + std::to_string(w->place.line) + ")";
    return " (" + place_text(w->place) + ")";
  }

  std::string part(const Field& f) const {
    // Words are shown unsigned, so 0xFFFF reads 65535 and not -1. Suits fields of one or two bytes
    // only.
    const std::uint32_t value = f.bytes == 1 ? d_.byte(f) : static_cast<std::uint16_t>(d_.word(f));
    return std::string(f.name) + " " + std::to_string(value) + where(f.offset);
  }

  // The place of the first of `fields` the manifest sets, else of the
  // scroller's table (for its fields), else the manifest.
  SourcePlace first_written(std::initializer_list<const Field*> fields, Scroller n) const {
    for (const Field* f : fields) {
      if (const FieldPlace* w = written(f->offset)) return w->place;
    }
    // The first field decides for the whole list, so the list must not be empty and its fields
    // should belong to the same scroller.
    return (*fields.begin())->scroller != 0 ? sources_.scrollers[n.index()].table : SourcePlace{manifest_};
  }

  SourcePlace place_of(std::uint32_t offset, Scroller n) const {
    if (const FieldPlace* w = written(offset)) return w->place;
    for (const Field& f : layout::all) {
      // Without a place for this exact byte, the field that spans it is looked up by its start;
      // failing that, first_written() falls back to the scroller's table or the manifest.
      if (offset >= f.offset && offset < f.offset + f.bytes) return first_written({&f}, n);
    }
    return {manifest_};
  }

  SourcePlace text_place(Scroller n, std::size_t at) const {
    const ScrollerSources& src = sources_.scrollers[n.index()];
    SourcePlace p{src.text_file.empty() ? manifest_ : src.text_file};
    // `places` runs parallel to the text's bytes. An index beyond it leaves line and column at 0,
    // and the error then names just the file.
    if (at < src.places.size()) {
      p.line = src.places[at].line;
      p.column = src.places[at].column;
    }
    return p;
  }

  // speed_index or vertical_step taken past its limit by a code in the text.
  std::pair<SourcePlace, std::string> by_code(const Violation& v, const Field& f, Scroller n) const {
    const auto at = static_cast<std::size_t>(v.text_at);
    const std::string code = code_name(d_.text(n)[at]);
    const bool index = std::string_view(f.name) == "speed_index";
    const std::string start = part(f);
    const std::string expected = index ? "0 to 3 (speed 0, 2, 4 or 8)" : "a multiple of 320 within 0 to 1600 (0 to 5 rows)";
    // The value is a 16-bit word that may have wrapped below 0: 65216 is shown as 65216 - 65536 =
    // -320, one row up from 0.
    return {text_place(n, at), code + " here takes " + f.name + " to " + std::to_string(signed_word(v.value)) +
                                   ", from " + start + " and the codes before it; expected " + expected};
  }

  // Codes that move speed_index or vertical_step on every pass of the text.
  std::pair<SourcePlace, std::string> per_pass(const Violation& v, const Field& f, Scroller n) const {
    const bool index = std::string_view(f.name) == "speed_index";
    const std::uint8_t up = index ? CODE_FASTER : CODE_VERTICAL_FASTER;
    const std::uint8_t down = index ? CODE_SLOWER : CODE_VERTICAL_SLOWER;
    // Where the first such code is, read as the scroller reads the text.
    const std::span<const std::uint8_t> text = d_.text(n);
    // Stays at the text's size if no such code turns up, which text_place() accepts as an index.
    std::size_t first = text.size();
    for (std::size_t at = 0; at < text.size() && text[at] != CODE_END; ++at) {
      if (text[at] == up || text[at] == down) {
        first = at;
        break;
      }
      // Operands are skipped, as one may have the same value as a speed code or CODE_END; the
      // loop's own ++at then steps past the last of them.
      if (is_code(text[at])) at += static_cast<std::size_t>(operand_count(text[at]));
    }
    const std::int32_t change = v.value;
    // to_string writes the minus itself, so just the plus has to be added: 2 gives "+2", -1 gives
    // "-1".
    return {text_place(n, first),
            "each pass of the text moves " + std::string(f.name) + " by " + (change > 0 ? "+" : "") +
                std::to_string(change) + " (its " + code_name(up) + " and " + code_name(down) +
                " do not cancel out), so after a few passes it leaves its limits; write as many " + code_name(down) +
                " as " + code_name(up)};
  }

  ConstIntroData d_;
  const BuildSources& sources_;
  const std::string& manifest_;
};

}  // namespace

std::string place_text(const SourcePlace& p) {
  std::string s = p.file;
  if (p.line > 0) s += ":" + std::to_string(p.line);
  if (p.line > 0 && p.column > 0) s += ":" + std::to_string(p.column);
  return s;
}

std::vector<std::pair<SourcePlace, std::string>> limits_at_sources(ConstIntroData d, const BuildSources& sources,
                                                                   const std::string& manifest) {
  std::array<Violation, 64> found{};
  // The total counts violations beyond the array's 64 too: of 70, the loop tells 64 and the last
  // line says "6 more not listed".
  const std::size_t total = check_block(d, found.data(), found.size());
  const Teller teller(d, sources, manifest);
  std::vector<std::pair<SourcePlace, std::string>> out;
  for (std::size_t i = 0; i < total && i < found.size(); ++i) out.push_back(teller.tell(found[i]));
  if (total > found.size()) out.push_back({{manifest}, std::to_string(total - found.size()) + " more not listed"});
  return out;
}

}  // namespace intro::kit
