/*
 * Draws a view with the program's own drawing code on a machine that lives only for the call, then
 * reads the shown colours back pixel by pixel.
 */
#include "host/screen_picture.h"

#include "app/startup.h"
#include "pc/machine.h"
#include "platform/services.h"
#include "render/engine.h"
#include "state/context.h"

namespace vexa::host {

std::vector<uint8_t> DrawScreenPicture(const plane::View& view, int threads) {
  // Without a host no key ever arrives, so nothing stops the drawing.
  pc::Machine machine(pc::MachineOptions{false});
  platform::Services services(machine);
  const std::unique_ptr<render::RenderEngine> engine = render::MakeRenderEngine(threads);
  state::Context ctx(services);
  // The context only borrows the engine, which is declared before it and so outlives it.
  ctx.engine = engine.get();
  ctx.view = view;
  ctx.Adapter = view.adapter == plane::Adapter::kEga ? 'E' : 'C';
  ctx.PicHeight = static_cast<int16_t>(plane::PicHeightFor(view.adapter));
  app::DrawView(ctx);
  const int height = ctx.PicHeight;
  std::vector<uint8_t> pixels;
  // The cast comes before the multiplication, so the product is formed in size_t.
  pixels.reserve(static_cast<std::size_t>(plane::kPicWidth) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < plane::kPicWidth; ++x)
      pixels.push_back(static_cast<uint8_t>(machine.ColorNumberAt(state::Context::PicLeft + x, y)));
  }
  return pixels;
}

}  // namespace vexa::host
