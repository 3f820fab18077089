#pragma once
// The event names of the bus shared by the runtime and the scripts. Each constant's value is its
// own name, so scripts may use either.

// Hot-update progress and outcome events.
class AssetHotDefine {
public:
    static constexpr const char* UPDATE_MESSAGE = "UPDATE_MESSAGE";
    static constexpr const char* UNPACK_COMPLETE = "UNPACK_COMPLETE";
    static constexpr const char* UPDATE_SIZE = "UPDATE_SIZE";
    static constexpr const char* UPDATE_DOWNLOAD = "UPDATE_DOWNLOAD";
    static constexpr const char* UPDATE_COUNT = "UPDATE_COUNT";
    static constexpr const char* UPDATE_PROGRESS = "UPDATE_PROGRESS";
    static constexpr const char* UPDATE_FAIL = "UPDATE_FAIL";
    static constexpr const char* UPDATE_COMPLETE = "UPDATE_COMPLETE";
    static constexpr const char* UPDATE_STOP = "UPDATE_STOP";
    static constexpr const char* DOWNLOAD_NEWCLIENT = "DOWNLOAD_NEWCLIENT";
    static constexpr const char* OPTIONAL_NEWCLINET = "OPTIONAL_NEWCLINET";
    static constexpr const char* CHECK_APPVERSION = "CHECK_APPVERSION";
    static constexpr const char* RESHOT_OPTIONAL = "RESHOT_OPTIONAL";
    static constexpr const char* CHECK_HOTSERVER = "CHECK_HOTSERVER";
    static constexpr const char* CHECK_HOTSEVEREND = "CHECK_HOTSEVEREND";
    static constexpr const char* CHECK_HOTSEVERFAIL = "CHECK_HOTSEVERFAIL";
    static constexpr const char* HOTRES_UPDATE_START = "HOTRES_UPDATE_START";
    static constexpr const char* LUABINDER_COMPLETE = "LUABINDER_COMPLETE";
    static constexpr const char* LUABINDER_WILL_COMPLETE = "LUABINDER_WILL_COMPLETE";
    static constexpr const char* ENTER_GAME_COMPLETE = "ENTER_GAME_COMPLETE";
};

