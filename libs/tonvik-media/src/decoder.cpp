#include "decoder.h"

#include "base/utf8.h"
#include "id3v2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace tonvik_media::detail {
namespace {

constexpr int kReadBufferBytes = 64 * 1024;

// Audio containers the reader accepts. Leaving out FFmpeg's playlist, network and image demuxers keeps
// a file from making the reader open other files or URLs.
constexpr const char* kFormatWhitelist = "wav,w64,aiff,caf,flac,mp3,mov,aac,ogg,matroska,wv,au";

std::string av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, buf, sizeof buf) < 0) return "error " + std::to_string(err);
    return buf;
}

int read_file(void* opaque, std::uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buf, std::size_t(size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

// The reader only ever reads the one file it was given.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// The extension of the last path component: after its last dot, unless the dot is the first character.
std::optional<std::string> extension_hint(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return base::utf8::lossy(std::string_view(name).substr(dot + 1));
}

std::string codec_label(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_FLAC:
        return "FLAC";
    case AV_CODEC_ID_ALAC:
        return "ALAC";
    case AV_CODEC_ID_MP3:
        return "MP3";
    case AV_CODEC_ID_AAC:
        return "AAC";
    case AV_CODEC_ID_VORBIS:
        return "OGG";
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
        return "PCM";
    default:
        return "audio";
    }
}

std::optional<std::uint32_t> declared_bits(const AVCodecParameters& par) {
    if (par.bits_per_raw_sample > 0) return std::uint32_t(par.bits_per_raw_sample);
    // Lossy codecs carry a nominal sample size in some containers; it says nothing about the audio.
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par.codec_id);
    if (par.bits_per_coded_sample > 0 && desc && (desc->props & AV_CODEC_PROP_LOSSLESS))
        return std::uint32_t(par.bits_per_coded_sample);
    return std::nullopt;
}

std::vector<Tag> dictionary_tags(const AVDictionary* dict) {
    std::vector<Tag> tags;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        std::optional<StandardTag> key;
        if (av_strcasecmp(e->key, "title") == 0) key = StandardTag::TrackTitle;
        if (av_strcasecmp(e->key, "artist") == 0) key = StandardTag::Artist;
        tags.push_back({key, base::utf8::lossy(e->value)});
    }
    return tags;
}

} // namespace

struct Decoder::Av {
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    int stream = -1;
    // What the converter was set up for.
    int swr_format = -1;
    int swr_channels = 0;
    int swr_rate = 0;

    ~Av() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        if (fd >= 0) ::close(fd);
    }
};

Decoder::Decoder()
    : av_(std::make_unique<Av>()) {}
Decoder::~Decoder() = default;

