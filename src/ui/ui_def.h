#pragma once
// UIDef: the fixed names of the UI framework and the drawing depths of the window layers.

class UIDef {
public:
    // The sorting orders windows are drawn at, by layer; Effect lies above every window.
    enum class LayerDepth {
        MainWindow = 1,
        FullScreenWindow = 2000,
        PopWindow = 3000,
        LoadingTipView = 6000,
        MessageBox = 8000,
        Effect = 10000,
    };

    static constexpr const char* ROOT_UI = "UIRoot";
    static constexpr const char* Boot = "MainShell/UI/Boot/BootLoading.prefab";
    static constexpr const char* MessageBox = "MainShell/UI/Hint/MessageBox.prefab";
    static constexpr const char* LuaTest = "MainShell/UI/Test/LuaTest.prefab";
    static constexpr const char* Reporter = "MainShell/UI/Log/Reporter.prefab";
    static constexpr const char* NewVersion = "MainShell/UI/Hint/NewVersionAvailable.prefab";
};
