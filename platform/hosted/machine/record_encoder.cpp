// record_encoder.cpp: the recorder of record.h on libavformat and libavcodec
// (stars-record.so): FFV1 in Matroska, lossless, or H.264 (libx264) in MP4,
// at the machine's exact frame rate and with the 5:6 pixels of a 4:3 screen.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "hosted/base/scaling.h"
#include "hosted/machine/record.h"
#include "pc/picture.h"
#include "platform.h"

namespace hosted {

namespace {

// H.264 for sharing: quality that is hard to tell from the frames, at a speed
// that keeps up with 70 frames a second of 1280 x 800 on one or two cores. A
// keyframe a second: a run that ends abruptly, or a disk that fills, loses at
// most the last second (the MP4 is written in fragments that begin there).
constexpr const char *kSharingPreset = "veryfast";
constexpr const char *kSharingQuality = "18";  // x264's constant rate factor
// Matroska clusters of at most a second, for the same reason.
constexpr const char *kClusterMilliseconds = "1000";
constexpr int kEncoderThreads = 4;

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

// The file under libavformat: the descriptor the recording was handed (or
// opened once by name), never its name again, so that whatever takes the
// name meanwhile is neither written nor read. Writes and reads go to the
// position libavformat keeps, which seeks only in a regular file: the
// header and the index written at the end need that, a pipe takes the
// stream as it comes.
struct Output {
  int fd = -1;
  int64_t at = 0;
};

int writeOutput(void *opaque, uint8_t *bytes, int size) {
  Output &out = *static_cast<Output *>(opaque);
  for (int done = 0; done < size;) {
    const ssize_t n = pwrite(out.fd, bytes + done, static_cast<size_t>(size - done), out.at);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pipe has no position to write at.
      if (errno == ESPIPE) {
        const ssize_t m = ::write(out.fd, bytes + done, static_cast<size_t>(size - done));
        if (m >= 0) {
          done += static_cast<int>(m);
          out.at += m;
          continue;
        }
        if (errno == EINTR) continue;
      }
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
    out.at += n;
  }
  return size;
}

int readOutput(void *opaque, uint8_t *bytes, int size) {
  Output &out = *static_cast<Output *>(opaque);
  for (;;) {
    const ssize_t n = pread(out.fd, bytes, static_cast<size_t>(size), out.at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    out.at += n;
    return static_cast<int>(n);
  }
}

int64_t seekOutput(void *opaque, int64_t offset, int whence) {
  Output &out = *static_cast<Output *>(opaque);
  struct stat st {};
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      if (fstat(out.fd, &st) < 0) return AVERROR(errno);
      return st.st_size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += out.at;
      break;
    case SEEK_END:
      if (fstat(out.fd, &st) < 0) return AVERROR(errno);
      offset += st.st_size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  out.at = offset;
  return offset;
}

constexpr int kOutputBuffer = 64 * 1024;

// An AVIOContext over out.fd from its start; null when out of memory.
AVIOContext *openOutput(Output &out, bool writing) {
  struct stat st {};
  const bool seekable = fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode);
  auto *buffer = static_cast<unsigned char *>(av_malloc(kOutputBuffer));
  if (!buffer) return nullptr;
  out.at = 0;
  AVIOContext *io = avio_alloc_context(
      buffer, kOutputBuffer, writing ? 1 : 0, &out, writing ? nullptr : readOutput,
      writing ? writeOutput : nullptr, seekable ? seekOutput : nullptr);
  if (!io) av_free(buffer);
  return io;
}

// Flushes what io holds (when writing) and frees it; its error, or 0.
int closeOutput(AVIOContext *&io) {
  if (!io) return 0;
  if (io->write_flag) avio_flush(io);
  const int code = io->error;
  av_freep(&io->buffer);
  avio_context_free(&io);
  return code < 0 ? code : 0;
}

class VideoRecorder final : public Recorder {
 public:
  ~VideoRecorder() override;
  // Takes fd over: the file already open for path, or -1 to open path.
  bool open(const char *path, int fd, RecordFormat format, int scale, const pc::Period &period,
            std::string &error);
  bool write(const Frame &frame, std::string &error) override;
  bool finish(std::string &error) override;
  int64_t framesInFile() override;

