// Draws the default intro's title picture and palette and writes them as an indexed PNG.
// Make it again: g++ -std=c++20 -O2 data/make_picture.cpp $(pkg-config --cflags --libs spng) -o /tmp/make_picture && /tmp/make_picture data/picture.png
//
// A synthwave night: a banded sun sinking behind two mountain ranges, a neon
// horizon, a perspective grid floor and the sun's shimmering reflection. The
// picture is made for the intro's settings as built:
//
//   rows   8 -  55  scroller 1's strip (columns 70 - 253): dark sky with stars
//   rows  58 - 115  free of strips: the sun, the mountains, the horizon, the reflection
//   rows 117 - 191  scroller 2's strip (full width): the dark grid floor
//
// Palette layout (6-bit DAC values, every component 0 to 62):
//
//     0         black
//     1 -   9   stars and dark details
//    10 -  25   gold gradient for text, glyph row 0 to 15 (scroller 1's row colours)
//    26 -  29   dark purples
//    30 -  31   chrome, glyph rows 0 and 1 of scroller 2's row colours 30 - 45
//    32 -  95   the cycled range: one closed 64-colour loop of bright neon hues,
//               rotated by one colour per frame; used by the sun's bands, the
//               mountain ridges, the horizon and the reflection, and by
//               scroller 2's glyph rows 2 to 15, which therefore glow through it
//    96 - 159   sky, top to horizon
//   160 - 191   floor, horizon to bottom
//   192 - 207   mountain rock
//   208 - 223   grid lines, far to near
//   224 - 239   ice gradient for text (glyph row 0 to 15)
//   240 - 255   emerald gradient for text (glyph row 0 to 15)

#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/vga.hpp"

namespace {

constexpr int width_px = intro::vga::kWidth;
constexpr int height_px = intro::vga::kHeight;
constexpr int horizon_row = 100;

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

namespace colour {
constexpr int star = 1;          // 1 - 4, dim to bright
constexpr int gold = 10;         // 16
constexpr int chrome_top = 30;   // 2
constexpr int cycle = 32;        // 64
constexpr int cycle_count = 64;
constexpr int sky = 96;          // 64
constexpr int sky_count = 64;
constexpr int floor = 160;       // 32
constexpr int floor_count = 32;
constexpr int rock = 192;        // 16
constexpr int grid = 208;        // 16
constexpr int ice = 224;         // 16
constexpr int emerald = 240;     // 16
}  // namespace colour

std::uint8_t dac(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 62L));
}

