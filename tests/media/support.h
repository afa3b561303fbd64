#pragma once

// Fixtures for the media tests: a scratch directory, exact float WAV files written here, and other
// formats made from them by the ffmpeg command-line tool.

#include <tonvik_media/media.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace media_test {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

// Interleaved samples with their layout.
struct Signal {
    std::uint32_t rate = 48000;
    unsigned channels = 2;
    std::vector<float> samples;
    std::size_t frames() const { return samples.size() / channels; }
    void append(const Signal& other) {
        samples.insert(samples.end(), other.samples.begin(), other.samples.end());
    }
};

// A sine on every channel: `amplitude_db` is its peak in dBFS, `phase` in radians.
Signal sine(std::uint32_t rate, unsigned channels, double seconds, double freq, double amplitude_db,
            double phase = 0.0);
Signal silence(std::uint32_t rate, unsigned channels, double seconds);
// Stereo tone segments one after another: each {seconds, dBFS} of a 1 kHz sine.
Signal tone_sequence(std::uint32_t rate, std::initializer_list<std::pair<double, double>> segments);

// Writes a 32-bit float WAV file.
void write_wav(const fs::path& path, const Signal& signal);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const fs::path& path);

// Runs `ffmpeg -nostdin -v error -y <args>`; fails the test when it fails.
void ffmpeg(const std::vector<std::string>& args);

// Analyses or decodes with fresh progress and cancel flags.
tonvik_media::Result<tonvik_media::FileAnalysis> analyze(const fs::path& path);
tonvik_media::Result<std::vector<tonvik_media::StereoFrame>> decode(const fs::path& path, std::uint32_t rate);

} // namespace media_test
