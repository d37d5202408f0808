/*
 * Checks drawing by rendering small scenes into a 20 by 20 image and reading single pixels back,
 * and checks renderer materials, particle systems and animators through the state they report. The
 * fixture builds one scene with one camera, and tests add objects to that scene before rendering
 * or stepping the engine. The camera's scale fixes the arithmetic behind the expected pixels, so
 * changing its size or target moves the coordinates in the tests. The mesh index test needs
 * neither engine nor camera and runs without the fixture.
 */
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/file_io.h"
#include "engine/mesh.h"
#include "engine/particle_system.h"
#include "engine/renderer.h"
#include "engine/software_renderer.h"
#include "engine/sprite.h"
#include "support/engine_fixture.h"
#include "support/texture_pixels.h"

namespace harbor::engine {
namespace {

using testing::PixelAt;

// Repeats one RGBA value w * h times, so a 4 by 4 texture holds 64 bytes. A single flat colour
// lets a test read any covered pixel without caring which texel was sampled.
std::shared_ptr<Texture2D> SolidTexture(int w, int h, std::array<std::uint8_t, 4> rgba) {
  auto t = std::make_shared<Texture2D>();
  t->width = w;
  t->height = h;
  for (int i = 0; i < w * h; ++i) t->pixels.insert(t->pixels.end(), rgba.begin(), rgba.end());
  return t;
}

class RenderingTest : public testing::EngineFixture {
 protected:
  // The base set-up has to run first, because the scene is created through eng(). The camera looks
  // at the world origin from z -10, so world (0, 0) falls on the image centre at pixel 10, 10, and
  // a world x maps to 10 + 10 * x.
  void SetUp() override {
    EngineFixture::SetUp();
    m_scene = &eng().CreateScene("World");
    SceneObject& cam = m_scene->CreateObject("Camera");
    cam.SetTag("MainCamera");
    cam.transform().SetPosition({0, 0, -10});
    m_camera = cam.AddComponent<Camera>();
    m_camera->orthographicSize = 1;  // 2 world units tall: 10 pixels a unit
    m_camera->targetWidth = 20;
    m_camera->targetHeight = 20;
    m_camera->backgroundColor = {0, 0, 0, 1};
  }

  // The pivot of 0.5, 0.5 makes `at` the centre of the square, so a sprite at x 0 covers world
  // -0.5 to 0.5. The returned reference points at a component that belongs to the scene's object,
  // and tests use it to adjust the renderer before drawing.
  SpriteRenderer& AddSprite(const char* name, Vec3 at, std::array<std::uint8_t, 4> rgba, int order) {
    SceneObject& object = m_scene->CreateObject(name);
    object.transform().SetPosition(at);
    auto* renderer = object.AddComponent<SpriteRenderer>();
    renderer->sprite = Sprite::Create(SolidTexture(4, 4, rgba), {0, 0, 4, 4}, {0.5f, 0.5f}, 4);  // 1 unit square
    renderer->sortingOrder = order;
    return *renderer;
  }

