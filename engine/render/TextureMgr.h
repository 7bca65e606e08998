#pragma once
// The pool of 2D textures: images under "Images/" by project path, their background prefetch,
// the per-tick upload of newly pooled textures, and runtime textures that scripts compose from
// images or fill with one colour. A runtime texture's recipe (its record) is kept per script
// line in the novel state's CustomTextures, so the pool can rebuild it after a release, a
// rollback or a load.
//
//   auto texture = CTextureMgr::GetInstance().GetResource(MakeScriptFilepath(L"Images/", name),
//                                                         StreamLifetime::temporary);
//
// Threads: GetResource runs on the engine thread and, for prefetch completions, on the stream
// loader's worker; the pool lock is held only around pool accesses. UpdatePendingTextures runs
// on the engine thread with the GL context and only try-locks. A completion reaches the manager
// that started its fetch, never another; the destructor waits for one that is running, and
// later ones are dropped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Singleton.h"
#include "render/ResourceMgrAbstract.h"
#include "render/Texture.h"

namespace kmr {

// The arguments of a runtime texture's record, as the creating command wrote them.
using CustomTextureRecord = std::vector<std::wstring>;

class CTextureMgr : public CResourceMgrAbstract<CTextureMgr, Texture>, public CoreUtility::Singleton<CTextureMgr> {
public:
    // Largest side a runtime rectangle may have when no GL context tells the real limit.
    static constexpr int kFallbackMaxTextureSize = 16384;

    CTextureMgr();
    ~CTextureMgr() override;

    // The pooled texture, or one built from its runtime record or file and pooled (dont_cache:
    // handed out and taken out of the pool). Outside play mode a texture only the pool holds is
    // built again, so edited files show. Empty when nothing could be built.
    std::shared_ptr<Texture> GetResource(const NFilepath& path, StreamLifetime lifetime) override;
    // As above; a prefetch completion skips the runtime records (it may run off the engine
    // thread, where the novel state is not read).
    std::shared_ptr<Texture> GetResource(const NFilepath& path, StreamLifetime lifetime, bool prefetch);

    std::uint64_t GetUsedMemory() override;
    const ExtensionSet& GetSupportedExtensions() override;

    // Fetches the image `name` (under "Images/") ahead of use, with the results of
    // PrefetchResource; nothing for animation names and runtime textures.
    std::optional<CommandResult> PrefetchTexture(const std::wstring& name, StreamLifetime lifetime);
    // As above for a path already made from a script argument: it is not resolved or expanded
    // again (an animation's frames).
    std::optional<CommandResult> PrefetchTexture(const NFilepath& path, StreamLifetime lifetime);
    // As PrefetchTexture(name) for a name its command has expanded already: it is not expanded
    // again, so a value that holds "{{...}}" fetches that file.
    std::optional<CommandResult> PrefetchExpandedTexture(const std::wstring& name, StreamLifetime lifetime);

    // A fresh texture from the file; empty, with "[CTextureMgr::getNewResource] loadFromStream
    // FAILED. filepath:{}" logged, when it cannot be read or decoded.
    std::shared_ptr<Texture> getNewResource(const NFilepath& path, StreamLifetime lifetime);
    // A runtime texture built from its record and pooled under the path. Refused while the
    // previous texture of the path is held elsewhere, and when the record uses the texture
    // being built (directly or through other runtime textures).
    std::shared_ptr<Texture> getNewResource(const NFilepath& path, const CustomTextureRecord& record,
                                            StreamLifetime lifetime);

    // The pooled texture of the path as it is, without building or counting a use; empty when
    // none is pooled.
    std::shared_ptr<Texture> GetPooled(const NFilepath& path);
    // The pooled runtime texture of the path when it was built from exactly this record; empty
    // otherwise.
    std::shared_ptr<Texture> GetPooledBuiltFrom(const NFilepath& path, const CustomTextureRecord& record);
    // Keeps the pooled texture of the path until a forced release ("forever"), also when it was
    // pooled for a shorter time. False when none is pooled.
    bool PinResource(const NFilepath& path);

    // Engine thread, start of every tick: prepares newly pooled textures for drawing within the
    // tick's budget; an interrupted pass starts again from the first entry next tick.
    void UpdatePendingTextures();
    bool HasPendingTextures() const { return _texturesAdded.load(); }

    // What the per-tick pass does to each pooled texture: the GL upload. Tests without a
    // context swap in a recorder; nullptr restores the upload.
    using PendingTextureAction = void (*)(Texture& texture);
    static void SetPendingTextureAction(PendingTextureAction action);

private:
    // Names the pool's lock apart from the singleton's.
    using Pool = CResourceMgrAbstract<CTextureMgr, Texture>;

    // Both name forms of PrefetchTexture: `resolve` makes the path (expanding or not).
    std::optional<CommandResult> PrefetchImageName(const std::wstring& name, StreamLifetime lifetime,
                                                   NFilepath (*resolve)(const std::wstring&, const std::wstring&));

    std::atomic<bool> _texturesAdded{false};
    // The record each runtime texture was last built from, with that texture (guarded by the
    // pool lock). A pooled texture that is not the one built from the record does not count.
    struct BuiltRecord {
        CustomTextureRecord record;
        std::weak_ptr<Texture> texture;
    };
    std::unordered_map<std::wstring, BuiltRecord> _builtRecords;
};

// A texture composed from the record's images: base image, then triples of image, x, y. The
// image names are taken as expanded already.
std::shared_ptr<Texture> CreateKmrCustomTexture(const CustomTextureRecord& record);
// A texture of one colour: command name, texture name, width, height, colour.
std::shared_ptr<Texture> CreateKmrCustomTexture_rect(const CustomTextureRecord& record);

// Whether `name` loads as an object's picture (an animation definition or an image file under
// "Images/"), tried on a scratch picture component. Engine thread only.
bool CanLoadAsSpriteImage(const std::wstring& name);

} // namespace kmr
