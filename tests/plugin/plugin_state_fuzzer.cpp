// Fuzzes the host's state load with arbitrary documents (framed with their true length): a load
// either fails and changes nothing, or succeeds, and then what the plug-in saves loads back and
// saves to the same bytes.

#include <clap_abi/ext.h>
#include <tonvik_plugin/clap_entry.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Reader {
    std::string bytes;
    std::size_t at = 0;
    clap_istream_t stream{this, [](const clap_istream_t* s, void* d, std::uint64_t n) -> std::int64_t {
                              auto* r = static_cast<Reader*>(s->ctx);
                              n = std::min<std::uint64_t>(n, r->bytes.size() - r->at);
                              std::memcpy(d, r->bytes.data() + r->at, n);
                              r->at += n;
                              return static_cast<std::int64_t>(n);
                          }};
};

std::string framed(const std::string& document) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>(std::uint64_t{document.size()} >> (8 * i));
    return s + document;
}

struct Plugin {
    const clap_plugin_t* plugin;
    const clap_plugin_state_t* state;

    Plugin() {
        auto home = std::filesystem::temp_directory_path() / "tonvik-fuzz-plugin-state";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("TONVIK_LOG", "/dev/null", 1); // refused documents are logged; keep the fuzzer fast
        tonvik_plugin::clap_init("");
        auto* factory = static_cast<const clap_plugin_factory_t*>(
            tonvik_plugin::clap_get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, nullptr, "com.quorbell.tonvik");
        plugin->init(plugin);
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    }

    std::string save() const {
        std::string out;
        clap_ostream_t stream{&out,
                              [](const clap_ostream_t* s, const void* d, std::uint64_t n) -> std::int64_t {
                                  static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(d), n);
                                  return static_cast<std::int64_t>(n);
                              }};
        if (!state->save(plugin, &stream)) std::abort();
        return out;
    }
    bool load(std::string bytes) const {
        Reader r{std::move(bytes)};
        return state->load(plugin, &r.stream);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Plugin p;
    const std::string before = p.save();
    if (!p.load(framed(std::string(reinterpret_cast<const char*>(data), size)))) {
        if (p.save() != before) std::abort(); // a refused document changed something
        return 0;
    }
    const std::string saved = p.save();
    if (!p.load(saved) || p.save() != saved) std::abort(); // what we save must load back unchanged
    return 0;
}