 private:
  bool send(const AVFrame *frame, std::string &error);
  int64_t readBackFrames();
  bool fail(const std::string &what, int code, std::string &error) {
    error = what + ": " + avError(code);
    return false;
  }

  int scale_ = 1;
  int width_ = 0, height_ = 0;
  AVFormatContext *format_ = nullptr;
  AVCodecContext *encoder_ = nullptr;
  AVStream *stream_ = nullptr;
  SwsContext *convert_ = nullptr;  // H.264: the picture to 4:2:0
  AVFrame *picture_ = nullptr;     // BGR0 at the video's size
  AVFrame *yuv_ = nullptr;
  AVPacket *packet_ = nullptr;
  Output output_;
  bool readable_ = false;  // the descriptor reads too: the video can be read back
  bool headerWritten_ = false;
  bool finished_ = false;
  // The retrace of the first frame, the video's time 0: retrace 0 for a
  // whole run, the one under way for a recording started during it.
  int64_t firstRetrace_ = -1;
};

VideoRecorder::~VideoRecorder() {
  if (format_) closeOutput(format_->pb);
  if (output_.fd >= 0) close(output_.fd);
  avformat_free_context(format_);
  avcodec_free_context(&encoder_);
  sws_freeContext(convert_);
  av_frame_free(&picture_);
  av_frame_free(&yuv_);
  av_packet_free(&packet_);
}

bool VideoRecorder::open(const char *path, int fd, RecordFormat format, int scale,
                         const pc::Period &period, std::string &error) {
  output_.fd = fd;
  av_log_set_level(AV_LOG_ERROR);
  scale_ = scale;
  width_ = kScreenWidth * scale;
  height_ = kScreenHeight * scale;
  const bool lossless = format == RecordFormat::Lossless;
  int code = avformat_alloc_output_context2(&format_, nullptr, lossless ? "matroska" : "mp4", path);
  if (code < 0) return fail("no container for it", code, error);
  const AVCodec *codec =
      lossless ? avcodec_find_encoder(AV_CODEC_ID_FFV1) : avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    error = lossless ? "this libavcodec has no FFV1 encoder" : "this libavcodec has no libx264";
    return false;
  }
  encoder_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  picture_ = av_frame_alloc();
  if (!encoder_ || !packet_ || !picture_) {
    error = "out of memory";
    return false;
  }
  encoder_->width = width_;
  encoder_->height = height_;
  // A frame's time, period.numerator / (period.denominator * 1e9) s, must be
  // exact. The period is in lowest terms, so dividing out what the numerator
  // shares with 1e9 leaves the frame time in lowest terms too: a denominator
  // past int64_t is past what the encoder takes as well.
  AVRational frameTime{};
  const int64_t common = std::gcd(period.numerator, int64_t{1000000000});
  int64_t timeDenominator = 0;
  if (__builtin_mul_overflow(period.denominator, 1000000000 / common, &timeDenominator) ||
      !av_reduce(&frameTime.num, &frameTime.den, period.numerator / common, timeDenominator,
                 INT32_MAX)) {
    error = "the refresh rate's frame time has no exact fraction the encoder takes";
    return false;
  }
  encoder_->time_base = frameTime;
  encoder_->framerate = av_inv_q(frameTime);
  encoder_->sample_aspect_ratio = AVRational{kRecordAspectWidth, kRecordAspectHeight};
  const unsigned cores = std::thread::hardware_concurrency();
  encoder_->thread_count = static_cast<int>(
      cores > 0 && cores < static_cast<unsigned>(kEncoderThreads) ? cores : kEncoderThreads);
  if (lossless) {
    encoder_->pix_fmt = AV_PIX_FMT_BGR0;
    encoder_->gop_size = 1;  // every frame stands alone
    av_opt_set_int(encoder_->priv_data, "slices", 4, 0);
    av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
    encoder_->level = 3;  // slices, so that the threads share a frame
  } else {
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->gop_size = static_cast<int>(pc::rateOf(period) + 0.5);  // a keyframe a second
    // What the players are told of the colours, and what the conversion does.
    encoder_->color_range = AVCOL_RANGE_MPEG;
    encoder_->colorspace = AVCOL_SPC_BT709;
    encoder_->color_primaries = AVCOL_PRI_BT709;
    encoder_->color_trc = AVCOL_TRC_IEC61966_2_1;
    av_opt_set(encoder_->priv_data, "preset", kSharingPreset, 0);
    av_opt_set(encoder_->priv_data, "crf", kSharingQuality, 0);
  }
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  code = avcodec_open2(encoder_, codec, nullptr);
  if (code < 0) return fail("the encoder does not open", code, error);
  stream_ = avformat_new_stream(format_, nullptr);
  if (!stream_) {
    error = "out of memory";
    return false;
  }
  avcodec_parameters_from_context(stream_->codecpar, encoder_);
  stream_->time_base = encoder_->time_base;
  stream_->avg_frame_rate = stream_->r_frame_rate = encoder_->framerate;
  stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;

