#pragma once
// CanvasAdapter: logs the screen's size and its safe area's size when created, for checking a
// device's screen adaptation.

#include "engine/behaviour.h"

class CanvasAdapter : public engine::Copyable<CanvasAdapter, engine::Behaviour> {
public:
    float dif = 100.0f;

protected:
    void Awake() override;
};