Result<std::unique_ptr<Decoder>> Decoder::open(const std::filesystem::path& path, bool with_tags) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); }); // failures come back as MediaError

    std::unique_ptr<Decoder> d(new Decoder());
    Av& av = *d->av_;

    // Open the file ourselves so a failure carries the system's description. O_NONBLOCK keeps a FIFO
    // without a writer from blocking the open; it changes nothing for regular files.
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos) return MediaError::open(std::strerror(EINVAL));
    av.fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (av.fd < 0) return MediaError::open(std::strerror(errno));
    ::fcntl(av.fd, F_SETFL, ::fcntl(av.fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(av.fd, &st) == 0) d->size_bytes_ = std::uint64_t(st.st_size);

    std::vector<Tag> front;
    if (with_tags) front = read_front_id3v2(av.fd);

    // Probe.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    if (!buffer) return MediaError::unsupported(av_text(AVERROR(ENOMEM)));
    av.io = avio_alloc_context(buffer, kReadBufferBytes, 0, &av.fd, read_file, nullptr, seek_file);
    if (!av.io) {
        av_free(buffer);
        return MediaError::unsupported(av_text(AVERROR(ENOMEM)));
    }
    av.fmt = avformat_alloc_context();
    if (!av.fmt) return MediaError::unsupported(av_text(AVERROR(ENOMEM)));
    av.fmt->pb = av.io;
    av.fmt->io_open = refuse_nested_open;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    // The demuxer matches the hint against the text after the last dot of this name.
    const auto hint = extension_hint(path);
    const std::string url = hint ? "." + *hint : std::string();
    int err = avformat_open_input(&av.fmt, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) return MediaError::unsupported(av_text(err)); // the context is already freed
    err = avformat_find_stream_info(av.fmt, nullptr);
    if (err < 0) return MediaError::unsupported(av_text(err));

    // Track: the first audio stream with a codec.
    for (unsigned i = 0; i < av.fmt->nb_streams; ++i) {
        const AVCodecParameters* par = av.fmt->streams[i]->codecpar;
        if (av.stream < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
            av.stream = int(i);
        } else {
            av.fmt->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    if (with_tags) {
        read_tags(d->title_, d->artist_, front);
        read_tags(d->title_, d->artist_, dictionary_tags(av.fmt->metadata));
        if (av.stream >= 0)
            read_tags(d->title_, d->artist_, dictionary_tags(av.fmt->streams[av.stream]->metadata));
    }
    if (av.stream < 0) return MediaError::no_audio_track();

    const AVStream* st_ = av.fmt->streams[av.stream];
    const AVCodecParameters* par = st_->codecpar;
    if (par->sample_rate <= 0) return MediaError::unsupported("file does not declare a sample rate");
    TrackInfo& t = d->track_;
    t.sample_rate = std::uint32_t(par->sample_rate);
    t.codec = codec_label(par->codec_id);
    t.bits_per_sample = declared_bits(*par);
    // A length guessed from the bitrate (ADTS AAC, MP3 without an info header) is not declared by the file.
    if (st_->duration != AV_NOPTS_VALUE && st_->duration > 0 &&
        av.fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        t.total_frames =
            std::uint64_t(av_rescale_q(st_->duration, st_->time_base, AVRational{1, par->sample_rate}));

    // Decoder.
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return MediaError::unsupported(std::string("no decoder for codec ") +
                                       avcodec_get_name(par->codec_id));
    av.codec = avcodec_alloc_context3(codec);
    if (!av.codec) return MediaError::unsupported(av_text(AVERROR(ENOMEM)));
    err = avcodec_parameters_to_context(av.codec, par);
    if (err < 0) return MediaError::unsupported(av_text(err));
    av.codec->pkt_timebase = st_->time_base;
    // Codecs that can (FLAC, ALAC, WavPack) decode several packets at once on FFmpeg's own threads, so
    // decoding keeps pace with the measurement; one thread per core, chosen by FFmpeg. The decoded audio
    // and its order are the same; frames just come out a few packets later.
    av.codec->thread_count = 0;
    av.codec->thread_type = FF_THREAD_FRAME;
    // Every decoded sample is delivered: no trimming of encoder delay or padding.
    av.codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    err = avcodec_open2(av.codec, codec, nullptr);
    if (err < 0) return MediaError::unsupported(av_text(err));
    av.packet = av_packet_alloc();
    av.frame = av_frame_alloc();
    if (!av.packet || !av.frame) return MediaError::unsupported(av_text(AVERROR(ENOMEM)));
    return d;
}

// Converts the decoded frame to interleaved floats and hands it to the sink.
std::optional<MediaError> Decoder::emit_frame(PacketSink& sink) {
    Av& av = *av_;
    const AVFrame& f = *av.frame;
    const int channels = std::max(f.ch_layout.nb_channels, 1);
    if (f.nb_samples <= 0) return std::nullopt;
    if (!av.swr || av.swr_format != f.format || av.swr_channels != channels || av.swr_rate != f.sample_rate) {
        // Only the sample format changes; channels stay in the decoder's order.
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        swr_free(&av.swr);
        int err = swr_alloc_set_opts2(&av.swr, &layout, AV_SAMPLE_FMT_FLT, f.sample_rate, &layout,
                                      AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (err >= 0) err = swr_init(av.swr);
        if (err < 0) return MediaError::unsupported(av_text(err));
        av.swr_format = f.format;
        av.swr_channels = channels;
        av.swr_rate = f.sample_rate;
    }
    const std::size_t needed = std::size_t(f.nb_samples) * std::size_t(channels);
    if (converted_.size() < needed) converted_.resize(needed);
    auto* out = reinterpret_cast<std::uint8_t*>(converted_.data());
    const int frames = swr_convert(av.swr, &out, f.nb_samples,
                                   const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
    if (frames < 0) return MediaError::unsupported(av_text(frames));
    sink.audio(converted_.data(), std::size_t(frames), unsigned(channels));
    return std::nullopt;
}

std::optional<MediaError> Decoder::run(PacketSink& sink) {
    Av& av = *av_;
    bool ended = false;
    while (!ended) {
        int err = av_read_frame(av.fmt, av.packet);
        if (err == AVERROR_EOF) break;
        if (err < 0) return MediaError::unsupported(av_text(err));
        if (av.packet->stream_index != av.stream) {
            av_packet_unref(av.packet);
            if (!sink.after_packet(false)) return MediaError::cancelled();
            continue;
        }
        err = avcodec_send_packet(av.codec, av.packet);
        av_packet_unref(av.packet);
        bool decoded = err >= 0;
        if (err == AVERROR_EOF) {
            ended = true;
        } else if (err < 0 && err != AVERROR_INVALIDDATA) { // invalid data: a bad packet, skipped
            return MediaError::unsupported(av_text(err));
        }
        // Also after a bad packet: frames of the packets decoded alongside it may still be waiting.
        for (;;) {
            err = avcodec_receive_frame(av.codec, av.frame);
            if (err == AVERROR(EAGAIN)) break;
            if (err == AVERROR_EOF) {
                ended = true;
                break;
            }
            if (err == AVERROR_INVALIDDATA) { // a bad packet (with frame threads, possibly an earlier one)
                decoded = false;
                continue;
            }
            if (err < 0) return MediaError::unsupported(av_text(err));
            auto failed = emit_frame(sink);
            av_frame_unref(av.frame);
            if (failed) return failed;
        }
        if (!sink.after_packet(decoded)) return MediaError::cancelled();
    }
    // Drain what the decoder still holds. With frame threads the last few packets are decoded here, so a
    // bad one among them is skipped like any other; FFmpeg bounds the errors it reports while draining.
    if (avcodec_send_packet(av.codec, nullptr) >= 0) {
        for (;;) {
            const int got = avcodec_receive_frame(av.codec, av.frame);
            if (got == AVERROR_INVALIDDATA) continue;
            if (got < 0) break;
            auto failed = emit_frame(sink);
            av_frame_unref(av.frame);
            if (failed) return failed;
        }
    }
    return std::nullopt;
}

} // namespace tonvik_media::detail