void set(Palette& palette, int index, Rgb c) {
    palette[static_cast<std::size_t>(index)] = {dac(c.r), dac(c.g), dac(c.b)};
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Colour at position t (0 to 1) of a gradient through evenly spaced stops.
template <std::size_t N>
Rgb gradient(const std::array<Rgb, N>& stops, double t) {
    const double scaled = std::clamp(t, 0.0, 1.0) * static_cast<double>(N - 1);
    const auto i = std::min(static_cast<std::size_t>(scaled), N - 2);
    return mix(stops[i], stops[i + 1], scaled - static_cast<double>(i));
}

// A text gradient: 16 explicit rows, glyph row 0 first.
void set_rows(Palette& palette, int first, const std::array<Rgb, 16>& rows) {
    for (int r = 0; r < 16; ++r) set(palette, first + r, rows[static_cast<std::size_t>(r)]);
}

Palette make_palette() {
    Palette p{};
    // Stars and dark details.
    set(p, 1, {12, 12, 20});
    set(p, 2, {24, 24, 34});
    set(p, 3, {38, 38, 48});
    set(p, 4, {56, 56, 62});
    for (int i = 5; i <= 9; ++i) set(p, i, {4.0 + i, 1, 10.0 + 2 * i});
    for (int i = 26; i <= 29; ++i) set(p, i, {i - 20.0, 2, i - 14.0});

    // Gold: pale top, deepening to a dark seam at the middle, a bright rim
    // below it and a warm fall-off, so capitals (rows 1 - 12) look polished.
    set_rows(p, colour::gold, {{{62, 62, 52}, {62, 61, 44}, {62, 57, 34}, {62, 53, 25},
                                {61, 47, 16}, {58, 40, 9},  {52, 31, 5},  {44, 23, 3},
                                {62, 52, 22}, {62, 56, 30}, {61, 50, 20}, {58, 43, 12},
                                {53, 36, 8},  {47, 29, 5},  {40, 23, 3},  {34, 18, 2}}});
    // Ice: white top, sky blue, dark seam, bright cyan rim, deep blue foot.
    set_rows(p, colour::ice, {{{60, 62, 62}, {54, 60, 62}, {46, 57, 62}, {38, 52, 62},
                               {30, 46, 62}, {22, 38, 60}, {14, 28, 54}, {10, 20, 46},
                               {36, 58, 62}, {44, 62, 62}, {34, 54, 62}, {26, 46, 60},
                               {20, 38, 56}, {16, 30, 50}, {12, 24, 44}, {10, 18, 38}}});
    // Emerald: mint top to deep green, a light rim below the middle.
    set_rows(p, colour::emerald, {{{56, 62, 56}, {46, 62, 46}, {36, 60, 36}, {28, 56, 28},
                                   {20, 50, 22}, {14, 44, 16}, {10, 36, 12}, {6, 28, 8},
                                   {34, 62, 30}, {44, 62, 40}, {32, 58, 28}, {24, 52, 22},
                                   {18, 46, 16}, {14, 40, 12}, {10, 34, 10}, {8, 28, 8}}});
    // Chrome top rows of scroller 2's range, leading into the cycled colours.
    set(p, colour::chrome_top, {56, 58, 62});
    set(p, colour::chrome_top + 1, {60, 62, 62});

    // The cycled loop: every colour bright enough to read as text, each step
    // small so that the bands flow rather than flicker. It closes on itself.
    const std::array<Rgb, 9> loop{{{62, 62, 46}, {62, 50, 14}, {62, 30, 8},  {62, 12, 30},
                                   {56, 12, 56}, {42, 22, 62}, {28, 42, 62}, {36, 60, 62},
                                   {62, 62, 46}}};
    for (int k = 0; k < colour::cycle_count; ++k) {
        set(p, colour::cycle + k, gradient(loop, k / static_cast<double>(colour::cycle_count)));
    }

    // Sky: deep navy at the top, calm and dark where scroller 1 runs, then
    // purple and a magenta glow just above the horizon.
    const std::array<Rgb, 6> sky{{{1, 1, 6}, {3, 2, 10}, {6, 3, 15},
                                  {12, 4, 22}, {24, 7, 30}, {44, 14, 36}}};
    for (int k = 0; k < colour::sky_count; ++k) {
        set(p, colour::sky + k, gradient(sky, k / static_cast<double>(colour::sky_count - 1)));
    }
    // Floor: a faint purple glow at the horizon fading to almost black.
    const std::array<Rgb, 4> floor{{{12, 3, 19}, {7, 2, 13}, {4, 1, 9}, {2, 0, 5}}};
    for (int k = 0; k < colour::floor_count; ++k) {
        set(p, colour::floor + k,
            gradient(floor, k / static_cast<double>(colour::floor_count - 1)));
    }
    // Rock: shaded from the dark side to the side that faces the sun.
    for (int k = 0; k < 16; ++k) {
        set(p, colour::rock + k, mix({3, 1, 8}, {16, 6, 26}, k / 15.0));
    }
    // Grid lines: dim in the distance, stronger near the viewer but kept well
    // below the text colours so that scroller 2 stays readable over them.
    for (int k = 0; k < 16; ++k) {
        set(p, colour::grid + k, mix({22, 6, 30}, {30, 10, 44}, k / 15.0));
    }
    return p;
}

// 4 x 4 ordered dither threshold, 0 to 1.
double bayer(int x, int y) {
    static constexpr std::array<int, 16> matrix{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return (matrix[static_cast<std::size_t>((y & 3) * 4 + (x & 3))] + 0.5) / 16.0;
}

// Index first + v, dithered between the two neighbouring colours, within count.
int dithered(int first, int count, double v, int x, int y) {
    const double clamped = std::clamp(v, 0.0, count - 1.0);
    int i = static_cast<int>(clamped);
    if (clamped - i > bayer(x, y)) ++i;
    return first + std::min(i, count - 1);
}

// A small deterministic generator, so the picture is the same on every run.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    double unit() { return (next() & 0xFFFF) / 65536.0; }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t state_ = 0;
};

int cycled(int k) { return colour::cycle + ((k % colour::cycle_count) + colour::cycle_count) % colour::cycle_count; }

class Picture {
public:
    Picture() : pixels_(width_px * height_px, 0) {}
    void put(int x, int y, int index) {
        if (x < 0 || x >= width_px || y < 0 || y >= height_px) return;
        pixels_[static_cast<std::size_t>(y * width_px + x)] = static_cast<std::uint8_t>(index);
    }
    int at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_px + x)]; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    std::vector<std::uint8_t> pixels_;
};

