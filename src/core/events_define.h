#pragma once
// The event names of the bus shared by the runtime and the scripts. Each constant's value is its
// own name, so scripts may use either. `Names` lists them all, for the script export.

// Hot-update progress and outcome events.
#define KILN_ASSET_HOT_EVENTS(X) \
    X(UPDATE_MESSAGE)            \
    X(UNPACK_COMPLETE)           \
    X(UPDATE_SIZE)               \
    X(UPDATE_DOWNLOAD)           \
    X(UPDATE_COUNT)              \
    X(UPDATE_PROGRESS)           \
    X(UPDATE_FAIL)               \
    X(UPDATE_COMPLETE)           \
    X(UPDATE_STOP)               \
    X(DOWNLOAD_NEWCLIENT)        \
    X(OPTIONAL_NEWCLINET)        \
    X(CHECK_APPVERSION)          \
    X(RESHOT_OPTIONAL)           \
    X(CHECK_HOTSERVER)           \
    X(CHECK_HOTSEVEREND)         \
    X(CHECK_HOTSEVERFAIL)        \
    X(HOTRES_UPDATE_START)       \
    X(LUABINDER_COMPLETE)        \
    X(LUABINDER_WILL_COMPLETE)   \
    X(ENTER_GAME_COMPLETE)

// SDK, advertising, UI, network and application events.
#define KILN_EVENTS(X)                               \
    X(RunTimeEnterNode)                              \
    X(RunTimeExitNode)                               \
    X(RunTimeStartGame)                              \
    X(NodeEditorToast)                               \
    X(SDK_OnInitSuccess)                             \
    X(SDK_OnInitFailed)                              \
    X(SDK_OnLoginSuccess)                            \
    X(SDK_OnSwitchAccountSuccess)                    \
    X(SDK_OnLoginFailed)                             \
    X(SDK_OnLogoutSuccess)                           \
    X(SDK_OnExitSuccess)                             \
    X(SDK_OnResume)                                  \
    X(SDK_OnTakePhoto)                               \
    X(OPEN_UI)                                       \
    X(CLOSE_UI)                                      \
    X(AD_RewardBasedVideoLoaded)                     \
    X(AD_RewardBasedVideoFailedToLoad)               \
    X(AD_RewardBasedVideoOpened)                     \
    X(AD_RewardBasedVideoStarted)                    \
    X(AD_RewardBasedVideoClosed)                     \
    X(AD_RewardBasedVideoRewarded)                   \
    X(AD_RewardBasedVideoLeftApplication)            \
    X(AD_RewardedVideoFailedToPlay)                  \
    X(AD_RewardBasedVideoAdRevenuePaidEvent)         \
    X(AD_InterstitialLoaded)                         \
    X(AD_InterstitialFailedToLoad)                   \
    X(AD_InterstitialOpened)                         \
    X(AD_InterstitialClosed)                         \
    X(AD_InterstitialLeftApplication)                \
    X(AD_InterstitialDismissed)                      \
    X(AD_InterstitialFailedToPlay)                   \
    X(AD_InterstitialClickedEvent)                   \
    X(AD_InterstitialAdRevenuePaidEvent)             \
    X(AD_BannerAdLoaded)                             \
    X(AD_BannerAdFailedToLoad)                       \
    X(AD_BannerAdOpened)                             \
    X(AD_BannerAdClosed)                             \
    X(AD_BannerAdLeftApplication)                    \
    X(AD_OnSdkInitialized)                           \
    X(AD_OnConsentStatusChange)                      \
    X(AD_OnConsentDialogLoaded)                      \
    X(AD_OnConsentDialogFailed)                      \
    X(AD_OnConsentDialogShown)                       \
    X(Appsfly_didReceiveConversionData)              \
    X(Appsfly_didReceiveConversionDataWithError)     \
    X(Appsfly_onAppOpenAttribution)                  \
    X(Appsfly_onAppOpenAttributionFailure)           \
    X(Appsfly_onInviteLinkGenerated)                 \
    X(Firebase_RemoteConfig_LastFetchStatus_Success) \
    X(Facebook_Login)                                \
    X(Facebook_Info)                                 \
    X(UnreadMessageCount)                            \
    X(OnApplicationPause)                            \
    X(OnApplicationFocus)                            \
    X(ShowLoading)                                   \
    X(HideLoading)                                   \
    X(Toast)                                         \
    X(MessageBox)                                    \
    X(HttpFail)                                      \
    X(TCP_Conneceted)                                \
    X(TCP_DisConnected)                              \
    X(ShowAppLoading)                                \
    X(StartAppLoading)                               \
    X(LogoPlayCpt)

#define KILN_EVENT_CONSTANT(name) static constexpr const char* name = #name;
#define KILN_EVENT_NAME(name) #name,

class AssetHotDefine {
public:
    KILN_ASSET_HOT_EVENTS(KILN_EVENT_CONSTANT)
    static constexpr const char* Names[] = {KILN_ASSET_HOT_EVENTS(KILN_EVENT_NAME)};
};

class EventsDefine {
public:
    KILN_EVENTS(KILN_EVENT_CONSTANT)
    static constexpr const char* Names[] = {KILN_EVENTS(KILN_EVENT_NAME)};
};

#undef KILN_EVENT_CONSTANT
#undef KILN_EVENT_NAME
