/*
 * Fixtures for the media tests: a scratch directory that removes itself, synthetic float signals,
 * 32-bit float WAV files built byte by byte, and an ffmpeg runner that turns those WAVs into other
 * formats. A test writes a Signal with write_wav, optionally converts it with ffmpeg, then calls
 * analyze or decode, which pass fresh progress and cancel atomics that never cancel. The WAV
 * writer copies the sample memory directly, so the files are correct only on a little-endian host.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace media_test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must live in a writable
    // buffer.
    std::string pattern = (fs::temp_directory_path() / "tonvik-media-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(dir_, ec);
}

Signal sine(std::uint32_t rate, unsigned channels, double seconds, double freq, double amplitude_db,
            double phase) {
    Signal s{rate, channels, {}};
    // Rounded to the nearest frame, because seconds * rate need not be an integer: 5000 / 44100.0
    // s at 44100 gives llround(5000.0) = 5000.
    const auto frames = std::size_t(std::llround(seconds * rate));
    // Converts dBFS to a linear peak: -6 dB gives 10^(-0.3), about 0.501.
    const double amplitude = std::pow(10.0, amplitude_db / 20.0);
    s.samples.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // Computed in double, then narrowed to float once per frame, so every channel gets the
        // identical value.
        const auto v = float(amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate + phase));
        for (unsigned c = 0; c < channels; ++c)
            s.samples.push_back(v);
    }
    return s;
}

Signal silence(std::uint32_t rate, unsigned channels, double seconds) {
    return {rate, channels, std::vector<float>(std::size_t(std::llround(seconds * rate)) * channels, 0.0f)};
}

Signal tone_sequence(std::uint32_t rate, std::initializer_list<std::pair<double, double>> segments) {
    Signal s{rate, 2, {}};
    for (auto [seconds, db] : segments)
        s.append(sine(rate, 2, seconds, 1000.0, db));
    return s;
}

namespace {
// Little-endian: low byte first; only the low 16 bits of v are written.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
} // namespace

void write_wav(const fs::path& path, const Signal& s) {
    // Four bytes per float sample, for example one second of 44.1 kHz stereo gives 88200 samples
    // and 352800 bytes.
    const auto data_bytes = std::uint32_t(s.samples.size() * 4);
    std::vector<std::uint8_t> b;
    b.reserve(44 + data_bytes);
    for (char c : std::string("RIFF"))
        b.push_back(std::uint8_t(c));
    // The RIFF size counts everything after this field: the 4 bytes of "WAVE", the 24-byte fmt
    // chunk and the 8-byte data header make 36, plus the data.
    put32(b, 36 + data_bytes);
    for (char c : std::string("WAVEfmt "))
        b.push_back(std::uint8_t(c));
    put32(b, 16);
    put16(b, 3); // IEEE float
    put16(b, s.channels);
    put32(b, s.rate);
    // Byte rate is rate x channels x 4, for example 48000 x 2 x 4 = 384000; then the block align
    // and 32 bits per sample follow.
    put32(b, s.rate * s.channels * 4);
    put16(b, std::uint16_t(s.channels * 4));
    put16(b, 32);
    for (char c : std::string("data"))
        b.push_back(std::uint8_t(c));
    put32(b, data_bytes);
    // The header is 44 bytes at this point.
    const std::size_t header = b.size();
    b.resize(header + data_bytes);
    std::memcpy(b.data() + header, s.samples.data(), data_bytes); // little-endian host
    write_bytes(path, b);
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // An ASSERT in a void helper returns only from this function, and the calling test carries on.
    ASSERT_TRUE(out.good()) << path;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ffmpeg(const std::vector<std::string>& args) {
    // -nostdin stops ffmpeg from reading the test's stdin, -v error limits its output to errors,
    // and -y overwrites an existing output.
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into `all`, which must stay alive until the spawn call has returned.
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string line;
    for (auto& a : args)
        line += " " + a;
    // Only a normal exit with status 0 passes; the message repeats the caller's arguments.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ffmpeg failed:" << line;
}

tonvik_media::Result<tonvik_media::FileAnalysis> analyze(const fs::path& path) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    return tonvik_media::analyze_file(path, progress, cancel);
}

tonvik_media::Result<std::vector<tonvik_media::StereoFrame>> decode(const fs::path& path,
                                                                    std::uint32_t rate) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    return tonvik_media::decode_file_stereo(path, rate, progress, cancel);
}

} // namespace media_test
