#pragma once
// Application: the folders of the running application. The persistent store holds what the
// application writes and downloads; the content folder holds what it ships with. Both default
// from the environment (KILN_STORE, KILN_CONTENT) and can be set by the program and by tests.
// Paths have no trailing slash. Main thread.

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
};

}  // namespace engine
