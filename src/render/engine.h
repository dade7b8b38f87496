#pragma once

#include <cstdint>
#include <memory>

#include "kernel/vector_escape.h"
#include "state/context.h"

namespace vexa::render {

// Computes the escape counts of a picture ahead of its drawing, on worker threads.
// The drawing itself stays where it is: the band scan and the region walks run on the
// program's thread in their own order, poll the keyboard once per point and plot every
// pixel once; only where they would evaluate a point they take its count from here.
// When no worker has the count ready, or there are no workers, the program's thread
// computes it itself, with the engine's vector kernel together with the pending cells
// around it, and takes a worker's count instead should that come first. The counts are
// the exact ones of EscapeCount, so the picture is the same whatever the number of
// threads.
//
// Workers go through the picture row by row, skipping cells the walks have already
// filled; a cell the drawing asks for before they reach it is moved to the front,
// with its neighbourhood, where a region walk is likely to look next. In CURVETRACE
// mode, where the insides of regions are filled rather than evaluated, they first
// evaluate a coarse lattice of rows, then the rows where the lattice shows more than
// one colour, and only last the rest.
//
// An engine serves the drawings of one program, one drawing at a time.
class RenderEngine {
 public:
  // workers: the number of worker threads; 0 leaves every evaluation to the program.
  explicit RenderEngine(int workers, kernel::EscapeKernel kernel = kernel::BestKernel());
  ~RenderEngine();
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  int workers() const;
  kernel::EscapeKernel kernel() const;

  // Starts on the picture of the context's view, geometry and count limit.
  void Begin(const state::Context& ctx);
  // The escape count of picture column i and screen row `row`, waiting for it.
  int16_t Count(int i, int row);
  // The drawing filled this cell without evaluating it.
  void Filled(int i, int row);
  // Called as the drawing of the band at screen row band_top begins. In CURVETRACE mode
  // the program's thread first evaluates alongside the workers until every block the
  // lead has for the rows up to this band's own is taken: the walks probe anywhere in
  // their band at once, and each count they find ready saves them a wait.
  void HelpWithBand(int band_top);
  // Stops the workers at once and waits until they are idle.
  void End();

 private:
  // The scheduling of the cells among the threads, and the state it keeps.
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// An engine with one thread per core for threads = 0, or the given number of threads
// counting the program's own; 1 gives the plain sequential drawing (no workers).
std::unique_ptr<RenderEngine> MakeRenderEngine(int threads);

}  // namespace vexa::render
