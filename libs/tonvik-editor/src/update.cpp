/*
 * Checks in the background whether a newer release than this build is published. A worker thread
 * fetches a small JSON manifest with libcurl, reads its version and url, and stores a
 * LatestRelease under a mutex when the manifest's version is higher and its page passes
 * is_openable_url. One process-wide UpdateCheck lives behind a global pointer: start_update_check
 * creates and starts it, latest_release reads its result, and shutdown_update_check wakes any
 * transfer in flight, joins the worker and deletes the check, after which nothing starts again.
 * draw_version_label then shows the build's version and, when a release is known, a link to its
 * page.
 */
#include "tonvik_editor/update.h"

#include "tonvik_editor/bottom_bar.h"

#include "base/json.h"
#include "base/utf8.h"

#include <framework/log.h>
#include <imgui.h>
#include <tonvik_ui/text_fit.h>
#include <window_host/toolkit.h>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tonvik_editor::update {

namespace {

constexpr std::uint64_t check_interval_s = 79'200;    // 22 hours
constexpr std::size_t max_manifest_bytes = 64 * 1024; // a manifest is a few dozen bytes
constexpr std::size_t max_url_bytes = 2048;
constexpr long max_redirects = 5;

// Unicode White_Space, as UTF-8.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// The outer loop repeats until a whole pass removes nothing, since stripping one kind of white
// space can expose another at either end, as in " \t1.2.3", where the space goes in one pass and
// the tab in the next.
std::string_view trim_white_space(std::string_view s) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (auto w : white_space) {
            if (s.starts_with(w)) s.remove_prefix(w.size()), trimmed = true;
            if (s.ends_with(w)) s.remove_suffix(w.size()), trimmed = true;
        }
    }
    return s;
}

// Takes at most one leading '+' and then digits only, so "" and "+" give none and "007" gives 7.
// Overflow is rejected before multiplying: with value 1844674407370955161, a final digit 5 still
// fits (the uint64 maximum), while a final 6 exceeds (max - 6) / 10 and gives none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Both fields are required and read as strings; when either is missing or of another type,
// base::json::read yields no value and parse_manifest returns none.
Manifest read_manifest(const base::json::Value& value) {
    base::json::Record record(value, "struct Manifest", {"version", "url"});
    Manifest manifest;
    manifest.version = record.require("version").as_string();
    manifest.url = record.require("url").as_string();
    return manifest;
}

// The scheme and host of `url` as libcurl reads them (lower-case scheme), or none when it does not parse.
std::optional<std::pair<std::string, std::string>> scheme_and_host(std::string_view url) {
    // curl_url can return null when it fails to allocate. curl_free accepts null, so the scheme
    // and host strings are released on every path, including when only the first get succeeded.
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> result;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        result.emplace(scheme, host);
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(handle);
    return result;
}

// Only the literal loopback addresses count, with the IPv6 one in the brackets libcurl keeps in
// the host. A host name such as localhost is not loopback here.
bool is_loopback_http(std::string_view url) {
    const auto parts = scheme_and_host(url);
    return parts && parts->first == "http" && (parts->second == "127.0.0.1" || parts->second == "[::1]");
}

struct Body {
    std::string text;
    bool too_large = false;
};

// This is libcurl's write callback. Returning fewer bytes than were handed in makes libcurl abort
// the transfer. too_large marks that abort, so run() never treats a cut-off body as fetched. For
// example, 65,000 bytes already kept plus a chunk of 1,000 exceeds 65,536, and the transfer stops.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    if (body.text.size() + bytes > max_manifest_bytes) {
        body.too_large = true;
        return 0; // ends the transfer with an error
    }
    body.text.append(data, bytes);
    return bytes;
}

// libcurl's global state, set up once for every check of the process.
bool curl_ready() {
    // The function-local static is initialised once, even with concurrent callers. A failed init
    // stays false for the whole process, so start() never spawns a worker.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

} // namespace

std::optional<Manifest> parse_manifest(std::string_view body) {
    auto result = base::json::read(body, read_manifest);
    if (!result) return std::nullopt;
    return std::move(result).value();
}

