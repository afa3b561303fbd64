// The overview card as SVG: a fixed 860 x 600 layout written as one line.

#include "tonvik_export/overview.h"

#include "card_text.h"

#include <base/decimals.h>
#include <base/text_fit.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tonvik_export {
namespace {

using detail::CardFont;

// The card's two font lists, each written into the document and measured with from this one place.
constexpr const char* kSansFamily = "Space Grotesk, Helvetica, Arial, sans-serif";
constexpr const char* kMonoFamily = "JetBrains Mono, Menlo, monospace";
constexpr double kCx = 585.0, kCy = 300.0;

// The free texts' fonts, as their elements below set them.
constexpr CardFont kTitleFont{kSansFamily, 22, 700};
constexpr CardFont kArtistFont{kSansFamily, 14};
constexpr CardFont kInfoFont{kMonoFamily, 12};
constexpr CardFont kDetailFont{kSansFamily, 11};

// Where the free texts may reach. A line left of the dial ends this far before the dial's outer ring
// (radius 245, stroke included) at the line's height; the verdict's detail stays inside its box as far
// from its right side as it starts from its left (16). A little is kept back from each place for the
// renderer's rounding.
constexpr double kDialClearance = 12.0;
constexpr double kCardRight = 820.0;
constexpr double kVerdictTextRight = 290.0 - 16.0;
constexpr double kRoundingAllowance = 2.0;

// The room a line starting at `x` with its baseline at `y` has before the dial: the glyphs reach up to one
// font size above the baseline and 0.3 of it below.
double room_before_dial(double x, double y, double size) {
    const double top = y - size, bottom = y + 0.3 * size;
    const double dy = top > kCy ? top - kCy : bottom < kCy ? kCy - bottom : 0.0;
    const double ring = 245.0 + 1.0;
    double right = kCardRight;
    if (dy < ring) right = std::min(right, kCx - std::sqrt(ring * ring - dy * dy) - kDialClearance);
    return right - x - kRoundingAllowance;
}

// A free text of the card, cut with "…" where its place cannot hold it.
std::string fitted(std::string_view text, double room, const CardFont& font) {
    return base::text::fit(detail::card_text(text), room,
                           [&](std::string_view t) { return detail::text_width(t, font); });
}

// A number with exactly one decimal ("—" when it is not finite), never "-0.0".
std::string one_decimal(double v) {
    return base::decimals(v, 1);
}

// The font-family attribute, with its leading space.
std::string font_family(const char* family) {
    return std::string(" font-family=\"") + family + "\"";
}

// Radius of a level in the plot: -60 dB and below at 52, 0 dB and above at 245.
double radius(double db) {
    const double v = std::clamp(db, -60.0, 0.0);
    const double t = std::clamp((v + 60.0) / 60.0, 0.0, 1.0);
    return 52.0 + 193.0 * t;
}

std::string info_line(const tonvik_media::FileAnalysis& a) {
    const auto seconds = static_cast<unsigned long long>(std::round(std::max(a.duration_s, 0.0)));
    char clock[48];
    std::snprintf(clock, sizeof clock, "%llu:%02llu", seconds / 60, seconds % 60);
    std::string info = a.codec + " \u00b7 " + one_decimal(a.sample_rate / 1000.0) + " kHz \u00b7 " +
                       std::to_string(a.channels) + " ch \u00b7 " + clock;
    if (a.kbps) info += " \u00b7 " + std::to_string(*a.kbps) + " kbps";
    return info;
}

// The path data of one series: "M"/"L" commands, a non-finite value breaking the line.
std::string path_data(const std::vector<tonvik_media::OverviewPoint>& points,
                      float tonvik_media::OverviewPoint::*series) {
    std::string d;
    const std::size_t n = points.size();
    bool drawing = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = points[i].*series;
        if (!std::isfinite(v)) {
            drawing = false;
            continue;
        }
        const double angle = 2.0 * std::numbers::pi * double(i) / double(n) - std::numbers::pi / 2.0;
        const double r = radius(v);
        d += drawing ? 'L' : 'M';
        d += one_decimal(kCx + r * std::cos(angle));
        d += ' ';
        d += one_decimal(kCy + r * std::sin(angle));
        d += ' ';
        drawing = true;
    }
    return d;
}

void circle(std::string& out, double r, const std::string& stroke, const char* rest) {
    out += "<circle cx=\"585\" cy=\"300\" r=\"" + one_decimal(r) + "\" fill=\"none\" stroke=\"" + stroke +
           "\"" + rest + "/>";
}

