// Narrow strings are UTF-8 on Windows too: the conversion between char and
// wchar_t that libstdc++ uses (std::filesystem::path from and to
// std::string among others) made UTF-8's, in place of the C runtime's.
//
// PLATFORM: Windows (mingw-w64 with msvcrt, whose C locale cannot be UTF-8).
// LIMITATIONS: stateless: a sequence cut at the end of a buffer is left for
//   the next call (partial), as std::codecvt allows; bytes that are not
//   UTF-8 become U+FFFD.
// DEPENDENCIES: libstdc++'s codecvt<wchar_t, char, mbstate_t>, whose five
//   members that convert are defined here; linked into every Windows
//   program as an object, so that the library's own (codecvt_members.o)
//   is never taken.
//
// Every name the programs keep is UTF-8: their manifest makes the process's
// code page UTF-8 (argv), and the kit makes paths from std::string as on
// Linux. Without this, libstdc++ would read those bytes through msvcrt's
// "C" locale, one byte to one character, and "café.png" would be looked
// for as "cafÃ©.png".
#include <cstdint>
#include <locale>

namespace std {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence that starts with `lead`, 0 if none does.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

codecvt_base::result codecvt<wchar_t, char, mbstate_t>::do_in(state_type&, const extern_type* from,
                                                               const extern_type* from_end,
                                                               const extern_type*& from_next, intern_type* to,
                                                               intern_type* to_end, intern_type*& to_next) const {
  result r = ok;
  while (from < from_end && to < to_end) {
    const auto lead = static_cast<unsigned char>(*from);
    const int n = sequence_length(lead);
    if (n == 0) {
      *to++ = kReplacement;
      ++from;
      continue;
    }
    if (from_end - from < n) {
      r = partial;
      break;
    }
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    bool valid = true;
    for (int i = 1; i < n; ++i) {
      const auto b = static_cast<unsigned char>(from[i]);
      if ((b & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (b & 0x3F);
    }
    if (!valid || (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
      *to++ = kReplacement;
      ++from;
      continue;
    }
    if (c >= 0x10000) {
      if (to_end - to < 2) {
        r = partial;
        break;
      }
      c -= 0x10000;
      *to++ = static_cast<wchar_t>(0xD800 + (c >> 10));
      *to++ = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      *to++ = static_cast<wchar_t>(c);
    }
    from += n;
  }
  if (r == ok && from < from_end) r = partial;
  from_next = from;
  to_next = to;
  return r;
}

codecvt_base::result codecvt<wchar_t, char, mbstate_t>::do_out(state_type&, const intern_type* from,
                                                                const intern_type* from_end,
                                                                const intern_type*& from_next, extern_type* to,
                                                                extern_type* to_end, extern_type*& to_next) const {
  result r = ok;
  while (from < from_end) {
    char32_t c = static_cast<char16_t>(*from);
    int used = 1;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (from_end - from < 2) {
        r = partial;
        break;
      }
      const char32_t low = static_cast<char16_t>(from[1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        used = 2;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    const int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (to_end - to < n) {
      r = partial;
      break;
    }
    if (n == 1) {
      *to++ = static_cast<char>(c);
    } else {
      static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
      *to++ = static_cast<char>(kLead[n] | (c >> (6 * (n - 1))));
      for (int i = n - 2; i >= 0; --i) *to++ = static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
    }
    from += used;
  }
  from_next = from;
  to_next = to;
  return r;
}

int codecvt<wchar_t, char, mbstate_t>::do_encoding() const throw() {
  return 0;  // variable length
}

int codecvt<wchar_t, char, mbstate_t>::do_max_length() const throw() {
  return 4;
}

int codecvt<wchar_t, char, mbstate_t>::do_length(state_type& state, const extern_type* from,
                                                  const extern_type* end, size_t max) const {
  // As many bytes as make at most `max` wide characters.
  const extern_type* at = from;
  while (at < end && max > 0) {
    wchar_t out[2];
    wchar_t* out_next = out;
    const extern_type* next = at;
    const int n = sequence_length(static_cast<unsigned char>(*at));
    const extern_type* stop = n == 0 || end - at < n ? at + 1 : at + n;
    if (do_in(state, at, stop, next, out, out + (max >= 2 ? 2 : 1), out_next) == error || next == at) break;
    max -= static_cast<size_t>(out_next - out);
    at = next;
  }
  return static_cast<int>(at - from);
}

}  // namespace std