constexpr int sun_x = 160;
constexpr int sun_y = 97;
constexpr int sun_radius = 40;

void draw_sky(Picture& pic) {
    for (int y = 0; y < horizon_row; ++y) {
        const double base = y * (colour::sky_count - 1.0) / (horizon_row - 1.0);
        for (int x = 0; x < width_px; ++x) {
            // A soft glow around the sun lifts the sky a few shades.
            const double d = std::hypot(x - sun_x, (y - sun_y) * 1.15);
            const double glow = std::max(0.0, 1.0 - (d - sun_radius) / 38.0);
            pic.put(x, y, dithered(colour::sky, colour::sky_count, base + 9.0 * glow * glow, x, y));
        }
    }
}

void draw_stars(Picture& pic) {
    Random rnd(0x5EED);
    for (int n = 0; n < 170; ++n) {
        const int x = rnd.below(width_px);
        // More stars high up, few near the glowing horizon.
        const double u = rnd.unit();
        const int y = static_cast<int>(u * u * 82.0);
        const int level = rnd.below(100);
        const int c = level < 55 ? 1 : level < 82 ? 2 : level < 95 ? 3 : 4;
        if (std::hypot(x - sun_x, y - sun_y) < sun_radius + 14) continue;
        pic.put(x, y, colour::star + c - 1);
        if (c == 4) {  // the brightest get a faint cross
            pic.put(x - 1, y, colour::star + 1);
            pic.put(x + 1, y, colour::star + 1);
            pic.put(x, y - 1, colour::star + 1);
            pic.put(x, y + 1, colour::star + 1);
        }
    }
}

// The sun: colour bands from the cycled loop that drift down through it, and
// dark cuts in its lower half that widen towards the horizon.
bool in_sun_cut(int y) {
    const int from_centre = y - (sun_y - 18);
    if (from_centre < 0) return false;
    const int period = 7;
    const int gap = 1 + from_centre / 9;
    return from_centre % period < std::min(gap, period - 2);
}

void draw_sun(Picture& pic) {
    for (int y = sun_y - sun_radius; y < horizon_row; ++y) {
        if (in_sun_cut(y)) continue;
        for (int x = sun_x - sun_radius; x <= sun_x + sun_radius; ++x) {
            if (std::hypot(x - sun_x, y - sun_y) > sun_radius) continue;
            // Half the loop spans the sun's height; entries rotate towards
            // lower indices, so decreasing indices downwards make bands fall.
            const int t = y - (sun_y - sun_radius);
            pic.put(x, y, cycled(40 - t * 32 / sun_radius));
        }
    }
}

// Ridge height above the horizon at each column, from a few summed waves.
std::vector<double> ridge(double base, double amplitude, std::uint32_t seed) {
    Random rnd(seed);
    std::array<double, 5> phase{};
    for (auto& ph : phase) ph = rnd.unit() * 6.283;
    std::vector<double> h(width_px);
    for (int x = 0; x < width_px; ++x) {
        double v = 0;
        double a = 1;
        double f = 0.018;
        for (const double ph : phase) {
            v += a * std::sin(x * f + ph);
            a *= 0.5;
            f *= 2.1;
        }
        // Keep the middle low so the sun shows between the ranges.
        const double side = std::min(1.0, std::abs(x - sun_x) / 120.0);
        h[static_cast<std::size_t>(x)] = std::max(0.0, (base + amplitude * v) * (0.15 + 0.85 * side * side));
    }
    return h;
}

void draw_mountains(Picture& pic, const std::vector<double>& h, int shade_offset, bool neon, int flow_sign) {
    for (int x = 0; x < width_px; ++x) {
        const double here = h[static_cast<std::size_t>(x)];
        if (here < 1.5) continue;
        const int top = horizon_row - static_cast<int>(here);
        const double left = h[static_cast<std::size_t>(std::max(0, x - 1))];
        const double right = h[static_cast<std::size_t>(std::min(width_px - 1, x + 1))];
        // Faces that slope towards the sun are lit.
        const double slope = (x < sun_x) ? (left - right) : (right - left);
        for (int y = top; y < horizon_row; ++y) {
            const double depth = (y - top) / std::max(1.0, here);
            const double light = 6.0 + shade_offset + slope * 5.0 - depth * 5.0;
            pic.put(x, y, dithered(colour::rock, 16, light, x, y));
        }
        if (neon) pic.put(x, top, cycled(flow_sign * (std::abs(x - sun_x) / 3)));
    }
}

