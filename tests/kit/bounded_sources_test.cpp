// Sources and blocks that are not what they should be: refused with what and
// where, never read without a bound, never waited on, never a crash.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "base/read_file.hpp"
#include "kit/block_io.hpp"
#include "kit/images.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;
using testing::write_bytes;
using testing::write_text;

// Turns a refused build into the text of its message, so that a test can compare it. Where the
// build goes through, the helper gives back "(accepted)", which lets the same function check both
// outcomes.
std::string build_error(const std::filesystem::path& manifest, BuildOptions options = {}) {
  return testing::refusal([&] { build_block(manifest, options); });
}

// Writes into bytes that are already there, low byte first, so b must reach at least at + 2. Only
// 16 bits are kept: 49999 is 0xC34F and goes in as 4F C3.
void put_le16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// An 8-bit PCX header declaring width x height, a little data and the palette.
std::vector<std::uint8_t> pcx_declaring(unsigned width, unsigned height) {
  // 128 bytes of header, 16 of pixel data and 769 for the palette with its marker, 913 in all. The
  // pixel data is far too short for the sizes the tests declare, so the refusal has to come from
  // the header's numbers.
  std::vector<std::uint8_t> b(128 + 16 + 769, 0);
  b[0] = 0x0A;
  b[2] = 1;
  b[3] = 8;
  b[65] = 1;
  // PCX holds the last column and row, not the size. With the first ones left at 0, a width of
  // 50000 is stored as 49999.
  put_le16(b, 8, width - 1);
  put_le16(b, 10, height - 1);
  put_le16(b, 66, width);
  // The 256-colour palette is found from the end of the file: a 0x0C marker, then 768 colour
  // bytes. Here the marker lands at 913 - 769 = 144, right after the pixel data.
  b[b.size() - 769] = 0x0C;
  return b;
}

