// Installed fonts for the characters the embedded ones lack: chosen through fontconfig, read by mapping the
// files, and the rule that says which font of a family gives which character.
#include "tonvik_ui/theme.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace tonvik_ui::theme {

namespace {

// Our own fontconfig configuration (a host's is left alone), its font lists per style, the choices made and
// the mapped files. Lives for the process; reached under its mutex from any thread.
struct Fontconfig {
    std::mutex mutex;
    bool loaded = false;
    FcConfig* config = nullptr;
    std::map<std::string, FcFontSet*, std::less<>> sorted; // per style: every font, best first
    std::map<std::pair<std::string, ImWchar>, std::optional<SystemFace>, std::less<>> chosen;
    std::map<std::string, std::span<const unsigned char>, std::less<>> files;

    ~Fontconfig() {
        for (auto& [style, set] : sorted)
            if (set) FcFontSetDestroy(set);
        if (config) FcConfigDestroy(config);
        for (auto& [file, bytes] : files)
            if (!bytes.empty()) munmap(const_cast<unsigned char*>(bytes.data()), bytes.size());
    }

    // Every installed font in the order fontconfig ranks them for the style; null without a configuration.
    FcFontSet* fonts_for(std::string_view style) {
        if (!loaded) {
            loaded = true;
            config = FcInitLoadConfigAndFonts();
        }
        if (!config) return nullptr;
        if (const auto it = sorted.find(style); it != sorted.end()) return it->second;
        FcFontSet* set = nullptr;
        if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(std::string(style).c_str()))) {
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultMatch;
            set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
            FcPatternDestroy(pattern);
        }
        sorted.emplace(std::string(style), set);
        return set;
    }
};

Fontconfig& fontconfig() {
    static Fontconfig instance;
    return instance;
}

// Fonts the atlas can take: FreeType rasterises scalable outlines into its one-channel texture; a bitmap
// font (such as a colour emoji font) has no size but its own and would fail the whole atlas.
bool rasterisable(FcPattern* font) {
    FcBool scalable = FcFalse, colour = FcFalse;
    FcChar8* format = nullptr;
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    FcPatternGetBool(font, FC_COLOR, 0, &colour);
    FcPatternGetString(font, FC_FONTFORMAT, 0, &format);
    const std::string_view kind = format ? reinterpret_cast<const char*>(format) : "";
    return scalable && !colour && (kind == "TrueType" || kind == "CFF");
}

} // namespace

std::optional<SystemFace> system_face(std::string_view style, ImWchar c) {
    Fontconfig& fc = fontconfig();
    std::lock_guard lock(fc.mutex);
    const std::pair<std::string, ImWchar> key{std::string(style), c};
    if (const auto it = fc.chosen.find(key); it != fc.chosen.end()) return it->second;
    std::optional<SystemFace> face;
    if (FcFontSet* set = fc.fonts_for(style)) {
        for (int i = 0; i < set->nfont && !face; ++i) {
            FcPattern* font = set->fonts[i];
            FcCharSet* chars = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, c))
                continue;
            if (!rasterisable(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            face = SystemFace{reinterpret_cast<const char*>(file), index};
        }
    }
    fc.chosen.emplace(key, face);
    return face;
}

std::span<const unsigned char> system_font_data(const std::string& file) {
    Fontconfig& fc = fontconfig();
    std::lock_guard lock(fc.mutex);
    if (const auto it = fc.files.find(file); it != fc.files.end()) return it->second;
    std::span<const unsigned char> bytes;
    // Mapped, not read: a CJK font is megabytes, of which the atlas touches a few pages.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0) {
        void* data = mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) bytes = {static_cast<const unsigned char*>(data), std::size_t(info.st_size)};
    }
    if (fd >= 0) close(fd);
    fc.files.emplace(file, bytes);
    return bytes;
}

FallbackPlan plan_fallback(std::span<const ImWchar> wanted, const std::function<bool(ImWchar)>& own_has,
                           const std::function<std::optional<SystemFace>(ImWchar)>& system) {
    FallbackPlan plan;
    auto give = [&plan](const SystemFace& face, ImWchar c) {
        auto it = std::find_if(plan.faces.begin(), plan.faces.end(),
                               [&](const auto& f) { return f.first == face; });
        if (it == plan.faces.end()) it = plan.faces.insert(it, {face, {}});
        it->second.push_back(c);
    };
    auto given = [&plan](ImWchar c) {
        return std::any_of(plan.faces.begin(), plan.faces.end(), [c](const auto& f) {
            return std::find(f.second.begin(), f.second.end(), c) != f.second.end();
        });
    };
    for (const ImWchar c : wanted) {
        if (own_has(c) || given(c)) continue;
        if (const auto face = system(c))
            give(*face, c);
        else if (std::find(plan.missing.begin(), plan.missing.end(), c) == plan.missing.end())
            plan.missing.push_back(c);
    }
    if (!plan.missing.empty() && !own_has(replacement_mark) && !given(replacement_mark)) {
        const bool in_no_font =
            std::find(plan.missing.begin(), plan.missing.end(), replacement_mark) != plan.missing.end();
        const auto face = in_no_font ? std::nullopt : system(replacement_mark);
        if (face)
            give(*face, replacement_mark);
        else
            plan.draw_mark = true;
    }
    return plan;
}

} // namespace tonvik_ui::theme