void draw_horizon(Picture& pic) {
    // The neon horizon flows outwards from below the sun.
    for (int x = 0; x < width_px; ++x) pic.put(x, horizon_row, cycled(std::abs(x - sun_x) / 2));
}

void draw_floor(Picture& pic) {
    const int depth_rows = height_px - horizon_row - 1;
    for (int y = horizon_row + 1; y < height_px; ++y) {
        const double v = (y - horizon_row - 1) * (colour::floor_count - 1.0) / (depth_rows - 1.0);
        // Undithered: the steps are small, and a calm floor keeps scroller 2 readable.
        for (int x = 0; x < width_px; ++x) pic.put(x, y, colour::floor + static_cast<int>(std::lround(v)));
    }
    // Lines across at equal steps of depth z: row = horizon + depth_rows / z.
    for (int z = 1; z < 40; ++z) {
        const int y = horizon_row + static_cast<int>(std::lround(depth_rows * 1.6 / (z + 0.6)));
        if (y <= horizon_row + 1 || y >= height_px) continue;
        const int shade = std::min(15, (y - horizon_row) * 16 / depth_rows);
        for (int x = 0; x < width_px; ++x) pic.put(x, y, colour::grid + shade);
    }
    // Lines towards the vanishing point below the sun; each starts where it
    // is at least seven pixels from its neighbour, so the distance stays calm.
    constexpr double spread_px = 26.0;
    const int start = horizon_row + static_cast<int>(std::ceil(7.0 * depth_rows / spread_px));
    for (int i = -24; i <= 24; ++i) {
        for (int y = start; y < height_px; ++y) {
            const double x = sun_x + i * spread_px * (y - horizon_row) / depth_rows;
            const int shade = std::min(15, (y - horizon_row) * 16 / depth_rows);
            pic.put(static_cast<int>(std::lround(x)), y, colour::grid + shade);
        }
    }
}

// Broken streaks of the cycled colours under the sun, one hue a row: as the
// loop rotates the streaks run through it at their own phase and shimmer.
void draw_reflection(Picture& pic) {
    Random rnd(0xC0FFEE);
    // Mostly on rows 101 - 105, above the highest glyph pixels of scroller 2
    // (its strip's row 2 at row 106), thinning out below.
    for (int y = horizon_row + 2; y < horizon_row + 16; y += 1 + (y - horizon_row) / 6) {
        const int down = y - horizon_row;
        const double half = sun_radius - 2 - down * 1.6;
        const double density = 1.0 - down / 16.0;
        const int phase = down * 5 + rnd.below(4);
        int x = sun_x - static_cast<int>(half) + rnd.below(4);
        while (x < sun_x + half) {
            const int length = 2 + rnd.below(static_cast<int>(3 + 9 * density));
            const int gap = 2 + rnd.below(static_cast<int>(3 + 6 * (1 - density)));
            for (int i = 0; i < length && x + i < sun_x + half; ++i) pic.put(x + i, y, cycled(phase));
            x += length + gap;
        }
    }
}

bool write_png(const char* path, const Picture& pic, const Palette& palette) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    ihdr.width = width_px;
    ihdr.height = height_px;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_set_ihdr(ctx, &ihdr);
    spng_plte plte{};
    plte.n_entries = 256;
    for (std::size_t i = 0; i < 256; ++i) {
        // 6-bit DAC values widened so that dropping the two low bits restores them.
        plte.entries[i].red = intro::vga::dac_to_8bit(palette[i][0]);
        plte.entries[i].green = intro::vga::dac_to_8bit(palette[i][1]);
        plte.entries[i].blue = intro::vga::dac_to_8bit(palette[i][2]);
        plte.entries[i].alpha = 255;
    }
    spng_set_plte(ctx, &plte);
    const int err = spng_encode_image(ctx, pic.pixels().data(), pic.pixels().size(), SPNG_FMT_PNG,
                                      SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    const bool closed = std::fclose(file) == 0;
    if (err != 0) {
        std::fprintf(stderr, "%s: %s\n", path, spng_strerror(err));
        return false;
    }
    return closed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture OUTPUT.png\n");
        return 2;
    }
    const Palette palette = make_palette();
    Picture pic;
    draw_sky(pic);
    draw_stars(pic);
    draw_sun(pic);
    draw_mountains(pic, ridge(30.0, 14.0, 7), 3, true, -1);  // far range, higher
    draw_mountains(pic, ridge(14.0, 9.0, 21), -2, true, 1);  // near range, darker
    draw_horizon(pic);
    draw_floor(pic);
    draw_reflection(pic);
    return write_png(argv[1], pic, palette) ? 0 : 1;
}