  picture_->format = AV_PIX_FMT_BGR0;
  picture_->width = width_;
  picture_->height = height_;
  code = av_frame_get_buffer(picture_, 0);
  if (code < 0) return fail("no memory for the picture", code, error);
  if (!lossless) {
    yuv_ = av_frame_alloc();
    if (!yuv_) {
      error = "out of memory";
      return false;
    }
    yuv_->format = AV_PIX_FMT_YUV420P;
    yuv_->width = width_;
    yuv_->height = height_;
    code = av_frame_get_buffer(yuv_, 0);
    if (code < 0) return fail("no memory for the picture", code, error);
    // Point sampling: with an even scale a 2 x 2 block of chroma lies inside
    // one pixel of the frame, so no colour bleeds into its neighbours.
    convert_ = sws_getContext(width_, height_, AV_PIX_FMT_BGR0, width_, height_, AV_PIX_FMT_YUV420P,
                              SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!convert_) {
      error = "no colour conversion to 4:2:0";
      return false;
    }
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(convert_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }

  // The name is only ever a file's (never a protocol's, as libavformat
  // would read "pipe:1.mkv"), opened here once when no descriptor came.
  if (output_.fd < 0) {
    output_.fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A file that may be written but not read: no reading back.
    if (output_.fd < 0 && (errno == EACCES || errno == EPERM))
      output_.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output_.fd < 0) return fail(std::string(path), AVERROR(errno), error);
  }
  const int mode = fcntl(output_.fd, F_GETFL);
  readable_ = mode >= 0 && (mode & O_ACCMODE) == O_RDWR;
  format_->pb = openOutput(output_, true);
  if (!format_->pb) {
    error = "out of memory";
    return false;
  }
  AVDictionary *options = nullptr;
  if (lossless) {
    av_dict_set(&options, "cluster_time_limit", kClusterMilliseconds, 0);
  } else {
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  }
  code = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (code < 0) return fail(std::string(path), code, error);
  headerWritten_ = true;
  // A file that cannot take even the header says so before the run.
  avio_flush(format_->pb);
  if (format_->pb->error < 0) return fail(std::string(path), format_->pb->error, error);
  return true;
}

bool VideoRecorder::send(const AVFrame *frame, std::string &error) {
  int code = avcodec_send_frame(encoder_, frame);
  if (code < 0) return fail("encoding", code, error);
  for (;;) {
    code = avcodec_receive_packet(encoder_, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
    if (code < 0) return fail("encoding", code, error);
    av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    code = av_interleaved_write_frame(format_, packet_);
    if (code < 0) return fail("writing", code, error);
  }
  if (format_->pb->error < 0) return fail("writing", format_->pb->error, error);
  return true;
}

bool VideoRecorder::write(const Frame &frame, std::string &error) {
  int code = av_frame_make_writable(picture_);
  if (code < 0) return fail("encoding", code, error);
  videoPicture(frame, scale_, reinterpret_cast<uint32_t *>(picture_->data[0]),
               picture_->linesize[0] / 4);
  AVFrame *sent = picture_;
  if (yuv_) {
    code = av_frame_make_writable(yuv_);
    if (code < 0) return fail("encoding", code, error);
    sws_scale(convert_, picture_->data, picture_->linesize, 0, height_, yuv_->data, yuv_->linesize);
    sent = yuv_;
  }
  if (firstRetrace_ < 0) firstRetrace_ = static_cast<int64_t>(frame.retrace);
  sent->pts = static_cast<int64_t>(frame.retrace) - firstRetrace_;
  return send(sent, error);
}

bool VideoRecorder::finish(std::string &error) {
  if (finished_) return true;
  finished_ = true;
  bool good = send(nullptr, error);
  if (headerWritten_) {
    const int code = av_write_trailer(format_);
    if (good && code < 0) good = fail("finishing", code, error);
  }
  int code = closeOutput(format_->pb);
  if (good && code < 0) good = fail("closing", code, error);
  // The descriptor stays open for reading the video back.
  if (!readable_) {
    code = close(output_.fd) == 0 ? 0 : AVERROR(errno);
    output_.fd = -1;
    if (good && code < 0) good = fail("closing", code, error);
  }
  return good;
}

// The file read back as a player reads it: its video packets, up to the
// first that is cut short or cannot be read.
int64_t VideoRecorder::framesInFile() {
  // The cut is expected: the demuxer's complaints about it are no news.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  const int64_t frames = readBackFrames();
  av_log_set_level(level);
  return frames;
}

int64_t VideoRecorder::readBackFrames() {
  if (!readable_ || output_.fd < 0) return -1;
  AVFormatContext *input = avformat_alloc_context();
  if (!input) return -1;
  AVIOContext *io = openOutput(output_, false);
  if (!io) {
    avformat_free_context(input);
    return -1;
  }
  input->pb = io;
  input->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure the context is freed, the I/O left to its owner.
  if (avformat_open_input(&input, nullptr, nullptr, nullptr) < 0) {
    closeOutput(io);
    return 0;
  }
  int64_t frames = 0;
  AVPacket *packet = av_packet_alloc();
  const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  while (packet && video >= 0 && av_read_frame(input, packet) >= 0) {
    const bool whole = !(packet->flags & AV_PKT_FLAG_CORRUPT);
    const bool ours = packet->stream_index == video;
    av_packet_unref(packet);
    if (!ours) continue;
    if (!whole) break;
    ++frames;
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  closeOutput(io);
  return frames;
}

}  // namespace

void videoPicture(const Frame &frame, int scale, uint32_t *pixels, int pitch) {
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  const auto shown = std::make_unique_for_overwrite<pc::Picture>();
  const pc::Picture &picture = *shown;
  pc::framePicture(frame, pc::Blink::AsShown, *shown);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t *rgb = picture.palette[i];
    colours[i] = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
  }
  const int sourceWidth = picture.width, sourceHeight = picture.height;
  // Nearest neighbour at the centre of each video pixel, as the window's
  // nearest scaling takes it: whole blocks for the integer ratios of
  // 320 x 200 and the text screens.
  const std::vector<Tap> columns = axisTaps(sourceWidth, width, 0);
  const std::vector<Tap> rows = axisTaps(sourceHeight, height, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t *in =
        picture.pixels + static_cast<size_t>(rows[static_cast<size_t>(y)].first) * sourceWidth;
    uint32_t *out = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) out[x] = colours[in[columns[static_cast<size_t>(x)].first]];
  }
}

}  // namespace hosted

// The module's one entry point (record_loader.cpp finds it with dlsym): a
// recording opened, or null with the reason in error. The caller owns it.
// fd is the file already open for path, taken over whatever the outcome, or
// -1 for the recorder to open path itself.
extern "C" hosted::Recorder *starsOpenRecorder(const char *path, int fd, int format, int scale,
                                               int64_t periodNumerator, int64_t periodDenominator,
                                               char *error, int errorSize) {
  auto recorder = std::make_unique<hosted::VideoRecorder>();
  std::string message;
  if (!recorder->open(path, fd, static_cast<hosted::RecordFormat>(format), scale,
                      pc::Period{periodNumerator, periodDenominator}, message)) {
    snprintf(error, static_cast<size_t>(errorSize), "%s", message.c_str());
    return nullptr;
  }
  return recorder.release();
}