// Appends to the vector, where put_le16 overwrites, and puts the high byte first as PNG wants. The
// shift counter is signed so that the loop can end when it falls from 0 to -8.
void put_be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A PNG whose header declares width x height, indexed (or of another colour
// type), with one palette entry and an empty image stream.
std::vector<std::uint8_t> png_declaring(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type = 3) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Writes one PNG chunk: length, type, data, checksum. The length counts the data alone, but the
  // CRC covers the type as well, so the two are joined in body before it is taken.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put_be32(b, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    b.insert(b.end(), body.begin(), body.end());
    put_be32(b, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // After width and height come bit depth 8, the colour type, and zeros for compression, filter
  // and interlace, which makes the 13 bytes IHDR must have. Colour type 3 is indexed and 2 is
  // truecolour.
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("PLTE", {0, 0, 0});
  // A complete zlib stream that holds nothing: two header bytes, an empty final block, and the
  // Adler-32 of no data, which is 1. No pixel row follows from it, so a correct refusal speaks of
  // the declared size and not of missing data.
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return b;
}

// `size` zero bytes, gzip-compressed.
std::vector<std::uint8_t> gzip_of_zeros(std::size_t size) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // wrapper.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> in(size, 0);
  // Asked after deflateInit2, so the bound fits these settings. A buffer of that size lets the
  // single deflate call with Z_FINISH take all the input and end the stream, with no loop.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(size)));
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // The buffer has the worst-case size, so it is cut to what was written. total_out belongs to the
  // stream and is read before deflateEnd closes it.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each case writes a manifest, makes the source it names and compares the refusal. A fault in the
// source itself is reported under the source's path. A fault in the name is reported at its place
// in the manifest: in text = "../x.txt" on the second line the value starts at column 8, hence
// 2:8.
TEST(BoundedSourcesTest, EverySourceThatIsNotAFittingFileIsRefusedWithWhatAndWhere) {
  struct Case {
    const char* name;
    std::string manifest;
    // Empty for the cases whose name alone is enough to be refused; the loop tests it before the
    // call.
    std::function<void(const ScratchDir&)> make;
    std::string expected;  // part of the message, after the scratch folder's name
  };
  // The sizes lie beyond the limits that the messages name: 50000 is more than 16384 on a side, 5
  // << 20 is 5242880 bytes against 4194304, and 1000 bytes are more than the 768 of work_palette.
  const std::vector<Case> cases = {
      {"a directory as the picture", "[picture]\nfile = \"pic\"\n", [](const ScratchDir& d) { std::filesystem::create_directory(d / "pic"); },
       "/pic: is a directory; expected a picture in a regular file"},
      {"a directory as a text", "[scroller2]\ntext = \"t\"\n", [](const ScratchDir& d) { std::filesystem::create_directory(d / "t"); },
       "/t: is a directory; expected a scroll text in a regular file"},
      {"a FIFO as a text", "[scroller2]\ntext = \"fifo\"\n", [](const ScratchDir& d) { ::mkfifo((d / "fifo").c_str(), 0600); },
       "/fifo: is a FIFO (named pipe); expected a scroll text in a regular file"},
      {"a PCX of 50000 x 50000", "[picture]\nfile = \"big.pcx\"\n",
       [](const ScratchDir& d) { write_bytes(d / "big.pcx", pcx_declaring(50000, 50000)); },
       "/big.pcx: a picture of 50000 x 50000 pixels; at most 16384 on a side and 64 million in all are read"},
      {"a PNG of 60000 x 60000", "[picture]\nfile = \"big.png\"\n",
       [](const ScratchDir& d) { write_bytes(d / "big.png", png_declaring(60000, 60000)); },
       "/big.png: a picture of 60000 x 60000 pixels; at most 16384 on a side and 64 million in all are read"},
      // One rule for every picture, whatever its form: a truecolour PNG too, in the same words.
      {"a truecolour PNG of 60000 x 60000", "[picture]\nfile = \"big.png\"\n",
       [](const ScratchDir& d) { write_bytes(d / "big.png", png_declaring(60000, 60000, 2)); },
       "/big.png: a picture of 60000 x 60000 pixels; at most 16384 on a side and 64 million in all are read"},
      {"a socket as a text", "[scroller2]\ntext = \"sock\"\n",
       [](const ScratchDir& d) {
         // Binding is what creates the socket's entry in the folder, and the entry stays after
         // close. The source is then a socket on disk with nobody listening.
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         // sun_path is a short fixed array, so the copy is bounded and always ends in a zero byte.
         // The scratch folder's path must be short enough to fit, or the socket would get another
         // name than the manifest gives.
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (d / "sock").c_str());
         ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
         ::close(s);
       },
       "/sock: is a socket; expected a scroll text in a regular file"},
      {"raw bytes beyond their field", "[raw]\nwork_palette = \"wp.bin\"\n",
       [](const ScratchDir& d) { write_bytes(d / "wp.bin", std::vector<std::uint8_t>(1000)); },
       "/wp.bin: 1000 bytes; expected work_palette of at most 768 bytes"},
      {"a gzip font that unpacks to 5 MiB", "[[fonts]]\nfile = \"f.psf.gz\"\n[[fonts]]\nfile = \"f.psf.gz\"\n"
                                            "[[fonts]]\nfile = \"f.psf.gz\"\n[[fonts]]\nfile = \"f.psf.gz\"\n[[fonts]]\nfile = \"f.psf.gz\"\n",
       [](const ScratchDir& d) { write_bytes(d / "f.psf.gz", gzip_of_zeros(5 << 20)); },
       "/f.psf.gz: gzip data that unpacks to more than 4194304 bytes"},
      {"a text of 100,000 bytes", "[scroller2]\ntext = \"long.txt\"\n",
       [](const ScratchDir& d) { write_text(d / "long.txt", std::string(100'000, 'A')); },
       "/long.txt: 100000 bytes; expected a scroll text of at most 65536 bytes"},
      {"an absolute path", "[scroller2]\ntext = \"/etc/hostname\"\n", nullptr,
       "/intro.toml:2:8: text = \"/etc/hostname\" lies outside the manifest's folder"},
      {"a path that climbs out", "[scroller2]\ntext = \"../x.txt\"\n", nullptr,
       "/intro.toml:2:8: text = \"../x.txt\" lies outside the manifest's folder"},
      {"a link that leads out", "[scroller2]\ntext = \"link.txt\"\n",
       [](const ScratchDir& d) { std::filesystem::create_symlink("/etc/hostname", d / "link.txt"); },
       "/intro.toml:2:8: text = \"link.txt\" lies outside the manifest's folder"},
      {"an empty file name", "[scroller2]\ntext = \"\"\n", nullptr,
       "/intro.toml:2:8: text is empty; expected a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no file of an earlier one can answer for a missing
    // source.
    ScratchDir dir;
    write_text(dir / "intro.toml", c.manifest);
    if (c.make) c.make(dir);
    const std::string error = build_error(dir / "intro.toml");
    // Searching backwards from position 0 can match only there, so this checks that the message
    // starts with the scratch folder. The expected text starts with a slash and follows on from
    // that path.
    EXPECT_EQ(error.rfind(dir.path().string(), 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(BoundedSourcesTest, AManifestInTheCurrentFolderNamesItInWordsNotAsADot) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "[scroller2]\ntext = \"../x.txt\"\n");
  // The shell changes folder first, so the manifest is given as a bare name with no folder part to
  // show. The message has to say "the current one" instead of printing an empty name or a dot.
  const testing::CommandResult r = testing::run_command("cd '" + dir.path().string() + "' && '" + INTRO_KIT + "' check intro.toml");
  EXPECT_EQ(r.output, "intro.toml:2:8: text = \"../x.txt\" lies outside the manifest's folder (the current one); "
                      "expected a path inside it (--allow-outside reads it anyway)\n");
}

// Opened beneath the folder, a name cannot lead out, whatever a link
// swapped in after the manifest's check makes of it.
TEST(BoundedSourcesTest, ASourceIsOpenedBeneathItsFolderAndNoLinkLeadsOut) {
  // Two separate folders: one to read from, and one that holds the file no name may reach.
  ScratchDir dir, outside;
  write_text(outside / "secret", "SECRET");
  std::filesystem::create_directories(dir / "texts");
  write_text(dir / "texts/t.txt", "HELLO");
  // Four links, each leading its own way: straight to a file outside, to a folder outside, to a
  // file inside, and up by a relative path. The last starts from texts, so two steps up reach the
  // parent of dir; the test counts on both scratch folders having that same parent.
  std::filesystem::create_symlink(outside / "secret", dir / "link");
  std::filesystem::create_symlink(outside.path(), dir / "out");
  std::filesystem::create_symlink("texts/t.txt", dir / "in-link");
  std::filesystem::create_symlink("../../" + outside.path().filename().string() + "/secret", dir / "texts/up");
  struct Case {
    const char* name;
    bool read_by_kernel;      // openat2 with RESOLVE_BENEATH
    bool read_by_component;   // no link followed at all
  };
  // The two ways of opening part at in-link alone: its target stays inside, so the kernel's check
  // lets it through, while the walk by component follows no link wherever it leads. Going up and
  // down again within the folder is fine for both.
  const Case cases[] = {
      {"texts/t.txt", true, true},    {"texts/../texts/t.txt", true, true}, {"link", false, false},
      {"out/secret", false, false},   {"texts/up", false, false},           {"../secret", false, false},
      {"/etc/hostname", false, false}, {"in-link", true, false},
  };
  // O_PATH gives a handle that only marks the folder's place. Names are looked up from this
  // descriptor, so it must stay open until the loop is done.
  const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const Case& c : cases) {
    for (const base::Beneath how : {base::Beneath::best, base::Beneath::by_component}) {
      const bool expected = how == base::Beneath::best ? c.read_by_kernel : c.read_by_component;
      // The limit of 100 bytes is well above the five of HELLO and the six of SECRET, so a refusal
      // here can't be about size.
      const base::ReadResult r = base::read_file_beneath(folder, c.name, 100, "a text", how);
      EXPECT_EQ(r.ok(), expected) << c.name << (how == base::Beneath::best ? "" : " by component") << ": " << r.error;
      // The content is checked too, since a read that succeeded through the wrong link would bring
      // back SECRET. The walk by component gives the same message for in-link, though that link
      // stays inside.
      if (r.ok()) EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "HELLO") << c.name;
      else EXPECT_EQ(r.error, "leads outside its folder (through a symbolic link)") << c.name;
    }
  }
  ::close(folder);
}

// Where a manifest's names lead from, and what is said of one that is not there.
TEST(BoundedSourcesTest, NamesLeadFromTheManifestsRealFolderAndAMissingOneIsNoSuchFile) {
  ScratchDir dir, elsewhere;
  std::filesystem::create_directories(dir / "m");
  write_text(dir / "m/i2.toml", "[picture]\nfile = \"missing.png\"\n");
  const testing::CommandResult missing = testing::run_command("cd '" + (dir / "m").string() + "' && " + INTRO_KIT + " build i2.toml -o b.block");
  EXPECT_EQ(missing.output, "introkit: i2.toml:2:8: file = \"missing.png\": no such file\n");
  // A dot is the manifest's own folder. It lies inside, so the rule about outside paths doesn't
  // stop it, and the check for a regular file has to.
  write_text(dir / "m/dot.toml", "[picture]\nfile = \".\"\n");
  const testing::CommandResult dot = testing::run_command("cd '" + (dir / "m").string() + "' && " + INTRO_KIT + " build dot.toml -o b.block");
  EXPECT_NE(dot.output.find(": is a directory; expected a picture in a regular file"), std::string::npos) << dot.output;
  // Through a link, the names lead from the folder of the file it leads to.
  write_text(dir / "m/texts.toml", "[scroller2]\ntext = \"t.txt\"\n");
  // The text stands beside the real manifest and not beside the link, so the build succeeds only
  // if names start from the folder the link leads to.
  write_text(dir / "m/t.txt", "HELLO");
  std::filesystem::create_symlink(dir / "m/texts.toml", elsewhere / "linked.toml");
  EXPECT_EQ(build_error(elsewhere / "linked.toml"), "(accepted)");
}

// The option lifts the rule about the folder and no other. /dev/zero shows why the file's kind
// still counts: it has no end, so reading it to the end would never finish.
TEST(BoundedSourcesTest, AllowOutsideReadsOutsideTheFolderButStillOnlyRegularFiles) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "[scroller2]\ntext = \"/dev/zero\"\n");
  EXPECT_EQ(build_error(dir / "intro.toml", BuildOptions{.allow_outside = true}),
            "/dev/zero: is a character device; expected a scroll text in a regular file");
  ScratchDir other;
  write_text(other / "t.txt", "HELLO");
  // The same manifest is written again, now naming a regular file in another folder. Both the
  // library call and the command line must accept it.
  write_text(dir / "intro.toml", "[scroller2]\ntext = \"" + (other / "t.txt").string() + "\"\n");
  EXPECT_EQ(build_error(dir / "intro.toml", BuildOptions{.allow_outside = true}), "(accepted)");
  EXPECT_EQ(testing::run_introkit("build --allow-outside '" + (dir / "intro.toml").string() + "' -o '" +
                                  (dir / "b.block").string() + "'").exit_code, 0);
}

// Opening a FIFO for reading normally waits for a writer, and there is none here. A loader that
// waited would hang this test, not fail it.
TEST(BoundedSourcesTest, ABlockThatIsNotAFittingFileIsRefusedWithoutWaiting) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "d");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // One byte too many, 105886 against 105885, so the test stands right at the limit.
  write_bytes(dir / "long", std::vector<std::uint8_t>(kBlockBytes + 1, 0));
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {(dir / "d").string(), (dir / "d").string() + ": is a directory; expected an intro block in a regular file"},
      {(dir / "fifo").string(), (dir / "fifo").string() + ": is a FIFO (named pipe); expected an intro block in a regular file"},
      {(dir / "long").string(), (dir / "long").string() + ": size 105886 bytes, expected an intro block of exactly 105885 bytes"},
      {"", "an empty file name; expected an intro block file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Compares the whole list, so a second message about the same file would fail the case as
    // well.
    EXPECT_EQ(load_block_file(c.path).errors, std::vector<std::string>{c.expected});
  }
}

TEST(BoundedSourcesTest, ControlBytesOfASourceAreEscapedInMessages) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "[scroller2]\ntext = \"t.txt\"\n");
  // The length is given because the text has a zero byte in the middle; without it the string
  // would end before er}.
  write_text(dir / "t.txt", std::string("AB{fa\x1B[2Jst\0er}", 16));
  const std::string error = build_error(dir / "intro.toml");
  // A raw escape byte could drive the terminal that shows the message. Both it and the zero byte
  // must come out as readable \x.. text, with the code around them still recognisable.
  EXPECT_EQ(error.find('\x1B'), std::string::npos) << error;
  EXPECT_NE(error.find("{fa\\x1B[2Jst\\x00er}"), std::string::npos) << error;
}

}  // namespace
}  // namespace intro::kit
