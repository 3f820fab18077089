#pragma once
// Application: the running application's folders and identity. The persistent store holds what
// the application writes and downloads; the content folder holds what it ships with. Both
// default from the environment (KILN_STORE, KILN_CONTENT) and can be set by the program and by
// tests. Paths have no trailing slash. The version, package identifier and platform name come
// from the build settings ("application.version", "application.packageIdentifier",
// "application.platform") when first read, and can be set by the program and by tests.
// Main thread.

#include <string>

namespace engine {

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
};

}  // namespace engine
