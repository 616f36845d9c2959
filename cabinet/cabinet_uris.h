#pragma once

// The URIs the cabinet speaks with its host, mapped once at instantiate.

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

namespace fernwick::cabinet {

// The impulse file parameter: an atom:Path the host sets with patch:Set and
// reads back with patch:Get; the state keys under which a session keeps it.
inline constexpr const char* kImpulseFileUri = FERNWICK_CABINET_URI "#impulseFile";
inline constexpr const char* kPlayingFileUri = FERNWICK_CABINET_URI "#playingFile";

struct CabinetUris {
    LV2_URID atomPath = 0;
    LV2_URID atomBool = 0;
    LV2_URID atomObject = 0;
    LV2_URID atomUrid = 0;
    LV2_URID atomEventTransfer = 0;
    LV2_URID patchSet = 0;
    LV2_URID patchGet = 0;
    LV2_URID patchProperty = 0;
    LV2_URID patchValue = 0;
    LV2_URID impulseFile = 0;
    LV2_URID playingFile = 0;

    void map(LV2_URID_Map* map) {
        const auto id = [map](const char* uri) { return map->map(map->handle, uri); };
        atomPath = id(LV2_ATOM__Path);
        atomBool = id(LV2_ATOM__Bool);
        atomObject = id(LV2_ATOM__Object);
        atomUrid = id(LV2_ATOM__URID);
        atomEventTransfer = id(LV2_ATOM__eventTransfer);
        patchSet = id(LV2_PATCH__Set);
        patchGet = id(LV2_PATCH__Get);
        patchProperty = id(LV2_PATCH__property);
        patchValue = id(LV2_PATCH__value);
        impulseFile = id(kImpulseFileUri);
        playingFile = id(kPlayingFileUri);
    }
};

} // namespace fernwick::cabinet
