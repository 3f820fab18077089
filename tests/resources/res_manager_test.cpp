// ResManager over the asset loader, on packages made by kiln pack and installed in a real store.
#include "resources/res_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/global.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "support/asset_content.h"
#include "support/test_folders.h"
#include "support/test_log.h"
#include "tools/pack.h"

namespace {

namespace fs = std::filesystem;
using namespace kiln::test;
using engine::AssetKind;
using Results = std::map<std::string, engine::Object*>;

// Each test gets its own content folder, packed into release and installed into store. Tests that
// add a file afterwards must either switch to loose files, which are read from content, or pack
// and install again.
class ResManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        // The manager's loader and records are static, so whatever an earlier test loaded has to
        // go before new folders are set up.
        ResManager::UnloadAll();
        WriteSampleContent(dir / "content");
        kiln::tools::Pack(dir / "content", dir / "release");
        fs::copy(dir / "release" / "mainshell", dir / "store" / "mainshell",
                 fs::copy_options::recursive);
        // After the copy, because the packages have to be in the store when the manager starts on
        // them.
        Initalize(true);
        TestLog().Clear();
    }
    void TearDown() override {
        ResManager::UnloadAll();
        // Some tests switch this global off, so it is put back for whichever test runs next.
        Global::IS_USEBUNDLES = true;
        engine::Engine::Reset();
    }

    // Also called in the middle of a test to change mode or pick up new packages. The callbacks
    // refer to locals of this method, and the assertion requires that the manager has called back
    // by the time its Initalize returns.
    void Initalize(bool bundles) {
        Global::IS_USEBUNDLES = bundles;
        bool ready = false;
        ResManager::Instance()->Initalize([&] { ready = true; },
                                          [&](std::string e) { ADD_FAILURE() << e; });
        ASSERT_TRUE(ready);
    }

    TestFolders folders{"resmanager"};
    fs::path dir = folders.Dir();
};

TEST_F(ResManagerTest, TypeTableFollowsTheExtensionExactly) {
    EXPECT_EQ(ResManager::TypeOf("a/b.prefab"), AssetKind::Template);
    EXPECT_EQ(ResManager::TypeOf("a/b.txt"), AssetKind::Text);
    EXPECT_EQ(ResManager::TypeOf("a/b.mat"), AssetKind::Material);
    EXPECT_EQ(ResManager::TypeOf("a/b.shader"), AssetKind::Shader);
    EXPECT_EQ(ResManager::TypeOf("a/b.png"), AssetKind::Sprite);
    // The match is case sensitive, and a dot in a folder name is not an extension: "a.d/b" has
    // none, just like "b". What the table does not know becomes a plain Object.
    for (const char* generic : {"a/b.PNG", "a/b.json", "a/b.wav", "a.d/b", "b"}) {
        EXPECT_EQ(ResManager::TypeOf(generic), AssetKind::Object) << generic;
    }
}

TEST_F(ResManagerTest, SynchronousLoadsByPathAndType) {
    auto* text = ResManager::Load("mainshell/UI/Boot/Hello.txt");
    ASSERT_NE(dynamic_cast<engine::TextAsset*>(text), nullptr);
    // Naming the right kind gives the very object loaded before. Naming another kind gives null
    // even though the path exists.
    EXPECT_EQ(ResManager::Load("mainshell/UI/Boot/Hello.txt", AssetKind::Text), text);
    EXPECT_EQ(ResManager::Load("mainshell/UI/Boot/Hello.txt", AssetKind::Sprite), nullptr);
    EXPECT_EQ(ResManager::Load("mainshell/UI/Boot/None.txt"), nullptr);
}

