/*
 * Runs ffmpeg as a child process that reads raw frames from a pipe, and gives the video its final
 * name only after the encoder has succeeded. Open creates the temporary file, the pipe and the
 * child; the caller then writes rows to the stream, and Finish closes it, waits and renames.
 * Abandon undoes whatever is still pending and serves the failure paths and the destructor alike.
 * The stream, the process id and the temporary name each have an idle value that tells Abandon
 * what is left to do.
 */
#include "export/video.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vexa::exporter {

std::optional<std::string> FindOnPath(const std::string& name) {
#if defined(__EMSCRIPTEN__)
  // WebAssembly cannot start another program, so no encoder can be used from there.
  (void)name;
  return std::nullopt;
#else
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  const std::string folders(path);
  std::size_t start = 0;
  // The comparison includes the end so that a trailing empty entry counts: for "/bin:" the second
  // pass starts at 5, equal to the size, and yields an empty folder, which stands for the current
  // one.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
#endif
}

std::string FfmpegMissingText() {
#if defined(__EMSCRIPTEN__)
  return "--video needs ffmpeg, which the WebAssembly build cannot start; leave out --video to "
         "write the frames as PNG files, or use the native program";
#else
  return "--video needs ffmpeg, which was not found on PATH; install it, for example with "
         "'sudo apt-get install ffmpeg', or leave out --video to write the frames as PNG files";
#endif
}

VideoEncoder::~VideoEncoder() {
  Abandon();
}

Status VideoEncoder::Open(const std::string& ffmpeg, const std::string& path, int width, int height,
                          int fps, bool true_colour) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary name keeps the extension, from which ffmpeg takes the container.
  const std::string extension = target.extension().string();
  std::string temporary =
      (folder / ("." + target.stem().string() + ".XXXXXX" + extension)).string();
  // For "out/zoom.mp4" the template is "out/.zoom.XXXXXX.mp4" with a suffix length of 4. The file
  // is created at once, which is why ffmpeg later needs -y to overwrite it.
  const int fd = mkstemps(temporary.data(), static_cast<int>(extension.size()));
  if (fd < 0)
    return Status::Error("cannot write in the folder '" + folder.string() +
                         "': " + std::strerror(errno));
  // mkstemps creates the file readable by its owner alone.
  fchmod(fd, 0644);
  close(fd);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    const int error_number = errno;
    unlink(temporary.c_str());
    return Status::Error(std::string("cannot start ffmpeg: ") + std::strerror(error_number));
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(fps);
  // Options before "-i -" describe the raw input, those after it the output, so the output name
  // has to stay last.
  std::vector<std::string> arguments = {
      ffmpeg,    "-hide_banner", "-loglevel", "error", "-y", "-f",     "rawvideo", "-pix_fmt",
      "rgb24",   "-s",           size,        "-r",    rate, "-i",     "-",        "-c:v",
      "libx264", "-pix_fmt",     "yuv420p",   "-r",    rate, temporary};
  if (true_colour) {
    arguments.insert(arguments.end() - 1, {"-crf", "12"});
    *std::find(arguments.begin(), arguments.end(), std::string("yuv420p")) = "yuv444p";
  }
  // These pointers refer into the strings of arguments, which must not change from here on.
  // Building the list before the fork leaves the child no memory to allocate.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    const int error_number = errno;
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    unlink(temporary.c_str());
    return Status::Error(std::string("cannot start ffmpeg: ") + std::strerror(error_number));
  }
  if (child == 0) {
    // A group of its own, so that Ctrl+C reaches only this program, which then stops
    // the encoder itself and removes its file.
    setpgid(0, 0);
    dup2(pipe_ends[0], STDIN_FILENO);
    close(pipe_ends[0]);
    // If the child kept the write end, ffmpeg would hold its own input open and never see it end.
    close(pipe_ends[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
    // unflushed; Open has no part in this failure, which shows up as exit status 127 in Wait.
    _exit(127);
  }
  close(pipe_ends[0]);
  pipe_ = fdopen(pipe_ends[1], "wb");
  // Set before the stream is checked, so that Abandon can stop the child and remove the file.
  encoder_ = child;
  path_ = path;
  temporary_ = temporary;
  if (!pipe_) {
    const int error_number = errno;
    close(pipe_ends[1]);
    Abandon();
    return Status::Error(std::string("cannot start ffmpeg: ") + std::strerror(error_number));
  }
  return {};
}

// Returns whether the child was reaped; its exit status goes to succeeded. Clearing encoder_ keeps
// a later Abandon from signalling a process id that may have been reused.
bool VideoEncoder::Wait(bool& succeeded) {
  int status = 0;
  while (waitpid(encoder_, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  encoder_ = -1;
  succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return true;
}

Status VideoEncoder::Finish() {
  // Closing comes before waiting, since ffmpeg finishes only at the end of its input.
  const bool flushed = pipe_ && std::fclose(pipe_) == 0;
  pipe_ = nullptr;
  bool succeeded = false;
  if (encoder_ < 0 || !Wait(succeeded) || !succeeded || !flushed) {
    Abandon();
    return Status::Error("ffmpeg could not encode the video");
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error_number = errno;
    Abandon();
    return Status::Error("cannot name the video '" + path_ + "': " + std::strerror(error_number));
  }
  temporary_.clear();
  return {};
}

// Each step resets its field, so repeated calls do nothing more. The child is reaped before the
// file is unlinked, so it is no longer writing there.
void VideoEncoder::Abandon() {
  if (pipe_) {
    std::fclose(pipe_);
    pipe_ = nullptr;
  }
  if (encoder_ > 0) {
    kill(encoder_, SIGTERM);
    bool ignored = false;
    Wait(ignored);
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace vexa::exporter