std::optional<Version> parse_version(std::string_view text) {
    std::string_view s = trim_white_space(text);
    while (s.starts_with('v'))
        s.remove_prefix(1);
    std::array<std::string_view, 3> parts;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto dot = s.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        parts[i] = s.substr(0, dot);
        s.remove_prefix(dot + 1);
    }
    parts[2] = s; // everything after the second dot, further dots included
    const auto major = parse_u64(parts[0]), minor = parse_u64(parts[1]), patch = parse_u64(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return Version{*major, *minor, *patch};
}

std::string_view build_version() {
    return TONVIK_VERSION;
}

// The environment variable wins only when it is valid UTF-8; otherwise the built-in manifest
// address is used.
std::string manifest_location() {
    const char* value = std::getenv("TONVIK_UPDATE_URL");
    if (value && base::utf8::is_valid(value)) return value;
    return TONVIK_UPDATE_MANIFEST_URL;
}

// https goes to any host, plain http only to a loopback address.
bool is_allowed_manifest_url(std::string_view url) {
    const auto parts = scheme_and_host(url);
    return parts && (parts->first == "https" || is_loopback_http(url));
}

// These are textual checks on the exact string handed to the opener. It must be https, at most
// 2048 bytes and have a host, and it may contain no space, control or non-ASCII byte, so an
// address with a space in its path is refused.
bool is_openable_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme) || url.size() <= scheme.size() || url.size() > max_url_bytes) return false;
    if (url[scheme.size()] == '/') return false; // no host
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

// What one check shares between its owner and its worker.
struct UpdateCheck::State {
    // exchange() makes start() run its body at most once per object, even when called from two
    // threads at once.
    std::atomic<bool> started{false}; // the run-once flag
    std::atomic<bool> cancel{false};  // set by shutdown(); ends a transfer in flight
    mutable std::mutex mutex;         // guards everything below
    std::optional<LatestRelease> latest;
    std::thread worker;
    CURLM* transfer = nullptr; // while the worker waits on the network: what shutdown() wakes
    bool closed = false;       // shut down: no further worker
};

UpdateCheck::UpdateCheck()
    : UpdateCheck(Settings{}) {}

UpdateCheck::UpdateCheck(Settings settings)
    : state_(std::make_unique<State>())
    , settings_(std::move(settings)) {}

UpdateCheck::~UpdateCheck() {
    shutdown();
}

std::uint64_t UpdateCheck::unix_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void UpdateCheck::start() {
    // A second call does nothing even when the first returned early, for instance because the
    // interval had not passed, so one object never checks twice.
    if (state_->started.exchange(true)) return;
    if (std::getenv("TONVIK_NO_UPDATE_CHECK")) return;
    tonvik_core::config::UpdatePrefs prefs = tonvik_core::config::load_update_prefs();
    if (!prefs.enabled) return;
    const std::uint64_t now = settings_.clock();
    // A clock set earlier than the saved time counts as zero seconds elapsed, so the check is
    // skipped rather than forced.
    const std::uint64_t since = now >= prefs.last_check_unix ? now - prefs.last_check_unix : 0;
    if (since < check_interval_s) return;
    if (!curl_ready()) return;

    // shutdown() sets closed under this same mutex. Either the worker is stored here before
    // shutdown's join moves it out, or it is never spawned. The lambda captures this, so the
    // object must outlive the worker, which the destructor's shutdown() ensures.
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    try {
        // If spawning throws, no prefs are saved, so a later process checks again.
        state_->worker = std::thread([this, now, prefs] { run(now, prefs); });
    } catch (const std::system_error&) {
        framework::logger("tonvik_editor")->error("failed to spawn thread");
    }
}

std::optional<LatestRelease> UpdateCheck::latest_release() const {
    std::lock_guard lock(state_->mutex);
    return state_->latest;
}

// The thread is moved out under the lock but joined without it, because the worker takes the same
// mutex to clear transfer and store its result. Joining with the lock held would deadlock.
void UpdateCheck::join() {
    std::thread worker;
    {
        std::lock_guard lock(state_->mutex);
        worker = std::move(state_->worker);
    }
    if (worker.joinable()) worker.join();
}

// transfer is non-null only while the worker's wait loop runs, so the wakeup reaches a live multi
// handle and ends its curl_multi_poll at once. A second call finds no joinable thread and returns.
void UpdateCheck::shutdown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->cancel = true;
        if (state_->transfer) curl_multi_wakeup(state_->transfer);
    }
    join();
}