TEST_F(ResManagerTest, LoadAsyncCallsBackBeforeReturningWhenLoaded) {
    std::vector<std::string> calls;
    const ResManager::LoadCallBack record = [&](std::string url, engine::Object* object,
                                                engine::Value extra) {
        calls.push_back(url + (object ? " loaded " : " null ") + extra.ToString());
    };
    // Nothing is loaded yet, so both callbacks wait for the frame and then come in request order.
    // A path that does not exist still calls back, with a null object, and an omitted extra value
    // arrives as null.
    ResManager::LoadAsync("mainshell/UI/Boot/Hello.txt", record, 7);
    ResManager::LoadAsync("mainshell/UI/Boot/None.txt", record);
    ResManager::LoadAsync("mainshell/UI/Boot/Config.json", nullptr);  // no callback
    EXPECT_TRUE(calls.empty());
    engine::Engine::Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"mainshell/UI/Boot/Hello.txt loaded 7",
                                               "mainshell/UI/Boot/None.txt null null"}));
    // The text is loaded by now, so the callback runs inside LoadAsync. Callers must be ready for
    // both timings.
    ResManager::LoadAsync("mainshell/UI/Boot/Hello.txt", record, "again");
    EXPECT_EQ(calls.back(), "mainshell/UI/Boot/Hello.txt loaded again");
}

TEST_F(ResManagerTest, GroupLoadCallsBackOnceWithEveryPathByItsType) {
    // Makes the group a mixture: one path is ready, but the callback still has to wait for the
    // others.
    ResManager::Load("mainshell/UI/Boot/Hello.txt");  // one of them loaded already
    const std::vector<std::string> paths = {
        "mainshell/UI/Boot/BootLoading.prefab", "mainshell/UI/Boot/Hello.txt",
        "mainshell/UI/Boot/Data.bin", "mainshell/UI/Boot/BootLoading.prefab"};
    int calls = 0;
    Results results;
    ResManager::LoadAssetAsyncByGroup(
        paths,
        [&](std::vector<std::string> urls, Results loaded, engine::Value extra) {
            ++calls;
            // The list comes back as it was passed, with four entries and the repeat among them,
            // while the map holds one entry per distinct path.
            EXPECT_EQ(urls, paths);
            EXPECT_EQ(extra.ToString(), "x");
            results = std::move(loaded);
        },
        "x");
    EXPECT_EQ(calls, 0);
    // Runs more frames than the load should need, so that a second callback would be noticed.
    engine::Engine::RunFrames(3);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(results.size(), 3u);  // the path named twice has one entry
    EXPECT_NE(dynamic_cast<engine::TemplateAsset*>(results["mainshell/UI/Boot/BootLoading.prefab"]),
              nullptr);
    EXPECT_NE(dynamic_cast<engine::TextAsset*>(results["mainshell/UI/Boot/Hello.txt"]), nullptr);
    ASSERT_NE(results["mainshell/UI/Boot/Data.bin"], nullptr);
    // The extension .bin is not in the type table, so the file loads as a generic asset.
    EXPECT_EQ(dynamic_cast<engine::Asset*>(results["mainshell/UI/Boot/Data.bin"])->Kind(),
              AssetKind::Object);

    // A group of loaded paths completes before returning; an empty group at once.
    calls = 0;
    // No frame is run before the check: each call must add its 1 before it returns, and the second
    // does so only if its map is empty.
    ResManager::LoadAssetAsyncByGroup(paths, [&](auto, auto, auto) { ++calls; });
    ResManager::LoadAssetAsyncByGroup({},
                                      [&](auto, Results r, auto) { calls += r.empty() ? 1 : 0; });
    EXPECT_EQ(calls, 2);
}

TEST_F(ResManagerTest, GroupLoadTypesRefuseAssetsOfAnotherKind) {
    // ".png" loads as a sprite: a text under that name is not one.
    WriteFile(dir / "content" / "mainshell/UI/Fake.png", "not an image");
    // The file was written after SetUp had packed the content, so it can be reached only in loose
    // file mode.
    Initalize(false);
    Results results;
    ResManager::LoadAssetAsyncByGroup({"mainshell/UI/Fake.png"},
                                      [&](auto, Results r, auto) { results = std::move(r); });
    engine::Engine::Frame();
    // A failed path keeps its entry with a null value, so a caller can tell it from one that was
    // never asked for.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second, nullptr);
    EXPECT_NE(TestLog().Entries().back().text.find("not an image"), std::string::npos);
}

