/*
 * Hands one component registry to the registration function of each group of view components in
 * turn, so the caller needs a single call. A new group joins by one more call here with the same
 * registry.
 */
#include "views/views_components.h"

#include "views/bezier_move.h"
#include "views/cull_group_controller.h"
#include "views/ease_slider.h"
#include "views/element_views.h"
#include "views/fog_view.h"
#include "views/game_object_pool.h"
#include "views/map_layer_view.h"
#include "views/small_behaviours.h"
#include "views/sprite_atlas_loader.h"

namespace harbor::views {

void RegisterViewComponents(engine::ComponentRegistry& registry) {
  RegisterBezierComponents(registry);
  RegisterCullComponents(registry);
  RegisterEaseSlider(registry);
  RegisterElementComponents(registry);
  RegisterFogComponents(registry);
  RegisterMapLayerView(registry);
  RegisterPoolComponents(registry);
  RegisterSmallBehaviours(registry);
  RegisterSpriteAtlasLoader(registry);
}

}  // namespace harbor::views