void UpdateCheck::run(std::uint64_t now, tonvik_core::config::UpdatePrefs prefs) {
    const std::string url = manifest_location();
    if (!is_allowed_manifest_url(url)) return;

    // The transfer runs on a multi handle so that shutdown() can wake the wait at once.
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    Body body;
    if (easy && multi) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // NOSIGNAL keeps libcurl from using signals for its timeouts, which do not suit a worker
        // thread. The timeout bounds the whole transfer.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
        // Plain http is allowed only for a loopback manifest, but every redirect must be https.
        // MAXFILESIZE refuses a body whose announced size is too big, and collect_body catches a
        // body that never announced one.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, is_loopback_http(url) ? "http,https" : "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_manifest_bytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        // libcurl copies string options, so the temporary user-agent string may end with this
        // statement.
        curl_easy_setopt(easy, CURLOPT_USERAGENT, ("Tonvik/" + std::string(build_version())).c_str());
        if (is_loopback_http(url)) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    bool fetched = false;
    if (easy && multi && curl_multi_add_handle(multi, easy) == CURLM_OK) {
        {
            std::lock_guard lock(state_->mutex);
            state_->transfer = multi;
        }
        // Each round drives the transfer, then waits up to one second for socket activity or
        // shutdown's wakeup. cancel is checked before every round.
        int running = 1;
        while (!state_->cancel && running) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->transfer = nullptr;
        }
        // Messages are read only for a transfer that finished uncancelled. Success needs CURLE_OK,
        // a 2xx status from the last response of any redirect chain, and a body within the cap.
        if (!state_->cancel && !running) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OK && status >= 200 &&
                    status < 300 && !body.too_large)
                    fetched = true;
            }
        }
        // The easy handle is removed from the multi handle before either is cleaned up.
        curl_multi_remove_handle(multi, easy);
    }
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
    // cancel is checked again, because shutdown may have come after the transfer finished.
    if (!fetched || state_->cancel) return;

    const auto manifest = parse_manifest(body.text);
    if (!manifest) return;
    const auto ours = parse_version(build_version());
    const auto theirs = parse_version(manifest->version);
    if (!ours || !theirs) return;
    // A page we would refuse to open is not offered at all.
    if (*theirs > *ours && is_openable_url(manifest->url)) {
        std::lock_guard lock(state_->mutex);
        state_->latest = LatestRelease{manifest->version, manifest->url};
    }
    // The check time is saved only after a fetched, parsed manifest with valid versions. Network
    // or parse failures return earlier, so the next start tries again. The save's result is
    // ignored.
    prefs.enabled = true;
    prefs.last_check_unix = now;
    (void)tonvik_core::config::save_update_prefs(prefs);
}

namespace {

// The process's check lives from its first start until the CLAP entry's deinit, which may come from another
// static's destructor at exit: plain globals with constant initialisation are never destroyed before it, and
// deleting the check there leaves nothing behind when the plug-in library is unloaded.
std::mutex process_mutex;
UpdateCheck* process_check = nullptr; // guarded by process_mutex
bool process_shut_down = false;       // guarded by process_mutex: nothing starts after the deinit

} // namespace

// Under process_mutex the check is created on first use. After shutdown_update_check,
// process_shut_down blocks any new check.
void start_update_check() {
    std::lock_guard lock(process_mutex);
    if (process_shut_down) return;
    if (!process_check) process_check = new UpdateCheck;
    process_check->start();
}

// Holding process_mutex keeps shutdown_update_check from deleting the check while it is read.
std::optional<LatestRelease> latest_release() {
    std::lock_guard lock(process_mutex);
    return process_check ? process_check->latest_release() : std::nullopt;
}

// Ownership is taken under the lock, but the join happens outside it, so latest_release callers
// are not blocked while the worker ends. The unique_ptr deletes the check afterwards.
void shutdown_update_check() {
    std::unique_ptr<UpdateCheck> check;
    {
        std::lock_guard lock(process_mutex);
        process_shut_down = true;
        check.reset(std::exchange(process_check, nullptr));
    }
    if (check) check->shutdown(); // cancels the transfer and joins the worker, without the lock held
}

