// Whole-file analysis against a decode-only pass and against the ffmpeg tool's EBU R 128 filter on the
// same files, also side by side with other work running; a signal against the same length ending in a
// long silence; peak memory of analysing an hour; playback decoding from 44.1 to 48 kHz.
//
// The files are generated into a temporary directory when the first benchmark runs.

#include "decoder.h"

#include <tonvik_media/media.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

int spawn_and_wait(std::vector<std::string> args, rusage* usage = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    if (usage) *usage = ru;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A music-like test signal: a few slowly beating partials over low noise, about -14 dBFS RMS. With
// `silent_from` the samples from that second on are digital silence.
void write_wav(const fs::path& path, std::uint32_t rate, double seconds, bool float_samples,
               double silent_from = std::numeric_limits<double>::infinity()) {
    const std::uint64_t frames = std::uint64_t(seconds * rate);
    const double silent_frame = silent_from * rate;
    const std::uint32_t bytes_per_sample = float_samples ? 4 : 2;
    const std::uint64_t data_bytes = frames * 2 * bytes_per_sample;
    std::ofstream out(path, std::ios::binary);
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.put(char((v >> (8 * i)) & 0xFF));
    };
    out.write("RIFF", 4);
    put(std::uint32_t(36 + data_bytes), 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(float_samples ? 3 : 1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 2 * bytes_per_sample, 4);
    put(2 * bytes_per_sample, 2);
    put(bytes_per_sample * 8, 2);
    out.write("data", 4);
    put(std::uint32_t(data_bytes), 4);

    std::uint32_t noise = 12345;
    std::vector<char> chunk;
    const double w = 2.0 * std::numbers::pi / rate;
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = double(i);
        double v = 0.12 * std::sin(w * 110.0 * t) +
                   0.08 * std::sin(w * 440.3 * t) * (0.6 + 0.4 * std::sin(w * 0.2 * t)) +
                   0.05 * std::sin(w * 2637.0 * t);
        noise = noise * 1664525u + 1013904223u;
        v += 0.01 * (double(noise >> 8) / double(1u << 24) - 0.5);
        double r = v * 0.9 + 0.02 * std::sin(w * 3520.0 * t);
        if (t >= silent_frame) v = r = 0.0;
        for (double s : {v, r}) {
            if (float_samples) {
                const float f = float(s);
                chunk.insert(chunk.end(), reinterpret_cast<const char*>(&f),
                             reinterpret_cast<const char*>(&f) + 4);
            } else {
                const auto q = std::int16_t(std::lround(s * 32767.0));
                chunk.insert(chunk.end(), reinterpret_cast<const char*>(&q),
                             reinterpret_cast<const char*>(&q) + 2);
            }
        }
        if (chunk.size() >= (1u << 20)) {
            out.write(chunk.data(), std::streamsize(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), std::streamsize(chunk.size()));
}

struct Files {
    fs::path dir;
    double long_seconds = 600.0;
    fs::path wav, flac; // 10 minutes, 48 kHz stereo
    double tail_seconds = 605.0;
    fs::path tone, tail;   // 605 s of signal; 5 s of signal and 600 s of digital silence (float WAV)
    fs::path minute, hour; // 16-bit, 48 kHz stereo, for the memory figures
    fs::path cd_rate;      // 2 minutes at 44.1 kHz

    Files() {
        std::string pattern = (fs::temp_directory_path() / "tonvik-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        wav = dir / "long.wav";
        flac = dir / "long.flac";
        minute = dir / "minute.wav";
        hour = dir / "hour.wav";
        cd_rate = dir / "cd.wav";
        tone = dir / "tone.wav";
        tail = dir / "tail.wav";
        std::fprintf(stderr, "generating test files in %s ...\n", dir.c_str());
        write_wav(wav, 48000, long_seconds, true);
        if (spawn_and_wait({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.string(), "-c:a", "flac",
                            "-sample_fmt", "s32", flac.string()}) != 0)
            std::abort();
        write_wav(minute, 48000, 60.0, false);
        write_wav(hour, 48000, 3600.0, false);
        write_wav(cd_rate, 44100, 120.0, true);
        write_wav(tone, 48000, tail_seconds, true);
        write_wav(tail, 48000, tail_seconds, true, 5.0);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

void report_realtime(benchmark::State& state, double audio_seconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(audio_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AnalyzeFile(benchmark::State& state, bool flac) {
    const fs::path& path = flac ? files().flac : files().wav;
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto r = tonvik_media::analyze_file(path, progress, cancel);
        if (!r.ok()) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    report_realtime(state, files().long_seconds);
}

// A long run of digital silence after the signal must cost no more than the signal itself: filter
// states that decayed into the subnormal range would make every silent sample several times dearer.
void BM_AnalyzeSilentTail(benchmark::State& state, bool silent) {
    const fs::path& path = silent ? files().tail : files().tone;
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto r = tonvik_media::analyze_file(path, progress, cancel);
        if (!r.ok()) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    report_realtime(state, files().tail_seconds);
}

// Reading, decoding and converting to floats only: the floor under the analysis.
void BM_DecodeOnly(benchmark::State& state, bool flac) {
    struct Discard final : tonvik_media::detail::PacketSink {
        float sum = 0.0f;
        void audio(const float* s, std::size_t frames, unsigned) override { sum += s[frames - 1]; }
        bool after_packet(bool) override { return true; }
    };
    const fs::path& path = flac ? files().flac : files().wav;
    for (auto _ : state) {
        auto d = tonvik_media::detail::Decoder::open(path, false);
        if (!d.ok()) state.SkipWithError(d.error().message().c_str());
        Discard sink;
        if (d.ok() && d.value()->run(sink)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(sink.sum);
    }
    report_realtime(state, files().long_seconds);
}

// The same measurement (integrated, range, true peak) by Debian's ffmpeg tool.
void BM_FfmpegEbur128(benchmark::State& state, bool flac) {
    const fs::path& path = flac ? files().flac : files().wav;
    for (auto _ : state) {
        if (spawn_and_wait({"ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-af",
                            "ebur128=peak=true", "-f", "null", "-"}) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    report_realtime(state, files().long_seconds);
}

// Other work on `cores` cores while it lives: as many shell busy loops, ended (by their ids) with it.
class BusyLoops {
public:
    explicit BusyLoops(int cores) {
        for (int i = 0; i < cores; ++i) {
            char sh[] = "sh", c[] = "-c", loop[] = "while :; do :; done";
            char* argv[] = {sh, c, loop, nullptr};
            pid_t pid = 0;
            if (::posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    int running() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

double process_cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

double load_average() {
    double load = 0.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    return load;
}

// The analysis and the ffmpeg tool in turn on the same file, both timed in every iteration, so that
// their ratio holds while the machine's load drifts; with busy loops on `busy_cores` cores beside
// them. Counters: the mean wall times, their ratio, the CPU the analysis used (all its threads and
// FFmpeg's) and the machine's load average over the last minute when the run ended.
void BM_AgainstFfmpeg(benchmark::State& state, bool flac) {
    const fs::path& path = flac ? files().flac : files().wav;
    const BusyLoops busy(int(state.range(0)));
    if (busy.running() != state.range(0)) state.SkipWithError("could not start the busy loops");
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    double tonvik_s = 0.0, ffmpeg_s = 0.0, tonvik_cpu_s = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const double cpu0 = process_cpu_seconds();
        const auto t0 = Clock::now();
        auto r = tonvik_media::analyze_file(path, progress, cancel);
        const auto t1 = Clock::now();
        tonvik_cpu_s += process_cpu_seconds() - cpu0;
        if (!r.ok()) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
        if (spawn_and_wait({"ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-af",
                            "ebur128=peak=true", "-f", "null", "-"}) != 0)
            state.SkipWithError("ffmpeg failed");
        const auto t2 = Clock::now();
        tonvik_s += std::chrono::duration<double>(t1 - t0).count();
        ffmpeg_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["tonvik_ms"] = tonvik_s / n * 1000.0;
    state.counters["ffmpeg_ms"] = ffmpeg_s / n * 1000.0;
    state.counters["ratio"] = tonvik_s > 0.0 ? ffmpeg_s / tonvik_s : 0.0;
    state.counters["tonvik_cpu_ms"] = tonvik_cpu_s / n * 1000.0;
    state.counters["load1"] = load_average();
}

// Peak resident memory of a process that analyses one file; the hour against the minute shows what grows
// with the length (the 100 ms block lists).
void BM_PeakMemory(benchmark::State& state) {
    const fs::path& minute = files().minute;
    const fs::path& hour = files().hour;
    auto peak_kib = [](const fs::path& path) -> long {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::atomic<std::uint32_t> progress{0};
            std::atomic<bool> cancel{false};
            const bool ok = tonvik_media::analyze_file(path, progress, cancel).ok();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ru.ru_maxrss : -1;
    };
    long minute_kib = 0, hour_kib = 0;
    for (auto _ : state) {
        minute_kib = peak_kib(minute);
        hour_kib = peak_kib(hour);
        if (minute_kib < 0 || hour_kib < 0) state.SkipWithError("analysis failed");
    }
    state.counters["peak_MiB_1min"] = double(minute_kib) / 1024.0;
    state.counters["peak_MiB_1h"] = double(hour_kib) / 1024.0;
}

void BM_DecodeFileStereo(benchmark::State& state) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto r = tonvik_media::decode_file_stereo(files().cd_rate, 48000, progress, cancel);
        if (!r.ok()) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    report_realtime(state, 120.0);
}

constexpr int kRuns = 3;

BENCHMARK_CAPTURE(BM_AnalyzeFile, float_wav, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_DecodeOnly, float_wav, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_FfmpegEbur128, float_wav, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_AnalyzeFile, flac, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_DecodeOnly, flac, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_FfmpegEbur128, flac, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_AgainstFfmpeg, flac, true)
    ->ArgName("busy_cores")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_AgainstFfmpeg, float_wav, false)
    ->ArgName("busy_cores")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_AnalyzeSilentTail, tone_605s, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_AnalyzeSilentTail, tone_5s_silence_600s, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRuns);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DecodeFileStereo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);

} // namespace
