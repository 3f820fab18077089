#include "core/kiln_setting.h"

#include "engine/preferences.h"

using engine::Preferences;

void KilnSetting::Save() {
    Preferences::Save();
}

bool KilnSetting::Has(const std::string& key) {
    return Preferences::HasKey(key);
}

void KilnSetting::Remove(const std::string& key) {
    Preferences::DeleteKey(key);
}

bool KilnSetting::GetBool(const std::string& key, bool defaultValue) {
    return Preferences::GetInt(key, defaultValue ? 1 : 0) != 0;
}

void KilnSetting::SetBool(const std::string& key, bool val) {
    Preferences::SetInt(key, val ? 1 : 0);
}

int KilnSetting::GetInt(const std::string& key, int defaultValue) {
    return Preferences::GetInt(key, defaultValue);
}

void KilnSetting::SetInt(const std::string& key, int val) {
    Preferences::SetInt(key, val);
}

float KilnSetting::GetFloat(const std::string& key, float defaultValue) {
    return Preferences::GetFloat(key, defaultValue);
}

void KilnSetting::SetFloat(const std::string& key, float val) {
    Preferences::SetFloat(key, val);
}

std::string KilnSetting::GetString(const std::string& key, const std::string& defaultValue) {
    return Preferences::GetString(key, defaultValue);
}

void KilnSetting::SetString(const std::string& key, const std::string& val) {
    Preferences::SetString(key, val);
}