std::string link_text(const LatestRelease& release) {
    return "v" + release.version + " available";
}

std::string link_hover_text(const LatestRelease& release) {
    return "open " + release.url;
}

// The opener runs only for an address that passes is_openable_url; false means it was not called.
bool open_vetted_url(const std::string& url, const UrlOpener& opener) {
    if (!is_openable_url(url)) return false;
    opener(url);
    return true;
}

namespace {

// Small text: three quarters of the current font size.
float small_size() {
    return ImGui::GetFontSize() * 0.75f;
}

std::string version_text() {
    return "v" + std::string(build_version()) + " \xC2\xB7 " + std::string(build_commit());
}

// The width is measured at the small size with no wrapping, matching how draw_version_label draws
// the text.
float small_width(std::string_view text) {
    return ImGui::GetFont()
        ->CalcTextSizeA(small_size(), FLT_MAX, 0.0f, text.data(), text.data() + text.size())
        .x;
}

} // namespace

// The link's width is 0 when no release is known.
VersionLabelWidths version_label_widths(const std::optional<LatestRelease>& release) {
    return {small_width(version_text()), release ? small_width(link_text(*release)) : 0.0f};
}

void version_label(float link_width) {
    draw_version_label(
        latest_release(), [](std::string url) { window_host::open_url(std::move(url)); }, link_width);
}

// The label and link are placed right-aligned from the content region's right edge. For a label of
// 80, a link of 60 and a gap of 8, width is 148: the link spans right-148 to right-88, then the
// gap, then the label ends at right.
void draw_version_label(const std::optional<LatestRelease>& release, const UrlOpener& opener,
                        float link_width) {
    ImFont* font = ImGui::GetFont();
    const float size = small_size();
    const std::string label = version_text();
    const ImVec2 label_size = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.c_str());
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The link is cut to the width it is given; left out when nothing of it fits.
    std::string link;
    // The fitted link may come back empty, and an empty link is left out with its gap.
    if (release) link = base::text::fit(link_text(*release), link_width, small_width);
    const ImVec2 link_size =
        link.empty() ? ImVec2(0, 0) : font->CalcTextSizeA(size, FLT_MAX, 0.0f, link.c_str());

    // Right to left: the label at the right end of the row, whatever came before it; the link before it.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float width = label_size.x + (link.empty() ? 0.0f : link_size.x + gap);
    ImGui::SameLine();
    const float row_y = ImGui::GetCursorScreenPos().y;
    const float row_height = ImGui::GetFrameHeight();
    // Text is centred in the frame height; a row of 20 and text of 9 gives an offset of 5.5.
    const float text_y = row_y + (row_height - label_size.y) * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(right - width, row_y));
    ImDrawList* draw = ImGui::GetWindowDrawList();

    if (!link.empty()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The invisible button gives the link a full-row hit area. The text is drawn by hand so
        // its colour can follow the hover state read right after.
        const bool clicked = ImGui::InvisibleButton("tonvik-update-link", ImVec2(link_size.x, row_height));
        const bool hovered = ImGui::IsItemHovered();
        const ImU32 colour = ImGui::GetColorU32(hovered ? ImGuiCol_ButtonActive : ImGuiCol_CheckMark);
        const ImVec2 text_at(at.x, text_y);
        draw->AddText(font, size, text_at, colour, link.data(), link.data() + link.size());
        if (hovered) {
            const float underline = text_at.y + link_size.y;
            draw->AddLine(ImVec2(text_at.x, underline), ImVec2(text_at.x + link_size.x, underline), colour);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            bar::tooltip(link_hover_text(*release).c_str());
        }
        // The full release url is opened, not the possibly shortened link text, and it is vetted
        // once more.
        if (clicked) open_vetted_url(release->url, opener);
        ImGui::SameLine(0.0f, gap);
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Dummy reserves the label's space so the window's layout advances past the hand-drawn text.
    ImGui::Dummy(ImVec2(label_size.x, row_height));
    draw->AddText(font, size, ImVec2(at.x, text_y), ImGui::GetColorU32(ImGuiCol_TextDisabled), label.data(),
                  label.data() + label.size());
}

} // namespace tonvik_editor::update
