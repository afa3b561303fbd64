#pragma once
// The update check and the version label.
//
// At most once per process, and at most once in 22 hours across runs (update.json), the editor fetches a
// small JSON manifest {"version": "...", "url": "..."} over HTTPS on a worker thread. When it names a
// version newer than this build, the version label at the right end of the bottom bar shows a link to its
// page. Every failure is silent. Switched off by update.json ("enabled": false) or by the environment
// variable TONVIK_NO_UPDATE_CHECK (any value); TONVIK_UPDATE_URL replaces the manifest address (https, or
// plain http to 127.0.0.1 / [::1] for tests).
//
// The worker is not detached: shutdown_update_check() cancels a transfer in flight and joins it, so the
// plug-in library can be unloaded while a check is still waiting on the network.

#include "tonvik_core/config.h"

#include <cfloat>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tonvik_editor::update {

// The update manifest, read with the JSON core's record rules: both members required, in any order,
// other members skipped, a member given twice refused; also the positional form [version, url].
struct Manifest {
    std::string version; // three dot-separated numbers, optionally with leading "v"s
    std::string url;     // the page to open for that version

    bool operator==(const Manifest&) const = default;
};
std::optional<Manifest> parse_manifest(std::string_view body); // any thread

// A newer release named by the manifest: the version text exactly as received, and its page.
struct LatestRelease {
    std::string version;
    std::string url;

    bool operator==(const LatestRelease&) const = default;
};

// (major, minor, patch), compared numerically in that order.
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;

    auto operator<=>(const Version&) const = default;
};
// Trims white space, drops leading lower-case "v"s, then needs exactly three unsigned 64-bit decimal parts
// (an optional "+", one or more digits); anything else gives none. any thread
std::optional<Version> parse_version(std::string_view text);

// This build: its version ("0.6.2") and its short git commit id, taken when it was built ("unknown" when
// built outside a git checkout). any thread
std::string_view build_version();
std::string_view build_commit();

// The manifest address: TONVIK_UPDATE_URL when present and valid UTF-8, else the address the build was
// configured with. any thread
std::string manifest_location();
// Whether the check may fetch `url`: https, or plain http to the loopback address. any thread
bool is_allowed_manifest_url(std::string_view url);
// Whether `url` may be handed to the system's URL opener: "https://" and a host, at most 2048 bytes, only
// printable ASCII (no spaces, no control characters), so it can never be taken for an option. any thread
bool is_openable_url(std::string_view url);

// One update check and what it found. The process has one (the functions below); tests make their own.
class UpdateCheck {
public:
    struct Settings {
        std::chrono::milliseconds timeout{10'000};       // for the whole request
        std::function<std::uint64_t()> clock = unix_now; // whole seconds since 1970-01-01 00:00 UTC
    };
    static std::uint64_t unix_now(); // 0 when the clock reads earlier than 1970

    UpdateCheck();
    explicit UpdateCheck(Settings settings);
    ~UpdateCheck(); // shutdown()
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Called for every editor window that is built; only the first call does anything: unless switched off
    // (environment, update.json) or the last check is less than 22 hours old, starts the worker. Never
    // blocks on the network. GUI thread
    void start();
    // The newer release found, if any (a copy). any thread
    std::optional<LatestRelease> latest_release() const;
    // Waits for a running worker to end. any thread but the worker
    void join();
    // Cancels a transfer in flight, then joins; afterwards start() does nothing. any thread but the worker
    void shutdown();

    // The worker's body: fetch, read, compare, remember, save update.json with `now`. Ends early and
    // silently on any failure or when cancelled. worker thread
    void run(std::uint64_t now, tonvik_core::config::UpdatePrefs prefs);

private:
    struct State;
    std::unique_ptr<State> state_;
    Settings settings_;
};

// The process-wide check.
void start_update_check();                     // GUI thread; see UpdateCheck::start
std::optional<LatestRelease> latest_release(); // any thread
void shutdown_update_check();                  // main thread: the CLAP entry's deinit, before unloading

// The link's text and hover text for a release: "v0.7.0 available", "open https://...".
std::string link_text(const LatestRelease& release);
std::string link_hover_text(const LatestRelease& release);

// Hands `url` to `opener` when is_openable_url allows it; returns whether it did. any thread
using UrlOpener = std::function<void(std::string)>;
bool open_vetted_url(const std::string& url, const UrlOpener& opener);

// The version label ("v0.6.2 · <commit>", small, dimmed) at the right end of the current row, whatever
// the row holds before it, with the link to a newer release left of it, cut with "…" to `link_width`
// points (left out when nothing of it fits); clicking the link opens its page with the window host's URL
// opener. GUI thread, inside a window-host frame
void version_label(float link_width = FLT_MAX);
// The same for a given release and opener (version_label passes the process-wide release and
// window_host::open_url). GUI thread, inside a Dear ImGui frame
void draw_version_label(const std::optional<LatestRelease>& release, const UrlOpener& opener,
                        float link_width = FLT_MAX);
// The widths of the version label and of the whole link (0 without a release), in points. GUI thread
struct VersionLabelWidths {
    float label = 0, link = 0;
};
VersionLabelWidths version_label_widths(const std::optional<LatestRelease>& release);

} // namespace tonvik_editor::update