// The verdict's detail: "<target name> — <detail>" on one line where the box holds it; else the target name
// on a line of its own above the detail, each cut with "…" where it still does not fit.
std::vector<std::string> verdict_lines(std::string_view target_name, const std::string& detail) {
    const double room = kVerdictTextRight - 56.0 - kRoundingAllowance;
    const std::string name = detail::card_text(target_name);
    const std::string whole = name + " \u2014 " + detail;
    if (detail::text_width(whole, kDetailFont) <= room) return {whole};
    return {fitted(name, room, kDetailFont), fitted(detail, room, kDetailFont)};
}

} // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string overview_svg(const tonvik_media::FileAnalysis& a, const ExportStyle& s) {
    std::string out;
    out.reserve(64 * 1024);
    auto text_open = [&](int x, int y, const std::string& fill, const char* rest) {
        out += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" fill=\"" + fill + "\"" +
               rest + ">";
    };

    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"860\" height=\"600\" viewBox=\"0 0 860 600\"" +
           font_family(kSansFamily) + ">";
    out += "<rect width=\"860\" height=\"600\" fill=\"" + s.bg + "\"/>";

    int y = 64;
    text_open(40, y, s.text, " font-size=\"22\" font-weight=\"700\"");
    out += xml_escape(fitted(a.title ? *a.title : a.file_name, room_before_dial(40, y, kTitleFont.size),
                             kTitleFont)) +
           "</text>";
    y += 26;
    if (a.artist) {
        text_open(40, y, s.text_dim, " font-size=\"14\"");
        out +=
            xml_escape(fitted(*a.artist, room_before_dial(40, y, kArtistFont.size), kArtistFont)) + "</text>";
        y += 24;
    }
    const std::string mono = font_family(kMonoFamily);
    text_open(40, y, s.text_dim, (" font-size=\"12\"" + mono).c_str());
    out += xml_escape(fitted(info_line(a), room_before_dial(40, y, kInfoFont.size), kInfoFont)) + "</text>";
    y += 34;

    const bool tp_over = s.tp_ceiling && *s.tp_ceiling + 0.1f < a.tp_max;
    const struct {
        const char* label;
        double value;
        const char* unit;
        const std::string& colour;
    } rows[] = {
        {"INTEGRATED", a.integrated, "LUFS", s.accent},
        {"LOUDNESS RANGE", a.lra, "LU", s.text},
        {"TRUE PEAK", a.tp_max, "dBTP", tp_over ? s.alert : s.text},
        {"SAMPLE PEAK", a.sample_peak, "dBFS", s.text},
        {"RMS", a.rms, "dB", s.text},
        {"CREST", a.crest, "dB", s.text},
        {"PLR", a.plr, "dB", s.text},
    };
    const std::string label_rest = " font-size=\"10\"" + mono + " letter-spacing=\"1.5\"";
    const std::string value_rest = " font-size=\"14\"" + mono;
    for (const auto& row : rows) {
        text_open(40, y, s.text_dim, label_rest.c_str());
        out += std::string(row.label) + "</text>";
        text_open(175, y, row.colour, value_rest.c_str());
        out += one_decimal(row.value) + " " + row.unit + "</text>";
        y += 26;
    }

    if (s.target_lufs || s.tp_ceiling) {
        std::vector<std::string> issues;
        auto signed_diff = [](double d) { return "+" + one_decimal(d); };
        if (s.target_lufs) {
            const double d = a.integrated - double(*s.target_lufs);
            if (d > 0.1) issues.push_back(signed_diff(d) + " LU loud");
        }
        if (s.tp_ceiling) {
            const double d = double(a.tp_max) - double(*s.tp_ceiling);
            if (d > 0.1) issues.push_back(signed_diff(d) + " dB peaks");
        }
        const bool good = issues.empty();
        const std::string& colour = good ? s.accent : s.alert;
        std::string detail = good ? "within the target limits" : "";
        for (std::size_t i = 0; i < issues.size(); ++i)
            detail += (i ? " \u00b7 " : "") + issues[i];

        y += 10;
        out += "<rect x=\"40\" y=\"" + std::to_string(y - 16) +
               "\" width=\"250\" height=\"54\" rx=\"8\" fill=\"none\" stroke=\"" + colour + "\"/>";
        text_open(56, y, colour, " font-size=\"15\" font-weight=\"700\" letter-spacing=\"2\"");
        out += std::string(good ? "GOOD TO GO" : "OVER TARGET") + "</text>";
        // One line 20 below the headline, or two 18 and 32 below it (inside the box's 38).
        const std::vector<std::string> lines = verdict_lines(s.target_name, detail);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text_open(56, y + (lines.size() == 1 ? 20 : 18 + 14 * int(i)), s.text_dim, " font-size=\"11\"");
            out += xml_escape(lines[i]) + "</text>";
        }
    }

    for (double db : {-60.0, -48.0, -36.0, -24.0, -12.0, 0.0})
        circle(out, radius(db), s.grid, " stroke-width=\"1\"");
    if (s.target_lufs)
        circle(out, radius(*s.target_lufs), s.target_ring, " stroke-width=\"1.4\" stroke-dasharray=\"4 3\"");
    if (s.tp_ceiling)
        circle(out, radius(*s.tp_ceiling), s.alert, " stroke-width=\"1\" stroke-dasharray=\"2 3\"");

    out += "<path d=\"" + path_data(a.overview, &tonvik_media::OverviewPoint::peak) +
           "\" fill=\"none\" stroke=\"" + s.accent_alt +
           "\" stroke-width=\"1\" stroke-opacity=\"0.55\" stroke-linejoin=\"round\"/>";
    out += "<path d=\"" + path_data(a.overview, &tonvik_media::OverviewPoint::short_term) +
           "\" fill=\"none\" stroke=\"" + s.accent +
           "\" stroke-width=\"1.6\" stroke-opacity=\"1\" stroke-linejoin=\"round\"/>";

    text_open(585, 304, s.accent, (" font-size=\"30\"" + mono + " text-anchor=\"middle\"").c_str());
    out += one_decimal(a.integrated) + "</text>";
    text_open(585, 324, s.text_dim,
              (" font-size=\"10\"" + mono + " text-anchor=\"middle\" letter-spacing=\"2\"").c_str());
    out += "LUFS INT</text>";
    text_open(844, 586, s.text_dim, (" font-size=\"9\"" + mono + " text-anchor=\"end\"").c_str());
    out += "TONVIK \u00b7 Quorbell</text>";
    out += "</svg>";
    return out;
}

} // namespace tonvik_export