  // Both pointers are borrowed: the engine holds the scene and the scene's object holds the
  // camera. They are null until SetUp has run.
  Scene* m_scene = nullptr;
  Camera* m_camera = nullptr;
};

// Red is added first but has the higher sorting order, so drawing in creation order would leave
// green on top at pixel 10, 10. Green is centred at x 0.5 and covers world 0 to 1, which is pixels
// 10 to 19, so pixel 15 shows green alone.
TEST_F(RenderingTest, Render_SpritesLandWhereTheCameraProjectsThemInSortingOrder) {
  AddSprite("red", {0, 0, 0}, {255, 0, 0, 255}, 2);
  AddSprite("green", {0.5f, 0, 0}, {0, 255, 0, 255}, 1);  // below red where they overlap
  auto image = SoftwareRenderer::Render(eng(), *m_camera);
  ASSERT_EQ(image->width, 20);
  EXPECT_EQ(PixelAt(*image, 10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));  // overlap: red on top
  EXPECT_EQ(PixelAt(*image, 5, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));   // red spans x 5..14
  EXPECT_EQ(PixelAt(*image, 4, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(*image, 15, 10), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));  // green spans to 19
  // Both squares span pixels 5 to 14 vertically, so row 4 is still background.
  EXPECT_EQ(PixelAt(*image, 10, 4), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

// White at alpha 0.5 over black gives 0.5 * 255 = 127.5, hence 128 with a tolerance of 1 for
// rounding. The two blue sprites sort above the white one, so if either were drawn, blue would no
// longer equal red.
TEST_F(RenderingTest, Render_BlendsByAlphaAndSkipsInactiveAndMaskedRenderers) {
  SpriteRenderer& half = AddSprite("half", {0, 0, 0}, {255, 255, 255, 255}, 0);
  half.color = {1, 1, 1, 0.5f};
  AddSprite("hidden", {0, 0, 0}, {0, 0, 255, 255}, 5).sceneObject().SetActive(false);
  SpriteRenderer& masked = AddSprite("masked", {0, 0, 0}, {0, 0, 255, 255}, 6);
  masked.sceneObject().SetLayer(3);
  // Clears only bit 3, so the camera goes on drawing the other layers and leaves out the object
  // moved to layer 3.
  m_camera->cullingMask = ~(1 << 3);
  auto pixel = PixelAt(*SoftwareRenderer::Render(eng(), *m_camera), 10, 10);
  EXPECT_NEAR(pixel[0], 128, 1);
  EXPECT_EQ(pixel[2], pixel[0]);
  EXPECT_EQ(pixel[3], 255);
}

TEST_F(RenderingTest, Render_MeshRendererDrawsItsMaterialTextureAndPngRoundTrips) {
  SceneObject& object = m_scene->CreateObject("mesh");
  auto mesh = std::make_shared<Mesh>();
  // A unit quad from (-1, -1) to (0, 0), which lands on pixels 0 to 9 in both directions. Its two
  // triangles share the diagonal between vertices 0 and 2.
  const std::vector<Vec3> vertices{{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}};
  const std::vector<Vec2> uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<int> triangles{0, 1, 2, 2, 3, 0};
  mesh->SetVertices(vertices);
  mesh->SetUVs(0, uv);
  ASSERT_TRUE(mesh->SetTriangles(triangles, 0));
  object.AddComponent<MeshFilter>()->sharedMesh = mesh;
  auto* renderer = object.AddComponent<MeshRenderer>();
  renderer->sharedMaterial = std::make_shared<Material>();
  renderer->sharedMaterial->SetMainTexture(SolidTexture(2, 2, {0, 0, 255, 255}));
  const std::string path = folder() + "/view.png";
  ASSERT_TRUE(SoftwareRenderer::RenderToPng(eng(), *m_camera, path));
  auto bytes = ReadWholeFile(path);
  ASSERT_TRUE(bytes);
  auto image = Texture2D::DecodePng(*bytes, "view");
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelAt(*image, 2, 2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));  // lower left quarter
  EXPECT_EQ(PixelAt(*image, 12, 12), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  // The bounds come from the mesh vertices. The object was not moved, so they equal the quad's own
  // corners.
  EXPECT_EQ(renderer->bounds(), Bounds::FromMinMax({-1, -1, 0}, {0, 0, 0}));
}

// The last accepted index, 65535, is the largest that fits sixteen unsigned bits, which puts
// kMaxVertices at 65536. The vertex list is four entries longer than that, so index 65536 does
// have a vertex supplied for it and is still refused.
TEST(MeshTest, SetTriangles_RefusesIndicesBeyondTheVerticesOrSixteenBits) {
  Mesh mesh;
  std::vector<Vec3> vertices(Mesh::kMaxVertices + 4);
  mesh.SetVertices(vertices);
  const std::vector<int> tooFar{0, 1, static_cast<int>(Mesh::kMaxVertices)};
  const std::vector<int> lastAddressable{0, 1, static_cast<int>(Mesh::kMaxVertices - 1)};
  const std::vector<int> negative{0, -1, 2};
  EXPECT_FALSE(mesh.SetTriangles(tooFar, 0));
  EXPECT_FALSE(mesh.SetTriangles(negative, 0));
  // A refused call must leave no partial list behind: the valid indices 0 and 1 that came before
  // the bad one are not kept.
  EXPECT_TRUE(mesh.triangles(0).empty());
  ASSERT_TRUE(mesh.SetTriangles(lastAddressable, 0));
  EXPECT_EQ(mesh.triangles(0)[2], 65535);
}

// The first call to material() gives the renderer a copy of its own and puts it in that renderer's
// sharedMaterial; later calls return the same copy. Colouring it therefore leaves the original
// material, and the other renderer that uses it, unchanged.
TEST_F(RenderingTest, RendererMaterial_IsACopyOfTheSharedOneMadeOnce) {
  SpriteRenderer& a = AddSprite("a", {}, {0, 0, 0, 255}, 0);
  SpriteRenderer& b = AddSprite("b", {}, {0, 0, 0, 255}, 0);
  auto shared = std::make_shared<Material>();
  a.sharedMaterial = b.sharedMaterial = shared;
  Material* own = a.material();
  own->SetColor({1, 0, 0, 1});
  EXPECT_EQ(a.material(), own);
  EXPECT_EQ(a.sharedMaterial.get(), own);
  EXPECT_EQ(shared->color(), Color{});
  EXPECT_EQ(b.sharedMaterial, shared);
}

// With 30 steps making 0.5 s, the one-shot system emits for 30 frames and its last particles live
// 15 more. After 31 steps it no longer plays but is not yet stopped; after 47 it is both. The
// looping system has the same duration and still plays.
TEST_F(RenderingTest, ParticleSystem_StopsAfterDurationAndLifetimeUnlessLooping) {
  SceneObject& object = m_scene->CreateObject("fx");
  auto* once = object.AddComponent<ParticleSystem>();
  once->loop = false;
  once->duration = 0.5f;
  once->startLifetime = 0.25f;
  auto* looping = object.AddComponent<ParticleSystem>();
  looping->duration = 0.5f;
  Step(1);
  EXPECT_TRUE(once->isPlaying());
  Step(30);  // 0.5 s: emission over, last particles still live
  EXPECT_FALSE(once->isPlaying());
  EXPECT_FALSE(once->isStopped());
  Step(16);
  EXPECT_TRUE(once->isStopped());
  EXPECT_TRUE(looping->isPlaying());
  // No step follows this call, so Stop(true) has to take effect without waiting for live particles
  // to run out.
  looping->Stop(true);
  EXPECT_TRUE(looping->isStopped());
}

// The recorder is attached to "Open" alone, so entering "Idle" leaves no entry. Both notifications
// arrive within Play itself, as the test never steps a frame.
TEST_F(RenderingTest, Animator_TellsBehavioursWhenAStateIsLeft) {
  struct Recorder : StateMachineBehaviour {
    std::vector<std::string> calls;
    void OnStateEnter(Animator&, const std::string& s) override { calls.push_back("enter " + s); }
    void OnStateExit(Animator&, const std::string& s) override { calls.push_back("exit " + s); }
  };
  auto* animator = m_scene->CreateObject("anim").AddComponent<Animator>();
  auto recorder = std::make_shared<Recorder>();
  animator->AddBehaviour("Open", recorder);
  animator->Play("Open");
  animator->Play("Idle");
  EXPECT_EQ(animator->currentState(), "Idle");
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"enter Open", "exit Open"}));
}

}  // namespace
}  // namespace harbor::engine