TEST_F(ResManagerTest, SpawnLogsItsFailuresWithoutCallingBack) {
    WriteFile(
        dir / "content" / "mainshell/UI/Boot/Broken.prefab",
        R"({"name": "Broken", "children": [{"name": "a", "components": [{"type": "Nope"}]}]})");
    Initalize(false);
    // Taken before the spawns: a broken template may fail when part of it has been built, and no
    // half-made root may be left behind.
    const std::size_t roots = engine::Engine::GetRootObjects().size();
    bool called = false;
    // Three ways to fail: the path does not exist, the asset is not a template, and the template
    // names a component type that nobody registered.
    ResManager::Spawn("mainshell/UI/Boot/Missing.prefab",
                      [&](engine::SceneObject*) { called = true; });
    ResManager::Spawn("mainshell/UI/Boot/Hello.txt", [&](engine::SceneObject*) { called = true; });
    ResManager::Spawn("mainshell/UI/Boot/Broken.prefab",
                      [&](engine::SceneObject*) { called = true; });
    engine::Engine::Frame();
    EXPECT_FALSE(called);
    std::vector<std::string> errors;
    for (const auto& entry : TestLog().Entries()) {
        if (entry.level == engine::LogLevel::Error) {
            errors.push_back(entry.text);
        }
    }
    // Compares the complete list, so an extra error or a different order fails too. The last
    // message gives the place inside the JSON.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "load res fail:mainshell/UI/Boot/Missing.prefab",
                          "cannot spawn mainshell/UI/Boot/Hello.txt: it is a TextAsset, not an "
                          "object template",
                          "cannot spawn mainshell/UI/Boot/Broken.prefab: "
                          "$.children[0].components[0].type: "
                          "unknown component type \"Nope\""}));
    // A failed spawn must leave neither a record nor a reference, or the template could never be
    // unloaded.
    EXPECT_TRUE(ResManager::dicObjToAssets.empty());
    EXPECT_EQ(ResManager::Loader().ReferenceCount("mainshell/UI/Boot/Broken.prefab"), 0);
    EXPECT_EQ(engine::Engine::GetRootObjects().size(), roots);
}

TEST_F(ResManagerTest, SpawnCountsOneReferencePerInstanceAndDespawnReleasesIt) {
    const std::string path = "mainshell/UI/Boot/BootLoading.prefab";
    std::vector<engine::SceneObject*> spawned;
    const auto keep = [&](engine::SceneObject* instance) { spawned.push_back(instance); };
    ResManager::Spawn(path, keep);
    ResManager::Spawn(path, keep);
    engine::Engine::Frame();
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_NE(spawned[0], spawned[1]);
    for (const engine::SceneObject* instance : spawned) {
        // Saved inactive, spawned active, named exactly like the template.
        EXPECT_TRUE(instance->GetActiveSelf());
        EXPECT_EQ(instance->GetName(), "BootLoading");
    }
    // Two instances of one template give two references and two records, since each record belongs
    // to an instance and not to a path.
    EXPECT_EQ(ResManager::Loader().ReferenceCount(path), 2);
    EXPECT_EQ(ResManager::dicObjToAssets.size(), 2u);

    // Unloading a held template waits for its last instance.
    ResManager::Unload(path);
    // The request is remembered rather than refused: the asset stays while an instance counts on
    // it and goes with the last one.
    EXPECT_TRUE(ResManager::Loader().IsLoaded(path));
    // Turns null when its object is destroyed, so the outcome can be tested without using the raw
    // pointer.
    engine::ObjectRef<engine::SceneObject> first(spawned[0]);
    // The reference is given back at once, but the object lives until the frame ends. That is why
    // the second call may still pass the same pointer; it finds no record, and the count stays at
    // 1.
    ResManager::Despawn(spawned[0]);
    ResManager::Despawn(spawned[0]);  // forgotten already: nothing more is released
    EXPECT_EQ(ResManager::Loader().ReferenceCount(path), 1);
    engine::Engine::Frame();
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(ResManager::Loader().IsLoaded(path));

    ResManager::Despawn(spawned[1]);
    // The last release carries out the unload that was waiting, and the package is closed with it,
    // without a further call to Unload.
    EXPECT_EQ(ResManager::Loader().ReferenceCount(path), 0);
    EXPECT_FALSE(ResManager::Loader().IsLoaded(path));
    EXPECT_FALSE(ResManager::Loader().IsPackageOpen("mainshell/ui_boot.kiln3d"));
    EXPECT_TRUE(ResManager::dicObjToAssets.empty());
    engine::Engine::Frame();
    EXPECT_TRUE(engine::Engine::GetRootObjects().empty());
}

