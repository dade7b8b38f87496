#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "export/export.h"
#include "export/zoom.h"

namespace vexa::exporter {

// What the frames between view A and view B take for count, offset and palette: A's
// throughout (as a zoom always did), B's throughout (so that a zoom into a saved set
// looks like the set), or the count going geometrically and the offset evenly from A's
// to B's, with B's palette.
enum class EndStyle { kA, kB, kInterpolate };
Result<EndStyle> ParseEndStyle(const std::string& text);

// The view of a frame of the path from a to b.
plane::View FrameView(const plane::View& a, const plane::View& b, const ZoomPath& path, int frame,
                      EndStyle style);

// Whether path holds a whole PNG of width x height: the signature, the header with that
// size, and the end chunk last. An export only ever names a complete file, so anything
// else was written some other way or cut short, and is done again.
bool IsCompletePng(const std::string& path, int width, int height);

// About how much evaluating the job costs, from a coarse grid of its points: what
// orders the frames of a sequence.
double EstimatedCost(const ExportJob& job);

// Writes each of the frames into its file, several frames side by side so that small
// frames keep every thread busy: as many frames in flight as threads, while there are
// frames enough, each evaluated on its share of the threads. Each file is complete or
// absent, as ExportPng leaves it. The dearest frames by EstimatedCost go first. The first failure
// stops the rest and is returned; frames done stay. Every file operation goes through ops,
// which the frames share.
Result<ExportStatus> ExportFrames(const std::vector<int>& frames,
                                  const std::function<ExportJob(int)>& job_of,
                                  const std::function<std::string(int)>& name_of, int threads,
                                  ExportControl& control, dos::FileOps& ops);

// Writes the frames, in their order, as raw RGB rows into a pipe (a video encoder's):
// several frames side by side as in ExportFrames, each kept whole in memory until its
// turn, with at most as many frames ahead of the one being written as the frames in
// flight and 256 MB allow.
Result<ExportStatus> StreamFrames(const std::vector<int>& frames,
                                  const std::function<ExportJob(int)>& job_of, std::FILE* pipe,
                                  int threads, ExportControl& control);

}  // namespace vexa::exporter
