#pragma once
// Application: the running application's folders and identity. The persistent store holds what
// the application writes and downloads; the content folder holds what it ships with. Both
// default from the environment (KILN_STORE, KILN_CONTENT) and can be set by the program and by
// tests. Paths have no trailing slash. The version, package identifier and platform name come
// from the build settings ("application.version", "application.packageIdentifier",
// "application.platform") when first read, and can be set by the program and by tests.
// Main thread.
//
// It also tells how the device reaches the internet and whether the platform is a mobile one.
// On the desktop reachability is derived, at each read, from whether any network interface
// other than loopback is up (a LAN); tests and the program may set a fixed value instead.

#include <optional>
#include <string>

namespace engine {

enum class NetworkReachability {
    NotReachable = 0,
    ViaCarrier = 1,    // the carrier data network
    ViaLocalArea = 2,  // a local area network (Wi-Fi or cable)
};

class Application {
public:
    // $KILN_STORE, else $XDG_DATA_HOME/kiln, else ~/.local/share/kiln.
    static const std::string& PersistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // $KILN_CONTENT, else "content" under the working folder.
    static const std::string& ContentPath();
    static void SetContentPath(std::string path);

    // The build setting, else "".
    static const std::string& Version();
    static void SetVersion(std::string version);
    // The build setting, else "".
    static const std::string& PackageIdentifier();
    static void SetPackageIdentifier(std::string identifier);
    // The build setting, else the system the program was built for: "Android", "iOS", "macOS",
    // "Windows" or "Linux".
    static const std::string& PlatformName();
    static void SetPlatformName(std::string name);

    // The frame rate Run() paces frames to: the engine's own setting
    // (EngineSettings::targetFrameRate), so the two never disagree. A new rate applies from the
    // next frame; it must be positive (else ArgumentError).
    static int TargetFrameRate();
    static void SetTargetFrameRate(int rate);

    static NetworkReachability InternetReachability();
    // A fixed value; nullopt goes back to the derived one.
    static void SetInternetReachability(std::optional<NetworkReachability> value);
    // False on the desktop unless set.
    static bool IsMobilePlatform();
    static void SetMobilePlatform(bool value);
};

}  // namespace engine