// A component holding a sprite, for a template referencing an asset of another package.
class Icon : public engine::Component {
public:
    // Filled from the template by the field name given at registration, with the asset the path
    // leads to.
    engine::ObjectRef<engine::Sprite> sprite;
};

TEST_F(ResManagerTest, SpawnLoadsTheAssetsATemplateReferences) {
    // Registered before the spawn, under the very name the template's JSON uses; an unknown type
    // would make the spawn fail.
    engine::RegisterType<Icon>("ResIcon").Base<engine::Component>().Field("sprite", &Icon::sprite);
    WriteFile(dir / "content" / "mainshell/UI/Boot/Badge.prefab",
              R"({"name": "Badge", "children": [{"name": "Image", "components": [
                  {"type": "ResIcon",
                   "fields": {"sprite": {"asset": "mainshell/UI/Common/Atlas.png"}}}]}]})");
    // The template was added after SetUp had packed, so the content is packed again and copied
    // over the installed files. Without overwrite_existing the copy would fail on those already
    // there.
    kiln::tools::Pack(dir / "content", dir / "release", true);
    fs::copy(dir / "release" / "mainshell", dir / "store" / "mainshell",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Initalize(true);
    engine::SceneObject* badge = nullptr;
    ResManager::Spawn("mainshell/UI/Boot/Badge.prefab",
                      [&](engine::SceneObject* instance) { badge = instance; });
    engine::Engine::Frame();
    ASSERT_NE(badge, nullptr);
    const Icon* icon = badge->GetTransform()->Find("Image")->GetComponent<Icon>();
    ASSERT_NE(icon, nullptr);
    // The sprite in the field and the one loaded by path are one object, so the reference went
    // through the same loader and made no second copy.
    EXPECT_EQ(icon->sprite.Get(), ResManager::Load("mainshell/UI/Common/Atlas.png"));
    EXPECT_EQ(icon->sprite->Width(), 4);
    ResManager::Despawn(badge);
    // Nobody called Unload here: giving back the only reference is enough to drop a template that
    // was loaded by spawning.
    EXPECT_FALSE(ResManager::Loader().IsLoaded("mainshell/UI/Boot/Badge.prefab"));
}

TEST_F(ResManagerTest, DespawnLeavesObjectsItDidNotMakeAlone) {
    engine::SceneObject* other = engine::SceneObject::Create("other");
    // Only instances recorded by Spawn are destroyed; for another object, or for null, there is no
    // record and the call does nothing.
    ResManager::Despawn(other);
    ResManager::Despawn(nullptr);
    // Destruction takes effect at the end of a frame, so the check would prove nothing without
    // running one.
    engine::Engine::Frame();
    EXPECT_FALSE(other->IsDestroyed());
}

TEST_F(ResManagerTest, UnloadAndUnloadAllDropAssets) {
    auto* text = ResManager::Load("mainshell/UI/Boot/Hello.txt");
    engine::ObjectRef<engine::Object> handle(text);
    // Load by itself does not hold a reference, so with no instance in the way the text goes at
    // once and the handle turns null.
    ResManager::Unload("mainshell/UI/Boot/Hello.txt");
    EXPECT_EQ(handle, nullptr);
    engine::ObjectRef<engine::Object> sprite(ResManager::Load("mainshell/UI/Common/Atlas.png"));
    // Makes sure the handle was set to begin with, as an unset one would pass the null check after
    // UnloadAll.
    ASSERT_NE(sprite, nullptr);
    ResManager::UnloadAll();
    EXPECT_EQ(sprite, nullptr);
    EXPECT_FALSE(ResManager::Loader().IsPackageOpen("mainshell/common.kiln3d"));
}

TEST_F(ResManagerTest, LooseFileModeLoadsTheSamePaths) {
    Initalize(false);
    // The same paths must give the same bytes in both modes, so code that loads by path need not
    // know which one is on.
    for (const auto& [path, bytes] : SampleAssets()) {
        auto* asset = dynamic_cast<engine::Asset*>(ResManager::Load(path));
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(asset->Bytes(), bytes);
    }
    // Shows that the assets came from the loose files: had the loader used the installed packages,
    // this one would be open.
    EXPECT_FALSE(ResManager::Loader().IsPackageOpen("mainshell/common.kiln3d"));
}

}  // namespace
