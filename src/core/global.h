#pragma once
// Global: the runtime's constants and process-wide flags, set at boot and read everywhere.

#include <string>

class Global {
public:
    static constexpr const char* BundleExtName = ".kiln3d";
    static constexpr const char* MainGameName = "mainshell";
    static constexpr const char* AssetVersionFileName = "assetVersion.txt";
    static constexpr const char* AssetListFileName = "assetList.txt";
    static constexpr const char* VersionConfigName = "version.kiln3d";
    static constexpr const char* RunModeConfigName = "runmodeconfig.txt";
    static constexpr const char* KILN_KEY_HOTSERVERURL = "HOTSERVERURL";
    static constexpr int FRAMERATE = 60;
    static constexpr int NET_TIME_OUT = 90;
    static constexpr int HOT_TIME_OUT = 10;
    static constexpr float LOADING_SHOW_TIME = 1.5f;

    static inline std::string ASSET_BASE_PATH = "Assets/HotResources/";
    // The application data folder followed by "/HotResources/LuaScript/"; the data folder is the
    // working folder when first read (until the application folders come from the run settings),
    // "." when that folder is gone. Computed on first use, so that nothing reads the working
    // folder before main.
    static std::string& LUA_BASE_PATH();
    static inline bool LuaBundleMode = true;
    static inline bool KILN_IPHONE = false;
    static inline bool KILN_ANDROID = true;
    static inline bool KILN_EDITOR = false;
    static inline bool IS_EDITOR = false;
    static inline bool IS_INITLUA = false;
    static inline std::string version;
    static inline std::string channel = "quillon";
    static inline bool autoLogin = false;
    static inline bool IS_USEBUNDLES = true;
};