// SDK, advertising, UI, network and application events.
class EventsDefine {
public:
    static constexpr const char* RunTimeEnterNode = "RunTimeEnterNode";
    static constexpr const char* RunTimeExitNode = "RunTimeExitNode";
    static constexpr const char* RunTimeStartGame = "RunTimeStartGame";
    static constexpr const char* NodeEditorToast = "NodeEditorToast";
    static constexpr const char* SDK_OnInitSuccess = "SDK_OnInitSuccess";
    static constexpr const char* SDK_OnInitFailed = "SDK_OnInitFailed";
    static constexpr const char* SDK_OnLoginSuccess = "SDK_OnLoginSuccess";
    static constexpr const char* SDK_OnSwitchAccountSuccess = "SDK_OnSwitchAccountSuccess";
    static constexpr const char* SDK_OnLoginFailed = "SDK_OnLoginFailed";
    static constexpr const char* SDK_OnLogoutSuccess = "SDK_OnLogoutSuccess";
    static constexpr const char* SDK_OnExitSuccess = "SDK_OnExitSuccess";
    static constexpr const char* SDK_OnResume = "SDK_OnResume";
    static constexpr const char* SDK_OnTakePhoto = "SDK_OnTakePhoto";
    static constexpr const char* OPEN_UI = "OPEN_UI";
    static constexpr const char* CLOSE_UI = "CLOSE_UI";
    static constexpr const char* AD_RewardBasedVideoLoaded = "AD_RewardBasedVideoLoaded";
    static constexpr const char* AD_RewardBasedVideoFailedToLoad =
        "AD_RewardBasedVideoFailedToLoad";
    static constexpr const char* AD_RewardBasedVideoOpened = "AD_RewardBasedVideoOpened";
    static constexpr const char* AD_RewardBasedVideoStarted = "AD_RewardBasedVideoStarted";
    static constexpr const char* AD_RewardBasedVideoClosed = "AD_RewardBasedVideoClosed";
    static constexpr const char* AD_RewardBasedVideoRewarded = "AD_RewardBasedVideoRewarded";
    static constexpr const char* AD_RewardBasedVideoLeftApplication =
        "AD_RewardBasedVideoLeftApplication";
    static constexpr const char* AD_RewardedVideoFailedToPlay = "AD_RewardedVideoFailedToPlay";
    static constexpr const char* AD_RewardBasedVideoAdRevenuePaidEvent =
        "AD_RewardBasedVideoAdRevenuePaidEvent";
    static constexpr const char* AD_InterstitialLoaded = "AD_InterstitialLoaded";
    static constexpr const char* AD_InterstitialFailedToLoad = "AD_InterstitialFailedToLoad";
    static constexpr const char* AD_InterstitialOpened = "AD_InterstitialOpened";
    static constexpr const char* AD_InterstitialClosed = "AD_InterstitialClosed";
    static constexpr const char* AD_InterstitialLeftApplication = "AD_InterstitialLeftApplication";
    static constexpr const char* AD_InterstitialDismissed = "AD_InterstitialDismissed";
    static constexpr const char* AD_InterstitialFailedToPlay = "AD_InterstitialFailedToPlay";
    static constexpr const char* AD_InterstitialClickedEvent = "AD_InterstitialClickedEvent";
    static constexpr const char* AD_InterstitialAdRevenuePaidEvent =
        "AD_InterstitialAdRevenuePaidEvent";
    static constexpr const char* AD_BannerAdLoaded = "AD_BannerAdLoaded";
    static constexpr const char* AD_BannerAdFailedToLoad = "AD_BannerAdFailedToLoad";
    static constexpr const char* AD_BannerAdOpened = "AD_BannerAdOpened";
    static constexpr const char* AD_BannerAdClosed = "AD_BannerAdClosed";
    static constexpr const char* AD_BannerAdLeftApplication = "AD_BannerAdLeftApplication";
    static constexpr const char* AD_OnSdkInitialized = "AD_OnSdkInitialized";
    static constexpr const char* AD_OnConsentStatusChange = "AD_OnConsentStatusChange";
    static constexpr const char* AD_OnConsentDialogLoaded = "AD_OnConsentDialogLoaded";
    static constexpr const char* AD_OnConsentDialogFailed = "AD_OnConsentDialogFailed";
    static constexpr const char* AD_OnConsentDialogShown = "AD_OnConsentDialogShown";
    static constexpr const char* Appsfly_didReceiveConversionData =
        "Appsfly_didReceiveConversionData";
    static constexpr const char* Appsfly_didReceiveConversionDataWithError =
        "Appsfly_didReceiveConversionDataWithError";
    static constexpr const char* Appsfly_onAppOpenAttribution = "Appsfly_onAppOpenAttribution";
    static constexpr const char* Appsfly_onAppOpenAttributionFailure =
        "Appsfly_onAppOpenAttributionFailure";
    static constexpr const char* Appsfly_onInviteLinkGenerated = "Appsfly_onInviteLinkGenerated";
    static constexpr const char* Firebase_RemoteConfig_LastFetchStatus_Success =
        "Firebase_RemoteConfig_LastFetchStatus_Success";
    static constexpr const char* Facebook_Login = "Facebook_Login";
    static constexpr const char* Facebook_Info = "Facebook_Info";
    static constexpr const char* UnreadMessageCount = "UnreadMessageCount";
    static constexpr const char* OnApplicationPause = "OnApplicationPause";
    static constexpr const char* OnApplicationFocus = "OnApplicationFocus";
    static constexpr const char* ShowLoading = "ShowLoading";
    static constexpr const char* HideLoading = "HideLoading";
    static constexpr const char* Toast = "Toast";
    static constexpr const char* MessageBox = "MessageBox";
    static constexpr const char* HttpFail = "HttpFail";
    static constexpr const char* TCP_Conneceted = "TCP_Conneceted";
    static constexpr const char* TCP_DisConnected = "TCP_DisConnected";
    static constexpr const char* ShowAppLoading = "ShowAppLoading";
    static constexpr const char* StartAppLoading = "StartAppLoading";
    static constexpr const char* LogoPlayCpt = "LogoPlayCpt";
};
