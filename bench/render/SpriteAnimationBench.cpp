// One engine tick of 10,000 animated pictures: three frames of 100 ms each, 60 updates a second,
// the objects started at staggered times so that about a sixth of them change frame every tick.
// One iteration is one tick; run it 60 times. No GL, no files.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "platform/image.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"

namespace {

constexpr int kPictures = 10'000;
constexpr std::int64_t kTickNs = 16'666'667;

std::int64_t g_now = 0;

std::shared_ptr<kmr::Texture> MakeTexture() {
    auto texture = std::make_shared<kmr::Texture>();
    texture->loadFromData(kmr::platform::Image(kmr::platform::PixelFormat::RGBA8, {4, 4}, 1));
    return texture;
}

void BM_AnimatedPicturesTick(benchmark::State& state) {
    kmr::CoreHelper::CoreVars(true);
    g_now = 1'000'000'000;
    kmr::SetClockSource([] { return g_now; });
    kmr::CTimeMgr::CreateInstance();

    kmr::CSpriteAnimationCtrl model;
    kmr::AnimFrameList frames;
    for (int i = 0; i < 3; ++i) frames.push_back({kmr::NFilepath(), MakeTexture(), {0.0f, 0.0f, 1.0f, 1.0f}, L"100", 1});
    model._data.anim_vec = kmr::CopyOnWrite<kmr::AnimFrameList>(std::move(frames));
    model._data.anim_type = kmr::AnimLoopType::REPEAT;
    model._data.transition_type = 1;
    model.SetAnimationIndex(0);

    std::vector<kmr::CSpriteAnimationCtrl> pictures(kPictures, model);
    for (int i = 0; i < kPictures; ++i) pictures[i]._data.frame_passed_ms = static_cast<float>(i % 100);

    for (auto _ : state) {
        g_now += kTickNs;
        kmr::CTimeMgr::GetInstance().AddUpdateFrame();
        for (auto& picture : pictures) picture.Update();
        benchmark::DoNotOptimize(pictures.data());
    }

    pictures.clear();
    kmr::CTimeMgr::DestroyInstance();
    kmr::SetClockSource({});
}
BENCHMARK(BM_AnimatedPicturesTick)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace
