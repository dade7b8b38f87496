#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/result.h"

namespace vexa::exporter {

// The full path of an executable found on PATH, or nothing.
std::optional<std::string> FindOnPath(const std::string& name);

// What to tell a user who asked for a video without ffmpeg.
std::string FfmpegMissingText();

// An ffmpeg process that reads raw 24-bit RGB frames on a pipe and encodes them as
// H.264 in yuv420p. It writes under a temporary name next to the video and the video
// gets its name only when Finish succeeds; Abandon or destruction stop the encoder and
// remove the temporary file.
class VideoEncoder {
 public:
  VideoEncoder() = default;
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // A true-colour sequence (smooth colours, samples) is encoded with full chroma
  // (yuv444p) at a high quality, as gradients band badly in yuv420p at the usual one.
  Status Open(const std::string& ffmpeg, const std::string& path, int width, int height, int fps,
              bool true_colour = false);
  // Where the frames go, row after row.
  std::FILE* frames() const { return pipe_; }
  // Ends the input, waits for the encoder and names the video.
  Status Finish();
  void Abandon();

 private:
  bool Wait(bool& succeeded);

  std::FILE* pipe_ = nullptr;
  pid_t encoder_ = -1;
  std::string path_;
  std::string temporary_;
};

}  // namespace vexa::exporter
