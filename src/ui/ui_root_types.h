#pragma once
// Registers the UI root's component types (UIRoot, CameraScale, CanvasAdapter, SafeArea) with
// their stored fields, so templates can carry them. Registering again changes nothing.

void RegisterUiRootTypes();
